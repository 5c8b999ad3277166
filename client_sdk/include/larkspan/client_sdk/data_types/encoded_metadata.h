// EncodedMetadata: a query match's metadata, kept as it came on the wire.
//
// The bytes are the contents of a metadata Struct in the plain form (larkspan/proto/
// plain_struct.h): every value a string, number, bool, list or dict; keys in any order, a key
// given twice meaning its last value. Read straight into what the caller wants (a Python dict
// per access, say) there is no map between the reply and the caller's form.
#pragma once

#include <string>
#include <utility>

namespace larkspan {

class EncodedMetadata {
 public:
  // No entries.
  EncodedMetadata() = default;
  // `plain_contents` must be in the plain form.
  explicit EncodedMetadata(std::string plain_contents) : bytes_(std::move(plain_contents)) {}

  const std::string& bytes() const { return bytes_; }

  // Equal when they hold the same map (conversions::read_metadata).
  friend bool operator==(const EncodedMetadata& a, const EncodedMetadata& b);

 private:
  std::string bytes_;
};

}  // namespace larkspan
