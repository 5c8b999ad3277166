// EncodedMetadata: a query match's metadata, kept as it came on the wire.
//
// The bytes are the contents of a metadata Struct in the plain form (larkspan/proto/
// plain_struct.h): every value a string, number, bool, list or dict; keys in any order, a key
// given twice meaning its last value. Read straight into what the caller wants (a Python dict
// per access, say) there is no map between the reply and the caller's form.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace larkspan {

class EncodedMetadata {
 public:
  // No entries.
  EncodedMetadata() = default;
  // `plain_contents` must be in the plain form.
  explicit EncodedMetadata(std::string_view plain_contents) {
    if (plain_contents.empty()) return;
    std::shared_ptr<char[]> copy = std::make_shared_for_overwrite<char[]>(plain_contents.size());
    std::memcpy(copy.get(), plain_contents.data(), plain_contents.size());
    bytes_ = std::string_view(copy.get(), plain_contents.size());
    owner_ = std::move(copy);
  }
  // `plain_contents` in the plain form, within what `owner` keeps alive (one allocation that
  // the metadata of every match of a reply shares).
  EncodedMetadata(std::shared_ptr<const char[]> owner, std::string_view plain_contents)
      : owner_(std::move(owner)), bytes_(plain_contents) {}

  std::string_view bytes() const { return bytes_; }

  // Equal when they hold the same map (conversions::read_metadata).
  friend bool operator==(const EncodedMetadata& a, const EncodedMetadata& b);

 private:
  std::shared_ptr<const char[]> owner_;
  std::string_view bytes_;
};

}  // namespace larkspan
