#include "report.h"

#include <memory>

#include "command.h"
#include "platform/platform.h"
#include "state.h"

namespace webval {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.push_back(line); });
  return lines;
}

PathFinder::PathFinder(std::string_view path) : path_(path), border_(path.size(), 0) {
  for (std::size_t i = 1, k = 0; i < path_.size(); ++i) {
    while (k > 0 && path_[i] != path_[k]) k = border_[k - 1];
    if (path_[i] == path_[k]) ++k;
    border_[i] = k;
  }
}

std::size_t PathFinder::FindIn(std::string_view line) const {
  const std::size_t m = path_.size();
  if (m == 0) return 0;
  const char first = path_[0];
  std::size_t matched = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (matched == 0) {
      // Nothing matched yet: jump straight to the next candidate start.
      const void* hit = std::memchr(line.data() + i, first, line.size() - i);
      if (hit == nullptr) return std::string_view::npos;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    }
    while (matched > 0 && line[i] != path_[matched]) matched = border_[matched - 1];
    if (line[i] == path_[matched]) ++matched;
    if (matched == m) return i + 1 - m;
  }
  return std::string_view::npos;
}

std::string_view TrimLine(std::string_view line, int doc_type, const PathFinder& path) {
  if (doc_type != kXhtml && doc_type != kHtml) return line;
  std::size_t at = path.FindIn(line);
  return at == std::string_view::npos ? line : line.substr(at);
}

namespace {

// Gathers lines into large writes; a write error surfaces as a WriteFailure
// from Line or Flush, never later.
class ReportWriter {
 public:
  void Line(std::string_view line) {
    if (line.size() >= kCapacity) {
      Flush();
      platform::WriteAll(Stream::Output, line.data(), line.size());
    } else {
      if (used_ + line.size() > kCapacity) Flush();
      line.copy(buffer_ + used_, line.size());
      used_ += line.size();
    }
    if (used_ + kBreakSize > kCapacity) Flush();
    for (std::size_t i = 0; i < kBreakSize; ++i) buffer_[used_++] = platform::kLineBreak[i];
  }

  void Flush() {
    std::size_t n = used_;
    used_ = 0;
    platform::WriteAll(Stream::Output, buffer_, n);
  }

 private:
  static constexpr std::size_t kCapacity = 64 * 1024;
  const std::size_t kBreakSize = std::strlen(platform::kLineBreak);
  char buffer_[kCapacity];
  std::size_t used_ = 0;
};

}  // namespace

void PrintReport(std::string_view captured) {
  const PathFinder path(InputFile);
  const int doc_type = DocType;
  auto writer = std::make_unique<ReportWriter>();
  ForEachLine(captured, [&](std::string_view line) { writer->Line(TrimLine(line, doc_type, path)); });
  writer->Flush();
}

}  // namespace webval
