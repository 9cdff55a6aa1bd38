// Turning the collected validator output into webval's report.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace webval {

// Calls `line` for each line of `text`, in order. A line ends at CR LF, a lone
// CR or a lone LF; a last piece without a line end counts only if not empty.
template <typename LineFunction>
void ForEachLine(std::string_view text, LineFunction&& line) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // The next CR and the next LF are each looked up once, so text made of one
  // kind of line end only is still scanned in linear time.
  auto next = [end](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
  };
  const char* next_cr = next(p, '\r');
  const char* next_lf = next(p, '\n');
  while (p < end) {
    if (next_cr < p) next_cr = next(p, '\r');
    if (next_lf < p) next_lf = next(p, '\n');
    const char* stop = next_cr < next_lf ? next_cr : next_lf;
    line(std::string_view(p, static_cast<std::size_t>(stop - p)));
    if (stop == end) return;
    p = stop + (stop == next_cr && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
  }
}

// The same lines as a list of views into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

// Finds a document path in report lines in time linear in the line length,
// however the path repeats itself.
class PathFinder {
 public:
  explicit PathFinder(std::string_view path);
  // Offset of the first occurrence of the path, or npos.
  std::size_t FindIn(std::string_view line) const;
  std::size_t Size() const { return path_.size(); }
  const std::string& Text() const { return path_; }

 private:
  std::string path_;
  std::vector<std::size_t> border_;  // longest proper border of each prefix
};

// A line for the onsgmls types: from the first occurrence of the path on, or
// whole when the path is not in it. Other types print lines unchanged.
std::string_view TrimLine(std::string_view line, int doc_type, const PathFinder& path);

// Prints every line of `captured` on standard output, trimmed for the
// document type. Throws WriteFailure; what was written stays written.
void PrintReport(std::string_view captured);

// The name onsgmls was told it has, which begins each of its messages, and
// the program's path, which is printed in its place.
struct ProgramName {
  std::string_view shown;
  std::string_view real;
  // The document's first bytes, where a URL onsgmls could not place is
  // looked for (an IPv6 address it cannot read), and whether they are UTF-8.
  std::string_view text;
  bool utf8 = false;
};

// `text` with every control character but tab (U+0000 to U+001F, U+007F to
// U+009F in UTF-8, U+2028, U+2029) written as \uXXXX, so that no document
// text quoted in a message can end the line or reach a terminal as a command.
std::string EscapeControls(std::string_view text);

// The same for `doc_type` and `input_file`: to standard output, or appended
// to `into` when it is not null. With `name`, for onsgmls: a message runs
// from a line that begins with its shown name to the next such line, and a
// line break inside it (document text it quotes) is shown escaped, with the
// other control characters, rather than starting a line of its own.
void WriteReport(std::string_view captured, int doc_type, const std::string& input_file, std::string* into,
                 const ProgramName* name = nullptr);

}  // namespace webval
