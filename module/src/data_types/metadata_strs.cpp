// Shared metadata strs: small open-addressing tables, so that a str found or missed costs a hash
// of a few bytes and a compare or two, however many strs the matches have.
#include "larkspan/module/data_types/metadata_strs.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "larkspan/binding/new_objects.h"
#include "larkspan/binding/py_ref.h"

namespace larkspan::py {
namespace {

// Up to this many kept strs are searched one by one, cheaper than hashing.
constexpr std::size_t kFewKept = 8;
// Misses beyond hits that a full part takes before it stops being searched: its strs are not
// the ones that recur.
constexpr std::size_t kMostMissesWhenFull = 256;

// FNV-1a over the bytes, into `slots` slots; whether they are all ASCII comes out of the same
// pass.
std::size_t first_slot(std::string_view text, std::size_t slots, bool& ascii) {
  std::uint32_t hash = 2166136261u;
  unsigned char high = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    high |= byte;
    hash = (hash ^ byte) * 16777619u;
  }
  ascii = high < 0x80;
  return (hash ^ (hash >> 15)) & (slots - 1);
}

}  // namespace

MetadataStrs MetadataStrs::make() {
  return MetadataStrs(new Table);
}

void MetadataStrs::free_table() {
  table_->keys.release();
  table_->texts.release();
  delete table_;
}

void MetadataStrs::Part::release() {
  for (std::size_t i = 0; i < kept; ++i) binding::release_reference(strs[i].str);
}

PyObject* MetadataStrs::Part::search(std::string_view utf8, std::size_t& next,
                                     std::size_t longest) {
  const bool full = kept == kMostKept;
  if (full && misses_when_full > kMostMissesWhenFull) return nullptr;
  if (kept <= kFewKept) {
    for (std::size_t at = 0; at < kept; ++at) {
      if (strs[at].has_text(utf8)) {
        next = at + 1 == kept ? 0 : at + 1;
        return strs[at].str;
      }
    }
  }
  if (utf8.size() > longest) return nullptr;
  bool ascii = false;
  std::size_t slot = first_slot(utf8, kSlots, ascii);
  if (!ascii) return nullptr;
  // Nothing here runs Python code, so no other thread comes between the search and the keeping.
  while (const std::size_t index = slots[slot]) {
    if (kept > kFewKept && strs[index - 1].has_text(utf8)) {
      next = index == kept ? 0 : index;
      if (full && misses_when_full > 0) --misses_when_full;
      return strs[index - 1].str;
    }
    slot = (slot + 1) & (kSlots - 1);
  }
  if (full) {
    ++misses_when_full;
    return nullptr;
  }
  PyObject* str = binding::new_str(utf8).release();
  // A str made from ASCII is compact ASCII: its characters are its UTF-8.
  strs[kept] = {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(str)), utf8.size(), str};
  slots[slot] = static_cast<std::uint8_t>(kept + 1);
  kept = kept + 1;
  next = 0;
  return str;
}

}  // namespace larkspan::py
