// An executor that holds back forks while the functions it runs run.
#pragma once

#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>
#include <type_traits>
#include <utility>

#include "larkspan/runtime/defer_forks.h"

namespace larkspan::h2::detail {

// `Inner`, with a runtime::DeferForks held around each function it runs. Bound to the handler of
// a TLS handshake it covers every later step of the handshake, which the TLS stream runs in
// functions given to the handler's executor.
template <class Inner>
class ForkDeferringExecutor {
 public:
  explicit ForkDeferringExecutor(Inner inner) noexcept : inner_(std::move(inner)) {}

  template <class Function>
  void execute(Function function) const {
    inner_.execute([function = std::move(function)]() mutable {
      const runtime::DeferForks no_fork;
      function();
    });
  }

  template <class Property>
  auto query(const Property& property) const
      noexcept(noexcept(asio::query(std::declval<const Inner&>(), property)))
          -> decltype(asio::query(std::declval<const Inner&>(), property)) {
    return asio::query(inner_, property);
  }

  template <class Property>
  auto require(const Property& property) const -> ForkDeferringExecutor<
      std::decay_t<decltype(asio::require(std::declval<const Inner&>(), property))>> {
    return ForkDeferringExecutor<std::decay_t<decltype(asio::require(inner_, property))>>(
        asio::require(inner_, property));
  }

  template <class Property>
  auto prefer(const Property& property) const -> ForkDeferringExecutor<
      std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), property))>> {
    return ForkDeferringExecutor<std::decay_t<decltype(asio::prefer(inner_, property))>>(
        asio::prefer(inner_, property));
  }

  friend bool operator==(const ForkDeferringExecutor& a, const ForkDeferringExecutor& b) noexcept {
    return a.inner_ == b.inner_;
  }
  friend bool operator!=(const ForkDeferringExecutor& a, const ForkDeferringExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  Inner inner_;
};

}  // namespace larkspan::h2::detail
