// Reply metadata read straight from its encoding into a MetadataMap, in its plain form.
#pragma once

#include <optional>
#include <string_view>

#include "larkspan/client_sdk/data_types/metadata.h"

namespace larkspan::conversions {

// The map of a Struct's contents in the plain form (proto/plain_struct.h), a key given twice in
// a dict keeping its last value; otherwise nothing, and the caller takes the general road: the
// decoder merges the other forms and the conversion refuses what has no metadata form.
std::optional<MetadataMap> read_plain_metadata(std::string_view struct_contents);

}  // namespace larkspan::conversions
