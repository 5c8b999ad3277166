// How a connection's request queue wakes its session, and on which thread the session serves.
#pragma once

#include <asio/io_context.hpp>
#include <memory>
#include <utility>

#include "larkspan/h2/request_queue.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::h2::detail {

// A caller that submits serves the queue at once on its own thread (it waits for the session's
// lock at most for the time another thread takes to read or write a batch). A cancel or a
// release hands the serving to the runtime's workers: the thread that gives a call up (an event
// loop's, holding the interpreter lock) or drops the channel does no socket I/O, and never waits
// for that lock. The session is reached by a weak reference, and only while its runtime runs.
template <class Session>
RequestQueue::Wake session_wake(runtime::Handle runtime, std::weak_ptr<Session> session) {
  return [runtime = std::move(runtime), weak = std::move(session)](RequestQueue::WakeBy by) {
    if (!by.submitting) {
      runtime.post([weak] {
        if (auto self = weak.lock()) self->serve_now(nullptr);
      });
      return;
    }
    runtime.context()->while_open([&](asio::io_context&) {
      if (auto self = weak.lock()) self->serve_now(by.here);
    });
  };
}

}  // namespace larkspan::h2::detail
