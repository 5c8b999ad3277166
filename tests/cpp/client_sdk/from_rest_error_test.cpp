// SdkError::from_rest_error: every RestError kind, the status texts and the region.
#include "larkspan/client_sdk/errors/from_rest_error.h"

#include <gtest/gtest.h>

#include "larkspan/common/build_config.h"
#include "larkspan/index_service/models/operation_enums.h"

namespace larkspan {
namespace {

using index_service::DescribeIndexError;
using index_service::RestResponse;
using Rest = index_service::RestError<DescribeIndexError>;

// The body is kept verbatim, and the typed error is attached only when the body decodes as
// DescribeIndexError. The expected texts show that the message always quotes the raw body.
Rest response(std::uint16_t status, std::string body) {
  auto parsed = DescribeIndexError::deserialize(body);
  std::optional<DescribeIndexError> kept;
  if (parsed.ok()) kept.emplace(std::move(parsed).value());
  return Rest(RestResponse<DescribeIndexError>{status, std::move(body), std::move(kept)});
}

// is_connect decides between a connection error and a plain operation failure.
Rest transport(std::string text, bool is_connect) {
  return Rest(Rest::Transport{{std::move(text), is_connect}});
}

struct Case {
  const char* label;
  Rest error;
  std::size_t variant;  // index in SdkError::Variant
  std::string expected;
};

TEST(FromRestErrorTest, EveryKind) {
  // These indices must follow the order of the alternatives in SdkError::Variant.
  constexpr std::size_t kConnection = 4, kRuntime = 10, kOperationFailed = 11;
  // The documentation link comes from the build configuration, so the expected text does not
  // hard-code it.
  const std::string docs = build_config::kDocsApiKeysUrl;
  const Case cases[] = {
      {"connect failure", transport("could not resolve host", true), kConnection,
       "Failed to connect to Larkspan's controller on region eu-1. Please verify client "
       "configuration: API key, region and project_id. See more info: " +
           docs + "\nUnderlying Error: could not resolve host"},
      {"other transport failure", transport("connection reset", false), kOperationFailed,
       "Operation failed with error code unknown. \nUnderlying Error: connection reset"},
      {"json layer", Rest(Rest::Json{"expected value"}), kRuntime,
       "`error in JSON: expected value`"},
      {"io layer", Rest(Rest::Io{"broken pipe"}), kRuntime, "`error in IO: broken pipe`"},
      {"404, typed variant", response(404, "[]"), kOperationFailed,
       "Operation failed with error code 404 Not Found. \nUnderlying Error: []"},
      {"404, empty body", response(404, ""), kOperationFailed,
       "Operation failed with error code 404 Not Found. \nUnderlying Error: "},
      {"499 has no phrase", response(499, "{\"b\": 1, \"a\": 2}"), kOperationFailed,
       "Operation failed with error code 499 <unknown status code>. \nUnderlying Error: "
       "{\"b\": 1, \"a\": 2}"},
      {"500 with text", response(500, "boom\n"), kOperationFailed,
       "Operation failed with error code 500 Internal Server Error. \nUnderlying Error: boom\n"},
      {"599", response(599, "x"), kOperationFailed,
       "Operation failed with error code 599 <unknown status code>. \nUnderlying Error: x"},
  };
  // A failure without an HTTP status reports its code as "unknown". A status without a reason
  // phrase shows "<unknown status code>". JSON and IO failures become backquoted RuntimeErrors.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The region given here shows up only in the connect-failure text.
    const SdkError error = SdkError::from_rest_error(c.error, "eu-1");
    EXPECT_EQ(error.variant().index(), c.variant);
    EXPECT_EQ(error.to_string(), c.expected);
  }
}

TEST(FromRestErrorTest, FieldsOfTheVariants) {
  const SdkError connection = SdkError::from_rest_error(transport("refused", true), "r");
  ASSERT_TRUE(connection.is<SdkError::ControllerConnectionError>());
  EXPECT_EQ(connection.get_if<SdkError::ControllerConnectionError>()->region, "r");
  EXPECT_EQ(connection.get_if<SdkError::ControllerConnectionError>()->underlying, "refused");
  const SdkError failed = SdkError::from_rest_error(response(409, "taken"), "r");
  ASSERT_TRUE(failed.is<SdkError::OperationFailed>());
  // The code field holds the number followed by its reason phrase.
  EXPECT_EQ(failed.get_if<SdkError::OperationFailed>()->code, "409 Conflict");
  EXPECT_EQ(failed.get_if<SdkError::OperationFailed>()->underlying, "taken");
}

TEST(FromIoErrorTest, KeepsTheSystemError) {
  // The text is the system category's message for code 28, followed by the number in parentheses.
  const std::error_code code(28, std::system_category());
  const SdkError error = SdkError::from_io_error(code);
  ASSERT_TRUE(error.is<SdkError::IoError>());
  EXPECT_EQ(error.get_if<SdkError::IoError>()->code, code);
  EXPECT_EQ(error.to_string(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace larkspan
