// What a blocked caller serves while it waits for a connection's replies.
#pragma once

#include <asio/io_context.hpp>
#include <memory>
#include <utility>

#include "larkspan/runtime/caller.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2::detail {

// The session by a weak reference, taken (and, were it the last, dropped) only while the
// session's runtime cannot close, so that a caller's thread never touches the connection once
// the runtime has begun to shut down.
template <class Session>
class CallerReads final : public runtime::detail::WaitSource {
 public:
  CallerReads(std::weak_ptr<Session> session, runtime::Handle runtime)
      : session_(std::move(session)), runtime_(std::move(runtime)) {}

  std::shared_ptr<const runtime::Descriptor> wait_descriptor() override {
    std::shared_ptr<const runtime::Descriptor> descriptor;
    with_session([&](Session& session) { descriptor = session.wait_descriptor(); });
    return descriptor;
  }
  void on_input() override {
    with_session([](Session& session) { session.on_input(); });
  }
  void on_leave() noexcept override {
    with_session([](Session& session) { session.on_leave(); });
  }

 private:
  template <class F>
  void with_session(F&& f) {
    runtime_.context()->while_open([&](asio::io_context&) {
      if (const auto session = session_.lock()) f(*session);
    });
  }

  std::weak_ptr<Session> session_;
  runtime::Handle runtime_;
};

}  // namespace larkspan::h2::detail
