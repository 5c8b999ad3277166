// Printed forms of gRPC statuses.
#include "larkspan/h2/status.h"

#include <array>

#include "larkspan/common/quoted.h"

namespace larkspan::h2 {
namespace {

// Each name sits at its code's number, 0 to 16; both lookups below rely on that order.
constexpr std::array<std::string_view, 17> kCodeNames = {
    "Ok",       "Cancelled",      "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated"};

}  // namespace

std::string_view status_code_name(StatusCode code) {
  const auto index = static_cast<std::size_t>(code);
  // An out-of-range code, such as one cast from 17, prints as "Unknown".
  return index < kCodeNames.size() ? kCodeNames[index] : "Unknown";
}

StatusCode status_code_from_int(long long value) {
  // Here -1 or 17 becomes kUnknown, while 5 becomes the code that prints as "NotFound".
  if (value < 0 || value >= static_cast<long long>(kCodeNames.size())) return StatusCode::kUnknown;
  return static_cast<StatusCode>(value);
}

void Metadata::append(std::string key, std::string value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

void Metadata::erase(std::string_view key) {
  // Every entry with this key goes, and the rest keep their order.
  std::erase_if(entries_, [key](const auto& entry) { return entry.first == key; });
}

// Only the first entry with the key is returned; later duplicates stay hidden.
const std::string* Metadata::find(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::string to_string(const Metadata& metadata) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : metadata.entries()) {
    if (!first) out += ", ";
    first = false;
    append_quoted_text(out, key);
    out += ": ";
    append_quoted_text(out, value);
  }
  out += "}";
  return out;
}

std::string to_string(const Status& status) {
  std::string out = "status: ";
  out += status_code_name(status.code);
  out += ", message: ";
  append_quoted_text(out, status.message);
  out += ", details: [";
  bool first = true;
  for (const unsigned char byte : status.details) {
    if (!first) out += ", ";
    first = false;
    // Each detail byte prints as a decimal number, so bytes 0x01 and 0xff give "[1, 255]".
    out += std::to_string(byte);
  }
  out += "], metadata: ";
  out += to_string(status.metadata);
  return out;
}

}  // namespace larkspan::h2
