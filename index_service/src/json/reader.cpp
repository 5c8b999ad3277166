// The JSON reader: nlohmann/json's SAX parser feeding our own tree builder.
#include "larkspan/index_service/json/reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

// Offset of the first opening bracket nested deeper than `limit`. Only called once the parser
// has accepted everything before that bracket, so brackets inside strings are all it must skip.
std::size_t offset_of_excess_nesting(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// The parser's error id for a number beyond the float range, and the words that start each of
// its lexer's messages about a malformed string (escape, control character, UTF-8, surrogate).
constexpr int kNumberOverflowId = 406;
constexpr std::string_view kStringErrorMark = "invalid string";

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
    frames_.back().key = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(false); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& exception) {
    // `position` counts the bytes read, the end of input included as one more.
    const std::size_t offset = position == 0 ? 0 : position - 1;
    if (root_.has_value()) {
      error_ = located("trailing characters", text_, offset);
    } else if (exception.id == kNumberOverflowId) {
      error_ = located("number out of range", text_, offset);
    } else if (offset >= text_.size()) {
      error_ = located("unexpected end of input", text_, text_.size());
    } else if (std::string_view(exception.what()).find(kStringErrorMark) !=
               std::string_view::npos) {
      error_ = located("invalid string", text_, offset);
    } else {
      error_ = located("syntax error", text_, offset);
    }
    return false;
  }

  Result<Node, Error> finish(bool parsed) {
    if (parsed && root_.has_value()) {
      // The parser takes a NUL byte outside a string for the end of input; since NUL is invalid
      // inside a string too, a success with a NUL in the text stopped at the first one.
      const std::size_t nul = text_.find('\0');
      if (nul != std::string_view::npos) return err(located("trailing characters", text_, nul));
      return std::move(*root_);
    }
    if (too_deep_) {
      return err(located("nesting deeper than " + std::to_string(kMaxDepth) + " levels", text_,
                         offset_of_excess_nesting(text_, kMaxDepth)));
    }
    if (error_.has_value()) return err(std::move(*error_));
    return err(located("syntax error", text_, 0));  // unreachable: every failure says why
  }

 private:
  struct Frame {
    bool is_object = false;
    Node::Array items;
    Node::Object members;
    std::string key;  // the key whose value comes next
  };

  bool open(bool is_object) {
    if (frames_.size() == kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    frames_.emplace_back();
    frames_.back().is_object = is_object;
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    return add(frame.is_object ? Node::object(std::move(frame.members))
                               : Node::array(std::move(frame.items)));
  }

  bool add(Node node) {
    if (frames_.empty()) {
      root_ = std::move(node);
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.is_object) {
      frame.members.push_back(Member{std::move(frame.key), std::move(node)});
    } else {
      frame.items.push_back(std::move(node));
    }
    return true;
  }

  std::string_view text_;
  std::vector<Frame> frames_;
  std::optional<Node> root_;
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
