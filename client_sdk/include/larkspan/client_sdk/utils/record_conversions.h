// Conversions between the SDK's records and the data plane's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/client_sdk/data_types/encoded_metadata.h"
#include "larkspan/client_sdk/data_types/metadata.h"
#include "larkspan/client_sdk/data_types/query_result.h"
#include "larkspan/client_sdk/data_types/sparse_values.h"
#include "larkspan/client_sdk/data_types/vector.h"
#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/proto/messages.h"
#include "larkspan/proto/upsert_encoder.h"

namespace larkspan::conversions {

// Outgoing: total.
proto::Struct metadata_to_struct(const MetadataMap& map);
proto::SparseValues sparse_values_to_proto(SparseValues sparse);

// Incoming: a null value or a value without a kind has no metadata form.
SdkResult<Vector> proto_vector_to_vector(proto::Vector vector);
// A query match into `out`, a fresh record, with what it can moved out of `match`.
SdkResult<void> take_query_result(proto::ScoredVector& match, QueryResult& out);

// A match's metadata as a map; and a map as a match's metadata.
MetadataMap read_metadata(const EncodedMetadata& metadata);
EncodedMetadata encode_metadata(const MetadataMap& map);

// The entries of a metadata Struct straight from the map, read in place.
void write_metadata_fields(proto::FieldSink& sink, const MetadataMap& map);
// The fields of one proto::Vector straight from the record, read in place.
void write_vector_fields(proto::FieldSink& sink, const Vector& vector);
// The UpsertRequest for `vectors` in a request buffer of its own, ready to send, written
// straight from the records in one allocation: they are read in place and nothing is copied on
// the way.
proto::EncodedUpsert encode_upsert(const std::vector<Vector>& vectors, std::string_view namespace_);

}  // namespace larkspan::conversions
