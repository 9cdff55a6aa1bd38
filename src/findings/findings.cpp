#include "findings/findings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "bridge/charset.h"
#include "bridge/command.h"
#include "bridge/prologue.h"
#include "bridge/report.h"
#include "bridge/state.h"

namespace webval::findings {

namespace {

bool IsWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c == '#' || c >= 0x80;
}

// "L:C:T: message" or "L:C: note" after the path and its ':'; "L:C-L:C:..."
// gives the last character of what the finding is about too (else both 0).
bool ParsePlace(std::string_view rest, long& line, long& column, long& last_line, long& last_column, char& type,
                std::string& message) {
  auto number = [&](long& n, char after) {
    std::size_t i = 0;
    n = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 9) n = n * 10 + (rest[i++] - '0');
    if (i == 0 || i >= rest.size() || rest[i] != after) return false;
    rest.remove_prefix(i + 1);
    return true;
  };
  last_line = 0;
  last_column = 0;
  if (!number(line, ':')) return false;
  const std::string_view before = rest;
  if (number(column, '-')) {
    if (!number(last_line, ':') || !number(last_column, ':')) return false;
  } else {
    rest = before;
    if (!number(column, ':')) return false;
  }
  if (rest.size() >= 3 && (rest[0] == 'E' || rest[0] == 'W' || rest[0] == 'I') && rest[1] == ':' && rest[2] == ' ') {
    type = rest[0];
    message = std::string(rest.substr(3));
    return true;
  }
  if (!rest.empty() && rest[0] == ' ') {
    type = 0;
    message = std::string(rest.substr(1));
    return true;
  }
  return false;
}

// The quoted word a message names first, and what it says to write instead:
// `unknown property "colr"; did you mean "color"?`.
bool Suggestion(const std::string& message, std::string& was, std::string& meant) {
  const std::string marker = "did you mean \"";
  std::size_t at = message.find(marker);
  if (at == std::string::npos) return false;
  std::size_t end = message.find('"', at + marker.size());
  if (end == std::string::npos) return false;
  meant = message.substr(at + marker.size(), end - at - marker.size());
  std::size_t open = message.find('"');
  if (open == std::string::npos || open >= at) return false;
  std::size_t close = message.find('"', open + 1);
  if (close == std::string::npos || close >= at) return false;
  was = message.substr(open + 1, close - open - 1);
  // A function is named with its "()"; in the text its arguments stand there.
  auto function = [](const std::string& name) { return name.size() > 2 && name.compare(name.size() - 2, 2, "()") == 0; };
  if (function(was) && function(meant)) {
    was.resize(was.size() - 2);
    meant.resize(meant.size() - 2);
  }
  return !was.empty() && !meant.empty() && was != meant;
}

// Where the quoted attribute value of a tag that holds `at` opens, on `line`;
// npos when `at` is in none (outside a tag, or between its attributes).
std::size_t QuotedValueAround(std::string_view line, std::size_t at) {
  bool in_tag = false;
  char quote = 0;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < at && i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (!in_tag) {
      in_tag = c == '<' && i + 1 < line.size() && std::isalpha(static_cast<unsigned char>(line[i + 1]));
    } else if (c == '>') {
      in_tag = false;
    } else if ((c == '"' || c == '\'') && i > 0 && line[i - 1] == '=') {
      quote = c;
      open = i;
    }
  }
  return quote != 0 ? open : std::string_view::npos;
}

// onsgmls places a note, and a missing attribute, where the construct they
// name begins: at the count of characters before it.
bool PlacedBefore(const std::string& message) {
  return message == "start tag was here" || message == "entity was defined here" ||
         (message.size() > 18 && message.compare(message.size() - 18, 18, " first defined here") == 0);
}

bool NamesMissingAttribute(const std::string& message) {
  constexpr std::string_view kStart = "required attribute \"", kEnd = "\" not specified";
  return message.size() > kStart.size() + kEnd.size() && message.compare(0, kStart.size(), kStart) == 0 &&
         message.compare(message.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// The start tag that `offset` lies in, from its '<' (on this line or one
// before) through its '>'; false when there is none near.
bool TagAround(const Text& text, std::size_t offset, std::size_t& from, std::size_t& to) {
  constexpr std::size_t kMostTag = 64 * 1024;
  const std::string& bytes = text.Bytes();
  const std::size_t floor = offset > kMostTag ? offset - kMostTag : 0;
  std::size_t open = std::min(offset, bytes.size());
  while (open > floor && bytes[open] != '<') --open;
  if (open >= bytes.size() || bytes[open] != '<' || bytes.find('>', open) < offset) return false;
  const std::size_t close = bytes.find('>', offset);
  from = open;
  to = close == std::string::npos ? bytes.size() : close + 1;
  return true;
}

}  // namespace

Range TokenAt(const Text& text, std::size_t offset, Encoding encoding) {
  const Position where = text.At(offset, encoding);
  const std::string_view line = text.Line(where.line);
  const std::size_t start = offset - (text.Offset(Position{where.line, 0}, Encoding::Utf8));
  std::size_t from = std::min(start, line.size());
  std::size_t to = from;
  auto word = [&](std::size_t i) { return i < line.size() && IsWordByte(static_cast<unsigned char>(line[i])); };
  const std::size_t value = QuotedValueAround(line, from);
  if (value != std::string_view::npos) {
    // Inside an attribute's value (after "&quot;", say): the value.
    from = value;
    const std::size_t close = line.find(line[value], value + 1);
    to = close == std::string_view::npos ? line.size() : close + 1;
  } else if (from < line.size() && line[from] == '&') {
    // A reference: through its ';'.
    to = from + 1;
    while (word(to)) ++to;
    if (to < line.size() && line[to] == ';') ++to;
  } else if (from < line.size() && line[from] == '<') {
    std::size_t close = line.find('>', from);
    to = close == std::string_view::npos ? line.size() : close + 1;
  } else if (word(from) || (from > 0 && word(from - 1))) {
    if (!word(from)) --from;
    while (from > 0 && word(from - 1)) --from;
    to = from;
    while (word(to)) ++to;
  } else if (from < line.size() && (line[from] == '"' || line[from] == '\'')) {
    std::size_t close = line.find(line[from], from + 1);
    to = close == std::string_view::npos ? line.size() : close + 1;
  } else if (from < line.size()) {
    to = from + 1;
    // A whole character, not a piece of one.
    while (to < line.size() && (static_cast<unsigned char>(line[to]) & 0xC0) == 0x80) ++to;
  }
  const std::size_t base = offset - start;
  return Range{text.At(base + from, encoding), text.At(base + to, encoding)};
}

std::vector<Finding> ReadFindings(std::string_view report, const std::string& path, const Text& text,
                                  Columns columns, Encoding encoding, std::vector<std::string>& other) {
  std::vector<Finding> findings;
  const std::string prefix = path + ":";
  ForEachLine(report, [&](std::string_view line) {
    long l = 0;
    long c = 0;
    long last_l = 0;
    long last_c = 0;
    char type = 0;
    std::string message;
    if (line.substr(0, prefix.size()) != prefix ||
        !ParsePlace(line.substr(prefix.size()), l, c, last_l, last_c, type, message)) {
      if (!line.empty()) other.emplace_back(line);
      return;
    }
    if (columns != Columns::Utf16 && l > 0 && PlacedBefore(message)) ++c;
    // Line 0 or column 0: the start of the text or of the line.
    const std::size_t offset = text.ValidatorOffset(l, c, columns);
    Range range = l <= 0 || c <= 0 ? Range{text.At(offset, encoding), text.At(offset, encoding)}
                                   : TokenAt(text, offset, encoding);
    std::size_t tag_from = 0, tag_to = 0;
    if (l > 0 && c > 0 && columns != Columns::Utf16 && NamesMissingAttribute(message) &&
        TagAround(text, offset, tag_from, tag_to))
      range = Range{text.At(tag_from, encoding), text.At(tag_to, encoding)};
    long end_line = 0, end_column = 0;
    if (l > 0 && c > 0 && last_l > 0 && last_c > 0) {
      // The validator's own range, to the end of its last character (the
      // start of the column after it, which is right for a character of two
      // UTF-16 units too); one that ends before its start is not used.
      const std::size_t end = text.ValidatorOffset(last_l, last_c + 1, columns);
      if (end > offset) {
        range = Range{text.At(offset, encoding), text.At(end, encoding)};
        const Position after = text.At(end, Encoding::Utf32);
        end_line = after.line + 1;
        end_column = after.character + 1;
      }
    }
    // The validator's place in characters, for reports that give it so.
    const long column = l > 0 && c > 0 ? text.At(offset, Encoding::Utf32).character + 1 : c;
    if (type == 0) {
      if (!findings.empty()) {
        findings.back().notes.push_back(Note{range, l, column, message});
        return;
      }
      type = 'I';
    }
    Finding f;
    f.type = type;
    f.range = range;
    f.line = l;
    f.column = column;
    f.end_line = end_line;
    f.end_column = end_column;
    f.message = message;
    std::string was;
    std::string meant;
    if (Suggestion(message, was, meant)) {
      // The word it names, where it points or inside what it points at.
      const std::size_t from = text.Offset(range.start, encoding);
      const std::size_t to = text.Offset(range.end, encoding);
      std::size_t at = std::string::npos;
      if (text.Bytes().compare(offset, was.size(), was) == 0) {
        at = offset;
      } else {
        const std::size_t inside = text.Bytes().substr(from, to - from).find(was);
        if (inside != std::string::npos) at = from + inside;
      }
      if (at != std::string::npos) {
        f.replacement = meant;
        f.fix = Range{text.At(at, encoding), text.At(at + was.size(), encoding)};
      }
    }
    findings.push_back(std::move(f));
  });
  return findings;
}

Columns ValidatorColumns(const Route& route, std::string_view prologue) {
  if (route.doc_type == kCss || route.html5) return Columns::Utf16;
  const Charset read = ValidatorCharset(route, prologue);
  // In a text decoded one byte to a character, its characters are bytes.
  if (read == Charset::Windows1252) return Columns::CodePoints;
  if (route.doc_type == kXhtml) return Columns::Bytes;
  return read == Charset::Utf8 && !ValidatorEnvironment(kHtml, prologue).empty() ? Columns::CodePoints
                                                                                 : Columns::Bytes;
}

}  // namespace webval::findings
