// Display texts of every SdkError variant.
#include "larkspan/client_sdk/errors/sdk_error.h"

#include <gtest/gtest.h>

#include "larkspan/common/build_config.h"

namespace larkspan {
namespace {

struct DisplayCase {
  const char* label;
  SdkError error;
  std::string expected;
};

TEST(SdkErrorTest, DisplayTexts) {
  // The docs links come from build_config, so the expected texts hold whatever the build sets
  // instead of a fixed address.
  const std::string api_keys = build_config::kDocsApiKeysUrl;
  const std::string types = build_config::kDocsMetadataTypesUrl;
  grpc::Status unavailable{grpc::StatusCode::kUnavailable, "x", "", {}};
  // A message with a quote and a newline, plus two detail bytes. The expected text shows the
  // message escaped and quoted, the details as unsigned byte values ("\x01\xff" as [1, 255]), and
  // the metadata as a quoted map.
  grpc::Status with_everything{
      grpc::StatusCode::kNotFound, "say \"hi\"\n", std::string("\x01\xff", 2), {}};
  with_everything.metadata.append("content-type", "application/grpc");

  // Rows fix quirks of the display text exactly. ValueError, RuntimeError and KeyboardInterrupt
  // wrap their text in backticks even when it is empty or already backticked. IoError prints its
  // code's message with "(os error N)", or only its own words when the code is empty.
  const DisplayCase cases[] = {
      {"invalid argument", SdkError::InvalidArgument{"name", "a\"b\\c\td"},
       "Invalid value for argument name: \"a\\\"b\\\\c\\td\")"},
      {"value error", SdkError::ValueError{"top_k must be greater than 0"},
       "`top_k must be greater than 0`"},
      {"missing key", SdkError::MissingKey{3, "values"},
       "Error in vector number 3: Missing key 'values'"},
      {"unexpected value", SdkError::UnexpectedValueType{7, "id", "String", "5"},
       "Error in vector number 7: Found unexpected value for 'id'. Expected a String, found: 5"},
      {"controller", SdkError::ControllerConnectionError{"eu-west1", "timed out"},
       "Failed to connect to Larkspan's controller on region eu-west1. Please verify client "
       "configuration: API key, region and project_id. See more info: " +
           api_keys + "\nUnderlying Error: timed out"},
      {"index connection", SdkError::IndexConnectionError{"films", "transport error"},
       "Failed to connect to index 'films'. Please verify that an index with that name exists "
       "using `client.list_indexes()`. \nUnderlying Error: transport error"},
      {"grpc status", SdkError::from_status(unavailable),
       "status: Unavailable, message: \"x\", details: [], metadata: {}"},
      {"grpc status, all fields", SdkError::from_status(with_everything),
       "status: NotFound, message: \"say \\\"hi\\\"\\n\", details: [1, 255], metadata: "
       "{\"content-type\": \"application/grpc\"}"},
      {"io error", SdkError::IoError{std::error_code(2, std::generic_category()), {}},
       "No such file or directory (os error 2)"},
      {"io error, own words", SdkError::IoError{{}, "failed to flush stdout"},
       "failed to flush stdout"},
      {"unsupported value", SdkError::UnsupportedMetadataValue{"None"},
       "Unsupported metadata value None. Please see " + types + " for allowed metadata types"},
      {"unsupported value for key", SdkError::UnsupportedMetadataValueForKey{"genre", "empty"},
       "Unsupported metadata value for key genre: found value of type empty. Please see " + types +
           " for allowed metadata types"},
      {"runtime error, empty", SdkError::RuntimeError{""}, "``"},
      {"operation failed", SdkError::OperationFailed{"404 Not Found", "no such index"},
       "Operation failed with error code 404 Not Found. \nUnderlying Error: no such index"},
      {"response parse", SdkError::ResponseParseError{}, "Failed to parse response contents"},
      {"json", SdkError::JsonError{"expected value at line 1 column 1"},
       "expected value at line 1 column 1"},
      {"keyboard interrupt", SdkError::KeyboardInterrupt{"`nested`"}, "``nested``"},
  };
  // SCOPED_TRACE labels a mismatch with the row's label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.error.to_string(), c.expected);
  }
}

TEST(SdkErrorTest, FromStatusKeepsTheStatusWhole) {
  grpc::Status status{grpc::StatusCode::kInternal, "m", "d", {}};
  status.metadata.append("k", "v");
  // Built from a status with appended metadata, so comparing the whole status below checks that
  // nothing is dropped when it is wrapped.
  const SdkError error = SdkError::from_status(status);
  ASSERT_TRUE(error.is<SdkError::GrpcStatus>());
  EXPECT_EQ(error.get_if<SdkError::GrpcStatus>()->status, status);
}

TEST(StatusTest, CodeNamesAndOutOfRangeNumbers) {
  EXPECT_EQ(grpc::status_code_name(grpc::StatusCode::kOk), "Ok");
  EXPECT_EQ(grpc::status_code_name(grpc::StatusCode::kDeadlineExceeded), "DeadlineExceeded");
  EXPECT_EQ(grpc::status_code_name(grpc::StatusCode::kUnauthenticated), "Unauthenticated");
  // 16 is the last known gRPC code. Anything past it, such as 17, or below zero, such as -1, maps
  // to Unknown rather than failing.
  EXPECT_EQ(grpc::status_code_from_int(16), grpc::StatusCode::kUnauthenticated);
  EXPECT_EQ(grpc::status_code_from_int(17), grpc::StatusCode::kUnknown);
  EXPECT_EQ(grpc::status_code_from_int(-1), grpc::StatusCode::kUnknown);
}

}  // namespace
}  // namespace larkspan
