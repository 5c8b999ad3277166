// The Python class Db, from its table.
#include "larkspan/module/data_types/db.h"

#include "data_types/record_class.h"

template <>
struct larkspan::py::RecordTable<larkspan::Db> : RecordDefaults<larkspan::Db> {
  // The printed form opens with "Index config:" rather than the class name.
  static constexpr char kQualifiedName[] = "builtins.Db";
  static constexpr Printed<Payload> kPrinted{.header = "Index config:\n"};
  // Ten attributes; kDictOrder lists the same ten names in a different order, so a field added
  // here must be added there too and the array size raised.
  static constexpr std::tuple kFields{
      Attribute{"name", &Payload::name},
      Attribute{"dimension", &Payload::dimension},
      Attribute{"metric", &Payload::metric},
      Attribute{"replicas", &Payload::replicas},
      Attribute{"shards", &Payload::shards},
      Attribute{"pods", &Payload::pods},
      Attribute{"source_collection", &Payload::source_collection},
      Attribute{"metadata_config", &Payload::metadata_config},
      Attribute{"pod_type", &Payload::pod_type},
      Attribute{"status", &Payload::status},
  };
  static constexpr std::array<std::string_view, 10> kDictOrder{
      "name",   "dimension", "replicas",          "shards",          "pod_type",
      "metric", "pods",      "source_collection", "metadata_config", "status"};
};
// Explicit instantiation builds the Db class's RecordFace in this file from the specialized table.
template struct larkspan::py::RecordFace<larkspan::Db>;
