// Printed forms of gRPC statuses.
#include "larkspan/grpc/status.h"

#include <array>

#include "larkspan/common/quoted.h"

namespace larkspan::grpc {
namespace {

// Indexed by code value, so the order has to match StatusCode's numbering from 0 to 16.
constexpr std::array<std::string_view, 17> kCodeNames = {
    "Ok",       "Cancelled",      "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated"};

}  // namespace

// A value outside the table prints as "Unknown" instead of reading past the array.
std::string_view status_code_name(StatusCode code) {
  const auto index = static_cast<std::size_t>(code);
  return index < kCodeNames.size() ? kCodeNames[index] : "Unknown";
}

// Values outside 0 to 16 become kUnknown: 20 and -1 give kUnknown, while 5 gives kNotFound.
StatusCode status_code_from_int(long long value) {
  if (value < 0 || value >= static_cast<long long>(kCodeNames.size())) return StatusCode::kUnknown;
  return static_cast<StatusCode>(value);
}

// Builds, for example, "status: NotFound, message: <quoted text>, details: [1, 2], metadata:
// <fields>".
std::string to_string(const Status& status) {
  std::string out = "status: ";
  out += status_code_name(status.code);
  out += ", message: ";
  append_quoted_text(out, status.message);
  out += ", details: [";
  bool first = true;
  // Details are printed as decimal byte values, not as text.
  for (const unsigned char byte : status.details) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(byte);
  }
  out += "], metadata: ";
  out += h2::to_string(status.metadata);
  return out;
}

}  // namespace larkspan::grpc
