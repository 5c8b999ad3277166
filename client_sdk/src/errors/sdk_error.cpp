// Display texts of SdkError.
#include "larkspan/client_sdk/errors/sdk_error.h"

#include "larkspan/common/build_config.h"
#include "larkspan/common/quoted.h"
#include "larkspan/grpc/grpc_status.h"
#include "larkspan/h2/channel.h"

namespace larkspan {
namespace {

// ValueError, RuntimeError and KeyboardInterrupt all show their message wrapped in backquotes by
// this.
std::string backquoted(const std::string& message) {
  return "`" + message + "`";
}

// There is one overload per SdkError alternative; std::visit in to_string does not compile if any
// alternative lacks one.
struct Display {
  std::string operator()(const SdkError::InvalidArgument& e) const {
    return "Invalid value for argument " + e.argument + ": " + quoted_text(e.value) + ")";
  }
  std::string operator()(const SdkError::ValueError& e) const { return backquoted(e.message); }
  std::string operator()(const SdkError::MissingKey& e) const {
    // The vector number is printed in decimal, and the key is wrapped in single quotes, e.g.
    // "Error in vector number 3: Missing key 'id'".
    return "Error in vector number " + std::to_string(e.vector_number) + ": Missing key '" + e.key +
           "'";
  }
  std::string operator()(const SdkError::UnexpectedValueType& e) const {
    return "Error in vector number " + std::to_string(e.vector_number) +
           ": Found unexpected value for '" + e.key + "'. Expected a " + e.expected +
           ", found: " + e.found;
  }
  std::string operator()(const SdkError::ControllerConnectionError& e) const {
    // The region, the docs link from build_config and the underlying text are joined as given; the
    // underlying error starts on a new line.
    return "Failed to connect to Larkspan's controller on region " + e.region +
           ". Please verify client configuration: API key, region and project_id. See more info: " +
           build_config::kDocsApiKeysUrl + "\nUnderlying Error: " + e.underlying;
  }
  std::string operator()(const SdkError::IndexConnectionError& e) const {
    return "Failed to connect to index '" + e.index +
           "'. Please verify that an index with that name exists using `client.list_indexes()`. "
           "\nUnderlying Error: " +
           e.underlying;
  }
  std::string operator()(const SdkError::GrpcStatus& e) const { return grpc::to_string(e.status); }
  // An IoError carrying its own message shows only that message. Otherwise it shows the code's
  // system message followed by its number, e.g. "<message> (os error 5)" for code 5.
  std::string operator()(const SdkError::IoError& e) const {
    if (!e.message.empty()) return e.message;
    return e.code.message() + " (os error " + std::to_string(e.code.value()) + ")";
  }
  std::string operator()(const SdkError::UnsupportedMetadataValue& e) const {
    return "Unsupported metadata value " + e.description + ". Please see " +
           build_config::kDocsMetadataTypesUrl + " for allowed metadata types";
  }
  std::string operator()(const SdkError::UnsupportedMetadataValueForKey& e) const {
    return "Unsupported metadata value for key " + e.key + ": found value of type " + e.found_type +
           ". Please see " + build_config::kDocsMetadataTypesUrl + " for allowed metadata types";
  }
  std::string operator()(const SdkError::RuntimeError& e) const { return backquoted(e.message); }
  std::string operator()(const SdkError::OperationFailed& e) const {
    return "Operation failed with error code " + e.code + ". \nUnderlying Error: " + e.underlying;
  }
  std::string operator()(const SdkError::ResponseParseError&) const {
    return "Failed to parse response contents";
  }
  std::string operator()(const SdkError::JsonError& e) const { return e.text; }
  std::string operator()(const SdkError::KeyboardInterrupt& e) const {
    return backquoted(e.message);
  }
};

}  // namespace

// The reason becomes an h2 not-ready failure, then a gRPC status, and is then handed to
// from_status, so it takes the same path as a status received from a call.
SdkError SdkError::not_ready(const std::string& reason) {
  return from_status(grpc::status_from_failure(h2::not_ready(reason)));
}

// The text depends only on the alternative held; each alternative's wording is fixed in Display.
std::string SdkError::to_string() const {
  return std::visit(Display{}, variant_);
}

}  // namespace larkspan
