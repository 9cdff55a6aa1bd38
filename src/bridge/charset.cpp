/*
 * Works out which encoding a document declares and converts between its bytes and UTF-8 text.
 * DeclaredCharset tries byte order marks first, then the kind of label that suits the route's
 * type, which FromLabel turns into a Charset; ValidatorCharset starts from that answer and
 * overrides it for one route. DecodedText and EncodedText share the kHigh1252 table, one indexing
 * it and the other searching it, so windows-1252 bytes survive a round trip. A change to the table
 * therefore changes both directions.
 */
#include "charset.h"

#include <cstdint>
#include <cstring>

#include "state.h"

namespace webval {

namespace {

// windows-1252's characters for the bytes 0x80 to 0x9F; the five it leaves
// undefined stand for the C1 control of their number, as browsers read them.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Changes ASCII letters only, so the result does not depend on the locale: 'A' (0x41) gains the
// 0x20 bit and becomes 'a' (0x61).
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return out;
}

// Labels match whole, after trimming and lowering: " Latin1 " is found as "latin1". `html` is true
// just for a label from a meta element.
Charset FromLabel(std::string_view raw, bool html) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && IsSpace(raw[begin])) ++begin;
  while (end > begin && IsSpace(raw[end - 1])) --end;
  const std::string label = Lower(raw.substr(begin, end - begin));
  static const char* const kUtf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8",
                                      "x-unicode20utf8"};
  static const char* const k1252[] = {"windows-1252", "iso-8859-1", "latin1", "l1", "us-ascii", "ascii",
                                      "ansi_x3.4-1968", "cp1252", "cp819", "csisolatin1", "ibm819",
                                      "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987",
                                      "x-cp1252", "iso-8859-1:1987", "csascii"};
  for (const char* known : kUtf8)
    if (label == known) return Charset::Utf8;
  for (const char* known : k1252)
    if (label == known) return Charset::Windows1252;
  // A page that says UTF-16 in its own ASCII text is not: browsers read UTF-8.
  if (html && (label == "utf-16" || label == "utf-16le" || label == "utf-16be")) return Charset::Utf8;
  // With `html` false the UTF-16 labels end here too, so a style sheet that names utf-16 without a
  // byte order mark is left unconverted.
  return Charset::Other;
}

// The value of the encoding pseudo-attribute of an XML declaration at the
// start; empty when there is none.
std::string_view XmlEncoding(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  const std::size_t close = text.find("?>");
  // Without a "?>" `close` is npos and the whole text is searched.
  const std::string_view declaration = text.substr(0, close);
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && IsSpace(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && IsSpace(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  // The value ends at the same quote character that opened it; with none, there is no encoding.
  const std::size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(at + 1, end - at - 1);
}

// The name in a style sheet's opening @charset "name"; rule; empty for none.
std::string_view CssCharset(std::string_view text) {
  // Matched byte for byte: single quotes, capitals or a second space give no name, and
  // DeclaredCharset then falls back to UTF-8.
  constexpr std::string_view kStart = "@charset \"";
  if (text.substr(0, kStart.size()) != kStart) return {};
  const std::size_t end = text.find('"', kStart.size());
  if (end == std::string_view::npos || text.substr(end, 2) != "\";") return {};
  return text.substr(kStart.size(), end - kStart.size());
}

// `c` must not be a surrogate, which would be written as invalid UTF-8; DecodedText replaces those
// first. U+20AC takes the three-byte branch: E2 82 AC.
void PutUtf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

}  // namespace

Charset DeclaredCharset(const Route& route, std::string_view prologue) {
  // The marks come first because XmlEncoding and CssCharset match from the very first byte and
  // would find nothing behind one.
  if (prologue.substr(0, 3) == "\xEF\xBB\xBF") return Charset::Utf8;
  if (prologue.substr(0, 2) == "\xFF\xFE") return Charset::Utf16Le;
  if (prologue.substr(0, 2) == "\xFE\xFF") return Charset::Utf16Be;
  std::string_view label;
  // For HTML the bytes are asked first: the meta label counts only when IsUtf8Document says no.
  if (route.doc_type == kCss)
    label = CssCharset(prologue);
  else if (route.doc_type == kXhtml)
    label = XmlEncoding(prologue);
  else
    return IsUtf8Document(prologue) ? Charset::Utf8
           : MetaCharset(prologue).empty() ? Charset::Windows1252
                                           : FromLabel(MetaCharset(prologue), true);
  // No label means UTF-8, but a label FromLabel does not know means Other.
  return label.empty() ? Charset::Utf8 : FromLabel(label, false);
}

Charset ValidatorCharset(const Route& route, std::string_view prologue) {
  // An HTML5 page declared windows-1252 thus gives Utf8 here, and the two answers differ.
  const Charset declared = DeclaredCharset(route, prologue);
  // Its XML parser, for XHTML5, obeys the XML declaration.
  if (route.html5 && route.doc_type == kHtml && declared != Charset::Utf16Le && declared != Charset::Utf16Be)
    return Charset::Utf8;
  return declared;
}

std::string DecodedText(std::string_view bytes, Charset charset) {
  std::string out;
  if (charset == Charset::Windows1252) {
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char byte : bytes) {
      const auto b = static_cast<unsigned char>(byte);
      // Byte 0x80 becomes U+20AC through the table; 0xE9 is outside its range and is already its
      // own character number.
      PutUtf8(b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : b, out);
    }
    return out;
  }
  if (charset != Charset::Utf16Le && charset != Charset::Utf16Be) return std::string(bytes);
  const bool little = charset == Charset::Utf16Le;
  // Reads two bytes, so the caller must make sure that i + 1 is inside `bytes`.
  auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return little ? (b << 8 | a) : (a << 8 | b);
  };
  out.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t u = unit(i);
    // A high surrogate needs two more bytes after its own; at the end of the input it counts as
    // unpaired.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        PutUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        // Together with the loop's own step this passes all four bytes of the pair.
        i += 2;
        continue;
      }
    }
    // Just the unpaired unit is replaced; the next one is read on its own.
    PutUtf8(u >= 0xD800 && u < 0xE000 ? kReplacement : u, out);
  }
  // An odd last byte is half a unit.
  if (i < bytes.size()) PutUtf8(kReplacement, out);
  return out;
}

std::string EncodedText(std::string_view text, Charset charset, std::vector<std::size_t>* unwritable) {
  if (charset != Charset::Windows1252) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = Utf8SequenceAt(text, i);
    // Taking one byte keeps the loop moving and the reads below inside `text`.
    if (n == 0 || i + n > text.size()) n = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
    std::uint32_t c = p[0];
    if (n == 2) c = (p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    if (n == 3) c = (p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (n == 4) c = (p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    // An editor that read the page as Latin-1 holds C1 controls where one
    // that read it as windows-1252 holds its characters: both came from a byte.
    int byte = c < 0x100 && (n > 1 || c < 0x80) ? static_cast<int>(c) : -1;
    // Searched only when the character's own number is not its byte: U+20AC matches at k = 0 and
    // becomes 0x80.
    for (int k = 0; byte < 0 && k < 32; ++k)
      if (kHigh1252[k] == c) byte = 0x80 + k;
    if (byte < 0) {
      // The offset is into `text`, not `out`, which falls behind after a multi-byte character.
      // Offsets are added in rising order, and earlier entries are kept.
      if (unwritable != nullptr) unwritable->push_back(i);
      byte = '?';
    }
    out += static_cast<char>(byte);
    i += n;
  }
  return out;
}

const char* CharsetName(Charset charset) {
  switch (charset) {
    case Charset::Utf8:
      return "UTF-8";
    case Charset::Windows1252:
      return "windows-1252";
    case Charset::Utf16Le:
      return "UTF-16LE";
    case Charset::Utf16Be:
      return "UTF-16BE";
    default:
      return "another encoding";
  }
}

}  // namespace webval
