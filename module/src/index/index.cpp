// The Python class Index: repr, conversion of results and the class object.
#include "index/index.h"

#include "index/block.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/vector.h"
#include "larkspan/runtime/fork.h"

namespace larkspan::py {
namespace {

PyResult<PyRef> repr(const IndexContents& contents) {
  // The repr takes the connected index's own name and formats it with repr_text.
  return binding::new_str(Index::repr_text(contents.index.name()));
}

}  // namespace

binding::TypeCell& Index::type_cell() {
  // A function-local static, so the cell is made once, on the first call, with create_type_object
  // as its builder.
  static binding::TypeCell cell("Index", &Index::create_type_object);
  return cell;
}

PyResult<PyTypeObject*> Index::create_type_object() {
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.Index",
      /* .doc = */ nullptr,
      /* .basicsize = */ sizeof(IndexClass::Object),
      /* .dealloc = */ &Index::dealloc,
      /* .constructor = */ nullptr,
      /* .repr = */ &IndexClass::repr<&repr>,
      /* .methods = */ index_methods(),
      /* .getters = */ nullptr,
  });
}

PyRef Index::into_py(Payload contents) {
  return IndexClass::into_py(std::move(contents));
}

PyRef Index::fetch_result_into_py(index::FetchResult result) {
  PyRef dict = binding::new_dict();
  // Each fetched id becomes a key that maps to a new Vector object built from the moved vector.
  for (auto& [id, vector] : result) {
    binding::dict_set(dict.get(), id, PyVector::into_py(std::move(vector)));
  }
  return dict;
}

PyResult<void> Index::check_usable(const Payload& contents) {
  // The fork check comes first, so an inherited object in a child gets the fork message rather
  // than the freed-Client one.
  if (contents.runtime_handle.inherited()) return op_error(kForkedIndexText);
  if (!contents.runtime_handle.is_alive()) return op_error(kClientFreedText);
  return Ok{};
}

void Index::dealloc(PyObject* self) {
  Payload* contents = IndexClass::built_payload(self);
  // The payload may be null if it was never built; in a forked child the index is moved to
  // runtime::abandon before the generic dealloc runs.
  if (contents != nullptr && contents->runtime_handle.inherited()) {
    runtime::abandon(std::move(contents->index));
  }
  IndexClass::dealloc(self);
}

std::string Index::repr_text(const std::string& name) {
  // For the name foo this gives Index: "foo".
  return "Index: \"" + name + "\"";
}

}  // namespace larkspan::py
