// The JSON reader's error: what went wrong and, for text errors, where the reader stopped.
#pragma once

#include <cstddef>
#include <string>

namespace larkspan::index_service::json {

struct Error {
  // "syntax error", "invalid string", "unexpected end of input", "trailing characters",
  // "number out of range", "nesting deeper than 127 levels", or a data error's own words.
  std::string message;
  // Line and column (both from 1, the column counted in bytes) of the byte at which the reader
  // stopped, one past the last byte at the end of input; 0 for errors about the data rather than
  // the text, which carry no position.
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}", or the message alone without a position.
  std::string to_string() const;

  bool operator==(const Error& other) const = default;
};

}  // namespace larkspan::index_service::json
