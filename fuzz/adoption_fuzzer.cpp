// A config file and a document's directives from outside bytes: a config
// either reads or says where it is wrong, never both and never neither; a
// report adopted under any directives keeps or moves every line, none lost,
// none made but the unused directives' warnings. Input: the config, a NUL,
// the document's text, a NUL, a report of it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/prologue.h"
#include "bridge/state.h"
#include "findings/adopt.h"
#include "findings/config.h"

namespace {
std::string Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/webval-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return folder;
}

std::size_t Lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace webval;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  if (first == std::string::npos) return 0;
  const std::size_t second = input.find('\0', first + 1);
  if (second == std::string::npos) return 0;
  const std::string path = Folder() + "/.webval.json";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(input.data(), 1, first, out);
  std::fclose(out);
  const findings::Config config = findings::ReadConfig(path);
  for (const std::string& problem : config.problems)
    if (problem.compare(0, path.size() + 1, path + ":") != 0 || problem.find(":E: ") == std::string::npos) std::abort();
  const std::string text = input.substr(first + 1, second - first - 1);
  std::string report = input.substr(second + 1);
  if (!report.empty() && report.back() != '\n') report += '\n';
  const findings::Config used = config.problems.empty() ? config : findings::Config();
  for (int type : {kHtml, kCss}) {
    const findings::Adoption a = findings::Adopt(report, "p.html", Route{type, false}, text, findings::Columns::Bytes,
                                                 used, "p.html");
    // Every line of the report is in one of the three, once; the kept ones
    // may hold the unused directives' warnings besides.
    const std::size_t in = Lines(report), kept = Lines(a.kept), moved = Lines(a.in_source) + Lines(a.external);
    if (kept + moved < in) std::abort();
    if (a.kept.find("directive suppressed nothing") == std::string::npos && kept + moved != in) std::abort();
  }
  return 0;
}
