// Header or trailer fields of an HTTP/2 message, and their printed form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkspan::h2 {

// Header or trailer fields in the order received; keys are lower case.
class Metadata {
 public:
  void append(std::string key, std::string value);
  void reserve(std::size_t count) { entries_.reserve(count); }
  // Drops every entry stored under `key`.
  void erase(std::string_view key);
  // Drops every entry whose key `drop` accepts.
  void erase_if(bool (*drop)(std::string_view key));
  // Moves the entries of `other` whose key `drop` refuses to the end, in their order.
  void take_from(Metadata& other, bool (*drop)(std::string_view key));
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  const std::string* find(std::string_view key) const;
  bool operator==(const Metadata&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// {"key": "value", ...}
std::string to_string(const Metadata& metadata);

}  // namespace larkspan::h2
