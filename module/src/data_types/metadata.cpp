// Reading metadata trees from Python and writing them back.
#include "larkspan/module/data_types/metadata.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "larkspan/binding/enum_error.h"
#include "larkspan/binding/extract.h"
#include "larkspan/binding/new_objects.h"

namespace larkspan {
namespace {

constexpr std::array<const char*, 5> kVariantNames = {"StringVal", "BoolVal", "NumberVal",
                                                      "ListVal", "DictVal"};

// Every variant failed. Kept out of line: its locals would otherwise sit in every frame of the
// recursion. The downcast failures are made only here, on this rare path.
__attribute__((noinline)) PyErr no_variant_fits(PyObject* object, PyErr* string_failure,
                                                PyErr&& number_failure, PyErr&& list_failure,
                                                PyErr&& dict_failure) {
  std::array<PyErr, 5> failures = {
      string_failure != nullptr ? std::move(*string_failure)
                                : binding::downcast_error(object, binding::kStrTarget).error,
      binding::downcast_error(object, binding::kBoolTarget).error,
      std::move(number_failure),
      std::move(list_failure),
      std::move(dict_failure),
  };
  return binding::enum_extraction_error("MetadataValue", kVariantNames, failures);
}

// One reading of a tree. Depth counts the lists and dicts being read; beyond the bound the
// reading stops with one error that no caller wraps, so a hostile nesting can neither exhaust
// the stack nor make the composed messages grow with the square of the depth.
class Reader {
 public:
  PyResult<MetadataValue> value(PyObject* object);
  PyResult<MetadataMap> map(PyObject* object);

 private:
  PyResult<MetadataValue> unencodable_str(PyObject* object);
  PyResult<MetadataValue> container(PyObject* object);
  PyResult<std::vector<MetadataValue>> list(PyObject* object);
  Err<PyErr> too_deep() {
    too_deep_ = true;
    return binding::raise(PyExc_ValueError, py::kMetadataTooDeep);
  }

  class Level {
   public:
    explicit Level(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~Level() { --depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    std::size_t& depth_;
  };

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

PyResult<MetadataValue> Reader::value(PyObject* object) {
  // The common cases first, with nothing held; every failure path is out of line, which keeps
  // the frames of the recursion (value -> container -> list -> value) small.
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(object, &size)) {
      return MetadataValue::StringVal{std::string(data, static_cast<std::size_t>(size))};
    }
    return unencodable_str(object);
  }
  if (PyBool_Check(object)) return MetadataValue::BoolVal{object == Py_True};
  if (PyFloat_CheckExact(object)) return MetadataValue::NumberVal{PyFloat_AS_DOUBLE(object)};
  const double number = PyFloat_AsDouble(object);
  if (number != -1.0 || !PyErr_Occurred()) return MetadataValue::NumberVal{number};
  return container(object);
}

// A str without a UTF-8 form: the other variants still get their turn (a str subclass may
// convert to a number), though a str is never a list or a dict.
__attribute__((noinline)) PyResult<MetadataValue> Reader::unencodable_str(PyObject* object) {
  PyErr string_failure = PyErr::fetch();
  auto number = binding::extract_f64(object);
  if (number.ok()) return MetadataValue::NumberVal{number.value()};
  return Err<PyErr>{no_variant_fits(object, &string_failure, std::move(number).error(),
                                    binding::str_as_list_error().error,
                                    binding::downcast_error(object, binding::kDictTarget).error)};
}

// Neither a str, a bool nor a number (the interpreter's error is pending): a list or a dict.
__attribute__((noinline)) PyResult<MetadataValue> Reader::container(PyObject* object) {
  auto number_failure = std::make_unique<PyErr>(PyErr::fetch());
  std::unique_ptr<PyErr> list_failure;
  {
    auto items = list(object);
    if (items.ok()) return MetadataValue::ListVal{std::move(items).value()};
    if (too_deep_) return Err<PyErr>{std::move(items).error()};
    list_failure = std::make_unique<PyErr>(std::move(items).error());
  }
  auto entries = map(object);
  if (entries.ok()) return MetadataValue::DictVal{std::move(entries).value()};
  if (too_deep_) return Err<PyErr>{std::move(entries).error()};
  return Err<PyErr>{no_variant_fits(object, nullptr, std::move(*number_failure),
                                    std::move(*list_failure), std::move(entries).error())};
}

PyResult<std::vector<MetadataValue>> Reader::list(PyObject* object) {
  LARKSPAN_TRY_ASSIGN(const std::size_t hint, binding::check_list_like(object));
  if (depth_ >= kMaxMetadataDepth) return too_deep();
  Level level(depth_);
  std::vector<MetadataValue> items;
  items.reserve(hint);
  LARKSPAN_TRY(binding::for_each_item(object, [&](PyObject* item) -> PyResult<void> {
    LARKSPAN_TRY_ASSIGN(MetadataValue value, this->value(item));
    items.push_back(std::move(value));
    return Ok{};
  }));
  return items;
}

PyResult<MetadataMap> Reader::map(PyObject* object) {
  if (!PyDict_Check(object)) return binding::downcast_error(object, binding::kDictTarget);
  if (depth_ >= kMaxMetadataDepth) return too_deep();
  Level level(depth_);
  // Reading a value may run the caller's code (__float__, __index__), which could change the
  // dict: entries are held while read, and a change of size ends the reading.
  PyRef dict = PyRef::borrow(object);
  const Py_ssize_t size = PyDict_GET_SIZE(object);
  MetadataMap entries;
  Py_ssize_t position = 0;
  PyObject* borrowed_key = nullptr;
  PyObject* borrowed_value = nullptr;
  while (PyDict_Next(object, &position, &borrowed_key, &borrowed_value)) {
    PyRef key = PyRef::borrow(borrowed_key);
    PyRef item = PyRef::borrow(borrowed_value);
    LARKSPAN_TRY_ASSIGN(std::string key_text, binding::extract_str(key.get()));
    LARKSPAN_TRY_ASSIGN(MetadataValue value, this->value(item.get()));
    entries.insert_or_assign(std::move(key_text), std::move(value));
    if (PyDict_GET_SIZE(object) != size) {
      return binding::raise(PyExc_RuntimeError, "dictionary changed size during iteration");
    }
  }
  return entries;
}

PyRef value_to_py(const MetadataValue& value);

PyRef map_to_py(const MetadataMap& map) {
  PyRef dict = binding::new_dict();
  for (const auto& [key, value] : map) binding::dict_set(dict.get(), key, value_to_py(value));
  return dict;
}

struct ToPy {
  PyRef operator()(const MetadataValue::StringVal& v) const { return binding::new_str(v.value); }
  PyRef operator()(const MetadataValue::BoolVal& v) const { return binding::new_bool(v.value); }
  PyRef operator()(const MetadataValue::NumberVal& v) const { return binding::new_float(v.value); }
  PyRef operator()(const MetadataValue::ListVal& v) const {
    PyRef list = binding::new_list(v.value.size());
    for (std::size_t i = 0; i < v.value.size(); ++i) {
      binding::list_set(list.get(), i, value_to_py(v.value[i]));
    }
    return list;
  }
  PyRef operator()(const MetadataValue::DictVal& v) const { return map_to_py(v.value); }
};

PyRef value_to_py(const MetadataValue& value) {
  return std::visit(ToPy{}, value.variant());
}

}  // namespace

namespace py {

const char kMetadataTooDeep[] =
    "metadata is nested too deeply: more than 256 levels of lists and dicts";
static_assert(kMaxMetadataDepth == 256, "update kMetadataTooDeep");

PyResult<larkspan::MetadataValue> PyMetadataValue::extract(PyObject* object) {
  return Reader().value(object);
}

PyRef PyMetadataValue::into_py(const larkspan::MetadataValue& value) {
  return value_to_py(value);
}

PyResult<larkspan::MetadataMap> PyMetadataMap::extract(PyObject* object) {
  return Reader().map(object);
}

PyRef PyMetadataMap::to_py_dict(const larkspan::MetadataMap& map) {
  return map_to_py(map);
}

}  // namespace py
}  // namespace larkspan
