// One call on a stream of its connection: the caller's request, what the reply brought so far,
// and how the call ends once the core reports the stream's end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "larkspan/h2/core_events.h"
#include "larkspan/h2/raw_reply.h"
#include "larkspan/h2/request_queue.h"
#include "larkspan/runtime/oneshot.h"
#include "larkspan/runtime/recycled_memory.h"

namespace larkspan::h2 {
class Core;
}  // namespace larkspan::h2

namespace larkspan::h2::detail {

class CallStream;
// The open streams whose calls another thread may cancel (CallCancel), by stream identifier.
using CancellableStreams = std::map<std::int32_t, CallStream*>;

// Resets the streams of calls cancelled after they were sent (the request is not withdrawn:
// the service may have applied it); each call ends once its reset is written, which gives the
// stream's place back. Whether any was reset.
bool reset_cancelled_streams(Core& core, CancellableStreams& cancellable);

class CallStream final : public StreamEvents {
 public:
  CallStream(std::unique_ptr<PendingCall> call, Deliveries& deliveries,
             CancellableStreams& cancellable)
      : call_(std::move(call)), deliveries_(deliveries), cancellable_(cancellable) {}
  // Made and freed once per call: the freeing thread keeps the memory for the next one.
  static void* operator new(std::size_t size) { return runtime::recycled_new(size); }
  static void operator delete(void* pointer, std::size_t size) {
    runtime::recycled_delete(pointer, size);
  }

  Request& request() { return call_->request; }
  // The request went out on stream `id`: a call that may be cancelled is listed until its end.
  void opened(std::int32_t id);
  bool cancelled() const { return call_ && call_->cancel && call_->cancel->cancelled(); }

  void on_headers(int http_status, Metadata headers) override;
  bool on_data(const std::uint8_t* data, std::size_t size) override;
  void on_trailers(Metadata trailers) override;
  void on_end(const StreamEnd& end) override;

 private:
  // The server never processed the request: it goes back to the caller, with `failure` as the
  // call's end if no other connection takes it.
  void give_back(CallFailure failure, bool refused);

  std::unique_ptr<PendingCall> call_;
  Deliveries& deliveries_;
  CancellableStreams& cancellable_;
  std::int32_t listed_as_ = 0;
  RawReply reply_;
  std::optional<CallFailure>
      stopped_;  // a limit of ours ended the stream: the body reader's, the cap
};

}  // namespace larkspan::h2::detail
