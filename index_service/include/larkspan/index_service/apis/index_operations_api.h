// The nine controller operations: each builds one request, sends it once and classifies the
// answer into the operation's success or error enum.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "larkspan/index_service/apis/configuration.h"
#include "larkspan/index_service/apis/rest_result.h"
#include "larkspan/index_service/http/http_client.h"
#include "larkspan/index_service/models/configure_index_request.h"
#include "larkspan/index_service/models/create_collection_request.h"
#include "larkspan/index_service/models/create_index_request.h"
#include "larkspan/index_service/models/operation_enums.h"

namespace larkspan::index_service::index_operations_api {

RestResult<ConfigureIndexSuccess, ConfigureIndexError> configure_index(
    const RestConfiguration& configuration, std::string_view index_name,
    std::optional<ConfigureIndexRequest> request);
RestResult<CreateCollectionSuccess, CreateCollectionError> create_collection(
    const RestConfiguration& configuration, std::optional<CreateCollectionRequest> request);
RestResult<CreateIndexSuccess, CreateIndexError> create_index(
    const RestConfiguration& configuration, std::optional<CreateIndexRequest> request);
RestResult<DeleteCollectionSuccess, DeleteCollectionError> delete_collection(
    const RestConfiguration& configuration, std::string_view collection_name);
RestResult<DeleteIndexSuccess, DeleteIndexError> delete_index(
    const RestConfiguration& configuration, std::string_view index_name);
RestResult<DescribeCollectionSuccess, DescribeCollectionError> describe_collection(
    const RestConfiguration& configuration, std::string_view collection_name);
RestResult<DescribeIndexSuccess, DescribeIndexError> describe_index(
    const RestConfiguration& configuration, std::string_view index_name);
RestResult<ListCollectionsSuccess, ListCollectionsError> list_collections(
    const RestConfiguration& configuration);
RestResult<ListIndexesSuccess, ListIndexesError> list_indexes(
    const RestConfiguration& configuration);

// The requests the operations send, built without sending them. An absent request record is
// sent as the JSON literal null.
namespace requests {

// "/databases/" or "/collections/" and the name's form-urlencoded bytes; dot segments are left
// for the URL parser to resolve.
std::string name_path(std::string_view collection_path, std::string_view name);

http::Request configure_index(const RestConfiguration& configuration, std::string_view index_name,
                              const std::optional<ConfigureIndexRequest>& request);
http::Request create_collection(const RestConfiguration& configuration,
                                const std::optional<CreateCollectionRequest>& request);
http::Request create_index(const RestConfiguration& configuration,
                           const std::optional<CreateIndexRequest>& request);
http::Request delete_collection(const RestConfiguration& configuration,
                                std::string_view collection_name);
http::Request delete_index(const RestConfiguration& configuration, std::string_view index_name);
http::Request describe_collection(const RestConfiguration& configuration,
                                  std::string_view collection_name);
http::Request describe_index(const RestConfiguration& configuration, std::string_view index_name);
http::Request list_collections(const RestConfiguration& configuration);
http::Request list_indexes(const RestConfiguration& configuration);

}  // namespace requests
}  // namespace larkspan::index_service::index_operations_api
