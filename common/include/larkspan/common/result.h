// Result<T, E>: a value or an error, the return type of every fallible operation below Python.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace larkspan {

template <class E>
struct Err {
  E error;
};

// The argument decays, so err("text") yields an Err<const char*>; any Result whose E can be built
// from that accepts it through the Err constructor.
template <class E>
Err<std::decay_t<E>> err(E&& error) {
  return Err<std::decay_t<E>>{std::forward<E>(error)};
}

struct Ok {};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  // Takes any U that builds a T, but not a Result or a T itself (the constructor above takes
  // those), so a function can return a convertible value without naming T.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  // Alternatives are chosen by index, not by type, so this works even when T and E are the same
  // type.
  template <class G>
  Result(Err<G> e) : state_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The assert only checks builds without NDEBUG; otherwise std::get throws
  // std::bad_variant_access when an error is held.
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // This rvalue overload moves the value out; the TRY macros call it as std::move(tmp).value().
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  E& error() & {
    assert(!ok());
    return std::get<1>(state_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  // Index 0 holds the value and index 1 the error; ok() looks only at the index.
  std::variant<T, E> state_;
};

// A Result that carries no value on success.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // A default-constructed Result is a success, since error_ starts empty.
  Result() = default;
  Result(Ok) {}  // NOLINT: implicit
  template <class G>
  Result(Err<G> e) : error_(std::in_place, E(std::move(e.error))) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace larkspan

// Evaluates a Result-returning expression; returns its error from the enclosing function, or
// binds its value to `lhs`. The CO_ forms do the same in a coroutine, with co_return.
#define LARKSPAN_CONCAT_INNER(a, b) a##b
#define LARKSPAN_CONCAT(a, b) LARKSPAN_CONCAT_INNER(a, b)
// The temporary's name gets __LINE__ appended through the two-level concat, which makes the macro
// argument expand before pasting. lhs may be a declaration such as const MetadataMap map.
#define LARKSPAN_TRY_ASSIGN(lhs, expr) \
  LARKSPAN_TRY_ASSIGN_IMPL(return, LARKSPAN_CONCAT(larkspan_try_, __LINE__), lhs, expr)
#define LARKSPAN_CO_TRY_ASSIGN(lhs, expr) \
  LARKSPAN_TRY_ASSIGN_IMPL(co_return, LARKSPAN_CONCAT(larkspan_try_, __LINE__), lhs, expr)
// This has no do/while around it, so a variable declared by lhs stays in scope after the macro.
// The error is rewrapped with err so that it converts into the enclosing function's Result.
#define LARKSPAN_TRY_ASSIGN_IMPL(return_, tmp, lhs, expr)         \
  auto tmp = (expr);                                              \
  if (!tmp.ok()) return_ ::larkspan::err(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
#define LARKSPAN_TRY(expr) LARKSPAN_TRY_IMPL(return, expr)
#define LARKSPAN_CO_TRY(expr) LARKSPAN_TRY_IMPL(co_return, expr)
// The do/while(0) wrapper makes the macro one statement, even after an unbraced if.
#define LARKSPAN_TRY_IMPL(return_, expr)                               \
  do {                                                                 \
    auto larkspan_try_status = (expr);                                 \
    if (!larkspan_try_status.ok()) {                                   \
      return_ ::larkspan::err(std::move(larkspan_try_status).error()); \
    }                                                                  \
  } while (0)
