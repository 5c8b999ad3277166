// The success and error enums of the nine controller operations, each decoded untagged.
#pragma once

#include <string>
#include <vector>

#include "larkspan/index_service/models/collection_meta.h"
#include "larkspan/index_service/models/index_meta.h"
#include "larkspan/index_service/models/untagged_enum.h"

namespace larkspan::index_service {

// Success enums: `Payload` first, then `Unrecognized`.

class CreateIndexSuccess : public UntaggedEnum<CreateIndexSuccess, Payload<std::string>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<std::string>;
};

class DeleteIndexSuccess : public UntaggedEnum<DeleteIndexSuccess, Payload<std::string>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<std::string>;
};

class ListIndexesSuccess
    : public UntaggedEnum<ListIndexesSuccess, Payload<std::vector<std::string>>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<std::vector<std::string>>;
};

class DescribeIndexSuccess : public UntaggedEnum<DescribeIndexSuccess, Payload<IndexMeta>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<IndexMeta>;
};

class ConfigureIndexSuccess : public UntaggedEnum<ConfigureIndexSuccess, Payload<std::string>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<std::string>;
};

class CreateCollectionSuccess : public UntaggedEnum<CreateCollectionSuccess, Payload<std::string>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<std::string>;
};

class DeleteCollectionSuccess : public UntaggedEnum<DeleteCollectionSuccess, Payload<std::string>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<std::string>;
};

class ListCollectionsSuccess
    : public UntaggedEnum<ListCollectionsSuccess, Payload<std::vector<std::string>>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<std::vector<std::string>>;
};

class DescribeCollectionSuccess
    : public UntaggedEnum<DescribeCollectionSuccess, Payload<CollectionMeta>> {
 public:
  using UntaggedEnum::UntaggedEnum;
  using Payload = index_service::Payload<CollectionMeta>;
};

// Error enums: the status variants in the order tried (each takes only `[]`, so the first one
// listed always wins), then `Unrecognized`.

class CreateIndexError : public UntaggedEnum<CreateIndexError, Status400, Status409, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class DeleteIndexError : public UntaggedEnum<DeleteIndexError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class ListIndexesError : public UntaggedEnum<ListIndexesError> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class DescribeIndexError : public UntaggedEnum<DescribeIndexError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class ConfigureIndexError
    : public UntaggedEnum<ConfigureIndexError, Status404, Status400, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class CreateCollectionError
    : public UntaggedEnum<CreateCollectionError, Status400, Status409, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class DeleteCollectionError : public UntaggedEnum<DeleteCollectionError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class ListCollectionsError : public UntaggedEnum<ListCollectionsError> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

class DescribeCollectionError : public UntaggedEnum<DescribeCollectionError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

}  // namespace larkspan::index_service
