// Fuzzes what a reply's bytes go through: body framing, status fields of headers and
// trailers (percent-decoding, base64 details, codes) and the unary reply rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkspan/grpc/grpc_status.h"
#include "larkspan/grpc/message_reader.h"
#include "larkspan/grpc/reply.h"

namespace {

using larkspan::h2::Metadata;

// "name:value" lines.
Metadata block_of(std::string_view text) {
  // A line without a colon is skipped; the name runs to the first colon and the value is the rest,
  // so "a:b:c" gives name "a" and value "b:c".
  Metadata block;
  while (!text.empty()) {
    // find gives npos when no newline is left; min clamps it to the size, so the last line is
    // taken whole.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      block.append(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
    // end + 1 drops the newline; min keeps remove_prefix in range on the last line.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return block;
}

}  // namespace

// Input: two flag bytes, then headers, body and trailers separated by 0x1e.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  // The status is even and runs from 100 to 610: a byte of 50 gives 200.
  const int http_status = 100 + data[1] * 2;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<std::string_view> parts;
  // Only the first two separators cut, so later 0x1e bytes stay in the trailers; resize pads
  // missing parts with empty views, so headers, body and trailers always exist.
  while (parts.size() < 2) {
    const std::size_t cut = rest.find('\x1e');
    if (cut == std::string_view::npos) break;
    parts.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 1);
  }
  parts.push_back(rest);
  parts.resize(3);

  larkspan::h2::RawReply raw;
  // Bit 1 marks headers received, bit 2 trailers received, bit 4 sets a failure; the high four
  // bits give the body chunk size, 1 to 16 bytes.
  raw.headers_received = (flags & 1) != 0;
  raw.trailers_received = (flags & 2) != 0;
  raw.http_status = http_status;
  raw.headers = block_of(parts[0]);
  raw.trailers = block_of(parts[2]);
  if ((flags & 4) != 0) raw.failure = larkspan::h2::CallFailure{};

  // The reader is given 1024 as its limit; a reply message longer than that aborts.
  larkspan::grpc::MessageReader reader(1024);
  const std::size_t chunk = (flags >> 4) + 1;
  const auto* body = reinterpret_cast<const std::uint8_t*>(parts[1].data());
  for (std::size_t at = 0; at < parts[1].size(); at += chunk) {
    // Feeding stops at the first read that returns true.
    if (reader.read(body + at, std::min(chunk, parts[1].size() - at))) break;
  }
  larkspan::grpc::UnaryReply reply = larkspan::grpc::received(std::move(raw), reader);
  if (reply.message && reply.message->size() > 1024) std::abort();

  for (const auto& [name, value] : reply.headers.entries()) {
    // A value may change under percent-decoding only when the result is valid UTF-8; base64
    // decoding runs only for what it may hit, its result unused.
    const std::string decoded = larkspan::grpc::percent_decode_message(value);
    if (!larkspan::grpc::is_valid_utf8(decoded) && decoded != value) std::abort();
    (void)larkspan::grpc::base64_decode(value);
  }
  // The check refuses any message starting with 'x'; an outcome that is ok must come with a
  // message.
  auto outcome = larkspan::grpc::finish_unary(reply, [](std::string_view message) {
    return !message.empty() && message.front() == 'x' ? std::optional<std::string>("bad")
                                                      : std::nullopt;
  });
  if (outcome.ok() && !reply.message) std::abort();
  return 0;
}
