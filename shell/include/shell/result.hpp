// A small value-or-error type for layer boundaries (C++20 has no std::expected).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace shell {

// A function returns either a plain value or fail(...), whose Failure converts implicitly to the
// Result type being returned, so the return statement need not name it; callers check ok() before
// reading value() or error().
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

// A string literal prefers this non-template overload, so the error owns its text instead of
// holding a pointer.
inline Failure<std::string> fail(const char* error) { return {std::string(error)}; }

// Either a value of T or an error of E. Result<void, E> holds only the error, if any.
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Choosing the alternative by index keeps Result<std::string> unambiguous, where T and E are the
  // same type.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class E2>
  Result(Failure<E2> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On a failure std::get throws std::bad_variant_access, as error() does on a success.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class E2>
  Result(Failure<E2> f) : failed_(true), error_(std::move(f.error)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Unlike the general template, this doesn't throw on success: it gives the value-initialized E.
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  // Kept apart from error_, so that fail("") still counts as a failure.
  bool failed_ = false;
  E error_{};
};

}  // namespace shell
