// The success and error enums of the nine controller operations, each decoded untagged.
#pragma once

#include <string>
#include <vector>

#include "larkspan/index_service/models/collection_meta.h"
#include "larkspan/index_service/models/index_meta.h"
#include "larkspan/index_service/models/untagged_enum.h"

namespace larkspan::index_service {

// Success enums: `Payload` first, then `Unrecognized`.
template <class Derived, class T>
class SuccessEnum : public UntaggedEnum<Derived, index_service::Payload<T>> {
 public:
  using UntaggedEnum<Derived, index_service::Payload<T>>::UntaggedEnum;
  using Payload = index_service::Payload<T>;
};

// Payload holds the string that the Payload<std::string> reader accepts; any other JSON becomes
// Unrecognized holding it whole.
class CreateIndexSuccess : public SuccessEnum<CreateIndexSuccess, std::string> {
 public:
  using SuccessEnum::SuccessEnum;
};

class DeleteIndexSuccess : public SuccessEnum<DeleteIndexSuccess, std::string> {
 public:
  using SuccessEnum::SuccessEnum;
};

// Payload holds a vector of strings; the reader for Payload<std::vector<std::string>> decides
// which bodies qualify.
class ListIndexesSuccess : public SuccessEnum<ListIndexesSuccess, std::vector<std::string>> {
 public:
  using SuccessEnum::SuccessEnum;
};

// Payload carries a whole IndexMeta, read by the VariantReader specialization for it.
class DescribeIndexSuccess : public SuccessEnum<DescribeIndexSuccess, IndexMeta> {
 public:
  using SuccessEnum::SuccessEnum;
};

// Same shape as CreateIndexSuccess: a string payload, else Unrecognized.
class ConfigureIndexSuccess : public SuccessEnum<ConfigureIndexSuccess, std::string> {
 public:
  using SuccessEnum::SuccessEnum;
};

class CreateCollectionSuccess : public SuccessEnum<CreateCollectionSuccess, std::string> {
 public:
  using SuccessEnum::SuccessEnum;
};

class DeleteCollectionSuccess : public SuccessEnum<DeleteCollectionSuccess, std::string> {
 public:
  using SuccessEnum::SuccessEnum;
};

class ListCollectionsSuccess
    : public SuccessEnum<ListCollectionsSuccess, std::vector<std::string>> {
 public:
  using SuccessEnum::SuccessEnum;
};

// Payload carries a CollectionMeta, the collection counterpart of DescribeIndexSuccess.
class DescribeCollectionSuccess : public SuccessEnum<DescribeCollectionSuccess, CollectionMeta> {
 public:
  using SuccessEnum::SuccessEnum;
};

// Error enums: the status variants in the order tried (each takes only `[]`, so the first one
// listed always wins), then `Unrecognized`.

class CreateIndexError : public UntaggedEnum<CreateIndexError, Status400, Status409, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// For example, `[]` decodes as Status404, while `{"error":1}` or `[1]` becomes Unrecognized
// holding that JSON.
class DeleteIndexError : public UntaggedEnum<DeleteIndexError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// No typed variants: the variant holds Unrecognized alone, so every body that reads as JSON
// decodes to it.
class ListIndexesError : public UntaggedEnum<ListIndexesError> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// Decodes like DeleteIndexError: `[]` gives Status404, any other JSON Unrecognized.
class DescribeIndexError : public UntaggedEnum<DescribeIndexError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// Status404 is listed before Status400, so `[]` decodes as Status404 here, not Status400.
class ConfigureIndexError
    : public UntaggedEnum<ConfigureIndexError, Status404, Status400, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// As in CreateIndexError, `[]` decodes as Status400, the first listed.
class CreateCollectionError
    : public UntaggedEnum<CreateCollectionError, Status400, Status409, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// `[]` gives Status404; anything else is Unrecognized.
class DeleteCollectionError : public UntaggedEnum<DeleteCollectionError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// Like ListIndexesError, the variant has Unrecognized alone.
class ListCollectionsError : public UntaggedEnum<ListCollectionsError> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

// Same decoding as DescribeIndexError, for collections.
class DescribeCollectionError : public UntaggedEnum<DescribeCollectionError, Status404, Status500> {
 public:
  using UntaggedEnum::UntaggedEnum;
};

}  // namespace larkspan::index_service
