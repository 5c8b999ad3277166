// control_plane: one function per controller operation, turning the REST outcome into a value
// or an SdkError; and the project lookup `whoami`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/client_sdk/data_types/collection.h"
#include "larkspan/client_sdk/data_types/db.h"
#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/index_service/apis/configuration.h"
#include "larkspan/index_service/models/whoami_response.h"

namespace larkspan {

class LarkspanClient;

namespace control_plane {

// Why the project lookup failed; LarkspanClient::create turns it into an SdkError.
struct WhoamiError {
  enum class Kind {
    kNoApiKey,     // the configuration holds no ApiKeyHeader
    kEmptyApiKey,  // its key is empty
    kSend,         // no answer (`text` is the HTTP client's, `is_connect` its classification)
    kBody,         // the answer's body is not a WhoamiResponse (`text` is the reader's)
  };
  Kind kind;
  std::string text;
  bool is_connect = false;
};

// GET {controller_url}/actions/whoami with the key as the only header the system sets; the
// status is not looked at, the raw body must read as a WhoamiResponse.
Result<index_service::WhoamiResponse, WhoamiError> whoami(
    const std::string& controller_url, const index_service::RestConfiguration& configuration);

// Each runs its REST operation once with the client's configuration; a RestError becomes
// SdkError::from_rest_error of it with the client's region. The "discarded" operations succeed
// on any success status whatever the body; the others need the operation's payload:
// ResponseParseError when the body is not JSON, RuntimeError with the compact JSON otherwise.
SdkResult<void> create_index(const LarkspanClient& client, Db db);
SdkResult<void> delete_index(const LarkspanClient& client, std::string_view name);
SdkResult<Db> describe_index(const LarkspanClient& client, std::string_view name);
SdkResult<std::vector<std::string>> list_indexes(const LarkspanClient& client);
SdkResult<void> configure_index(const LarkspanClient& client, std::string_view name,
                                std::optional<std::string> pod_type,
                                std::optional<std::int32_t> replicas);
SdkResult<void> create_collection(const LarkspanClient& client, Collection collection);
SdkResult<Collection> describe_collection(const LarkspanClient& client, std::string_view name);
SdkResult<std::vector<std::string>> list_collections(const LarkspanClient& client);
SdkResult<void> delete_collection(const LarkspanClient& client, std::string_view name);

}  // namespace control_plane
}  // namespace larkspan
