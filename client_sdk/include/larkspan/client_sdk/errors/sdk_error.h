// SdkError: the one error type of the SDK, and SdkResult<T>, the result of every SDK operation.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "larkspan/common/result.h"
#include "larkspan/common/variant_access.h"
#include "larkspan/grpc/status.h"

namespace larkspan {

namespace index_service {
template <class E>
class RestError;
}  // namespace index_service

class SdkError : public VariantAccess<SdkError> {
 public:
  struct InvalidArgument {
    std::string argument;
    std::string value;
  };
  struct ValueError {
    std::string message;
  };
  struct MissingKey {
    std::size_t vector_number = 0;
    std::string key;
  };
  struct UnexpectedValueType {
    std::size_t vector_number = 0;
    std::string key;
    std::string expected;
    std::string found;
  };
  struct ControllerConnectionError {
    std::string region;
    std::string underlying;
  };
  struct IndexConnectionError {
    std::string index;
    std::string underlying;
  };
  struct GrpcStatus {
    grpc::Status status;
  };
  // An operating-system error (code) or, when `message` is set, an I/O failure of our own words.
  struct IoError {
    std::error_code code;
    std::string message;
  };
  struct UnsupportedMetadataValue {
    std::string description;
  };
  struct UnsupportedMetadataValueForKey {
    std::string key;
    std::string found_type;
  };
  struct RuntimeError {
    std::string message;
  };
  struct OperationFailed {
    std::string code;
    std::string underlying;
  };
  struct ResponseParseError {};
  // The JSON reader's error, as that reader prints it.
  struct JsonError {
    std::string text;
  };
  struct KeyboardInterrupt {
    std::string message;
  };

  using Variant =
      std::variant<InvalidArgument, ValueError, MissingKey, UnexpectedValueType,
                   ControllerConnectionError, IndexConnectionError, GrpcStatus, IoError,
                   UnsupportedMetadataValue, UnsupportedMetadataValueForKey, RuntimeError,
                   OperationFailed, ResponseParseError, JsonError, KeyboardInterrupt>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&> &&
                                              !std::is_same_v<std::decay_t<V>, SdkError>>>
  SdkError(V&& variant) : variant_(std::forward<V>(variant)) {}  // NOLINT: implicit

  // A call's status; explicit, so that Result<T, grpc::Status> errors pass on as SdkError.
  explicit SdkError(grpc::Status status) : variant_(GrpcStatus{std::move(status)}) {}
  static SdkError from_status(grpc::Status status) { return SdkError(std::move(status)); }
  // Unknown "Service was not ready: {reason}", as the channel says of a call it cannot take.
  static SdkError not_ready(const std::string& reason);
  // The operating system's error, taken over unchanged.
  static SdkError from_io_error(std::error_code code) { return IoError{code, {}}; }
  // The error of a failed controller operation run on behalf of a client of `region`; defined
  // in errors/from_rest_error.h.
  template <class E>
  static SdkError from_rest_error(index_service::RestError<E> error, const std::string& region);

  const Variant& variant() const { return variant_; }
  Variant& variant() { return variant_; }

  // The display text of the variant.
  std::string to_string() const;

 private:
  friend class VariantAccess<SdkError>;
  Variant variant_;
};

template <class T>
using SdkResult = Result<T, SdkError>;

}  // namespace larkspan
