// The Python class QueryResult, from its table.
#include "larkspan/module/data_types/query_result.h"

#include <cstddef>
#include <utility>

#include "data_types/record_class.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"

namespace larkspan::py {
namespace {

// The value of the metadata attribute and of the to_dict entry: None when the match has no
// metadata, otherwise the dict that PyEncodedMetadata::to_py_dict builds from the encoded metadata
// and the match's own metadata_strs.
PyRef metadata_dict(const QueryMatch& match) {
  if (!match.metadata.has_value()) return binding::none();
  return PyEncodedMetadata::to_py_dict(*match.metadata, match.metadata_strs);
}

}  // namespace

// No constructor is set, so calling the class raises. The kFields order is also the to_dict order,
// since kDictOrder is left empty.
template <>
struct RecordTable<QueryMatch> : RecordDefaults<QueryMatch> {
  static constexpr char kQualifiedName[] = "builtins.QueryResult";
  static constexpr Printed<Payload> kPrinted{.header = "QueryResult:\n"};
  static constexpr std::tuple kFields{
      Attribute{"id", &Payload::id}, Attribute{"score", &Payload::score},
      Attribute{"values", &Payload::values}, Attribute{"sparse_values", &Payload::sparse_values},
      Computed{"metadata", &metadata_dict}};
};
template struct RecordFace<QueryMatch>;

// The matches are taken by value so that each is moved into its object rather than copied; slot i
// of the presized list is filled in the same order.
PyRef query_result_list(std::vector<larkspan::QueryResult> matches, const MetadataStrs& strs) {
  PyRef list = binding::new_list(matches.size());
  for (std::size_t i = 0; i < matches.size(); ++i) {
    binding::list_set(
        list.get(), i,
        record_class::Class<QueryMatch>::emplace_into_py(std::move(matches[i]), strs));
  }
  return list;
}

}  // namespace larkspan::py
