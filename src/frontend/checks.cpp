#include "checks.h"

#include "bridge/command.h"
#include "bridge/state.h"
#include "platform/platform.h"

namespace webval {

namespace {

// Unbuffered: each message is on its way (or has failed) before the next step.
void PrintLine(std::string line) {
  line += platform::kLineBreak;
  platform::WriteAll(Stream::Output, line.data(), line.size());
}

}  // namespace

bool CheckParams(const std::vector<std::string>& args) {
  bool ok = true;
  if (args.size() != 2) return false;
  // Both run whatever the first finds, so two bad arguments give two messages.
  CheckDocType(args[0], ok);
  CheckInputFile(args[1], ok);
  return ok;
}

void CheckDocType(const std::string& keyword, bool& ok) {
  for (int i = 0; i < 3; ++i) {
    if (keyword == DocTypeNames[i]) {
      DocType = i + 1;
      return;
    }
  }
  ok = false;
  PrintLine("Invalid document type: " + keyword);
}

void CheckInputFile(const std::string& path, bool& ok) {
  if (!platform::CanOpenForReading(path)) {
    ok = false;
    PrintLine("Cannot open input file: " + path);
    return;
  }
  InputFile = path;
}

void ShowUsage(const std::string& executable_name) {
  PrintLine("Usage: " + executable_name + " <xhtml|html|css> <input file>");
}

}  // namespace webval
