// Conversions between the SDK's records and the data plane's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/client_sdk/data_types/metadata.h"
#include "larkspan/client_sdk/data_types/query_result.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"
#include "larkspan/client_sdk/data_types/vector.h"
#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/proto/messages.h"
#include "larkspan/proto/upsert_encoder.h"

namespace larkspan::conversions {

// Outgoing: total.
proto::Value::Kind metadata_value_to_proto(MetadataValue value);
proto::Struct metadata_to_struct(MetadataMap map);
proto::SparseValues sparse_values_to_proto(SparseValues sparse);
proto::Vector vector_to_proto(Vector vector);

// Incoming: a null value or a value without a kind has no metadata form.
SdkResult<MetadataValue> proto_value_to_metadata(proto::Value value);
SdkResult<MetadataMap> struct_to_metadata(proto::Struct fields);
SdkResult<Vector> proto_vector_to_vector(proto::Vector vector);
SdkResult<QueryResult> scored_vector_to_query_result(proto::ScoredVector match);
// The same into `out`, a fresh record, with what it can moved out of `match`.
SdkResult<void> take_query_result(proto::ScoredVector& match, QueryResult& out);

// The entries of a metadata Struct straight from the map, read in place.
void write_metadata_fields(proto::FieldSink& sink, const MetadataMap& map);
// The fields of one proto::Vector straight from the record, read in place.
void write_vector_fields(proto::FieldSink& sink, const Vector& vector);
// The UpsertRequest for `vectors` in a request buffer of its own, ready to send.
proto::EncodedUpsert encode_upsert(const std::vector<Vector>& vectors, std::string_view namespace_);

// The UpsertRequest for `vectors`, written straight from the records into `out` (appended) in
// one allocation: the records are read in place and nothing is copied on the way.
void encode_upsert_request(std::vector<std::uint8_t>& out, const std::vector<Vector>& vectors,
                           std::string_view namespace_);
// The same into a string, the buffer that the transport sends as it is.
void encode_upsert_request(std::string& out, const std::vector<Vector>& vectors,
                           std::string_view namespace_);

}  // namespace larkspan::conversions
