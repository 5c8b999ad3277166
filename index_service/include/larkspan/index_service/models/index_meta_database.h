// IndexMetaDatabase: an index's settings as the controller describes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "larkspan/index_service/models/index_meta_database_metadata_config.h"
#include "larkspan/index_service/models/index_settings.h"
#include "larkspan/index_service/models/model_field.h"

namespace larkspan::index_service {

// The same settings template as CreateIndexRequest, but with every type argument optional. The
// metadata config here is either absent or an object, with no separate null state.
struct IndexMetaDatabase : IndexSettings<std::optional<std::string>, std::optional<std::int32_t>,
                                         std::optional<IndexMetaDatabaseMetadataConfig>> {
  LARKSPAN_DECODED_MODEL(IndexMetaDatabase)

  bool operator==(const IndexMetaDatabase& other) const = default;
};

}  // namespace larkspan::index_service
