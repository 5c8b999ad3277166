// The JSON reader: nlohmann/json's SAX parser feeding our own tree builder.
#include "larkspan/index_service/json/reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/assembly.h"

namespace larkspan::index_service::json {
namespace {

// Line and column of the byte at `offset` (text.size() for the end of input).
Error located(std::string message, std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{std::move(message), line, offset - line_start + 1};
}

// Follows strings through text the parser accepted, where a backslash always begins a valid
// escape and a quote outside a string always opens one.
struct StringScan {
  std::optional<std::size_t> open;  // the opening quote of the string being read
  bool escaped = false;

  // Takes the byte at `i`; whether it stands outside every string (quotes belong to theirs).
  bool outside(char c, std::size_t i) {
    if (!open.has_value()) {
      if (c != '"') return true;
      open = i;
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      open.reset();
    }
    return false;
  }
};

// Offset of the first opening bracket nested deeper than `limit`. Only called once the parser
// has accepted everything before that bracket.
std::size_t offset_of_excess_nesting(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  StringScan scan;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!scan.outside(c, i)) continue;
    if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// Whether the parser stopped inside a string because the string itself is malformed (an escape,
// a control character, UTF-8, a surrogate), rather than on a whole string where none was due:
// the bytes from the opening quote to where it stopped are, alone, a JSON text only in the
// latter case.
bool stopped_in_malformed_string(std::string_view text, std::size_t offset) {
  StringScan scan;
  for (std::size_t i = 0; i < offset; ++i) scan.outside(text[i], i);
  if (!scan.open.has_value()) return false;
  const std::string_view token = text.substr(*scan.open, offset + 1 - *scan.open);
  return !nlohmann::json::accept(token.begin(), token.end(), /*ignore_comments=*/false);
}

// Whether `token` is a whole JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number_token(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i > first;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  bool null() { return add(Node()); }
  bool boolean(bool value) { return add(Node::boolean(value)); }
  bool number_integer(std::int64_t value) {
    // Non-negative integers arrive as unsigned, so a signed zero was written "-0": a float.
    if (value == 0) return add(Node::floating(-0.0));
    return add(Node::signed_integer(value));
  }
  bool number_unsigned(std::uint64_t value) { return add(Node::unsigned_integer(value)); }
  bool number_float(double value, const std::string& /*token*/) {
    return add(Node::floating(value));
  }
  bool string(std::string& value) { return add(Node::string(std::move(value))); }
  bool binary(nlohmann::json::binary_t& /*value*/) { return false; }  // not produced by JSON text
  bool start_object(std::size_t /*size*/) { return open(true); }
  bool key(std::string& key) {
    tree_.innermost().key = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(false); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::json::exception& /*what the parser says*/) {
    // `position` counts the bytes read, the end of input included as one more.
    const std::size_t offset = position == 0 ? 0 : position - 1;
    if (tree_.outermost().has_value()) {
      error_ = located("trailing characters", text_, offset);
    } else if (stopped_on_number_due(last_token, offset)) {
      error_ = located("number out of range", text_, offset);
    } else if (offset >= text_.size()) {
      error_ = located("unexpected end of input", text_, text_.size());
    } else if (stopped_in_malformed_string(text_, offset)) {
      error_ = located("invalid string", text_, offset);
    } else {
      error_ = located("syntax error", text_, offset);
    }
    return false;
  }

  Result<Node, Error> finish(bool parsed) {
    if (parsed && tree_.outermost().has_value()) {
      // The parser takes a NUL byte outside a string for the end of input; since NUL is invalid
      // inside a string too, a success with a NUL in the text stopped at the first one.
      const std::size_t nul = text_.find('\0');
      if (nul != std::string_view::npos) return err(located("trailing characters", text_, nul));
      return std::move(*tree_.outermost());
    }
    if (too_deep_) {
      return err(located("nesting deeper than " + std::to_string(kMaxDepth) + " levels", text_,
                         offset_of_excess_nesting(text_, kMaxDepth)));
    }
    if (error_.has_value()) return err(std::move(*error_));
    return err(located("syntax error", text_, 0));  // unreachable: every failure says why
  }

 private:
  // Whether the parser stopped on a whole number that ends at `offset` where a value was due
  // (first in the text, after '[' or ':', or after ',' in an array). It takes every such number
  // but one that does not fit a double.
  bool stopped_on_number_due(std::string_view token, std::size_t offset) const {
    if (!is_number_token(token) || offset >= text_.size() || offset + 1 < token.size()) {
      return false;
    }
    const std::size_t start = offset + 1 - token.size();
    if (text_.substr(start, token.size()) != token) return false;
    const std::size_t before = text_.substr(0, start).find_last_not_of(" \t\r\n");
    if (before == std::string_view::npos) return true;
    switch (text_[before]) {
      case '[':
      case ':':
        return true;
      case ',':
        return tree_.depth() > 0 && !tree_.innermost().is_object;
      default:
        return false;
    }
  }

  bool open(bool is_object) {
    if (tree_.depth() == kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    tree_.open(is_object);
    return true;
  }

  bool close() {
    tree_.close();
    return true;
  }

  bool add(Node node) {
    tree_.add(std::move(node));
    return true;
  }

  std::string_view text_;
  Assembler<Node> tree_;
  std::optional<Error> error_;
  bool too_deep_ = false;
};

}  // namespace

Result<Node, Error> read(std::string_view text) {
  // The parser would skip a byte-order mark; JSON text allows only whitespace around the value.
  if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) {
    return err(located("syntax error", text, 0));
  }
  TreeBuilder builder(text);
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                                nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  return builder.finish(parsed);
}

}  // namespace larkspan::index_service::json
