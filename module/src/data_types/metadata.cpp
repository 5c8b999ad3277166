// Reading metadata trees from Python and writing them back, without recursion: the lists and
// dicts open at any moment are frames on the heap, so the deepest nesting accepted takes no more
// C stack than a flat dict, on any thread.
#include "larkspan/module/data_types/metadata.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "larkspan/binding/enum_error.h"
#include "larkspan/binding/extract.h"
#include "larkspan/binding/item_cursor.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/client_sdk/data_types/metadata_walk.h"
#include "larkspan/common/frame_stack.h"

namespace larkspan {
namespace {

constexpr std::array<const char*, 5> kVariantNames = {"StringVal", "BoolVal", "NumberVal",
                                                      "ListVal", "DictVal"};

// What the number and list attempts at an object failed with, kept while its later attempts
// run. An exact list, tuple or dict keeps nothing: its attempts were skipped, and fail the same
// way, running none of the caller's code, when the error is composed (see no_variant_fits).
struct EarlierFailures {
  std::optional<PyErr> number;
  std::optional<PyErr> list;
};

// Every variant failed. Kept out of line: the composed error is the rare path.
__attribute__((noinline)) PyErr no_variant_fits(PyObject* object, PyErr* string_failure,
                                                EarlierFailures* earlier, PyErr dict_failure) {
  std::optional<PyErr> number = earlier != nullptr ? std::move(earlier->number) : std::nullopt;
  if (!number) {
    static_cast<void>(PyFloat_AsDouble(object));
    number.emplace(PyErr::fetch());
  }
  std::optional<PyErr> list = earlier != nullptr ? std::move(earlier->list) : std::nullopt;
  if (!list) list.emplace(binding::check_list_like(object).error());
  std::array<PyErr, 5> failures = {
      string_failure != nullptr ? std::move(*string_failure)
                                : binding::downcast_error(object, binding::kStrTarget).error,
      binding::downcast_error(object, binding::kBoolTarget).error,
      std::move(*number),
      std::move(*list),
      std::move(dict_failure),
  };
  return binding::enum_extraction_error("MetadataValue", kVariantNames, failures);
}

// One list or dict being read.
struct Frame {
  // The object, held while read.
  PyRef object;
  bool is_dict = false;
  // A list: its items still to read, and those read.
  binding::ItemCursor items;
  std::vector<MetadataValue> list;
  // A dict: PyDict_Next's position, the size it must keep, the entries read, and the key whose
  // value is being read.
  Py_ssize_t position = 0;
  Py_ssize_t size = 0;
  MetadataMap map;
  std::string key;
  // Null for an exact list, tuple or dict.
  std::unique_ptr<EarlierFailures> earlier;
};

// One reading of a tree. Its frames are the lists and dicts open; beyond kMaxMetadataDepth of
// them the reading stops with one error that no caller wraps, so a hostile nesting can neither
// exhaust memory nor make the composed messages grow with the square of the depth.
//
// A value that fails every variant gets the composed TypeError, which is the failure of the
// list or dict holding it: that one's variant fails, and so on outwards. Only an error that
// means "not this form" (binding::is_form_mismatch) lets the next variant be tried; any other
// ends the reading as it is.
class Reader {
 public:
  PyResult<MetadataValue> value(PyObject* object);
  PyResult<MetadataMap> map(PyObject* object);

 private:
  // Reads `object` into the innermost frame (or as the outermost value): a str, bool or number
  // at once, a list or dict as a new frame, read next.
  PyResult<void> start(PyRef object);
  PyResult<void> unencodable_str(PyObject* object);
  PyResult<void> not_a_number(PyRef object);
  PyResult<void> open_list(PyRef object, std::unique_ptr<EarlierFailures> earlier);
  PyResult<void> not_a_list(PyRef object, std::unique_ptr<EarlierFailures> earlier, PyErr failure);
  PyResult<void> open_dict(PyRef object, std::unique_ptr<EarlierFailures> earlier);
  // Reads the open frames until the outermost closes.
  PyResult<void> run();
  // Reads the next entry or item of the innermost frame, or closes it after the last.
  PyResult<void> next_entry(Frame& frame);
  PyResult<void> next_item(Frame& frame);
  // The key of the entry that the innermost frame, a dict, reads next.
  PyResult<void> read_key(Frame& frame, PyObject* key);
  // Closes the innermost frame, which is read, and puts its value where it goes.
  PyResult<void> close();
  // A value read, into the innermost frame, or as the outermost value.
  template <class V>
  PyResult<void> put(V&& value);
  // The innermost frame failed with `error`: on to its dict attempt, or out to its holder.
  // Ok when the reading goes on.
  PyResult<void> fail(PyErr error);
  Err<PyErr> too_deep() {
    too_deep_ = true;
    return binding::raise(PyExc_ValueError, py::kMetadataTooDeep);
  }

  FrameStack<Frame> frames_;
  std::optional<MetadataValue> outermost_;
  bool too_deep_ = false;
  // Reading a map whose own error passes unchanged, rather than a value.
  bool map_at_root_ = false;
};

PyResult<MetadataValue> Reader::value(PyObject* object) {
  LARKSPAN_TRY(start(PyRef::borrow(object)));
  LARKSPAN_TRY(run());
  return std::move(*outermost_);
}

PyResult<MetadataMap> Reader::map(PyObject* object) {
  if (!PyDict_Check(object)) return binding::downcast_error(object, binding::kDictTarget);
  map_at_root_ = true;
  LARKSPAN_TRY(open_dict(PyRef::borrow(object), nullptr));
  LARKSPAN_TRY(run());
  return std::move(outermost_->get_if<MetadataValue::DictVal>()->value);
}

PyResult<void> Reader::start(PyRef object) {
  // The common cases first; every failure path is out of line.
  PyObject* raw = object.get();
  if (PyUnicode_Check(raw)) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(raw, &size)) {
      return put(MetadataValue::StringVal{std::string(data, static_cast<std::size_t>(size))});
    }
    return unencodable_str(raw);
  }
  if (PyBool_Check(raw)) return put(MetadataValue::BoolVal{raw == Py_True});
  if (PyFloat_CheckExact(raw)) return put(MetadataValue::NumberVal{PyFloat_AS_DOUBLE(raw)});
  // Never numbers: their number attempt would only fail.
  if (PyList_CheckExact(raw) || PyTuple_CheckExact(raw)) {
    return open_list(std::move(object), nullptr);
  }
  if (PyDict_CheckExact(raw)) return open_dict(std::move(object), nullptr);
  const double number = PyFloat_AsDouble(raw);
  if (number != -1.0 || !PyErr_Occurred()) return put(MetadataValue::NumberVal{number});
  return not_a_number(std::move(object));
}

// A str without a UTF-8 form: the other variants still get their turn (a str subclass may
// convert to a number), though a str is never a list or a dict.
__attribute__((noinline)) PyResult<void> Reader::unencodable_str(PyObject* object) {
  PyErr string_failure = PyErr::fetch();
  if (!string_failure.is_form_mismatch()) return Err<PyErr>{std::move(string_failure)};
  auto number = binding::extract_f64(object);
  if (number.ok()) return put(MetadataValue::NumberVal{number.value()});
  if (!number.error().is_form_mismatch()) return Err<PyErr>{std::move(number).error()};
  EarlierFailures earlier{std::move(number).error(), binding::str_as_list_error().error};
  return Err<PyErr>{no_variant_fits(object, &string_failure, &earlier,
                                    binding::downcast_error(object, binding::kDictTarget).error)};
}

// The number attempt failed (the interpreter's error is pending): a list or a dict.
__attribute__((noinline)) PyResult<void> Reader::not_a_number(PyRef object) {
  PyErr number_failure = PyErr::fetch();
  if (!number_failure.is_form_mismatch()) return Err<PyErr>{std::move(number_failure)};
  auto earlier = std::make_unique<EarlierFailures>();
  earlier->number.emplace(std::move(number_failure));
  return open_list(std::move(object), std::move(earlier));
}

PyResult<void> Reader::open_list(PyRef object, std::unique_ptr<EarlierFailures> earlier) {
  auto hint = binding::check_list_like(object.get());
  if (!hint.ok()) return not_a_list(std::move(object), std::move(earlier), std::move(hint).error());
  if (frames_.size() >= kMaxMetadataDepth) return too_deep();
  auto items = binding::ItemCursor::over(object.get());
  if (!items.ok()) {
    return not_a_list(std::move(object), std::move(earlier), std::move(items).error());
  }
  Frame& frame = frames_.push();
  frame.object = std::move(object);
  frame.items = std::move(items).value();
  frame.list.reserve(hint.value());
  frame.earlier = std::move(earlier);
  return Ok{};
}

// The list attempt failed: the dict attempt is next, unless the failure means more than "not a
// list".
PyResult<void> Reader::not_a_list(PyRef object, std::unique_ptr<EarlierFailures> earlier,
                                  PyErr failure) {
  if (!failure.is_form_mismatch()) return Err<PyErr>{std::move(failure)};
  if (!earlier) earlier = std::make_unique<EarlierFailures>();
  earlier->list.emplace(std::move(failure));
  return open_dict(std::move(object), std::move(earlier));
}

PyResult<void> Reader::open_dict(PyRef object, std::unique_ptr<EarlierFailures> earlier) {
  PyObject* raw = object.get();
  if (!PyDict_Check(raw)) {
    return Err<PyErr>{no_variant_fits(raw, nullptr, earlier.get(),
                                      binding::downcast_error(raw, binding::kDictTarget).error)};
  }
  if (frames_.size() >= kMaxMetadataDepth) return too_deep();
  // Reading a value may run the caller's code (__float__, __index__), which could change the
  // dict: a change of size ends the reading.
  Frame& frame = frames_.push();
  frame.is_dict = true;
  frame.size = PyDict_GET_SIZE(raw);
  frame.object = std::move(object);
  frame.earlier = std::move(earlier);
  return Ok{};
}

PyResult<void> Reader::run() {
  while (!frames_.empty()) {
    Frame& frame = frames_.top();
    PyResult<void> step = frame.is_dict ? next_entry(frame) : next_item(frame);
    if (!step.ok()) LARKSPAN_TRY(fail(std::move(step).error()));
  }
  return Ok{};
}

PyResult<void> Reader::next_entry(Frame& frame) {
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  if (!PyDict_Next(frame.object.get(), &frame.position, &key, &value)) return close();
  LARKSPAN_TRY(read_key(frame, key));
  return start(PyRef::borrow(value));
}

PyResult<void> Reader::next_item(Frame& frame) {
  LARKSPAN_TRY_ASSIGN(PyRef item, frame.items.next());
  if (!item) return close();
  return start(std::move(item));
}

PyResult<void> Reader::read_key(Frame& frame, PyObject* key) {
  if (!PyUnicode_Check(key)) return binding::downcast_error(key, binding::kStrTarget);
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(key, &size);
  if (data == nullptr) return binding::fetched();
  frame.key.assign(data, static_cast<std::size_t>(size));
  return Ok{};
}

PyResult<void> Reader::close() {
  Frame& frame = frames_.top();
  MetadataValue value = frame.is_dict
                            ? MetadataValue(MetadataValue::DictVal{std::move(frame.map)})
                            : MetadataValue(MetadataValue::ListVal{std::move(frame.list)});
  frames_.pop();
  return put(std::move(value));
}

template <class V>
PyResult<void> Reader::put(V&& value) {
  if (frames_.empty()) {
    outermost_.emplace(std::forward<V>(value));
    return Ok{};
  }
  Frame& frame = frames_.top();
  if (!frame.is_dict) {
    frame.list.emplace_back(std::forward<V>(value));
    return Ok{};
  }
  frame.map.insert_or_assign(std::move(frame.key), std::forward<V>(value));
  if (PyDict_GET_SIZE(frame.object.get()) != frame.size) {
    return binding::raise(PyExc_RuntimeError, "dictionary changed size during iteration");
  }
  return Ok{};
}

PyResult<void> Reader::fail(PyErr error) {
  for (;;) {
    if (too_deep_ || !error.is_form_mismatch()) return Err<PyErr>{std::move(error)};
    // A map read at the top passes its first failure unchanged.
    if (map_at_root_ && frames_.size() == 1) return Err<PyErr>{std::move(error)};
    Frame& frame = frames_.top();
    PyRef object = std::move(frame.object);
    std::unique_ptr<EarlierFailures> earlier = std::move(frame.earlier);
    const bool was_dict = frame.is_dict;
    frames_.pop();
    PyResult<void> next = was_dict
                              ? PyResult<void>(Err<PyErr>{no_variant_fits(
                                    object.get(), nullptr, earlier.get(), std::move(error))})
                              : not_a_list(std::move(object), std::move(earlier), std::move(error));
    if (next.ok()) return Ok{};  // a dict, opened
    error = std::move(next).error();
    if (frames_.empty()) return Err<PyErr>{std::move(error)};
  }
}

// ---- Writing back

// Builds the Python objects of a tree from the innermost level out: each list or dict joins its
// holder once filled, as a recursive conversion would add it.
class PyBuilder {
 public:
  PyBuilder() = default;
  // Fills `dict`, the outermost level, with the entries walked.
  explicit PyBuilder(PyRef dict) { levels_.push(Level{std::move(dict)}); }

  PyRef result() && { return std::move(result_); }

  void entry(const std::string& key) { levels_.top().key = &key; }
  void end_entry() {}
  void item() {}
  void end_item() {}
  void leaf(const MetadataValue& value) { put(leaf_to_py(value)); }
  void begin_map(const MetadataMap& /*entries*/) { levels_.push(Level{binding::new_dict()}); }
  void end_map() { close(); }
  void begin_list(const std::vector<MetadataValue>& items) {
    levels_.push(Level{binding::new_list(items.size())});
  }
  void end_list() { close(); }

  // A StringVal, BoolVal or NumberVal; null for a list or dict.
  static PyRef leaf_to_py(const MetadataValue& value) {
    if (const auto* text = value.get_if<MetadataValue::StringVal>()) {
      return binding::new_str(text->value);
    }
    if (const auto* flag = value.get_if<MetadataValue::BoolVal>()) {
      return binding::new_bool(flag->value);
    }
    if (const auto* number = value.get_if<MetadataValue::NumberVal>()) {
      return binding::new_float(number->value);
    }
    return PyRef();
  }

 private:
  // A dict or list being filled: a dict's next entry goes under `key`, a list's next item at
  // `index`.
  struct Level {
    PyRef container;
    const std::string* key = nullptr;
    std::size_t index = 0;
  };

  void close() {
    PyRef filled = std::move(levels_.top().container);
    levels_.pop();
    put(std::move(filled));
  }
  void put(PyRef value) {
    if (levels_.empty()) {
      result_ = std::move(value);
      return;
    }
    Level& level = levels_.top();
    if (level.key != nullptr) {
      binding::dict_set(level.container.get(), *level.key, value);
    } else {
      binding::list_set(level.container.get(), level.index++, std::move(value));
    }
  }

  PyRef result_;
  FrameStack<Level, 8> levels_;
};

PyRef value_to_py(const MetadataValue& value) {
  // Most values are leaves, which need no walk.
  if (PyRef leaf = PyBuilder::leaf_to_py(value)) return leaf;
  PyBuilder builder;
  walk_metadata(value, builder);
  return std::move(builder).result();
}

PyRef map_to_py(const MetadataMap& map) {
  PyRef dict = binding::new_dict();
  walk_metadata(map, PyBuilder(dict));
  return dict;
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
