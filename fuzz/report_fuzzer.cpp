// Line splitting, trimming and the printed report against a plain reference
// written straight from the rules, with the network open and closed. Input: one byte giving the path length,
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

// onsgmls's words for what it could not fetch, which webval's finding takes
// the place of when the network is closed; the type is looked for after the
// path that starts the line, which may hold ":E: " itself.
bool NetworkWords(const std::string& line, std::size_t path_size) {
  const std::size_t at = line.rfind(":E: ");
  if (at == std::string::npos || at < path_size) return false;
  const std::string m = line.substr(at + 4);
  auto starts = [&](const char* p) { return m.compare(0, std::string(p).size(), p) == 0; };
  const std::string found = "\" not found";
  return (starts("host \"") && m.size() >= found.size() && m.compare(m.size() - found.size(), found.size(), found) == 0) ||
         starts("could not resolve host \"") || starts("no address record for host name \"") ||
         starts("cannot create socket (") || starts("could not initialize Windows Sockets (") ||
         m == "URL not supported by this version";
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
  std::string offline;
  std::string unchanged;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Check(lines[i] == expected[i], "line");
    const std::string trimmed = ReferenceTrim(expected[i], path);
    Check(webval::TrimLine(lines[i], webval::kHtml, finder) == trimmed, "trimmed line");
    Check(webval::TrimLine(lines[i], webval::kCss, finder) == expected[i], "css line");
    printed += trimmed + "\n";
    unchanged += expected[i] + "\n";
    // Only a line about the document itself, one that holds its path.
    if (expected[i].find(path) != std::string::npos && NetworkWords(trimmed, path.size()))
      offline += trimmed.substr(0, trimmed.rfind(":E: ") + 4) +
                 "this DTD or entity is on the network, and webval does not read from the network "
                 "(WEBVAL_NETWORK=1 lets it)\n";
    else
      offline += trimmed + "\n";
  }

  const int out = CapturedOutput();
  webval::InputFile = path;
  // Trimmed for onsgmls' types, as they stand for the others.
  struct Run {
    int type;
    bool network;
    const std::string* wanted;
  };
  for (const Run& run : {Run{webval::kXhtml, true, &printed}, Run{webval::kXhtml, false, &offline},
                         Run{webval::kCss, false, &unchanged}}) {
    const std::string* wanted = run.wanted;
    if (run.network)
      ::setenv("WEBVAL_NETWORK", "1", 1);
    else
      ::unsetenv("WEBVAL_NETWORK");
    Check(::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0, "reset capture");
    webval::DocType = run.type;
    webval::PrintReport(text);
    std::string written(wanted->size() + 1, '\0');
    const ssize_t n = ::pread(out, written.data(), written.size(), 0);
    Check(n == static_cast<ssize_t>(wanted->size()), "printed size");
    written.resize(static_cast<std::size_t>(n));
    Check(written == *wanted, "printed report");
  }

  // As onsgmls's report, each message begun by the name it was told: every
  // line printed begins with the path or the program's path (or is OpenSP's
  // word that it had no memory), and holds no control character but tab,
  // whatever the messages quote.
  // A document always has a path; one that holds a line break breaks its own lines.
  if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return 0;
  ::unsetenv("WEBVAL_NETWORK");
  const std::string told = "onsgmls-0123:";
  const std::string messages = told + std::string(text);
  const webval::ProgramName name = {"onsgmls-0123", "/opt/onsgmls", text, (size & 1) != 0};
  std::string report;
  webval::WriteReport(messages, webval::kHtml, path, &report, &name);
  Check(!report.empty() && report.back() == '\n', "messages end in a line break");
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    // Only line breaks may follow OpenSP's last word, and so only empty lines.
    const bool ours = line.empty() || line.compare(0, 12, "/opt/onsgmls") == 0 ||
                      line == "SP library: out of memory" || line.compare(0, path.size(), path) == 0;
    Check(ours, "a message line begins with the path or the program");
    const std::string after = line.compare(0, path.size(), path) == 0 ? line.substr(path.size()) : line;
    for (unsigned char c : after) Check(c >= 0x20 ? c != 0x7f : c == '\t', "no control character in a message");
    at = end + 1;
  }
  return 0;
}
