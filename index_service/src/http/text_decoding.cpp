// WHATWG decode: BOM sniffing, label lookup, and conversion to UTF-8 with replacement.
#include "larkspan/index_service/http/text_decoding.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "larkspan/common/utf8.h"

namespace larkspan::index_service::http {
namespace {

// The bytes that every decoder below appends wherever it cannot decode its input.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The cast to unsigned char keeps bytes above 0x7F within std::tolower's defined range, so label
// lookup ignores ASCII case.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only the ends are stripped, so a label with whitespace inside matches nothing and falls back to
// UTF-8.
std::string_view trim_whitespace(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The Encoding Standard's labels, mapped to the name iconv knows the encoding by.
struct Label {
  std::string_view label;
  std::string_view encoding;
};
// The table is searched linearly for an exact lower-case match. The names UTF-8, UTF-16LE,
// UTF-16BE and CP1252 are compared against in decode_body, which decodes them here without iconv;
// every other name must be one that iconv_open accepts.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"greek", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"latin9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"cskoi8r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"koi8-ru", "KOI8-U"},
    {"macintosh", "MACINTOSH"},
    {"mac", "MACINTOSH"},
    {"csmacintosh", "MACINTOSH"},
    {"x-mac-roman", "MACINTOSH"},
    {"dos-874", "CP874"},
    {"iso-8859-11", "CP874"},
    {"tis-620", "CP874"},
    {"windows-874", "CP874"},
    {"cp1250", "CP1250"},
    {"windows-1250", "CP1250"},
    {"x-cp1250", "CP1250"},
    {"cp1251", "CP1251"},
    {"windows-1251", "CP1251"},
    {"x-cp1251", "CP1251"},
    // Latin-1 and ASCII labels mean windows-1252 on the web.
    {"ansi_x3.4-1968", "CP1252"},
    {"ascii", "CP1252"},
    {"cp1252", "CP1252"},
    {"cp819", "CP1252"},
    {"csisolatin1", "CP1252"},
    {"ibm819", "CP1252"},
    {"iso-8859-1", "CP1252"},
    {"iso-ir-100", "CP1252"},
    {"iso8859-1", "CP1252"},
    {"iso88591", "CP1252"},
    {"iso_8859-1", "CP1252"},
    {"l1", "CP1252"},
    {"latin1", "CP1252"},
    {"us-ascii", "CP1252"},
    {"windows-1252", "CP1252"},
    {"x-cp1252", "CP1252"},
    {"cp1253", "CP1253"},
    {"windows-1253", "CP1253"},
    {"cp1254", "CP1254"},
    {"windows-1254", "CP1254"},
    {"iso-8859-9", "CP1254"},
    {"latin5", "CP1254"},
    {"l5", "CP1254"},
    {"cp1255", "CP1255"},
    {"windows-1255", "CP1255"},
    {"cp1256", "CP1256"},
    {"windows-1256", "CP1256"},
    {"cp1257", "CP1257"},
    {"windows-1257", "CP1257"},
    {"cp1258", "CP1258"},
    {"windows-1258", "CP1258"},
    {"chinese", "GBK"},
    {"gb2312", "GBK"},
    {"gbk", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"big5-hkscs", "BIG5-HKSCS"},
    {"cn-big5", "BIG5-HKSCS"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"shift_jis", "SHIFT_JIS"},
    {"sjis", "SHIFT_JIS"},
    {"ms_kanji", "SHIFT_JIS"},
    {"windows-31j", "SHIFT_JIS"},
    {"x-sjis", "SHIFT_JIS"},
    {"euc-kr", "CP949"},
    {"korean", "CP949"},
    {"ks_c_5601-1987", "CP949"},
    {"windows-949", "CP949"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
};

// " Latin1 " is trimmed to "latin1" and maps to CP1252. A label not in the table maps to UTF-8,
// and so does the empty result of charset_of.
std::string_view encoding_for_label(std::string_view label) {
  const std::string key = lower_ascii(trim_whitespace(label));
  for (const auto& entry : kLabels) {
    if (entry.label == key) return entry.encoding;
  }
  return "UTF-8";
}

// UTF-8 to UTF-8 with every maximal malformed subpart replaced by one U+FFFD.
std::string decode_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    // The loop advances by the reported length, so that length must be at least one even for
    // malformed input, or i never moves.
    const Utf8Sequence sequence = decode_utf8_sequence(in.substr(i));
    if (sequence.code_point) {
      out.append(in.substr(i, sequence.length));
    } else {
      out += kReplacement;
    }
    i += sequence.length;
  }
  return out;
}

std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  // Reads the 16-bit unit at byte k in the chosen order: bytes 0x12 0x34 give 0x1234 big-endian
  // and 0x3412 little-endian. Callers check that k + 1 is in range first.
  auto unit_at = [&](std::size_t k) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(in[k]), b = static_cast<unsigned char>(in[k + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  while (i + 1 < in.size()) {
    const std::uint32_t unit = unit_at(i);
    i += 2;
    // A high surrogate followed by a low one makes one code point: 0xD83D then 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < in.size()) {
        const std::uint32_t low = unit_at(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // An unpaired high surrogate costs one replacement. The unit after it is not consumed, so it
      // is read again as a unit of its own.
      out += kReplacement;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < in.size()) out += kReplacement;  // a lone trailing byte
  return out;
}

// windows-1252 by the web's own table (iconv leaves five of its bytes undefined).
std::string decode_windows_1252(std::string_view in) {
  static constexpr std::uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  // This is only an estimate, since each byte above 0x7F takes two or three UTF-8 bytes.
  out.reserve(in.size() * 2);
  for (const unsigned char byte : in) {
    // Bytes 0x80 to 0x9F go through kHigh, indexed from 0x80, so byte 0x85 reads kHigh[5]. Every
    // other byte is its own code point.
    append_utf8(out, byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte);
  }
  return out;
}

// Legacy encodings through iconv; each undecodable byte becomes one U+FFFD.
std::string decode_with_iconv(std::string_view in, std::string_view encoding) {
  const std::string from(encoding);
  // Converts from the legacy encoding into UTF-8. If iconv does not know the name, the body is
  // decoded as UTF-8 instead.
  iconv_t converter = iconv_open("UTF-8", from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return decode_utf8(in);
  std::string out;
  out.reserve(in.size() * 2);
  char buffer[4096];
  char* input = const_cast<char*>(in.data());
  size_t input_left = in.size();
  while (input_left > 0) {
    char* output = buffer;
    size_t output_left = sizeof buffer;
    // iconv advances input and input_left past what it converted. The filled part of the buffer is
    // appended whatever the result.
    const size_t result = iconv(converter, &input, &input_left, &output, &output_left);
    out.append(buffer, sizeof buffer - output_left);
    if (result != static_cast<size_t>(-1)) break;
    // E2BIG only means the buffer filled up. It has been appended, so iconv resumes where it
    // stopped.
    if (errno == E2BIG) continue;
    // EILSEQ or a truncated sequence at the end: replace one byte and go on.
    out += kReplacement;
    // Exactly one byte is skipped per failure, so a three-byte truncated tail yields three
    // replacements. The reset with null input returns a stateful encoding to its initial shift
    // state.
    ++input;
    --input_left;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  char* output = buffer;
  size_t output_left = sizeof buffer;
  // With null input, iconv writes whatever the converter still owes at the end of the output.
  iconv(converter, nullptr, nullptr, &output, &output_left);
  out.append(buffer, sizeof buffer - output_left);
  iconv_close(converter);
  return out;
}

}  // namespace

// Returns the value of the first parameter after a ';' whose name is charset in any case, trimmed
// and stripped of one pair of double quotes. For example, "text/html; Charset = \"utf-8\"" gives
// utf-8, and with no such parameter the result is empty.
std::string charset_of(std::string_view content_type) {
  std::size_t position = content_type.find(';');
  while (position != std::string_view::npos) {
    std::string_view parameter = content_type.substr(position + 1);
    const std::size_t next = parameter.find(';');
    std::string_view current = trim_whitespace(parameter.substr(0, next));
    const std::size_t equals = current.find('=');
    if (equals != std::string_view::npos &&
        lower_ascii(trim_whitespace(current.substr(0, equals))) == "charset") {
      std::string_view value = trim_whitespace(current.substr(equals + 1));
      // Quotes are removed only as a matched pair, so a lone leading quote stays in the value.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
    // next counts from parameter, which starts one past position. For example, in "a;b;c" position
    // 1 gives parameter "b;c" with next 1, so the next ';' is at 3.
    position = next == std::string_view::npos ? next : position + 1 + next;
  }
  return "";
}

// A byte-order mark overrides the label and is dropped from the output. Otherwise the label
// chooses the encoding, and UTF-8, UTF-16 and CP1252 are decoded here without iconv.
std::string decode_body(std::string_view bytes, std::string_view charset_label) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_utf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFE\xFF") return decode_utf16(bytes.substr(2), true);
  if (bytes.substr(0, 2) == "\xFF\xFE") return decode_utf16(bytes.substr(2), false);
  const std::string_view encoding = encoding_for_label(charset_label);
  if (encoding == "UTF-8") return decode_utf8(bytes);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  if (encoding == "CP1252") return decode_windows_1252(bytes);
  return decode_with_iconv(bytes, encoding);
}

}  // namespace larkspan::index_service::http
