#pragma once

#include <windows.h>

#include <utility>

namespace tallowmere {

// Owns one kernel handle and closes it when dropped. Both null and INVALID_HANDLE_VALUE count as none,
// since Windows calls give either for a failure.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return m_handle; }
  bool valid() const { return m_handle != nullptr; }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  HANDLE release() { return std::exchange(m_handle, nullptr); }

  void reset(HANDLE handle = nullptr) {
    const HANDLE old = std::exchange(m_handle, handle == INVALID_HANDLE_VALUE ? nullptr : handle);
    if (old != nullptr) CloseHandle(old);
  }

 private:
  HANDLE m_handle = nullptr;
};

}  // namespace tallowmere
