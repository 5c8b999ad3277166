// The module's entry: PyInit_larkspan and the registration of its classes.
#include <atomic>
#include <cstdlib>

#include "client/client.h"
#include "index/asyncio_upsert.h"
#include "index/index.h"
#include "larkspan/binding/boundary.h"
#include "larkspan/binding/module_add.h"
#include "larkspan/module/data_types/index_stats.h"
#include "larkspan/module/data_types/query_result.h"
#include "larkspan/module/data_types/sparse_values.h"
#include "larkspan/module/data_types/vector.h"
#include "larkspan/module/utils/errors.h"
#include "larkspan/runtime/process_exit.h"

namespace larkspan {
namespace {

PyModuleDef g_module_def = {
    /* .m_base = */ PyModuleDef_HEAD_INIT,
    /* .m_name = */ "larkspan",
    /* .m_doc = */ "",
    /* .m_size = */ 0,
    /* .m_methods = */ nullptr,
    /* .m_slots = */ nullptr,
    /* .m_traverse = */ nullptr,
    /* .m_clear = */ nullptr,
    /* .m_free = */ nullptr,
};

std::atomic<bool> g_initialized{false};

PyResult<void> add_class(PyObject* module, binding::TypeCell& cell) {
  LARKSPAN_TRY_ASSIGN(PyTypeObject * type, cell.get_for_registration());
  return binding::add_to_module(module, cell.class_name(), reinterpret_cast<PyObject*>(type));
}

PyResult<void> init_module(PyObject* module) {
  // Registration order is part of the module's face: it is the order of `__all__`.
  LARKSPAN_TRY(add_class(module, py::Client::type_cell()));
  LARKSPAN_TRY(add_class(module, py::PyVector::type_cell()));
  LARKSPAN_TRY(add_class(module, py::SparseValues::type_cell()));
  LARKSPAN_TRY(add_class(module, py::QueryResult::type_cell()));
  LARKSPAN_TRY(add_class(module, py::NamespaceStats::type_cell()));
  LARKSPAN_TRY(add_class(module, py::IndexStats::type_cell()));
  LARKSPAN_TRY(binding::add_to_module(module, "LarkspanOpError", LarkspanOpError::type_object()));
  LARKSPAN_TRY(add_class(module, py::Index::type_cell()));
  // UpsertResponse, Db and Collection stay out of the module: made on first use.
  LARKSPAN_TRY(py::init_asyncio_upsert());
  // The runtimes' workers stop once the interpreter has finalised, before the exit handlers of C
  // and C++ tear down the libraries they use.
  if (Py_AtExit(&runtime::stop_all_workers_for_exit) != 0) {
    std::atexit(&runtime::stop_all_workers_for_exit);
  }
  return Ok{};
}

PyResult<binding::PyRef> create_module() {
  binding::PyRef module = binding::PyRef::steal(PyModule_Create2(&g_module_def, 1013));
  if (!module) return binding::fetched();
  if (g_initialized.exchange(true, std::memory_order_seq_cst)) {
    return binding::raise(PyExc_ImportError,
                          "the larkspan module may be initialized only once per interpreter "
                          "process");
  }
  LARKSPAN_TRY(init_module(module.get()));
  return module;
}

}  // namespace
}  // namespace larkspan

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_larkspan() {
  return larkspan::binding::boundary(&larkspan::create_module);
}
