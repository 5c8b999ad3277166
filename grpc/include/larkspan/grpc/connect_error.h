// Why a data-plane channel could not be made, of three kinds.
#pragma once

#include <string>
#include <utility>

#include "larkspan/h2/channel.h"

namespace larkspan::grpc {

// `text` is what users see ("transport error", a URI parser text, "failed to parse metadata
// value"); `cause` says what happened, for diagnostics only.
struct ConnectError {
  enum class Kind { kUri, kTransport, kMetadata };

  ConnectError(Kind error_kind, std::string error_text, std::string error_cause)
      : kind(error_kind), text(std::move(error_text)), cause(std::move(error_cause)) {}
  explicit ConnectError(h2::ConnectError transport)
      : ConnectError(Kind::kTransport, std::move(transport.text), std::move(transport.cause)) {}

  Kind kind;
  std::string text;
  std::string cause;

  const std::string& to_string() const { return text; }
};

}  // namespace larkspan::grpc
