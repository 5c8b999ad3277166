// A reply's shared metadata keys: a short list searched in place.
#include "larkspan/module/data_types/metadata_keys.h"

#include "larkspan/binding/new_objects.h"

namespace larkspan::py {
namespace {

// Keys kept per reply: metadata has a few keys that recur, and the search stays short.
constexpr Py_ssize_t kMostKeys = 64;
// Longer keys are rare and would make the comparisons the larger cost.
constexpr std::size_t kLongestKey = 32;

bool is_short_ascii(std::string_view text) {
  if (text.size() > kLongestKey) return false;
  unsigned char high = 0;
  for (const char c : text) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

}  // namespace

MetadataKeys MetadataKeys::make() {
  return MetadataKeys(binding::new_list(0));
}

binding::PyRef MetadataKeys::str(std::string_view utf8, std::size_t& hint) const {
  PyObject* const list = list_.get();
  if (list == nullptr) return binding::new_str(utf8);
  // Every kept key is compact ASCII, its characters its UTF-8. The size is read afresh: the
  // list only grows, and another thread may have added to it while this one let the lock go.
  const auto kept = static_cast<std::size_t>(PyList_GET_SIZE(list));
  std::size_t at = hint < kept ? hint : 0;
  for (std::size_t probe = 0; probe < kept; ++probe) {
    PyObject* key = PyList_GET_ITEM(list, static_cast<Py_ssize_t>(at));
    const std::string_view text(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(key)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
    if (text == utf8) {
      hint = at + 1;
      return binding::PyRef::borrow(key);
    }
    if (++at == kept) at = 0;
  }
  binding::PyRef made = binding::new_str(utf8);
  if (kept < static_cast<std::size_t>(kMostKeys) && is_short_ascii(utf8)) {
    if (PyList_Append(list, made.get()) < 0) binding::throw_pending_as_internal_failure();
    hint = kept + 1;
  }
  return made;
}

}  // namespace larkspan::py
