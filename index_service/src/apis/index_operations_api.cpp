// The controller operations on /databases and /collections.
#include "larkspan/index_service/apis/index_operations_api.h"

#include "larkspan/index_service/apis/request_runner.h"
#include "larkspan/index_service/http/form_urlencoded.h"

namespace larkspan::index_service::index_operations_api {
namespace requests {
namespace {

// Index operations use /databases and collection operations /collections; name_path appends an
// encoded name to either.
constexpr std::string_view kDatabases = "/databases";
constexpr std::string_view kCollections = "/collections";

// An absent request is sent as the JSON literal null rather than as no body, so a POST or PATCH
// always carries a body and a Content-Type: application/json header.
template <class Body>
std::string json_body(const std::optional<Body>& request) {
  if (!request) return "null";
  std::string out;
  // serialize appends to `out`, which starts empty, so the result is exactly the request's JSON.
  request->serialize(out);
  return out;
}

}  // namespace

// Joins the path and the form-urlencoded name with a slash: kDatabases and a name such as docs
// give /databases/docs. Encoding keeps a slash or other reserved character in the name from
// changing the path; an empty name leaves a trailing slash, as in /databases/.
std::string name_path(std::string_view collection_path, std::string_view name) {
  std::string path(collection_path);
  path += '/';
  path += http::form_urlencode(name);
  return path;
}

// PATCH on the named index, with the configure request, or null, as the JSON body.
http::Request configure_index(const RestConfiguration& configuration, std::string_view index_name,
                              const std::optional<ConfigureIndexRequest>& request) {
  return build_request(configuration, http::Method::kPatch, name_path(kDatabases, index_name),
                       json_body(request));
}

// The functions in requests only build a request; the outer functions of the same names send it.
http::Request create_collection(const RestConfiguration& configuration,
                                const std::optional<CreateCollectionRequest>& request) {
  return build_request(configuration, http::Method::kPost, std::string(kCollections),
                       json_body(request));
}

http::Request create_index(const RestConfiguration& configuration,
                           const std::optional<CreateIndexRequest>& request) {
  return build_request(configuration, http::Method::kPost, std::string(kDatabases),
                       json_body(request));
}

// DELETE and GET requests pass std::nullopt, so build_request adds neither a body nor a
// Content-Type header.
http::Request delete_collection(const RestConfiguration& configuration,
                                std::string_view collection_name) {
  return build_request(configuration, http::Method::kDelete,
                       name_path(kCollections, collection_name), std::nullopt);
}

http::Request delete_index(const RestConfiguration& configuration, std::string_view index_name) {
  return build_request(configuration, http::Method::kDelete, name_path(kDatabases, index_name),
                       std::nullopt);
}

http::Request describe_collection(const RestConfiguration& configuration,
                                  std::string_view collection_name) {
  return build_request(configuration, http::Method::kGet, name_path(kCollections, collection_name),
                       std::nullopt);
}

http::Request describe_index(const RestConfiguration& configuration, std::string_view index_name) {
  return build_request(configuration, http::Method::kGet, name_path(kDatabases, index_name),
                       std::nullopt);
}

// A list request targets the bare collection path, with no name appended.
http::Request list_collections(const RestConfiguration& configuration) {
  return build_request(configuration, http::Method::kGet, std::string(kCollections), std::nullopt);
}

http::Request list_indexes(const RestConfiguration& configuration) {
  return build_request(configuration, http::Method::kGet, std::string(kDatabases), std::nullopt);
}

}  // namespace requests

// Each outer function builds its request through requests and hands it to run_request with its
// operation's success and error enums; the status then picks which enum decodes the body.
RestResult<ConfigureIndexSuccess, ConfigureIndexError> configure_index(
    const RestConfiguration& configuration, std::string_view index_name,
    std::optional<ConfigureIndexRequest> request) {
  // The request is taken by value here and passed by reference to the builder, which serializes it
  // into the body string.
  return run_request<ConfigureIndexSuccess, ConfigureIndexError>(
      configuration, requests::configure_index(configuration, index_name, request));
}

RestResult<CreateCollectionSuccess, CreateCollectionError> create_collection(
    const RestConfiguration& configuration, std::optional<CreateCollectionRequest> request) {
  return run_request<CreateCollectionSuccess, CreateCollectionError>(
      configuration, requests::create_collection(configuration, request));
}

RestResult<CreateIndexSuccess, CreateIndexError> create_index(
    const RestConfiguration& configuration, std::optional<CreateIndexRequest> request) {
  return run_request<CreateIndexSuccess, CreateIndexError>(
      configuration, requests::create_index(configuration, request));
}

RestResult<DeleteCollectionSuccess, DeleteCollectionError> delete_collection(
    const RestConfiguration& configuration, std::string_view collection_name) {
  return run_request<DeleteCollectionSuccess, DeleteCollectionError>(
      configuration, requests::delete_collection(configuration, collection_name));
}

RestResult<DeleteIndexSuccess, DeleteIndexError> delete_index(
    const RestConfiguration& configuration, std::string_view index_name) {
  return run_request<DeleteIndexSuccess, DeleteIndexError>(
      configuration, requests::delete_index(configuration, index_name));
}

RestResult<DescribeCollectionSuccess, DescribeCollectionError> describe_collection(
    const RestConfiguration& configuration, std::string_view collection_name) {
  return run_request<DescribeCollectionSuccess, DescribeCollectionError>(
      configuration, requests::describe_collection(configuration, collection_name));
}

RestResult<DescribeIndexSuccess, DescribeIndexError> describe_index(
    const RestConfiguration& configuration, std::string_view index_name) {
  return run_request<DescribeIndexSuccess, DescribeIndexError>(
      configuration, requests::describe_index(configuration, index_name));
}

RestResult<ListCollectionsSuccess, ListCollectionsError> list_collections(
    const RestConfiguration& configuration) {
  // Transport failures come back as the error's Transport case; the body is never decoded then.
  return run_request<ListCollectionsSuccess, ListCollectionsError>(
      configuration, requests::list_collections(configuration));
}

RestResult<ListIndexesSuccess, ListIndexesError> list_indexes(
    const RestConfiguration& configuration) {
  // The list operations send no body and take no name.
  return run_request<ListIndexesSuccess, ListIndexesError>(configuration,
                                                           requests::list_indexes(configuration));
}

}  // namespace larkspan::index_service::index_operations_api
