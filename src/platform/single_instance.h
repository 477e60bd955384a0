#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/launch_hand_over.h"

namespace tallowmere {

// How a second launch looks for the running instance, and how long it waits for it to take the
// hand-over.
inline constexpr int HAND_OVER_ATTEMPTS = 40;
inline constexpr std::chrono::milliseconds HAND_OVER_ATTEMPT_PAUSE{25};
inline constexpr std::chrono::milliseconds HAND_OVER_TIMEOUT{10'000};
// A hand-over whose data is larger than this is dropped unread.
inline constexpr std::size_t HAND_OVER_MAX_DATA = 1 << 20;

enum class InstanceRole { primary, secondary };

// This process's launch as a hand-over: the working folder (empty when it cannot be read) and the
// arguments, the program path first, each as UTF-8 text with ill-formed bytes replaced.
LaunchHandOver current_launch_hand_over(const std::vector<std::string>& arguments);

// The guard that keeps one instance per user, keyed by the application identifier.
//
// The primary instance holds the guard for its life and receives every later launch's hand-over on a
// receiver thread of its own. The receiver reads and checks each message, queues it and makes
// notify_fd() readable; the event loop then calls dispatch_pending() on its own thread, which runs
// the callback for each queued hand-over. The sender is answered once its callback has returned.
//
// A secondary instance calls hand_over() and then ends.
class SingleInstance {
 public:
  using HandOverCallback = std::function<void(const LaunchHandOver&)>;

  // Primary when no other instance of this identifier holds the guard, secondary when one does.
  // Fails when the guard cannot be set up safely (no private runtime folder, or the lock file or
  // the socket cannot be made); the process may then run without a guard.
  static Result<SingleInstance> acquire(std::string_view identifier);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  InstanceRole role() const;

  // Secondary: finds the running instance (HAND_OVER_ATTEMPTS tries, HAND_OVER_ATTEMPT_PAUSE apart)
  // and sends the hand-over, waiting at most HAND_OVER_TIMEOUT for its answer. The caller ends with
  // exit code 0 whatever the result; the error only says why nothing was handed over.
  Status hand_over(const LaunchHandOver& launch) const;

  // Primary: a descriptor that becomes readable while hand-overs wait for dispatch_pending(); -1 for
  // a secondary instance.
  int notify_fd() const;

  // Primary: runs `callback` for every waiting hand-over, oldest first, on the calling thread, then
  // lets their senders go. Does nothing when none waits or for a secondary instance. Call it from
  // one thread only (the event loop's), whenever notify_fd() is readable.
  void dispatch_pending(const HandOverCallback& callback);

 private:
  struct State;
  explicit SingleInstance(std::unique_ptr<State> state);

  std::unique_ptr<State> m_state;
};

}  // namespace tallowmere
