// Line splitting, trimming and the printed report against a plain reference
// written straight from the rules. Input: one byte giving the path length,
// the path, then the collected text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/report.h"
#include "bridge/state.h"

namespace {

std::vector<std::string> ReferenceLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string ReferenceTrim(const std::string& line, const std::string& path) {
  std::size_t at = line.find(path);
  return at == std::string::npos ? line : line.substr(at);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

// Standard output goes to a memory file so the printed report can be read back.
int CapturedOutput() {
  static int fd = [] {
    int memory = ::memfd_create("report", 0);
    Check(memory >= 0 && ::dup2(memory, STDOUT_FILENO) == STDOUT_FILENO, "stdout capture");
    return STDOUT_FILENO;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t path_size = data[0] % 24;
  if (size < 1 + path_size) return 0;
  const std::string path(reinterpret_cast<const char*>(data) + 1, path_size);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1 + path_size,
                              size - 1 - path_size);

  const std::vector<std::string> expected = ReferenceLines(text);
  const std::vector<std::string_view> lines = webval::SplitLines(text);
  Check(lines.size() == expected.size(), "line count");
  const webval::PathFinder finder(path);
  std::string printed;
  std::string unchanged;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Check(lines[i] == expected[i], "line");
    const std::string trimmed = ReferenceTrim(expected[i], path);
    Check(webval::TrimLine(lines[i], webval::kHtml, finder) == trimmed, "trimmed line");
    Check(webval::TrimLine(lines[i], webval::kCss, finder) == expected[i], "css line");
    printed += trimmed + "\n";
    unchanged += expected[i] + "\n";
  }

  const int out = CapturedOutput();
  webval::InputFile = path;
  // Trimmed for onsgmls' types, as they stand for the others.
  for (const auto& [type, wanted] : {std::pair<int, const std::string*>{webval::kXhtml, &printed},
                                     std::pair<int, const std::string*>{webval::kCss, &unchanged}}) {
    Check(::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0, "reset capture");
    webval::DocType = type;
    webval::PrintReport(text);
    std::string written(wanted->size() + 1, '\0');
    const ssize_t n = ::pread(out, written.data(), written.size(), 0);
    Check(n == static_cast<ssize_t>(wanted->size()), "printed size");
    written.resize(static_cast<std::size_t>(n));
    Check(written == *wanted, "printed report");
  }
  return 0;
}
