// The outcome of a gRPC call: canonical code, message, binary details and the reply's metadata.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "larkspan/h2/metadata.h"

namespace larkspan::grpc {

enum class StatusCode : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// The camel-case name of the standard ("Ok", "InvalidArgument", ...).
std::string_view status_code_name(StatusCode code);
// Numbers outside the standard's range read as Unknown, as the standard asks.
StatusCode status_code_from_int(long long value);

struct Status {
  StatusCode code = StatusCode::kOk;
  std::string message;
  std::string details;  // raw bytes
  h2::Metadata metadata;

  // Statuses made on this side of the call: no details, no metadata.
  static Status from_code(StatusCode code, std::string message) {
    return Status{code, std::move(message), {}, {}};
  }
  static Status internal(std::string message) {
    return from_code(StatusCode::kInternal, std::move(message));
  }
  static Status unimplemented(std::string message) {
    return from_code(StatusCode::kUnimplemented, std::move(message));
  }
  static Status resource_exhausted(std::string message) {
    return from_code(StatusCode::kResourceExhausted, std::move(message));
  }

  bool operator==(const Status&) const = default;
};

// "status: Unavailable, message: \"x\", details: [], metadata: {...}"
std::string to_string(const Status& status);

}  // namespace larkspan::grpc
