// webval: runs the validator that fits a web document and prints its findings.
#include <exception>
#include <string>
#include <vector>

#include "bridge/charset.h"
#include "bridge/prologue.h"
#include "bridge/state.h"
#include "bridge/validator.h"
#include "checks.h"
#include "findings/adopt.h"
#include "findings/config.h"
#include "findings/findings.h"
#include "findings/fragment.h"
#include "bridge/project.h"
#include "bridge/paths.h"
#include "platform/platform.h"

namespace webval {
namespace {

// The most of a document read for its directives.
constexpr std::size_t kMostRead = std::size_t{1} << 31;

void Write(Stream stream, const std::string& text) { platform::WriteAll(stream, text.data(), text.size()); }

// Checks the document and prints its report as its site has adopted webval:
// the nearest config's filters and level and the document's own directives.
// With neither, the run is exactly the plain one.
void RunAdopted() {
  const findings::Config config = findings::ConfigFor(InputFile);
  if (!config.problems.empty()) {
    // Never a check without the config its author meant: what is wrong with it, where.
    for (const std::string& problem : config.problems) Write(Stream::Output, problem + platform::kLineBreak);
    return;
  }
  const std::string bytes = platform::ReadStartOfRegularFile(InputFile, kMostRead);
  const std::string_view prologue = std::string_view(bytes).substr(0, kPrologueBytes);
  const std::string file = findings::PathInConfig(config, InputFile);
  // A fragment is read as the body of an HTML5 page, whatever its start says.
  const bool fragment = DocType != kCss && findings::IsFragment(config, file);
  const Route route = fragment ? Route{DocType, true} : ChooseRoute(DocType, prologue);
  const std::string text = DecodedText(bytes, ValidatorCharset(route, prologue));
  if (config.path.empty() && !findings::MayHoldDirectives(text)) {
    RunValidator();
    return;
  }
  Document document;
  document.doc_type = DocType;
  document.app_dir = AppDir;
  document.input_file = InputFile;
  std::string folder;
  if (fragment) {
    folder = platform::MakePrivateFolder("webval-fragment-");
    const std::string page = folder + platform::kPathSeparator + "fragment.html";
    if (folder.empty() || !platform::WritePrivateFile(page, findings::FragmentPage(bytes))) {
      platform::RemoveFolder(folder);
      Write(Stream::Error, "Cannot write the page to check the fragment " + InputFile + " in" + platform::kLineBreak);
      return;
    }
    document.input_file = page;
    document.project = ProjectFolder(InputFile);
  }
  std::string report, failure;
  try {
    report = CheckReport(document);
  } catch (const ValidatorEnded& ended) {
    report = ended.report;
    failure = FailureReport(ended);
  } catch (const std::exception& problem) {
    failure = FailureReport(problem);
  }
  if (fragment) {
    report = findings::FragmentReport(report, document.input_file, InputFile, bytes);
    platform::RemoveFolder(folder);
  }
  const findings::Adoption adopted =
      findings::Adopt(report, InputFile, route, text, findings::ValidatorColumns(route, prologue), config,
                      file);
  Write(Stream::Output, adopted.kept);
  if (!failure.empty()) Write(Stream::Error, failure);
}

}  // namespace
}  // namespace webval

int main(int argc, char** argv) {
  using namespace webval;
  platform::PrepareProcess();
  try {
    // The real file, not argv[0]: the validators sit beside it.
    const std::string executable = platform::ExecutablePath();
    AppDir = DirectoryPart(executable, platform::kDirectorySeparators);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (CheckParams(args))
      RunAdopted();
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
