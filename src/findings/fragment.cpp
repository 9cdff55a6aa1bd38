/*
 * Wraps a fragment in a page head and tail, then rewrites the report on that page as one on the
 * fragment. Fragment line N is page line N + 1, the offset both steps rely on. FragmentReport
 * needs the same text the page was built from, since its line count decides which findings stay.
 */
#include "findings/fragment.h"

#include "findings/patterns.h"

namespace webval::findings {

namespace {
// The one newline, at the very end, is what MovePlace subtracts; a second would shift every
// finding.
constexpr std::string_view kHead =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>fragment</title></head><body>\n";
constexpr std::string_view kTail = "\n</body></html>\n";

// A place "L:C" or "L:C-L:C" at `at` in `line`, its lines moved up one;
// false when it is not one, or names the page's own lines.
bool MovePlace(std::string& line, std::size_t at, long last) {
  std::string out;
  std::size_t i = at;
  for (int part = 0; part < 2; ++part) {
    const std::size_t from = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - from < 9) ++i;
    if (i == from || i >= line.size() || line[i] != ':') return false;
    const long number = std::stol(line.substr(from, i - from));
    if (number < 2 || number > last + 1) return false;
    out += std::to_string(number - 1) + ":";
    ++i;
    const std::size_t column = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - column < 9) ++i;
    if (i == column) return false;
    out += line.substr(column, i - column);
    if (part == 0 && i < line.size() && line[i] == '-') {
      out += '-';
      ++i;
      continue;
    }
    break;
  }
  line = line.substr(0, at) + out + line.substr(i);
  return true;
}
}  // namespace

bool IsFragment(const Config& config, const std::string& file) {
  if (file.empty()) return false;
  for (const std::string& glob : config.fragments)
    if (GlobMatches(glob, file)) return true;
  return false;
}

std::string FragmentPage(std::string_view fragment) {
  std::string page(kHead);
  page += fragment;
  page += kTail;
  return page;
}

std::string FragmentReport(std::string_view report, const std::string& page_path, const std::string& path,
                           std::string_view fragment) {
  // A final newline counts too: "a\n" gives 2, as the page then has an empty line before its tail.
  long last = 1;
  for (char c : fragment) last += c == '\n';
  std::string out;
  bool dropping = false;
  const std::string prefix = page_path + ":";
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    end = end == std::string_view::npos ? report.size() : end + 1;
    std::string line(report.substr(at, end - at));
    at = end;
    if (line.compare(0, prefix.size(), prefix) != 0) {
      out += line;
      continue;
    }
    // A note (no type letter after its place) goes where its finding went.
    const std::size_t type = line.find(": ", prefix.size());
    // In "12:5:E: text" a letter stands before the first ": "; in "12:5: text" a digit does.
    const bool note = type == std::string::npos || type < 2 ||
                      !(line[type - 1] == 'E' || line[type - 1] == 'W' || line[type - 1] == 'I') ||
                      line[type - 2] != ':';
    std::string moved = path + ":" + line.substr(prefix.size());
    const bool placed = MovePlace(moved, path.size() + 1, last);
    if (note) {
      if (!dropping && placed) out += moved;
      continue;
    }
    // Holds until the next finding on this page, so the notes after a dropped one go too.
    dropping = !placed;
    if (placed) out += moved;
  }
  return out;
}

}  // namespace webval::findings
