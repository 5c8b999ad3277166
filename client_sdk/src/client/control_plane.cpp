// The controller calls of the SDK and their result handling.
#include "larkspan/client_sdk/client/control_plane.h"

#include <utility>

#include "larkspan/client_sdk/client/larkspan_client.h"
#include "larkspan/client_sdk/errors/from_rest_error.h"
#include "larkspan/client_sdk/utils/description_conversions.h"
#include "larkspan/index_service/apis/index_operations_api.h"

namespace larkspan::control_plane {
namespace {

namespace api = index_service::index_operations_api;

// Creations, scalings and deletions: any success status is success, the body unread.
template <class S, class E>
SdkResult<void> discard(index_service::RestResult<S, E> result, const LarkspanClient& client) {
  // The region is passed on so that a transport failure to connect becomes
  // ControllerConnectionError naming it; on success the parsed body, if there is one, is dropped.
  if (!result.ok())
    return err(SdkError::from_rest_error(std::move(result).error(), client.region()));
  return Ok{};
}

// Listings and descriptions: the success enum's payload, or why there is none.
template <class S, class E>
auto payload(index_service::RestResult<S, E> result, const LarkspanClient& client)
    -> SdkResult<decltype(std::declval<typename S::Payload>().value)> {
  // Errors map as in discard; after that, a success status can still fail in the two ways below.
  if (!result.ok())
    return err(SdkError::from_rest_error(std::move(result).error(), client.region()));
  // Empty when the success body could not be parsed as S, which gives ResponseParseError with no
  // text.
  std::optional<S>& parsed = result.value().parsed;
  if (!parsed.has_value()) return err(SdkError::ResponseParseError{});
  // The return type is that of S::Payload's value field, moved out here, for example the name list
  // that list_indexes returns.
  if (auto* found = parsed->template get_if<typename S::Payload>()) return std::move(found->value);
  // Any parsed body that is not the Payload alternative is read as Unrecognized; its JSON, printed
  // compactly, becomes the RuntimeError's text.
  return err(SdkError::RuntimeError{
      parsed->template get_if<index_service::Unrecognized>()->value.to_compact_string()});
}

}  // namespace

Result<index_service::WhoamiResponse, WhoamiError> whoami(
    const std::string& controller_url, const index_service::RestConfiguration& configuration) {
  // The key is checked before any request is made, absent and empty each with its own kind, which
  // lookup_error turns into two different ValueErrors.
  if (!configuration.api_key.has_value()) return err(WhoamiError{WhoamiError::Kind::kNoApiKey, {}});
  const std::string& key = configuration.api_key->key;
  if (key.empty()) return err(WhoamiError{WhoamiError::Kind::kEmptyApiKey, {}});

  index_service::http::Request request;
  request.method = index_service::http::Method::kGet;
  // A plain GET built here rather than through the generated API: the controller URL with
  // /actions/whoami appended, and the key in the Api-Key header.
  request.url = controller_url + "/actions/whoami";
  request.headers.emplace_back("Api-Key", key);
  auto sent = configuration.http_client->send(request);
  if (!sent.ok()) {
    index_service::http::TransportError failure = std::move(sent).error();
    // is_connect is kept so that the caller can tell a failed connection from any other transport
    // failure.
    return err(WhoamiError{WhoamiError::Kind::kSend, std::move(failure.text), failure.is_connect});
  }
  auto response = index_service::WhoamiResponse::deserialize(sent.value().body);
  if (!response.ok()) {
    // Only the body is read; text that is not a WhoamiResponse ends as kBody with the reader's
    // error text.
    return err(WhoamiError{WhoamiError::Kind::kBody, response.error().to_string()});
  }
  return std::move(response).value();
}

SdkResult<void> create_index(const LarkspanClient& client, Db db) {
  // db is moved because to_create_request takes an rvalue; status and non-indexed metadata_config
  // keys never reach the request.
  return discard(api::create_index(client.rest_configuration(), std::move(db).to_create_request()),
                 client);
}

SdkResult<void> delete_index(const LarkspanClient& client, std::string_view name) {
  return discard(api::delete_index(client.rest_configuration(), name), client);
}

SdkResult<Db> describe_index(const LarkspanClient& client, std::string_view name) {
  // Two stages, each able to fail: the controller's answer, then its conversion, which checks the
  // database, its name and its dimension.
  LARKSPAN_TRY_ASSIGN(index_service::IndexMeta meta,
                      payload(api::describe_index(client.rest_configuration(), name), client));
  return conversions::index_meta_to_db(std::move(meta));
}

SdkResult<std::vector<std::string>> list_indexes(const LarkspanClient& client) {
  return payload(api::list_indexes(client.rest_configuration()), client);
}

SdkResult<void> configure_index(const LarkspanClient& client, std::string_view name,
                                std::optional<std::string> pod_type,
                                std::optional<std::int32_t> replicas) {
  // The aggregate takes replicas first, then pod_type, the reverse of this function's parameter
  // order.
  index_service::ConfigureIndexRequest request{replicas, std::move(pod_type)};
  return discard(api::configure_index(client.rest_configuration(), name, std::move(request)),
                 client);
}

SdkResult<void> create_collection(const LarkspanClient& client, Collection collection) {
  return discard(api::create_collection(client.rest_configuration(),
                                        std::move(collection).to_create_request()),
                 client);
}

SdkResult<Collection> describe_collection(const LarkspanClient& client, std::string_view name) {
  LARKSPAN_TRY_ASSIGN(index_service::CollectionMeta meta,
                      payload(api::describe_collection(client.rest_configuration(), name), client));
  return conversions::collection_meta_to_collection(std::move(meta));
}

SdkResult<std::vector<std::string>> list_collections(const LarkspanClient& client) {
  return payload(api::list_collections(client.rest_configuration()), client);
}

SdkResult<void> delete_collection(const LarkspanClient& client, std::string_view name) {
  return discard(api::delete_collection(client.rest_configuration(), name), client);
}

}  // namespace larkspan::control_plane
