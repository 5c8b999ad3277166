// The Python class SparseValues: its table, constructor and reading of its dict form.
#include "larkspan/module/data_types/sparse_values.h"

#include "data_types/dict_reading.h"
#include "data_types/record_class.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/display_text.h"
#include "larkspan/binding/extract.h"

namespace larkspan::py {
namespace {

// Takes exactly indices and values, by position or keyword. Each is converted to a list, of u32
// for indices and f32 for values, and a failure carries the name of the argument that failed. The
// first failure returns before the object is made in `type`.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* const kNames[] = {"indices", "values"};
    static const binding::Signature kSignature{"SparseValues()", kNames, 2, 2};
    PyObject* given[2];
    LARKSPAN_TRY(binding::match_tuple_dict(kSignature, args, kwargs, given));
    larkspan::SparseValues sparse;
    LARKSPAN_TRY_ASSIGN(sparse.indices, binding::with_argument_name(
                                            "indices", binding::extract_u32_list(given[0])));
    LARKSPAN_TRY_ASSIGN(sparse.values,
                        binding::with_argument_name("values", binding::extract_f32_list(given[1])));
    return SparseValues::create_cell(std::move(sparse), type);
  });
}

}  // namespace

// There is no to_dict method, but the record still has a dict form. When a SparseValues sits
// inside another record, as in QueryResult, DictForm turns it into a nested dict. Its printed form
// comes from sparse_values_repr and not from that dict.
template <>
struct RecordTable<larkspan::SparseValues> : RecordDefaults<larkspan::SparseValues> {
  static constexpr char kQualifiedName[] = "builtins.SparseValues";
  static constexpr const char* kDoc = "SparseValues(indices, values)\n--\n\n";
  static constexpr newfunc kConstructor = &construct;
  static constexpr bool kToDictMethod = false;
  static constexpr Printed<Payload> kPrinted{.text = &sparse_values_repr};
  static constexpr std::tuple kFields{Attribute{"indices", &Payload::indices},
                                      Attribute{"values", &Payload::values}};
};
template struct RecordFace<larkspan::SparseValues>;

// The keys are checked before any value is read, so a dict with an unknown key fails without
// converting anything. An absent "indices" becomes MissingKey with vector number 0; at_position in
// upsert_record.cpp later sets it to the item's position.
ReadResult<SparseValues::Payload> SparseValues::from_dict(PyObject* dict) {
  LARKSPAN_TRY(data_types::check_dict_keys(dict, {"indices", "values"}));
  Payload sparse;
  LARKSPAN_TRY_ASSIGN(PyRef indices, data_types::dict_entry(dict, "indices"));
  if (!indices) return err(SdkError::MissingKey{0, "indices"});
  LARKSPAN_TRY_ASSIGN(sparse.indices,
                      data_types::entry_of_kind(binding::extract_u32_list(indices.get()), "indices",
                                                "List[int]", indices.get()));
  LARKSPAN_TRY_ASSIGN(sparse.values, data_types::dict_values(dict));
  return sparse;
}

}  // namespace larkspan::py
