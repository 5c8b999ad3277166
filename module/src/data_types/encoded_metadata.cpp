// A query match's metadata as a new dict, read straight from the bytes the reply brought.
#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "larkspan/binding/boundary.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/metadata.h"
#include "larkspan/proto/plain_struct.h"

namespace larkspan {
namespace {

// A dict's entries are held until the dict's end, then put in it in key order (the wire's order
// is the encoder's, often a hash map's); a key given twice keeps its last value. A list's items
// go straight in. All of it runs with the interpreter lock held, so references are plain
// pointers here, counted by hand.

// Stable, with the fewest moves and compares for the few entries of most dicts, often in order
// already (one compare for two entries in order).
template <class T, class Less>
void insertion_sort(T* first, T* last, Less less) {
  for (T* at = first + 1; at < last; ++at) {
    if (!less(*at, at[-1])) continue;
    const T moving = *at;
    T* hole = at;
    do {
      *hole = hole[-1];
      --hole;
    } while (hole != first && less(moving, hole[-1]));
    *hole = moving;
  }
}

// A held dict entry: its key, its place on the wire, and a reference to its key and its value.
struct Entry {
  std::string_view key;
  std::size_t number;
  PyObject* key_object;
  PyObject* value;
};

// The entries of the open dicts, innermost last: the first few in place, so that the common
// small metadata allocates nothing. What it still holds when it goes (a failure midway) it
// releases.
class EntryStack {
 public:
  EntryStack() = default;
  EntryStack(const EntryStack&) = delete;
  EntryStack& operator=(const EntryStack&) = delete;
  ~EntryStack() {
    for (Entry* at = begin(); at != end(); ++at) {
      Py_XDECREF(at->key_object);
      Py_XDECREF(at->value);
    }
  }

  Entry* begin() { return first_; }
  Entry* end() { return first_ + size_; }
  std::size_t size() const { return size_; }

  // Before taking the references of an entry: the push itself cannot fail.
  void make_room() {
    if (size_ == capacity_) grow();
  }
  void push(const Entry& entry) { first_[size_++] = entry; }
  // Forgets the entries from `size` on, whose references have been handed on.
  void forget(std::size_t size) { size_ = size; }

 private:
  void grow() {
    std::vector<Entry> larger(2 * capacity_);
    std::copy(begin(), end(), larger.begin());
    heap_ = std::move(larger);
    first_ = heap_.data();
    capacity_ = heap_.size();
  }

  std::array<Entry, 8> in_place_;  // the first size_ set, until the stack outgrows them
  std::vector<Entry> heap_;
  Entry* first_ = in_place_.data();
  std::size_t size_ = 0;
  std::size_t capacity_ = in_place_.size();
};

class DictBuilder {
 public:
  struct Level;
  // Where the next value goes: into `list`, or else under `key` in the dict being read.
  struct Slot {
    PyObject* list = nullptr;
    std::string_view key;
    std::unique_ptr<Level> nested;  // the level of a dict or list value, kept for the next one
  };
  struct Level {
    PyObject* object = nullptr;
    std::size_t first_entry = 0;  // in entries_, for a dict
    Slot slot;
  };
  using Map = Level;
  using List = Level;
  using Value = Slot;
  // Checked as the reply was decoded.
  static constexpr bool kChecksText = false;

  DictBuilder(PyObject* dict, const py::MetadataStrs& strs) : strs_(strs) { root_.object = dict; }

  Level& root() { return root_; }

  Value* entry(Map& map, std::string_view key) {
    map.slot.key = key;
    return &map.slot;
  }
  Value& element(List& list) {
    list.slot.list = list.object;
    return list.slot;
  }
  void number(Value& value, double number) { put(value, binding::new_float(number).release()); }
  void text(Value& value, std::string_view text) {
    PyObject* str = strs_.text(text, next_text_);
    if (str != nullptr) {
      Py_INCREF(str);
    } else {
      str = binding::new_str(text).release();
    }
    put(value, str);
  }
  void boolean(Value& value, bool flag) { put(value, binding::new_bool(flag).release()); }
  Map& dict(Value& value) { return open(value, binding::new_dict()); }
  List& list(Value& value) { return open(value, binding::new_list(0)); }

  void end_dict(Map& map) {
    Entry* const first = entries_.begin() + map.first_entry;
    Entry* const last = entries_.end();
    sort_entries(first, last);
    // A key given again replaces the value in its place.
    for (Entry* at = first; at != last; ++at) {
      const int status = PyDict_SetItem(map.object, at->key_object, at->value);
      Py_DECREF(std::exchange(at->key_object, nullptr));
      Py_DECREF(std::exchange(at->value, nullptr));
      if (status < 0) binding::throw_pending_as_internal_failure();
    }
    entries_.forget(map.first_entry);
  }

 private:
  static bool in_order(const Entry& a, const Entry& b) {
    const int order = a.key.compare(b.key);
    return order < 0 || (order == 0 && a.number < b.number);
  }
  // By key, then place.
  static void sort_entries(Entry* first, Entry* last) {
    if (last - first > 16) {
      if (!std::is_sorted(first, last, in_order)) std::sort(first, last, in_order);
      return;
    }
    insertion_sort(first, last, in_order);
  }

  // Takes the reference `object`.
  void put(Value& value, PyObject* object) {
    if (value.list != nullptr) {
      const int status = PyList_Append(value.list, object);
      Py_DECREF(object);
      if (status < 0) binding::throw_pending_as_internal_failure();
      return;
    }
    PyRef owned = PyRef::steal(object);
    entries_.make_room();
    PyObject* key = strs_.key(value.key, next_key_);
    if (key != nullptr) {
      Py_INCREF(key);
    } else {
      key = binding::new_str(value.key).release();
    }
    entries_.push(Entry{value.key, entries_.size(), key, owned.release()});
  }
  Level& open(Value& value, PyRef object) {
    PyObject* raw = object.release();
    put(value, raw);
    if (!value.nested) value.nested = std::make_unique<Level>();
    Level& level = *value.nested;
    level.object = raw;
    level.first_entry = entries_.size();
    level.slot.list = nullptr;
    return level;
  }

  const py::MetadataStrs& strs_;
  std::size_t next_key_ = 0;
  std::size_t next_text_ = 0;
  Level root_;
  EntryStack entries_;
};

// Byte order, as std::string_view's, without a call to memcmp for keys that differ early.
bool key_less(const proto::plain_struct::FlatEntry& a, const proto::plain_struct::FlatEntry& b) {
  const std::size_t common = std::min(a.key_size, b.key_size);
  for (std::size_t i = 0; i < common; ++i) {
    if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
  }
  return a.key_size < b.key_size;
}

// The dict of flat entries, its keys and short texts from `strs` where it has them.
PyRef flat_dict(proto::plain_struct::FlatEntry* first, proto::plain_struct::FlatEntry* last,
                const py::MetadataStrs& strs) {
  // By key; entries with one key keep their order, so the last one given is put last and counts.
  insertion_sort(first, last, key_less);
  PyRef dict = binding::new_dict();
  std::size_t next_key = 0;
  std::size_t next_text = 0;
  for (const auto* at = first; at != last; ++at) {
    PyRef made_key;
    PyObject* key = strs.key(at->key_view(), next_key);
    if (key == nullptr) {
      made_key = binding::new_str(at->key_view());
      key = made_key.get();
    }
    PyRef made_value;
    PyObject* value = nullptr;
    switch (at->kind) {
      case proto::plain_struct::kStringKey:
        value = strs.text(at->text_view(), next_text);
        if (value == nullptr) {
          made_value = binding::new_str(at->text_view());
          value = made_value.get();
        }
        break;
      case proto::plain_struct::kNumberKey:
        made_value = binding::new_float(at->number);
        value = made_value.get();
        break;
      default:
        value = at->number != 0 ? Py_True : Py_False;
        break;
    }
    if (PyDict_SetItem(dict.get(), key, value) < 0) binding::throw_pending_as_internal_failure();
  }
  return dict;
}

}  // namespace

namespace py {

PyRef PyEncodedMetadata::to_py_dict(const larkspan::EncodedMetadata& metadata) {
  return to_py_dict(metadata, MetadataStrs());
}

PyRef PyEncodedMetadata::to_py_dict(const larkspan::EncodedMetadata& metadata,
                                    const MetadataStrs& strs) {
  std::array<proto::plain_struct::FlatEntry, proto::plain_struct::kMostFlatEntries> flat;
  std::size_t count = 0;
  if (proto::plain_struct::read_flat_entries(metadata.bytes(), flat.data(), flat.size(), count)) {
    return flat_dict(flat.data(), flat.data() + count, strs);
  }
  PyRef dict = binding::new_dict();
  DictBuilder builder(dict.get(), strs);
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
