#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/launch_hand_over.h"

namespace tallowmere {

// How a second launch looks for the running instance, and how long it waits for it to take the
// hand-over.
inline constexpr int HAND_OVER_ATTEMPTS = 40;
inline constexpr std::chrono::milliseconds HAND_OVER_ATTEMPT_PAUSE{25};
inline constexpr std::chrono::milliseconds HAND_OVER_TIMEOUT{10'000};
// A hand-over whose data is larger than this is not read: it is answered, and it brings the window
// forward as a launch without arguments would.
inline constexpr std::size_t HAND_OVER_MAX_DATA = 1 << 20;

enum class InstanceRole { primary, secondary };

// Runs work on the main thread (the one that runs the event loop), in the order given.
using MainThreadDelivery = std::function<void(std::function<void()> work)>;

// The guard that keeps one instance per user, keyed by the application identifier. The primary
// instance holds it for its life and receives every later launch's hand-over on its main thread; a
// secondary instance hands its launch over and ends.
class SingleInstance {
 public:
  using HandOverCallback = std::function<void(LaunchHandOver)>;

  // Primary when no other instance of this identifier holds the guard, secondary when one does.
  // Fails when the guard cannot be set up safely; the process may then run without one.
  static Result<SingleInstance> acquire(std::string_view identifier);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  InstanceRole role() const;

  // Secondary: finds the running instance (HAND_OVER_ATTEMPTS tries, HAND_OVER_ATTEMPT_PAUSE apart)
  // and sends the hand-over, waiting at most HAND_OVER_TIMEOUT for its answer. The caller ends with
  // exit code 0 whatever the result; the error only says why nothing was handed over. Where the system
  // tells (not on Windows), a running instance that goes away before it answers leaves the guard to
  // this launch: the role is primary then, and the caller runs as the first instance.
  Status hand_over(const LaunchHandOver& launch);

  // Primary: from now on, every hand-over reaches `callback` on the main thread, through `deliver`
  // where the system does not deliver there by itself. The sender is answered once the callback has
  // returned; a hand-over whose sender has given up waiting by then is dropped where the system tells
  // (not on Windows). Where the receiver hands them over itself (not on Windows), one that comes while
  // an earlier one still waits for the main thread (the work `deliver` was given has not run yet)
  // replaces it, and the replaced one is answered at once. Call once, on the main thread, and release
  // the guard there: the Windows guard ends the process at once when it is released on another thread.
  Status receive(HandOverCallback callback, MainThreadDelivery deliver);

 private:
  struct State;
  explicit SingleInstance(std::unique_ptr<State> state);

  std::unique_ptr<State> m_state;
};

}  // namespace tallowmere
