// Header fields in order, and their printed form.
#include "larkspan/h2/metadata.h"

#include "larkspan/common/quoted.h"

namespace larkspan::h2 {

// Never checks for an existing key: a repeated name is kept as a second entry, in arrival order.
void Metadata::append(std::string key, std::string value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

// Drops every entry with exactly this key, not only the first; the others keep their order.
void Metadata::erase(std::string_view key) {
  std::erase_if(entries_, [key](const auto& entry) { return entry.first == key; });
}

void Metadata::erase_if(bool (*drop)(std::string_view key)) {
  std::erase_if(entries_, [drop](const auto& entry) { return drop(entry.first); });
}

// Moves each kept entry to the end of this list; `other` keeps its size, with moved entries left
// moved-from, so the caller should not read it afterwards.
void Metadata::take_from(Metadata& other, bool (*drop)(std::string_view key)) {
  for (auto& entry : other.entries_) {
    if (!drop(entry.first)) entries_.push_back(std::move(entry));
  }
}

// The first match wins when a key repeats; the pointer goes stale on any later append or erase.
const std::string* Metadata::find(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// An empty Metadata prints as "{}".
std::string to_string(const Metadata& metadata) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : metadata.entries()) {
    if (!first) out += ", ";
    first = false;
    append_quoted_text(out, key);
    out += ": ";
    append_quoted_text(out, value);
  }
  out += "}";
  return out;
}

}  // namespace larkspan::h2
