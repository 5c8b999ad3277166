// A query match's metadata as a new dict, read straight from the bytes the reply brought.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/proto/plain_struct.h"

namespace larkspan {
namespace {

// A dict's entries go straight in while their keys come in ascending order, the usual case, so
// that its order is key order. Once a key comes out of order the dict's entries are held instead,
// those put in so far taken back out, and at the dict's end all go in in key order, a key given
// twice keeping its last value. A list's items go straight in.

// A held entry: its key, its place among the entries and its value.
struct Entry {
  std::string_view key;
  std::size_t number = 0;
  PyRef key_object;
  PyRef value;
};

class DictBuilder {
 public:
  // A dict or list being filled, and for a dict the key of the value that comes next.
  struct Level {
    PyObject* object = nullptr;
    bool is_list = false;
    bool held = false;            // a dict's entries are in entries_, from first_entry on
    std::size_t first_entry = 0;  // entries_'s size when the level began
    std::string_view last_key;    // the greatest key put straight in
    PyRef key;
    std::string_view key_text;
    std::unique_ptr<Level> nested;  // the level of a dict or list value, kept for the next one
  };
  using Map = Level;
  using List = Level;
  using Value = Level;
  // Checked as the reply was decoded.
  static constexpr bool kChecksText = false;

  DictBuilder(PyObject* dict, const py::MetadataKeys& keys) : keys_(keys) { root_.object = dict; }

  Level& root() { return root_; }

  Value* entry(Map& map, std::string_view key) {
    if (!map.held) {
      if (PyDict_GET_SIZE(map.object) == 0 || map.last_key < key) {
        map.last_key = key;
      } else {
        hold(map);
      }
    }
    map.key = keys_.str(key, hint_);
    map.key_text = key;
    return &map;
  }
  Value& element(List& list) { return list; }
  void number(Value& value, double number) { put(value, binding::new_float(number)); }
  void text(Value& value, std::string_view text) { put(value, binding::new_str(text)); }
  void boolean(Value& value, bool flag) { put(value, binding::new_bool(flag)); }
  Map& dict(Value& value) { return open(value, binding::new_dict(), false); }
  List& list(Value& value) { return open(value, binding::new_list(0), true); }

  void end_dict(Map& map) {
    if (!map.held) return;
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(map.first_entry);
    const auto in_order = [](const Entry& a, const Entry& b) {
      return a.key < b.key || (a.key == b.key && a.number < b.number);
    };
    std::sort(first, entries_.end(), in_order);
    // A key given again replaces the value in its place.
    for (auto at = first; at != entries_.end(); ++at) {
      if (PyDict_SetItem(map.object, at->key_object.get(), at->value.get()) < 0) {
        binding::throw_pending_as_internal_failure();
      }
    }
    entries_.erase(first, entries_.end());
  }

 private:
  void put(Level& level, PyRef object) {
    if (level.is_list) {
      if (PyList_Append(level.object, object.get()) < 0) {
        binding::throw_pending_as_internal_failure();
      }
    } else if (level.held) {
      entries_.push_back(
          Entry{level.key_text, entries_.size(), std::move(level.key), std::move(object)});
    } else if (PyDict_SetItem(level.object, level.key.get(), object.get()) < 0) {
      binding::throw_pending_as_internal_failure();
    }
  }

  Level& open(Value& value, PyRef object, bool is_list) {
    PyObject* raw = object.get();
    put(value, std::move(object));
    if (!value.nested) value.nested = std::make_unique<Level>();
    Level& level = *value.nested;
    level.object = raw;
    level.is_list = is_list;
    level.held = false;
    level.first_entry = entries_.size();
    return level;
  }

  // Takes the entries put in `map` so far (in key order, nothing of its nested levels held)
  // back out into entries_.
  void hold(Level& map) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(map.object, &position, &key, &value)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(key, &size);
      if (text == nullptr) binding::throw_pending_as_internal_failure();
      entries_.push_back(Entry{std::string_view(text, static_cast<std::size_t>(size)),
                               entries_.size(), PyRef::borrow(key), PyRef::borrow(value)});
    }
    PyDict_Clear(map.object);
    map.held = true;
  }

  const py::MetadataKeys& keys_;
  std::size_t hint_ = 0;
  Level root_;
  std::vector<Entry> entries_;
};

}  // namespace

namespace py {

PyRef PyEncodedMetadata::to_py_dict(const larkspan::EncodedMetadata& metadata) {
  return to_py_dict(metadata, MetadataKeys());
}

PyRef PyEncodedMetadata::to_py_dict(const larkspan::EncodedMetadata& metadata,
                                    const MetadataKeys& keys) {
  PyRef dict = binding::new_dict();
  DictBuilder builder(dict.get(), keys);
  // The deepest map a record holds, with room to spare: a level takes at most three.
  const proto::DecodeContext any_depth{4 * kMaxMetadataDepth};
  if (!proto::walk_plain_struct(metadata.bytes(), any_depth, builder, builder.root())) {
    throw binding::InternalFailure("metadata kept in a form it cannot have");
  }
  builder.end_dict(builder.root());
  return dict;
}

}  // namespace py
}  // namespace larkspan
