/*
 * Holds a UTF-8 text with the byte offset of each line's start, and converts between byte offsets
 * and line-and-column positions. Index builds those offsets, so it has to run after each change of
 * the bytes, as the constructor and Replace do. The conversions find the line through the offsets,
 * then walk it without its break, one Step per character where the unit is not the byte. A view
 * from Line points into the stored bytes and does not outlive a Replace.
 */
#include "findings/text.h"

#include <algorithm>
#include <cstring>

namespace webval::findings {

namespace {

// The length of the UTF-8 sequence that starts with `lead`; a stray byte is one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // 0xF5 to 0xFF also get here and count as stray bytes, as 0x80 to 0xC1 do below.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// What one character from `at` counts in `unit`, and its bytes.
std::size_t Step(std::string_view s, std::size_t at, std::size_t* bytes, bool utf16_pairs, bool as_bytes) {
  std::size_t n = SequenceLength(static_cast<unsigned char>(s[at]));
  // A sequence cut short by the end counts as one byte, which keeps the callers' index within the
  // text.
  if (at + n > s.size()) n = 1;
  *bytes = n;
  if (as_bytes) return n;
  // A four-byte character thus counts 4 in bytes, 2 in UTF-16 and 1 in code points.
  return utf16_pairs && n == 4 ? 2 : 1;
}

}  // namespace

std::size_t Units(std::string_view s, Encoding e) {
  if (e == Encoding::Utf8) return s.size();
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 0;
    units += Step(s, i, &n, e == Encoding::Utf16, false);
    i += n;
  }
  return units;
}

Text::Text(std::string bytes) : bytes_(std::move(bytes)) { Index(); }

void Text::Index() {
  starts_.assign(1, 0);
  // Most texts have no CR: their lines are found a LF at a time.
  if (std::memchr(bytes_.data(), '\r', bytes_.size()) == nullptr) {
    const char* begin = bytes_.data();
    const char* end = begin + bytes_.size();
    for (const char* at = begin; at < end;) {
      const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      if (lf == nullptr) break;
      at = static_cast<const char*>(lf) + 1;
      // "a\nb\n" gives 0, 2 and 4: a final break opens an empty last line.
      starts_.push_back(static_cast<std::size_t>(at - begin));
    }
    return;
  }
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    const char c = bytes_[i];
    // In CR LF only the LF ends the line; a CR alone ends one too.
    if (c == '\n' || (c == '\r' && (i + 1 >= bytes_.size() || bytes_[i + 1] != '\n'))) starts_.push_back(i + 1);
  }
}

std::string_view Text::Line(int line) const {
  if (line < 0 || line >= LineCount()) return std::string_view();
  std::size_t start = starts_[static_cast<std::size_t>(line)];
  std::size_t end = line + 1 < LineCount() ? starts_[static_cast<std::size_t>(line) + 1] : bytes_.size();
  while (end > start && (bytes_[end - 1] == '\n' || bytes_[end - 1] == '\r')) --end;
  return std::string_view(bytes_).substr(start, end - start);
}

std::size_t Text::Offset(Position p, Encoding e, bool* clamped) const {
  if (clamped != nullptr) *clamped = false;
  if (p.line < 0 || p.character < 0) {
    if (clamped != nullptr) *clamped = true;
    return 0;
  }
  if (p.line >= LineCount()) {
    if (clamped != nullptr) *clamped = true;
    return bytes_.size();
  }
  const std::string_view line = Line(p.line);
  const std::size_t start = starts_[static_cast<std::size_t>(p.line)];
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < line.size() && units < static_cast<std::size_t>(p.character)) {
    std::size_t n = 0;
    // A position inside a UTF-16 pair moves past it: character 1 before a four-byte character
    // gives byte 4.
    units += e == Encoding::Utf8 ? 1 : Step(line, i, &n, e == Encoding::Utf16, false);
    i += e == Encoding::Utf8 ? 1 : n;
  }
  if (units < static_cast<std::size_t>(p.character) && clamped != nullptr) *clamped = true;
  return start + i;
}

Position Text::At(std::size_t offset, Encoding e) const {
  offset = std::min(offset, bytes_.size());
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const int line = static_cast<int>(it - starts_.begin()) - 1;
  const std::size_t start = starts_[static_cast<std::size_t>(line)];
  const std::string_view text = Line(line);
  // An offset within the line break is held to the end of the line's text.
  const std::size_t within = std::min(offset - start, text.size());
  return Position{line, static_cast<int>(Units(text.substr(0, within), e))};
}

void Text::Replace(Range range, Encoding e, std::string_view with, bool* clamped) {
  bool a = false;
  bool b = false;
  std::size_t from = Offset(range.start, e, &a);
  std::size_t to = Offset(range.end, e, &b);
  if (clamped != nullptr) *clamped = a || b;
  // A range given backwards replaces the same bytes.
  if (to < from) std::swap(from, to);
  bytes_.replace(from, to - from, with);
  Index();
}

std::size_t Text::ValidatorOffset(long line, long column, Columns unit) const {
  if (line <= 0) return 0;
  if (line > LineCount()) return bytes_.size();
  const std::string_view text = Line(static_cast<int>(line - 1));
  const std::size_t start = starts_[static_cast<std::size_t>(line - 1)];
  if (column <= 1) return start;
  std::size_t units = 0;
  std::size_t i = 0;
  // Column 1 is the line's start, so column - 1 units are walked, ending at the line's end at the
  // latest.
  while (i < text.size() && units < static_cast<std::size_t>(column - 1)) {
    std::size_t n = 0;
    units += Step(text, i, &n, unit == Columns::Utf16, unit == Columns::Bytes);
    i += n;
  }
  return start + i;
}

}  // namespace webval::findings
