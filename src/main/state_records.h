#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/url/url.h"
#include "platform/child_process.h"

namespace tallowmere {

// One process-lifetime value and the one mutex that guards it. The lock is held only to copy, store
// or take the value; no code holds two records' locks at once.
template <class T>
class Guarded {
 public:
  explicit Guarded(T initial = T()) : m_value(std::move(initial)) {}

  T copy() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  void store(T value) {
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
  }
  T take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_value, T());
  }
  // Runs `work` on the value with the lock held, for the few places that must act under it.
  template <class Work>
  decltype(auto) with(Work&& work) {
    std::lock_guard lock(m_mutex);
    return std::forward<Work>(work)(m_value);
  }

 private:
  mutable std::mutex m_mutex;
  T m_value;
};

struct FoundRelease;

// The words of the update check's status; Check refers to one of them, never to a copy.
namespace check_status {
inline constexpr std::string_view checking = "checking";
inline constexpr std::string_view offline = "offline";
inline constexpr std::string_view current = "current";
inline constexpr std::string_view update = "update";
}  // namespace check_status

// The running viewer child, from its handshake until exit.
struct Viewer : Guarded<std::optional<ChildProcess>> {};
// The address the viewer announced.
struct ViewerUrl : Guarded<std::optional<Url>> {};
// The release the last check found, until an install takes it.
struct Pending : Guarded<std::shared_ptr<FoundRelease>> {};
// The last update announcement told to the page.
struct Told : Guarded<std::optional<std::string>> {};
// The update check's status word.
struct Check : Guarded<std::string_view> {
  Check() : Guarded(check_status::checking) {}
};

}  // namespace tallowmere
