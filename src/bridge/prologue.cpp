#include "prologue.h"

#include <cstring>

#include "charset.h"
#include "platform/platform.h"
#include "state.h"

namespace webval {

namespace {

// Browsers look for a meta charset in this much of the document.
constexpr std::size_t kMetaScanBytes = 1024;

bool IsSpace(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// Setting bit 0x20 folds capitals onto small letters; no other byte lands in the range: '@'
// becomes 0x60 and '[' becomes 0x7B, one outside each end.
bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

std::string LowerTrimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i)
    out += static_cast<char>(Lower(static_cast<unsigned char>(text[i])));
  return out;
}

// `word` must be in lower case, since only the text is folded. `at` must not exceed the text's
// size, or the subtraction below wraps round and the loop reads past the end.
bool StartsWithNoCase(std::string_view text, std::size_t at, const char* word) {
  std::size_t n = std::strlen(word);
  if (text.size() - at < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Lower(static_cast<unsigned char>(text[at + i])) != static_cast<unsigned char>(word[i]))
      return false;
  return true;
}

// A cursor over the document's start with the attribute reading browsers use
// while they look for the encoding: names and values lower-cased, quoted or
// bare values, and a tag's end at '>'.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  std::size_t Pos() const { return pos_; }
  // Past the end this gives 0, which equals no byte the scanner tests for, so callers can look
  // ahead without checking the length.
  unsigned char At(std::size_t offset = 0) const {
    return pos_ + offset < text_.size() ? static_cast<unsigned char>(text_[pos_ + offset]) : 0;
  }
  bool Matches(const char* word) const { return StartsWithNoCase(text_, pos_, word); }
  // Stops at the end of the text, which keeps pos_ within the range Matches needs.
  void Advance(std::size_t n = 1) { pos_ = pos_ + n < text_.size() ? pos_ + n : text_.size(); }

  // Moves to the first byte of `word` at or after `from`, or to the end.
  void SkipTo(const char* word, std::size_t from) {
    std::size_t found = text_.find(word, from < text_.size() ? from : text_.size());
    pos_ = found == std::string_view::npos ? text_.size() : found;
  }
  void SkipSpaces() {
    while (!AtEnd() && IsSpace(At())) Advance();
  }

  // One attribute of the tag being read; false at the tag's end ('>') or
  // the end of the text.
  bool NextAttribute(std::string& name, std::string& value) {
    name.clear();
    value.clear();
    while (!AtEnd() && (IsSpace(At()) || At() == '/')) Advance();
    // The '>' is left unread, so a further call returns false again instead of running into the
    // next tag.
    if (AtEnd() || At() == '>') return false;
    for (;;) {
      if (AtEnd()) return false;
      unsigned char c = At();
      // An '=' that comes first is taken as part of the name: "=a=b" gives the name "=a" and the
      // value "b".
      if (c == '=' && !name.empty()) {
        Advance();
        break;
      }
      if (IsSpace(c)) {
        SkipSpaces();
        // Spaces may stand before the '='. Without one the attribute has no value, and the cursor
        // is already on the next name: "async src=x" gives "async" first, then "src".
        if (At() != '=') return true;
        Advance();
        break;
      }
      if (c == '/' || c == '>') return true;
      name += static_cast<char>(Lower(c));
      Advance();
    }
    SkipSpaces();
    if (AtEnd()) return false;
    unsigned char quote = At();
    if (quote == '"' || quote == '\'') {
      for (Advance();; Advance()) {
        // A value cut off by the end of the text is dropped with its name, so half a charset is
        // never reported.
        if (AtEnd()) return false;
        if (At() == quote) {
          Advance();
          return true;
        }
        value += static_cast<char>(Lower(At()));
      }
    }
    if (quote == '>') return true;
    for (; !AtEnd(); Advance()) {
      // A '/' does not end a bare value, so href=a/b stays whole.
      if (IsSpace(At()) || At() == '>') return true;
      value += static_cast<char>(Lower(At()));
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The charset named in a Content-Type value such as "text/html; charset=utf-8".
std::string CharsetFromContent(std::string_view content) {
  // The search is for lower case only, which suffices because the scanner has already folded the
  // value.
  std::size_t at = 0;
  for (;;) {
    std::size_t found = content.find("charset", at);
    if (found == std::string_view::npos) return std::string();
    at = found + 7;
    while (at < content.size() && IsSpace(static_cast<unsigned char>(content[at]))) ++at;
    // The word without an '=' is passed over and the search goes on: in "charset charset=utf-8"
    // the first hit fails at offset 8, and the second yields "utf-8".
    if (at >= content.size() || content[at] != '=') continue;
    ++at;
    while (at < content.size() && IsSpace(static_cast<unsigned char>(content[at]))) ++at;
    if (at >= content.size()) return std::string();
    char quote = content[at];
    if (quote == '"' || quote == '\'') {
      std::size_t close = content.find(quote, at + 1);
      if (close == std::string_view::npos) return std::string();
      return std::string(content.substr(at + 1, close - at - 1));
    }
    std::size_t end = at;
    while (end < content.size() && !IsSpace(static_cast<unsigned char>(content[end])) &&
           content[end] != ';')
      ++end;
    return std::string(content.substr(at, end - at));
  }
}

// What one <meta> tag declares, read from just after "<meta".
std::string MetaTagCharset(Scanner& scan) {
  bool seen_http_equiv = false, seen_content = false, seen_charset = false;
  bool got_pragma = false, need_pragma = false, declared = false;
  std::string charset, name, value;
  while (scan.NextAttribute(name, value)) {
    // Only the first of each name counts, as in a browser.
    if (name == "http-equiv" && !seen_http_equiv) {
      seen_http_equiv = true;
      got_pragma = value == "content-type";
    } else if (name == "content" && !seen_content) {
      seen_content = true;
      if (!declared) {
        charset = CharsetFromContent(value);
        // A charset found in `content` counts only if the same tag also has
        // http-equiv="content-type", in either order; the check waits until all attributes are
        // read.
        declared = need_pragma = !charset.empty();
      }
    } else if (name == "charset" && !seen_charset) {
      seen_charset = true;
      // A charset attribute overrules one taken from `content`, whichever comes first, and needs
      // no http-equiv.
      charset = value;
      declared = true;
      need_pragma = false;
    }
  }
  if (!declared || (need_pragma && !got_pragma)) return std::string();
  return LowerTrimmed(charset);
}

bool IsUtf8Label(const std::string& label) {
  static const char* const kLabels[] = {"utf-8",         "utf8",          "unicode-1-1-utf-8",
                                        "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
  for (const char* known : kLabels)
    if (label == known) return true;
  return false;
}

// True when `text` holds at least one non-ASCII byte and every one of them
// belongs to a well-formed UTF-8 sequence. A sequence cut by the end of a
// full-length prologue is taken as well-formed: the rest lies beyond it.
bool AllNonAsciiIsUtf8(std::string_view text) {
  // A shorter text is the whole document, so a sequence broken off at its end is an error there.
  const bool cut = text.size() >= kPrologueBytes;
  bool non_ascii = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0) return false;
    if (length > 1) non_ascii = true;
    if (i + length > text.size()) return cut;
    i += length;
  }
  return non_ascii;
}

}  // namespace

// Length of the sequence starting at `at`, which must lie inside the text, or 0 if it is
// malformed. Only the bytes present are checked, so the result can reach past the end: a text
// ending in E2 82 gives 3, and the caller must compare.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = p[at];
  if (c < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length && at + k < text.size(); ++k) {
    const unsigned char b = p[at + k];
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return length;
}

std::string ReadPrologue(const std::string& path) {
  return platform::ReadStartOfRegularFile(path, kPrologueBytes);
}

std::string MetaCharset(std::string_view prologue) {
  Scanner scan(prologue);
  // The limit applies to where a tag starts; one begun before it is read to its end.
  while (!scan.AtEnd() && scan.Pos() < kMetaScanBytes) {
    if (scan.Matches("<!--")) {
      // "<!-->" closes at once, as it does in a browser.
      scan.SkipTo("-->", scan.Pos() + 2);
      scan.Advance(3);
    } else if (scan.Matches("<meta") && (IsSpace(scan.At(5)) || scan.At(5) == '/')) {
      scan.Advance(5);
      std::string charset = MetaTagCharset(scan);
      if (!charset.empty()) return charset;
    } else if (scan.At() == '<' &&
               (IsAsciiLetter(scan.At(1)) || (scan.At(1) == '/' && IsAsciiLetter(scan.At(2))))) {
      // Any other tag: its attributes are read only to find where it ends.
      scan.Advance(scan.At(1) == '/' ? 2 : 1);
      while (!scan.AtEnd() && !IsSpace(scan.At()) && scan.At() != '>') scan.Advance();
      std::string name, value;
      // Reading attributes, not searching for '>', keeps a "<meta charset=...>" inside a quoted
      // title from being taken for a tag.
      while (scan.NextAttribute(name, value)) {
      }
    } else if (scan.Matches("<!") || scan.Matches("</") || scan.Matches("<?")) {
      scan.SkipTo(">", scan.Pos() + 2);
      scan.Advance();
    } else {
      scan.Advance();
    }
  }
  return std::string();
}

namespace {

// The document type declaration is looked for in this much of the start.
constexpr std::size_t kDoctypeBytes = 8 * 1024;

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// Where the keyword "<!DOCTYPE" ends in the declaration that opens `text`,
// after a UTF-8 byte order mark, white space and comments (and, for XML, an
// XML declaration); npos when something else comes first.
std::size_t DoctypeKeywordEnd(std::string_view text, bool xml) {
  std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (;;) {
    at = SkipSpace(text, at);
    if (text.compare(at, 4, "<!--") == 0) {
      std::size_t close = text.find("-->", at + 4);
      if (close == std::string_view::npos) return std::string_view::npos;
      at = close + 3;
    } else if (xml && text.compare(at, 5, "<?xml") == 0) {
      std::size_t close = text.find("?>", at + 5);
      if (close == std::string_view::npos) return std::string_view::npos;
      at = close + 2;
    } else {
      break;
    }
  }
  if (!StartsWithNoCase(text, at, "<!doctype")) return std::string_view::npos;
  return at + 9;
}

// Whether a formal public identifier names an XHTML DTD: its owner, then
// "//DTD XHTML" and a version or variant ("XHTML 1.0", "XHTML-Print",
// "XHTML+RDFa", "XHTML Basic").
bool IsXhtmlPublicId(std::string_view id) {
  // "-//" and "+//" mark an owner that is not, or is, registered.
  const std::size_t owner = id.substr(0, 3) == "-//" || id.substr(0, 3) == "+//" ? 3 : 0;
  const std::size_t owner_end = id.find("//", owner);
  if (owner_end == std::string_view::npos) return false;
  std::string_view rest = id.substr(owner_end + 2);
  constexpr std::string_view kClass = "DTD";
  if (rest.substr(0, kClass.size()) != kClass) return false;
  std::size_t at = SkipSpace(rest, kClass.size());
  if (at == kClass.size()) return false;
  rest = rest.substr(at);
  constexpr std::string_view kName = "XHTML";
  if (rest.substr(0, kName.size()) != kName || rest.size() == kName.size()) return false;
  const char after = rest[kName.size()];
  return after == ' ' || after == '-' || after == '+' || after == '/';
}

}  // namespace

bool IsXhtml1Document(std::string_view prologue) {
  const std::string_view text = prologue.substr(0, kDoctypeBytes);
  std::size_t at = DoctypeKeywordEnd(text, true);
  if (at == std::string_view::npos) return false;
  // The document type's name, whatever it is: the public identifier decides.
  std::size_t from = at;
  at = SkipSpace(text, at);
  if (at == from) return false;
  while (at < text.size() && !IsSpace(static_cast<unsigned char>(text[at])) && text[at] != '>' && text[at] != '[')
    ++at;
  from = at;
  at = SkipSpace(text, at);
  if (at == from || !StartsWithNoCase(text, at, "public")) return false;
  at = SkipSpace(text, at + 6);
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
  const std::size_t close = text.find(text[at], at + 1);
  if (close == std::string_view::npos) return false;
  return IsXhtmlPublicId(text.substr(at + 1, close - at - 1));
}

Route ChooseRoute(int doc_type, std::string_view prologue) {
  Route route;
  route.doc_type = doc_type;
  if (doc_type != kHtml && doc_type != kXhtml) return route;
  // A page in UTF-16 says what it is in UTF-16.
  const bool utf16 = prologue.substr(0, 2) == "\xFF\xFE" || prologue.substr(0, 2) == "\xFE\xFF";
  const std::string decoded =
      utf16 ? DecodedText(prologue.substr(0, 2 * kDoctypeBytes),
                          prologue[0] == '\xFF' ? Charset::Utf16Le : Charset::Utf16Be)
            : std::string();
  if (utf16) prologue = decoded;
  route.html5 = IsHtml5Document(prologue, doc_type == kXhtml);
  // A page that names an XHTML DTD is XML, whatever its file is called: read
  // as SGML, its own namespace and xml:lang attributes are errors.
  if (!route.html5 && doc_type == kHtml && IsXhtml1Document(prologue)) route.doc_type = kXhtml;
  return route;
}

bool IsHtml5Document(std::string_view prologue, bool xml) {
  std::string_view text = prologue.substr(0, kDoctypeBytes);
  std::size_t at = DoctypeKeywordEnd(text, xml);
  if (at == std::string_view::npos) return false;
  auto skip_space = [&] {
    std::size_t from = at;
    at = SkipSpace(text, at);
    return at > from;
  };
  if (!skip_space() || !StartsWithNoCase(text, at, "html")) return false;
  at += 4;
  bool spaced = skip_space();
  if (at < text.size() && text[at] == '>') return true;
  if (!spaced || !StartsWithNoCase(text, at, "system")) return false;
  at += 6;
  if (!skip_space() || at >= text.size()) return false;
  char quote = text[at];
  if (quote != '"' && quote != '\'') return false;
  if (text.compare(at + 1, 19, "about:legacy-compat") != 0 || at + 20 >= text.size() || text[at + 20] != quote)
    return false;
  at += 21;
  skip_space();
  return at < text.size() && text[at] == '>';
}

std::size_t DoctypeEnd(std::string_view text) {
  for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2)) {
    if (!StartsWithNoCase(text, at, "<!doctype")) continue;
    const std::size_t end = text.find('>', at);
    return end == std::string_view::npos ? 0 : end + 1;
  }
  return 0;
}

bool IsUtf8Document(std::string_view prologue) {
  if (prologue.substr(0, 3) == "\xEF\xBB\xBF") return true;
  std::string declared = MetaCharset(prologue);
  // A declared charset is final: a page that names another encoding is not UTF-8 here even if its
  // bytes would pass.
  if (!declared.empty()) return IsUtf8Label(declared);
  // A purely ASCII page without a declaration gives false.
  return AllNonAsciiIsUtf8(prologue);
}

}  // namespace webval
