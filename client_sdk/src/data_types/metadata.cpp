// MetadataValue's copies and moves, kept out of line (see the header).
#include "larkspan/client_sdk/data_types/metadata.h"

namespace larkspan {

MetadataValue::MetadataValue(const MetadataValue& other) = default;
MetadataValue::MetadataValue(MetadataValue&& other) noexcept = default;
MetadataValue& MetadataValue::operator=(const MetadataValue& other) = default;
MetadataValue& MetadataValue::operator=(MetadataValue&& other) noexcept = default;
MetadataValue::~MetadataValue() = default;

}  // namespace larkspan
