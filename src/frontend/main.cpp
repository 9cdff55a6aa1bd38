// webval: runs the validator that fits a web document and prints its findings.
#include <exception>
#include <string>
#include <vector>

#include "bridge/state.h"
#include "bridge/validator.h"
#include "checks.h"
#include "paths.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace webval;
  platform::PrepareProcess();
  try {
    // The real file, not argv[0]: the validators sit beside it.
    const std::string executable = platform::ExecutablePath();
    AppDir = DirectoryPart(executable, platform::kDirectorySeparators);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (CheckParams(args))
      RunValidator();
    else
      ShowUsage(FileNamePart(executable, platform::kDirectorySeparators));
  } catch (const std::exception& failure) {
    // Last chance: say what failed on the stream that still works.
    const auto* write = dynamic_cast<const WriteFailure*>(&failure);
    Stream other = write != nullptr && write->Where() == Stream::Output ? Stream::Error
                                                                        : Stream::Output;
    try {
      WriteFailureReport(other, failure);
    } catch (const std::exception&) {
    }
    return 217;
  }
  return 0;
}
