// The data-plane operations of one connected index: each builds its request, makes one call
// and turns the reply into records.
#include "larkspan/client_sdk/index/index.h"

#include <string>
#include <string_view>
#include <utility>

#include "larkspan/client_sdk/utils/query_reply.h"
#include "larkspan/client_sdk/utils/record_conversions.h"
#include "larkspan/grpc/request.h"
#include "larkspan/proto/message_codec.h"
#include "larkspan/proto/request_buffer.h"

namespace larkspan::index {

namespace {

// A filter or the metadata to set, as the message's Struct.
std::optional<proto::Struct> metadata_struct(std::optional<MetadataMap> metadata) {
  // A missing map yields no Struct, so the message field stays unset rather than holding an empty
  // Struct.
  if (!metadata) return std::nullopt;
  return conversions::metadata_to_struct(*metadata);
}

// As with metadata, absent sparse values leave the message field unset; given values are moved
// into the proto form.
std::optional<proto::SparseValues> sparse_proto(std::optional<SparseValues> sparse) {
  if (!sparse) return std::nullopt;
  return conversions::sparse_values_to_proto(std::move(*sparse));
}

// For 3 upserted out of 5 sent this gives "Failed to upsert all vectors. Upserted 3 out of 5
// vectors".
std::string upsert_mismatch_text(std::uint32_t upserted, std::size_t sent) {
  return "Failed to upsert all vectors. Upserted " + std::to_string(upserted) + " out of " +
         std::to_string(sent) + " vectors";
}

// The conversions stay out of the coroutines: their loops end early on the first error.
SdkResult<FetchResult> fetch_result(proto::StringHashMap<proto::Vector> vectors) {
  // Space is reserved for every vector. Each one is converted in turn, and the first failed
  // conversion returns its error while the records built so far are discarded.
  FetchResult result;
  result.reserve(vectors.size());
  for (auto& [key, vector] : vectors) {
    LARKSPAN_TRY_ASSIGN(Vector converted, conversions::proto_vector_to_vector(std::move(vector)));
    result.emplace(std::move(key), std::move(converted));
  }
  return result;
}

// The reply read straight into records (query_reply.h) rather than into the client's
// QueryResponse.
asio::awaitable<SdkResult<std::vector<QueryResult>>> run_query(
    const grpc::VectorServiceClient& client, proto::QueryRequest request) {
  // The request is encoded into a fresh buffer and sent as one unary call on kQueryPath. The reply
  // bytes are decoded by decode_query_reply, whose result query_results turns into the returned
  // records.
  std::string encoded = proto::new_request_buffer(0);
  proto::encode_message(request, encoded);
  LARKSPAN_CO_TRY_ASSIGN(auto reply, co_await client.channel().unary(
                                         grpc::kQueryPath, grpc::RequestBuffer(std::move(encoded)),
                                         [](std::string_view bytes) {
                                           return conversions::decode_query_reply(bytes);
                                         }));
  co_return conversions::query_results(std::move(reply.message));
}

asio::awaitable<SdkResult<void>> run_delete(const grpc::VectorServiceClient& client,
                                            proto::DeleteRequest request) {
  // Any error from delete_ is returned unchanged, and the reply's content is not used.
  LARKSPAN_CO_TRY(co_await client.delete_(request));
  co_return Ok{};
}

// What a query by vector and a query by id share.
proto::QueryRequest query_request(std::string namespace_, std::int32_t top_k,
                                  std::optional<MetadataMap> filter, bool include_values,
                                  bool include_metadata) {
  // The three query forms differ only in what they add after this: a dense vector, a filler, or an
  // id. top_k is converted to the message's unsigned 32-bit field.
  proto::QueryRequest request;
  request.namespace_ = std::move(namespace_);
  request.top_k = static_cast<std::uint32_t>(top_k);
  request.filter = metadata_struct(std::move(filter));
  request.include_values = include_values;
  request.include_metadata = include_metadata;
  return request;
}

}  // namespace

// The name is only stored; the client is moved in and used for every call.
Index::Index(std::string name, grpc::VectorServiceClient grpc_client)
    : grpc_client_(std::move(grpc_client)), name_(std::move(name)) {}

asio::awaitable<SdkResult<UpsertResponse>> Index::upsert(std::string namespace_,
                                                         std::vector<Vector> vectors) {
  // Encoding reads both the vectors and the namespace, so it must happen before the vectors are
  // released on the next line.
  proto::EncodedUpsert request = conversions::encode_upsert(vectors, namespace_);
  // The request holds everything now; the records need not stay for the call.
  std::vector<Vector>().swap(vectors);
  // No cancel handle is passed here, so upsert_encoded uses its default for it.
  co_return co_await upsert_encoded(std::move(request));
}

asio::awaitable<SdkResult<UpsertResponse>> Index::upsert_encoded(
    proto::EncodedUpsert request, std::shared_ptr<h2::CallCancel> cancel) {
  // The count is read before the buffer is moved into the call. It is the number compared with the
  // service's upserted count.
  const std::size_t sent = request.vector_count;
  LARKSPAN_CO_TRY_ASSIGN(auto reply, co_await grpc_client_.upsert_encoded(std::move(request.buffer),
                                                                          std::move(cancel)));
  const std::uint32_t upserted = reply.message.upserted_count;
  // Compared as the service counts, modulo 2^32; the text gives the full count sent.
  if (upserted != static_cast<std::uint32_t>(sent)) {
    // With 3 upserted out of 5 sent, the call succeeded at the transport level but still ends here
    // as a RuntimeError.
    co_return err(SdkError(SdkError::RuntimeError{upsert_mismatch_text(upserted, sent)}));
  }
  co_return UpsertResponse{upserted};
}

asio::awaitable<SdkResult<std::vector<QueryResult>>> Index::query(
    std::string namespace_, std::optional<std::vector<float>> values,
    std::optional<SparseValues> sparse_values, std::int32_t top_k,
    std::optional<MetadataMap> filter, bool include_values, bool include_metadata) {
  proto::QueryRequest request = query_request(std::move(namespace_), top_k, std::move(filter),
                                              include_values, include_metadata);
  // The dense vector is set only when given, so a query by sparse values alone leaves it empty.
  if (values) request.vector = std::move(*values);
  request.sparse_vector = sparse_proto(std::move(sparse_values));
  // The call's own coroutine, with no layer of this one around it.
  return run_query(grpc_client_, std::move(request));
}

asio::awaitable<SdkResult<std::vector<QueryResult>>> Index::query(
    std::string namespace_, const proto::FloatsFiller& values,
    std::optional<SparseValues> sparse_values, std::int32_t top_k,
    std::optional<MetadataMap> filter, bool include_values, bool include_metadata) {
  proto::QueryRequest request = query_request(std::move(namespace_), top_k, std::move(filter),
                                              include_values, include_metadata);
  // Only a pointer to the caller's filler is stored. An asio awaitable runs its body only when
  // awaited, so the filler must stay alive until the returned awaitable has been co_awaited.
  request.vector_filler = &values;
  request.sparse_vector = sparse_proto(std::move(sparse_values));
  return run_query(grpc_client_, std::move(request));
}

asio::awaitable<SdkResult<std::vector<QueryResult>>> Index::query_by_id(
    std::string namespace_, std::string id, std::int32_t top_k, std::optional<MetadataMap> filter,
    bool include_values, bool include_metadata) {
  proto::QueryRequest request = query_request(std::move(namespace_), top_k, std::move(filter),
                                              include_values, include_metadata);
  // A query by id leaves both the dense and the sparse vector unset.
  request.id = std::move(id);
  return run_query(grpc_client_, std::move(request));
}

asio::awaitable<SdkResult<IndexStats>> Index::describe_index_stats(
    std::optional<MetadataMap> filter) {
  proto::DescribeIndexStatsRequest request;
  request.filter = metadata_struct(std::move(filter));
  // Any call error returns here before a partial IndexStats is built.
  LARKSPAN_CO_TRY_ASSIGN(auto reply, co_await grpc_client_.describe_index_stats(request));
  auto& message = reply.message;
  IndexStats stats;
  stats.namespaces.reserve(message.namespaces.size());
  // Each namespace keeps only its vector_count, and names are moved from the reply rather than
  // copied.
  for (auto& [name, summary] : message.namespaces) {
    stats.namespaces.emplace(std::move(name), NamespaceStats{summary.vector_count});
  }
  stats.dimension = message.dimension;
  stats.index_fullness = message.index_fullness;
  stats.total_vector_count = message.total_vector_count;
  co_return stats;
}

asio::awaitable<SdkResult<FetchResult>> Index::fetch(std::string namespace_,
                                                     std::vector<std::string> ids) {
  proto::FetchRequest request;
  request.ids = std::move(ids);
  request.namespace_ = std::move(namespace_);
  LARKSPAN_CO_TRY_ASSIGN(auto reply, co_await grpc_client_.fetch(request));
  // The first vector that fails to convert makes the whole fetch fail.
  co_return fetch_result(std::move(reply.message.vectors));
}

asio::awaitable<SdkResult<void>> Index::update(std::string id,
                                               std::optional<std::vector<float>> values,
                                               std::optional<SparseValues> sparse_values,
                                               std::optional<MetadataMap> set_metadata,
                                               std::string namespace_) {
  // The id and namespace are always sent. Values, sparse values and metadata are set only when
  // given, and otherwise stay unset in the message.
  proto::UpdateRequest request;
  request.id = std::move(id);
  if (values) request.values = std::move(*values);
  request.sparse_values = sparse_proto(std::move(sparse_values));
  request.set_metadata = metadata_struct(std::move(set_metadata));
  request.namespace_ = std::move(namespace_);
  LARKSPAN_CO_TRY(co_await grpc_client_.update(request));
  co_return Ok{};
}

asio::awaitable<SdkResult<void>> Index::delete_ids(std::vector<std::string> ids,
                                                   std::string namespace_) {
  // Only ids and namespace are set here; filter and delete_all keep their defaults.
  proto::DeleteRequest request;
  request.ids = std::move(ids);
  request.namespace_ = std::move(namespace_);
  co_return co_await run_delete(grpc_client_, std::move(request));
}

asio::awaitable<SdkResult<void>> Index::delete_by_metadata(std::optional<MetadataMap> filter,
                                                           std::string namespace_) {
  proto::DeleteRequest request;
  request.namespace_ = std::move(namespace_);
  // Without a filter the request carries only the namespace.
  request.filter = metadata_struct(std::move(filter));
  co_return co_await run_delete(grpc_client_, std::move(request));
}

asio::awaitable<SdkResult<void>> Index::delete_all(std::string namespace_) {
  proto::DeleteRequest request;
  // delete_all is the only flag set; no ids or filter go with it.
  request.delete_all = true;
  request.namespace_ = std::move(namespace_);
  co_return co_await run_delete(grpc_client_, std::move(request));
}

}  // namespace larkspan::index
