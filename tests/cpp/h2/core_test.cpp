// The HTTP/2 core with no socket: scripted server bytes and the events each gives, and the exact
// frames the client writes.
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>

#include "h2/core_harness.h"

namespace larkspan::testing {
namespace {

// A request's fields as sent: the pseudo-headers, the session's own, the key, then `more`.
Fields request_fields(const Fields& more = {}) {
  // The order here is the exact order expected on the wire, because the tests compare decoded
  // header blocks as ordered vectors. The api-key entry stands where the request's own or leading
  // fields put it.
  Fields fields = {{":method", "POST"},
                   {":scheme", "https"},
                   {":path", kPath},
                   {":authority", kAuthority},
                   {"te", "trailers"},
                   {"content-type", "application/grpc"},
                   {"user-agent", "larkspan-h2/0.1"},
                   {"api-key", "secret"}};
  // Extra fields go after the key, matching how the core appends a request's fields after the
  // session's.
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

using h2::Core;
using Outcome = Core::Submitted::Outcome;

// For example, kib(16) is 16384 bytes of the fill character.
std::string kib(std::size_t count, char fill = 'x') {
  return std::string(count * 1024, fill);
}

// A header block past the cap in fields of 1 KiB, none of them over nghttp2's own limits.
Fields fields_over_cap() {
  // The block starts with :status so that it can stand as a response header block. The trailers
  // case removes this entry.
  Fields fields = {{":status", "200"}};
  // Seventy values of 1024 bytes each come to over 70 KiB of values alone.
  for (int i = 0; i < 70; ++i) fields.emplace_back("x-big-" + std::to_string(i), kib(1));
  return fields;
}

// kResponse is the usual reply head, and kTrailers is the usual closing block that ends a stream.
const Fields kResponse = {{":status", "200"}, {"content-type", "application/grpc"}};
const Fields kTrailers = {{"grpc-status", "0"}};
// Marks a case that expects no GOAWAY from the client; the check near the end of the loop treats
// this value that way.
constexpr std::uint32_t kNoGoaway = 0xffffffff;

// Each case runs on a fresh harness: it opens `streams` requests, feeds the script's bytes, then
// compares the event log, the finished state and any GOAWAY the client wrote.
struct ScriptCase {
  const char* name;
  int streams;  // requests 1, 3, 5, ... sent before the script
  std::function<std::string(ServerFrames&)> script;
  std::vector<std::string> events;
  std::uint32_t goaway_sent = kNoGoaway;     // the client's GOAWAY, which ends the connection
  // Aggregate initialization sets members in declaration order, so a case that gives only
  // goaway_sent gets finished from that value. The server-GOAWAY cases set finished to true
  // explicitly, because the client sends no GOAWAY there yet nothing is left to do.
  bool finished = goaway_sent != kNoGoaway;  // nothing left to read or write
};

// All header blocks in a case come from one ServerFrames encoder, so they share one HPACK state.
TEST(CoreTest, ScriptedServerBytesAndTheirEvents) {
  const ScriptCase cases[] = {
      {"a whole reply",
       1,
       [](ServerFrames& s) {
         // The payload holds NUL bytes, so it is built with an explicit length of 7; the const
         // char* constructor would stop at the first NUL.
         return s.headers(1, kResponse, false) + s.data(1, std::string("\0\0\0\0\2hi", 7), false) +
                s.headers(1, kTrailers, true);
       },
       {"1 headers 200 content-type=application/grpc", "1 data 7", "1 trailers grpc-status=0",
        "1 end closed NO_ERROR, ended by the server"}},
      {"trailers only",
       1,
       [](ServerFrames& s) {
         // A single block with END_STREAM is reported as headers and then the end; no trailers
         // event comes.
         return s.headers(1, {{":status", "200"}, {"grpc-status", "5"}, {"grpc-message", "gone"}},
                          true);
       },
       {"1 headers 200 grpc-status=5 grpc-message=gone",
        "1 end closed NO_ERROR, ended by the server"}},
      {"informational headers are skipped",
       1,
       [](ServerFrames& s) {
         // Blocks with :status 100 and 103 produce no event, and their fields (x-early) are
         // dropped. Only the 200 block is reported as the headers.
         return s.headers(1, {{":status", "100"}, {"x-early", "1"}}, false) +
                s.headers(1, {{":status", "103"}}, false) + s.headers(1, kResponse, false) +
                s.headers(1, kTrailers, true);
       },
       {"1 headers 200 content-type=application/grpc", "1 trailers grpc-status=0",
        "1 end closed NO_ERROR, ended by the server"}},
      {"a status other than 200, and its trailers",
       1,
       [](ServerFrames& s) {
         // A second block that ends the stream is reported as trailers, whatever the status was.
         return s.headers(1, {{":status", "404"}}, false) + s.headers(1, {{"x-t", "1"}}, true);
       },
       {"1 headers 404", "1 trailers x-t=1", "1 end closed NO_ERROR, ended by the server"}},
      {"RST_STREAM with its code; REFUSED_STREAM before any reply leaves it unprocessed",
       4,
       [](ServerFrames& s) {
         // One statement each: the header blocks are encoded in the order they are sent.
         std::string bytes = s.headers(1, kResponse, false) + s.rst_stream(1, NGHTTP2_CANCEL) +
                             s.rst_stream(3, NGHTTP2_REFUSED_STREAM) + s.rst_stream(5, 0x42);
         // Stream 7 had a reply before its REFUSED_STREAM, so its end is not marked "not
         // processed", unlike stream 3's. The code 0x42 has no name and is logged as its decimal
         // value, 66.
         return bytes + s.headers(7, kResponse, false) + s.rst_stream(7, NGHTTP2_REFUSED_STREAM);
       },
       {"1 headers 200 content-type=application/grpc", "1 end closed CANCEL",
        "3 end closed REFUSED_STREAM, not processed", "5 end closed error code 66",
        "7 headers 200 content-type=application/grpc", "7 end closed REFUSED_STREAM"}},
      {"a header block over the cap ends its stream only",
       2,
       [](ServerFrames& s) {
         // Stream 3 runs to a normal end meanwhile. The log shows stream 1's end only after stream
         // 3's events, and the connection stays up with no GOAWAY.
         return s.headers(1, fields_over_cap(), false) + s.headers(3, kResponse, false) +
                s.data(3, "abc", false) + s.headers(3, kTrailers, true);
       },
       {"3 headers 200 content-type=application/grpc", "3 data 3", "3 trailers grpc-status=0",
        "3 end closed NO_ERROR, ended by the server",
        "1 end closed INTERNAL_ERROR, header block over the cap"}},
      {"trailers over the cap, after the headers came",
       1,
       [](ServerFrames& s) {
         // Dropping :status leaves only the seventy 1 KiB x-big fields as the trailers.
         Fields trailers = fields_over_cap();
         trailers.erase(trailers.begin());
         return s.headers(1, kResponse, false) + s.headers(1, trailers, true);
       },
       {"1 headers 200 content-type=application/grpc",
        "1 end closed INTERNAL_ERROR, header block over the cap"}},
      {"too many CONTINUATION frames end the connection, blamed on the open block",
       2,
       [](ServerFrames& s) {
         // The seventy small fields are well under the size cap; only the number of frames the
         // block is split into matters here.
         Fields fields = {{":status", "200"}};
         for (int i = 0; i < 70; ++i) fields.emplace_back("x-" + std::to_string(i), "v");
         // Stream 3 already has its reply when stream 1's block begins. Only stream 1, whose block
         // was open, gets the over-the-cap mark when the connection fails.
         return s.headers(3, kResponse, false) + s.headers(1, fields, false, 1);
       },
       {"3 headers 200 content-type=application/grpc",
        "connection error: HTTP/2 connection error: Too many CONTINUATION frames following a "
        "HEADER frame",
        "1 end lost: HTTP/2 connection error: Too many CONTINUATION frames following a HEADER "
        "frame, header block over the cap",
        "3 end lost: HTTP/2 connection error: Too many CONTINUATION frames following a HEADER "
        "frame"}},
      {"a single field over the cap ends its stream only",
       1,
       [](ServerFrames& s) {
         // Huffman-coded, it travels in less than the decoder's own limit.
         return s.headers(1, {{":status", "200"}, {"x-huge", kib(70)}}, false);
       },
       {"1 end closed INTERNAL_ERROR, header block over the cap"}},
      {"a field over the decoder's own limit ends the connection, blamed on its block",
       1,
       [](ServerFrames& s) {
         // No shorter coded: it travels as it is.
         return s.headers(1, {{":status", "200"}, {"x-huge", kib(70, '~')}}, false);
       },
       {"1 end lost: the connection was closed, header block over the cap"},
       NGHTTP2_COMPRESSION_ERROR},
      {"a malformed frame ends the connection",
       1,
       [](ServerFrames& s) { return s.data(0, "stray", false); },
       {"1 end lost: the connection was closed"},
       NGHTTP2_PROTOCOL_ERROR},
      {"GOAWAY: streams above its last stream are refused",
       2,
       [](ServerFrames& s) {
         // GOAWAY with last stream 1: stream 3 is refused as unprocessed while stream 1 runs to
         // its end. The connection is then finished without the client writing a GOAWAY of its
         // own.
         return s.goaway(1, NGHTTP2_ENHANCE_YOUR_CALM) + s.headers(1, kResponse, false) +
                s.headers(1, kTrailers, true);
       },
       {"goaway ENHANCE_YOUR_CALM after 1", "3 end closed REFUSED_STREAM, not processed",
        "1 headers 200 content-type=application/grpc", "1 trailers grpc-status=0",
        "1 end closed NO_ERROR, ended by the server"},
       kNoGoaway,
       true},
      {"a later GOAWAY lowers the last stream",
       2,
       [](ServerFrames& s) {
         // Only the first GOAWAY produces an on_goaway line in the log. The second one, lowering
         // the last stream to 1, shows only as stream 3 being refused.
         return s.goaway(3, NGHTTP2_NO_ERROR) + s.goaway(1, NGHTTP2_NO_ERROR) +
                s.headers(1, kResponse, false) + s.headers(1, kTrailers, true);
       },
       {"goaway NO_ERROR after 3", "3 end closed REFUSED_STREAM, not processed",
        "1 headers 200 content-type=application/grpc", "1 trailers grpc-status=0",
        "1 end closed NO_ERROR, ended by the server"},
       kNoGoaway,
       true},
      {"a stream at or below the GOAWAY's last stream is lost with the connection",
       1,
       [](ServerFrames& s) { return s.goaway(1, NGHTTP2_NO_ERROR) + s.data(0, "stray", false); },
       {"goaway NO_ERROR after 1", "1 end lost: the connection was closed"},
       NGHTTP2_PROTOCOL_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case keeps HPACK state, stream ids and logs from leaking between cases.
    CoreHarness h;
    h.connect();
    for (int i = 0; i < c.streams; ++i) {
      // For example, with streams = 4 the ids are 1, 3, 5 and 7.
      ASSERT_EQ(h.submit(1 + 2 * i, "request"), Outcome::kOpened);
    }
    // The request frames are written and then discarded along with the log, so only the script's
    // effects are compared.
    h.send();
    h.take_log();
    h.take_frames();
    h.feed(c.script(h.server));
    // This send writes whatever the script provoked (RST_STREAM, GOAWAY, acknowledgements). It
    // also ends the remaining streams when the core reports it is finished.
    h.send();
    EXPECT_EQ(h.take_log(), c.events);
    EXPECT_EQ(h.core->finished(), c.finished);
    const auto goaways = of_type(h.take_frames(), NGHTTP2_GOAWAY);
    if (c.goaway_sent == kNoGoaway) {
      EXPECT_TRUE(goaways.empty());
    } else {
      ASSERT_EQ(goaways.size(), 1u);
      // A GOAWAY payload is the 4-byte last stream id followed by the 4-byte error code, so the
      // error code starts at offset 4.
      EXPECT_EQ(read_u32(goaways[0].payload.substr(4)), c.goaway_sent);
    }
  }
}

TEST(CoreTest, TheClientOpensWithItsSettingsAndWindow) {
  CoreHarness h;
  const auto frames = h.take_frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, NGHTTP2_SETTINGS);
  // Each SETTINGS entry is a 16-bit identifier and a 32-bit value. Identifier 2 is ENABLE_PUSH,
  // set to 0 here.
  const std::string push_off = std::string("\0\2", 2) + u32(0);
  // Identifier 4 is INITIAL_WINDOW_SIZE; 1 << 20 is 1048576 bytes, or 1 MiB per stream.
  const std::string stream_window = std::string("\0\4", 2) + u32(1 << 20);
  EXPECT_EQ(frames[0].payload, push_off + stream_window);
  EXPECT_EQ(frames[1].type, NGHTTP2_WINDOW_UPDATE);
  EXPECT_EQ(frames[1].stream, 0);
  // The connection window starts at 65535, so raising it to 16 MiB takes an increment of 16777216
  // - 65535 = 16711681.
  EXPECT_EQ(read_u32(frames[1].payload), (16u << 20) - 65535u);

  // Connected by the server's first SETTINGS only, which it acknowledges.
  EXPECT_FALSE(h.core->can_open_stream());
  // No "connected" event comes before the server's SETTINGS arrives.
  EXPECT_TRUE(h.take_log().empty());
  h.connect();
  // A second server SETTINGS adds an acknowledgement but no second "connected" event, so two ACK
  // frames are expected and only one log line.
  h.feed(h.server.settings());
  h.send();
  EXPECT_EQ(h.take_log(), std::vector<std::string>{"connected"});
  EXPECT_TRUE(h.core->can_open_stream());
  const auto acks = h.take_frames();
  ASSERT_EQ(acks.size(), 2u);
  for (const Frame& ack : acks) {
    EXPECT_EQ(ack.type, NGHTTP2_SETTINGS);
    EXPECT_EQ(ack.flags, NGHTTP2_FLAG_ACK);
  }
}

TEST(CoreTest, FieldsLeadingARequestGoAfterTheSessionsAndBeforeItsOwn) {
  CoreHarness h;
  h.connect();
  h.take_frames();
  h2::Metadata leading;
  leading.append("api-key", "secret");
  leading.append("x-clone", "1");
  h2::Metadata own;
  own.append("x-call", "2");
  // Leading fields go after the session's fields and before the request's own. The leading api-key
  // lands in the key's place, so it appears once in the expected block.
  ASSERT_EQ(h.submit(1, "a", own, false, &leading), Outcome::kOpened);
  // The same leading fields, reused with no own fields, give the same head for the second request.
  ASSERT_EQ(h.submit(3, "b", {}, false, &leading), Outcome::kOpened);
  h.send();
  std::vector<Fields> blocks;
  for (const Frame& frame : h.take_frames()) {
    if (frame.type == NGHTTP2_HEADERS) blocks.push_back(h.client.decode(frame.payload));
  }
  const Fields head = request_fields({{"x-clone", "1"}});
  Fields first = head;
  first.emplace_back("x-call", "2");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], first);
  EXPECT_EQ(blocks[1], head);
}

TEST(CoreTest, ARequestIsItsHeadersThenItsBodyFramedInPlace) {
  CoreHarness h;
  h.connect();
  h.take_frames();
  h2::Metadata fields;
  fields.append("api-key", "secret");
  // Three DATA frames: the first copied behind the HEADERS, the others framed in place.
  std::string body(2 * Core::kDataPayloadBytes + 100, '\0');
  // Varied byte values make any misplaced or reordered payload byte show up in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  const std::string sent_body = body;
  ASSERT_EQ(h.submit(1, body, fields), Outcome::kOpened);
  h.send();
  const auto frames = h.take_frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].type, NGHTTP2_HEADERS);
  EXPECT_EQ(frames[0].flags, NGHTTP2_FLAG_END_HEADERS);
  // The pseudo-headers, the session's fields, then the request's, and nothing else (no
  // grpc-accept-encoding).
  EXPECT_EQ(h.client.decode(frames[0].payload), request_fields());
  std::string received;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].type, NGHTTP2_DATA);
    EXPECT_EQ(frames[i].stream, 1);
    EXPECT_LE(frames[i].payload.size(), Core::kDataPayloadBytes);
    // Only the last DATA frame carries END_STREAM; with three DATA frames, that is frames[3].
    EXPECT_EQ(frames[i].flags, i + 1 == frames.size() ? NGHTTP2_FLAG_END_STREAM : 0);
    received += frames[i].payload;
  }
  EXPECT_TRUE(received == sent_body);
  // Exactly one DATA frame went through the copied path and two were framed in place.
  EXPECT_EQ(h.data_copied, 1u);
  EXPECT_EQ(h.data_in_place, 2u);
  // Whole again once sent: a request that the server refuses goes out again from it.
  EXPECT_TRUE(*h.bodies.at(1) == sent_body);
}

TEST(CoreTest, AFullOutputHoldsFramesBackUntilTheNextSend) {
  CoreHarness h;
  h.connect();
  h.take_frames();
  ASSERT_EQ(h.submit(1, "body"), Outcome::kOpened);
  // While full() reports true, send writes nothing; the frames stay queued in the core.
  h.full_now = true;
  h.send();
  EXPECT_TRUE(h.written.empty());
  h.full_now = false;
  h.send();
  const auto frames = h.take_frames();
  // Once room is back, the held HEADERS and the single DATA frame go out in order.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, NGHTTP2_HEADERS);
  EXPECT_EQ(frames[1].payload, "body");
}

TEST(CoreTest, StreamsOpenWithinTheServersConcurrencyLimit) {
  CoreHarness h;
  // The server allows one concurrent stream, so opening one stream uses up the limit.
  h.connect({{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 1}});
  ASSERT_TRUE(h.core->can_open_stream());
  ASSERT_EQ(h.submit(1, "a"), Outcome::kOpened);
  EXPECT_FALSE(h.core->can_open_stream());
  h.send();
  h.feed(h.server.headers(1, kResponse, false) + h.server.headers(1, kTrailers, true));
  h.send();
  // The trailers' END_STREAM closes stream 1, which frees the slot.
  EXPECT_EQ(h.core->open_streams(), 0u);
  EXPECT_TRUE(h.core->can_open_stream());
}

TEST(CoreTest, ConsumedDataOpensTheStreamWindowAgain) {
  CoreHarness h;
  h.connect();
  ASSERT_EQ(h.submit(1, "a"), Outcome::kOpened);
  h.send();
  h.take_frames();
  // Half the stream's window of 1 MiB, received and consumed.
  h.feed(h.server.headers(1, kResponse, false));
  // 32 frames of 16 KiB make 512 KiB, half of the 1 MiB stream window, each one fed and consumed
  // separately.
  for (int i = 0; i < 32; ++i) h.feed(h.server.data(1, kib(16), false));
  h.send();
  const auto updates = of_type(h.take_frames(), NGHTTP2_WINDOW_UPDATE);
  // Exactly one WINDOW_UPDATE is written, on stream 1, returning all 524288 bytes.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].stream, 1);
  EXPECT_EQ(read_u32(updates[0].payload), 512u * 1024u);
}

TEST(CoreTest, APingIsAnswered) {
  CoreHarness h;
  h.connect();
  h.take_frames();
  // A PING on stream 0 with an 8-byte opaque payload, which the answer must echo with the ACK
  // flag.
  h.feed(frame_bytes(NGHTTP2_PING, 0, 0, "12345678"));
  h.send();
  const auto frames = h.take_frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, NGHTTP2_PING);
  EXPECT_EQ(frames[0].flags, NGHTTP2_FLAG_ACK);
  EXPECT_EQ(frames[0].payload, "12345678");
}

TEST(CoreTest, AStreamItsOwnerStopsIsResetWithCancel) {
  CoreHarness h;
  h.connect();
  // With refuse_data set, on_data returns false on the first DATA frame.
  ASSERT_EQ(h.submit(1, "a", {}, true), Outcome::kOpened);
  h.send();
  h.take_frames();
  h.take_log();
  h.feed(h.server.headers(1, kResponse, false) + h.server.data(1, "one", false) +
         h.server.data(1, "two", false) + h.server.headers(1, kTrailers, true));
  h.send();
  // The second DATA frame and the trailers reach no handler after the refusal, and the end is
  // CANCEL.
  EXPECT_EQ(h.take_log(), (std::vector<std::string>{"1 headers 200 content-type=application/grpc",
                                                    "1 data 3", "1 end closed CANCEL"}));
  const auto resets = of_type(h.take_frames(), NGHTTP2_RST_STREAM);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(read_u32(resets[0].payload), static_cast<std::uint32_t>(NGHTTP2_CANCEL));
}

TEST(CoreTest, ResetEndsAStreamWithTheGivenCode) {
  CoreHarness h;
  h.connect();
  ASSERT_EQ(h.submit(1, "a"), Outcome::kOpened);
  h.send();
  h.take_frames();
  h.take_log();
  // A reset made by the owner ends the stream and writes one RST_STREAM.
  h.core->reset(1, NGHTTP2_CANCEL);
  // These headers arrive after the reset and produce no event.
  h.feed(h.server.headers(1, kResponse, false));  // already on its way: ignored
  h.send();
  EXPECT_EQ(h.take_log(), std::vector<std::string>{"1 end closed CANCEL"});
  EXPECT_EQ(of_type(h.take_frames(), NGHTTP2_RST_STREAM).size(), 1u);
}

TEST(CoreTest, AfterGoawayUnsentRequestsComeBackAndNoStreamOpens) {
  CoreHarness h;
  h.connect();
  ASSERT_EQ(h.submit(1, "a"), Outcome::kOpened);
  h.send();
  // Stream 3 is open in the core but has no frames written, so the server never saw it.
  ASSERT_EQ(h.submit(3, "b"), Outcome::kOpened);  // not written yet
  h.take_log();
  h.feed(h.server.goaway(1, NGHTTP2_NO_ERROR));
  h.send();
  EXPECT_FALSE(h.core->can_open_stream());
  const auto log = h.take_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "goaway NO_ERROR after 1");
  // Only the prefix is checked, with rfind at position 0, since the reason text comes from the
  // core.
  EXPECT_EQ(log[1].rfind("3 end not sent, retryable: ", 0), 0u) << log[1];
  EXPECT_FALSE(h.core->finished());  // stream 1 still runs
  h.feed(h.server.headers(1, kResponse, false) + h.server.headers(1, kTrailers, true));
  h.send();
  // Stream 1's end leaves nothing to read or write after the GOAWAY, so the core finishes.
  EXPECT_TRUE(h.core->finished());
}

TEST(CoreTest, TerminateSaysGoawayOnceAndFinishes) {
  CoreHarness h;
  h.connect();
  ASSERT_EQ(h.submit(1, "a"), Outcome::kOpened);
  h.send();
  h.feed(h.server.headers(1, kResponse, false) + h.server.headers(1, kTrailers, true));
  h.take_frames();
  EXPECT_FALSE(h.core->finished());
  h.core->terminate();
  // The second terminate adds no second GOAWAY.
  h.core->terminate();
  h.send();
  const auto goaways = of_type(h.take_frames(), NGHTTP2_GOAWAY);
  ASSERT_EQ(goaways.size(), 1u);
  EXPECT_EQ(read_u32(goaways[0].payload), 0u);  // the server opened no stream
  // The error code sits after the 4-byte last stream id.
  EXPECT_EQ(read_u32(goaways[0].payload.substr(4)), static_cast<std::uint32_t>(NGHTTP2_NO_ERROR));
  EXPECT_TRUE(h.core->finished());
}

TEST(CoreTest, WithoutStreamIdentifiersARequestComesBackAndNoneOpens) {
  CoreHarness h;
  h.connect();
  // 0x7fffffff is the largest stream id HTTP/2 allows, so exactly one request can still open.
  h.core->skip_stream_ids(0x7fffffff);
  ASSERT_EQ(h.submit(0x7fffffff, "last"), Outcome::kOpened);
  h.take_log();
  // With no ids left, submit ends the stream at once through on_end, marked retryable, and reports
  // kNoStreamIds.
  EXPECT_EQ(h.submit(1, "none left"), Outcome::kNoStreamIds);
  EXPECT_EQ(h.take_log(),
            std::vector<std::string>{"1 end not sent, retryable: No more Stream ID available"});
  EXPECT_FALSE(h.core->can_open_stream());
}

// Handlers of a stream's events that throw, and its end logged.
class ThrowingStream final : public h2::StreamEvents {
 public:
  // Used only as stream 1 in the test below, which is why on_end logs the fixed prefix "1 ".
  ThrowingStream(std::vector<std::string>& log, std::exception_ptr thrown)
      : log_(log), thrown_(std::move(thrown)) {}
  // Each data handler rethrows the same stored exception; on_end does not throw, so each stream's
  // end is still logged.
  void on_headers(int, h2::Metadata) override { std::rethrow_exception(thrown_); }
  bool on_data(const std::uint8_t*, std::size_t) override { std::rethrow_exception(thrown_); }
  void on_trailers(h2::Metadata) override { std::rethrow_exception(thrown_); }
  void on_end(const h2::StreamEnd& end) override { log_.push_back("1 end " + end_text(end)); }

 private:
  std::vector<std::string>& log_;
  std::exception_ptr thrown_;
};

// nghttp2 is C: what a handler throws inside it must not cross it. The core's call fails with
// what it was instead, and the connection ends with that failure.
TEST(CoreTest, AHandlerThatThrowsFailsTheConnectionAndNothingCrossesNghttp2) {
  const struct {
    const char* name;
    std::exception_ptr thrown;
    std::string error;
  } cases[] = {
      {"out of memory", std::make_exception_ptr(std::bad_alloc()),
       "HTTP/2 connection error: out of memory"},
      {"another exception", std::make_exception_ptr(std::runtime_error("the handler failed")),
       "HTTP/2 connection error: the handler failed"},
      {"not an exception class", std::make_exception_ptr(42),
       "HTTP/2 connection error: an unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CoreHarness h;
      h.connect();
      std::string body = "a";
      auto stream = std::make_unique<ThrowingStream>(h.log, c.thrown);
      // Submitted straight to the core so the throwing handler can be used; as the first request,
      // it opens as stream 1.
      ASSERT_EQ(h.core->submit(kPath, {}, body, std::move(stream)).outcome, Outcome::kOpened);
      ASSERT_EQ(h.submit(3, "b"), Outcome::kOpened);
      h.send();
      h.take_log();
      // The throw inside the headers callback must come back as a failed receive, which the
      // harness logs before ending both streams with the same message.
      EXPECT_NO_THROW(h.feed(h.server.headers(1, kResponse, false)));
      EXPECT_EQ(h.take_log(),
                (std::vector<std::string>{"connection error: " + c.error, "1 end lost: " + c.error,
                                          "3 end lost: " + c.error}));
    }
    {
      CoreHarness h;
      h.connect();
      ASSERT_EQ(h.submit(1, "a"), Outcome::kOpened);
      // The output itself throws this time, on the first frames that send writes.
      h.frames_throw = c.thrown;
      // Starts as a success, so the check after the call only passes if send really returned the
      // failure.
      Result<Ok, std::string> sent = Ok{};
      // The exception is turned into the error of send's result instead of leaving send.
      EXPECT_NO_THROW(sent = h.core->send());
      ASSERT_FALSE(sent.ok());
      EXPECT_EQ(sent.error(), c.error);
    }
  }
}

TEST(CoreTest, EndStreamsEndsEveryStreamOnce) {
  CoreHarness h;
  h.connect();
  // More than the server's initial window: the request is still being sent when the reply ends.
  ASSERT_EQ(h.submit(1, kib(100)), Outcome::kOpened);
  ASSERT_EQ(h.submit(3, "b"), Outcome::kOpened);
  h.send();
  h.take_log();
  // END_STREAM on the reply ends the server's side, but stream 1 stays open while its body is
  // incomplete.
  h.feed(h.server.headers(1, kResponse, true));
  // Called directly, not through send, since the connection here is not finished.
  h.core->end_streams("the connection was closed");
  EXPECT_EQ(h.take_log(),
            (std::vector<std::string>{"1 headers 200 content-type=application/grpc",
                                      "1 end lost: the connection was closed, ended by the server",
                                      "3 end lost: the connection was closed"}));
  // Each stream ended once, and none is left open afterward.
  EXPECT_EQ(h.core->open_streams(), 0u);
}

}  // namespace
}  // namespace larkspan::testing
