#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tallowmere {

// The error half of a Result: the text that callers show or drop.
struct Error {
  std::string message;
};

// A value or an error text. std::expected is not available to g++ 12 in C++20 mode.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(m_state).message; }

 private:
  std::variant<T, Error> m_state;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;

inline Status success() {
  return Status(Done{});
}

}  // namespace tallowmere
