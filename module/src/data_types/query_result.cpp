// The Python class QueryResult, from its table.
#include "larkspan/module/data_types/query_result.h"

#include "data_types/record_class.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"

template <>
struct larkspan::py::RecordTable<larkspan::QueryResult> : RecordDefaults<larkspan::QueryResult> {
  static constexpr char kQualifiedName[] = "builtins.QueryResult";
  static constexpr Printed<Payload> kPrinted{.header = "QueryResult:\n"};
  static constexpr std::tuple kFields{
      Attribute{"id", &Payload::id}, Attribute{"score", &Payload::score},
      Attribute{"values", &Payload::values}, Attribute{"sparse_values", &Payload::sparse_values},
      Attribute{"metadata", &Payload::metadata}};
};
template struct larkspan::py::RecordFace<larkspan::QueryResult>;
