// The Python classes NamespaceStats and IndexStats, from their tables.
#include "larkspan/module/data_types/index_stats.h"

#include "data_types/record_class.h"

// No repr of its own: Python's default names the class and the address.
template <>
struct larkspan::py::RecordTable<larkspan::NamespaceStats>
    : RecordDefaults<larkspan::NamespaceStats> {
  static constexpr char kQualifiedName[] = "builtins.NamespaceStats";
  static constexpr std::tuple kFields{Attribute{"vector_count", &Payload::vector_count}};
};
template struct larkspan::py::RecordFace<larkspan::NamespaceStats>;

template <>
struct larkspan::py::RecordTable<larkspan::IndexStats> : RecordDefaults<larkspan::IndexStats> {
  static constexpr char kQualifiedName[] = "builtins.IndexStats";
  static constexpr Printed<Payload> kPrinted{.header = "Index statistics:\n"};
  // namespaces: name -> NamespaceStats object as an attribute, name -> dict in to_dict.
  static constexpr std::tuple kFields{
      Attribute{"namespaces", &Payload::namespaces}, Attribute{"dimension", &Payload::dimension},
      Attribute{"index_fullness", &Payload::index_fullness},
      Attribute{"total_vector_count", &Payload::total_vector_count}};
};
template struct larkspan::py::RecordFace<larkspan::IndexStats>;
