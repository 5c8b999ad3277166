// The Python class Vector: its table and constructor.
#include "larkspan/module/data_types/vector.h"

#include "data_types/record_class.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/extract.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/module/data_types/sparse_values.h"

namespace larkspan::py {
namespace {

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    // Positional order of the arguments; by the doc string, id and values must be given and the
    // last two default to None.
    static const char* const kNames[] = {"id", "values", "sparse_values", "metadata"};
    static const binding::Signature kSignature{"Vector()", kNames, 4, 2};
    // One slot per name, filled by match_tuple_dict; an optional argument that was not passed is
    // checked later with is_none_or_missing.
    PyObject* given[4];
    LARKSPAN_TRY(binding::match_tuple_dict(kSignature, args, kwargs, given));
    larkspan::Vector vector;
    // Each extraction error is tagged with its argument's name, and the first failure returns at
    // once, so later arguments are never read.
    LARKSPAN_TRY_ASSIGN(vector.id,
                        binding::with_argument_name("id", binding::extract_str(given[0])));
    LARKSPAN_TRY_ASSIGN(vector.values,
                        binding::with_argument_name("values", binding::extract_f32_list(given[1])));
    LARKSPAN_TRY_ASSIGN(vector.sparse_values,
                        binding::with_argument_name("sparse_values",
                                                    PyVector::extract_sparse_values_arg(given[2])));
    // An absent or None metadata skips the extractor and leaves vector.metadata as
    // default-constructed.
    if (!binding::is_none_or_missing(given[3])) {
      LARKSPAN_TRY_ASSIGN(vector.metadata, binding::with_argument_name(
                                               "metadata", PyMetadataMap::extract(given[3])));
    }
    // The cell is made as the type that was called, which is passed in here rather than fixed to
    // Vector.
    return PyVector::create_cell(std::move(vector), type);
  });
}

}  // namespace

template <>
struct RecordTable<larkspan::Vector> : RecordDefaults<larkspan::Vector> {
  static constexpr char kQualifiedName[] = "builtins.Vector";
  static constexpr const char* kDoc =
      "Vector(id, values, sparse_values=None, metadata=None)\n--\n\n";
  // Installed as the class's newfunc, so calling Vector(...) from Python reaches construct.
  static constexpr newfunc kConstructor = &construct;
  static constexpr Printed<Payload> kPrinted{.header = "Vector:\n"};
  static constexpr std::tuple kFields{Attribute{"id", &Payload::id},
                                      Attribute{"values", &Payload::values},
                                      Attribute{"sparse_values", &Payload::sparse_values},
                                      Attribute{"metadata", &Payload::metadata}};
};
template struct RecordFace<larkspan::Vector>;

PyResult<std::optional<larkspan::SparseValues>> PyVector::extract_sparse_values_arg(
    PyObject* value) {
  // None or missing gives an empty optional; anything else must pass SparseValues::extract, and
  // its error goes back unchanged.
  if (binding::is_none_or_missing(value)) return std::nullopt;
  LARKSPAN_TRY_ASSIGN(auto sparse, SparseValues::extract(value));
  return std::optional<larkspan::SparseValues>(std::move(sparse));
}

}  // namespace larkspan::py
