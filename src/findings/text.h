// A document's text as the editor has it (UTF-8), and the one place where
// positions are converted: the editor's (lines and characters in UTF-16
// units, UTF-8 bytes or code points) and the validators' (lines and columns
// from 1, in UTF-16 units, characters or bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace webval::findings {

// How the editor counts characters on a line.
enum class Encoding { Utf16, Utf8, Utf32 };
// How a validator counts its columns: the Java checkers in UTF-16 units,
// onsgmls in characters, or in bytes when it reads a page byte by byte.
enum class Columns { Utf16, CodePoints, Bytes };

struct Position {
  int line = 0;
  int character = 0;
  bool operator==(const Position& o) const { return line == o.line && character == o.character; }
};

struct Range {
  Position start;
  Position end;
};

class Text {
 public:
  explicit Text(std::string bytes = std::string());
  const std::string& Bytes() const { return bytes_; }
  int LineCount() const { return static_cast<int>(starts_.size()); }
  // The bytes of line `line` (from 0), without its line break.
  std::string_view Line(int line) const;

  // Byte offset of an editor position; a position past the end of its line
  // or of the text is held to that end (`clamped` says so).
  std::size_t Offset(Position p, Encoding e, bool* clamped = nullptr) const;
  // The editor position of a byte offset.
  Position At(std::size_t offset, Encoding e) const;

  // Replaces `range` with `with` (an incremental change).
  void Replace(Range range, Encoding e, std::string_view with, bool* clamped = nullptr);

  // The byte offset of a validator's line and column (both from 1; 0 means
  // the start of the line or of the text).
  std::size_t ValidatorOffset(long line, long column, Columns unit) const;

 private:
  void Index();
  std::string bytes_;
  std::vector<std::size_t> starts_;  // where each line starts
};

// Units of `e` in the UTF-8 bytes `s`.
std::size_t Units(std::string_view s, Encoding e);

}  // namespace webval::findings
