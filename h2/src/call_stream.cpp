// A call's reply as its stream's events bring it, and how the call ends.
#include "call_stream.h"

#include "larkspan/h2/core.h"
#include "larkspan/h2/error_code.h"

namespace larkspan::h2::detail {

void CallStream::opened(std::int32_t id) {
  if (!call_->cancel) return;
  listed_as_ = id;
  cancellable_.emplace(id, this);
}

void CallStream::on_headers(int http_status, Metadata headers) {
  reply_.headers_received = true;
  reply_.http_status = http_status;
  reply_.headers = std::move(headers);
}

bool CallStream::on_data(const std::uint8_t* data, std::size_t size) {
  BodyReader* reader = call_->request.reader.get();
  if (reader == nullptr) return true;
  if (auto why = reader->read(data, size)) {
    stopped_ = CallFailure{CallFailure::Kind::kBodyOverLimit, std::move(*why), 0};
  }
  return !stopped_;
}

void CallStream::on_trailers(Metadata trailers) {
  reply_.trailers_received = true;
  reply_.trailers = std::move(trailers);
}

void CallStream::on_end(const StreamEnd& end) {
  if (listed_as_ != 0) cancellable_.erase(listed_as_);
  // Reset for its cancel, or ended otherwise after it: what came for it no longer matters.
  if (cancelled()) {
    deliveries_.emplace_back(std::move(call_->done), CallEnd{err(call_cancelled()), std::nullopt});
    return;
  }
  switch (end.kind) {
    case StreamEnd::Kind::kNotSent: {
      CallFailure failure{CallFailure::Kind::kNotSent,
                          "request could not be sent: " + std::string(end.reason), 0};
      if (end.retryable) {
        give_back(std::move(failure), false);
        return;
      }
      reply_.failure = std::move(failure);
      break;
    }
    case StreamEnd::Kind::kConnectionLost:
      if (!end.ended_by_server) {
        reply_.failure =
            CallFailure{CallFailure::Kind::kConnectionLost, std::string(end.reason), 0};
      }
      break;
    case StreamEnd::Kind::kClosed:
      if (!end.ended_by_server && !stopped_) {
        reply_.failure =
            CallFailure{CallFailure::Kind::kReset,
                        "HTTP/2 stream error: " + h2_error_name(end.error_code), end.error_code};
      }
      // Refused unprocessed: the body is whole again and still ours to send once more.
      if (end.retryable && reply_.failure) {
        give_back(std::move(*reply_.failure), true);
        return;
      }
      break;
  }
  // A limit of ours ended the stream: its failure is the call's, whatever came after.
  if (end.header_block_over_cap) stopped_ = Core::header_block_over_cap();
  if (stopped_) reply_.failure = std::move(stopped_);
  deliveries_.emplace_back(std::move(call_->done), CallEnd{std::move(reply_), std::nullopt});
}

void CallStream::give_back(CallFailure failure, bool refused) {
  deliveries_.emplace_back(std::move(call_->done),
                           CallEnd{err(std::move(failure)), std::move(call_->request), refused});
}

bool reset_cancelled_streams(Core& core, CancellableStreams& cancellable) {
  bool reset = false;
  for (auto it = cancellable.begin(); it != cancellable.end();) {
    if (!it->second->cancelled()) {
      ++it;
      continue;
    }
    core.reset(it->first, kCancelErrorCode);
    it = cancellable.erase(it);
    reset = true;
  }
  return reset;
}

}  // namespace larkspan::h2::detail
