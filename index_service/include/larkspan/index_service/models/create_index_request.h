// CreateIndexRequest: the body of the index-creation request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "larkspan/index_service/models/index_meta_database_metadata_config.h"
#include "larkspan/index_service/models/index_settings.h"

namespace larkspan::index_service {

// The metadata settings take three states: absent (key left out), present without an object
// (written as null), present with an object.
struct CreateIndexRequest
    : IndexSettings<std::string, std::int32_t,
                    std::optional<std::optional<IndexMetaDatabaseMetadataConfig>>> {
  // Appends the compact JSON body: keys in the order of the fields, absent ones left out.
  void serialize(std::string& out) const;

  bool operator==(const CreateIndexRequest& other) const = default;
};

}  // namespace larkspan::index_service
