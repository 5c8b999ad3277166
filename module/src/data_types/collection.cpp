// The Python class Collection, from its table.
#include "larkspan/module/data_types/collection.h"

#include "data_types/record_class.h"

// The table names the Python class, gives the header line of its printed form, and lists its
// attributes in tuple order.
template <>
struct larkspan::py::RecordTable<larkspan::Collection> : RecordDefaults<larkspan::Collection> {
  static constexpr char kQualifiedName[] = "builtins.Collection";
  static constexpr Printed<Payload> kPrinted{.header = "Collection:\n"};
  static constexpr std::tuple kFields{
      Attribute{"name", &Payload::name}, Attribute{"source", &Payload::source},
      Attribute{"vector_count", &Payload::vector_count}, Attribute{"size", &Payload::size},
      Attribute{"status", &Payload::status}};
};
// Explicit instantiation compiles the RecordFace for Collection here, from the table above.
template struct larkspan::py::RecordFace<larkspan::Collection>;

namespace larkspan::py {

PyRef Collection::into_py(Payload collection) {
  auto object = create_cell(std::move(collection), type_object());
  // into_py returns a bare PyRef, so a failure to build the object is thrown as InternalFailure
  // carrying the Python error's text.
  if (!object.ok()) {
    binding::PyErr error = std::move(object).error();
    throw binding::InternalFailure("failed to create a Collection object: " + error.text());
  }
  return std::move(object).value();
}

}  // namespace larkspan::py
