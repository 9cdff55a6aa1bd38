// Windows quoting: every argument vector, once quoted and joined, must split
// back into the same arguments by the rules CommandLineToArgvW and the C
// runtime follow. Input: arguments separated by NUL bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/quoting.h"

namespace {

// Splits the arguments after the program name, as CommandLineToArgvW does.
std::vector<std::string> SplitArguments(const std::string& line, std::size_t from) {
  std::vector<std::string> args;
  std::size_t i = from;
  auto blank = [&](std::size_t at) { return line[at] == ' ' || line[at] == '\t'; };
  while (i < line.size() && blank(i)) ++i;
  while (i < line.size()) {
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(i))) {
      if (line[i] == '\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') ++run, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(run / 2, '\\');
          if (run % 2 == 1) arg += '"', ++i;
        } else {
          arg.append(run, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(arg);
    while (i < line.size() && blank(i)) ++i;
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> argv = {"C:\\Program Files\\webval\\opensp\\onsgmls"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  argv.push_back(current);

  const std::string line = webval::platform::JoinQuoted(argv, webval::platform::QuoteWindowsArgument);
  // The program name is quoted without escapes and holds no quote itself.
  const std::string program = "\"" + argv[0] + "\"";
  if (line.compare(0, program.size(), program) != 0) std::abort();
  const std::vector<std::string> back = SplitArguments(line, program.size());
  if (back != std::vector<std::string>(argv.begin() + 1, argv.end())) {
    std::fprintf(stderr, "round trip failed for: %s\n", line.c_str());
    std::abort();
  }
  return 0;
}
