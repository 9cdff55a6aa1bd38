// webval-files: webval on many files and folders at once, with one exit
// status for all. The checks run in this process, N at a time, through the
// same bridge as webval's (warm checkers, one-shot runs), and every report is
// printed in the order of the arguments, exactly as webval prints it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/state.h"
#include "bridge/validator.h"
#include "files/formats.h"
#include "files/site_report.h"
#include "files/walk.h"
#include "frontend/paths.h"
#include "platform/platform.h"

namespace webval {
namespace {

const char kUsage[] =
    "Usage: webval-files [-j N] [--warnings] [--format gnu|json|sarif] [--list-rules] [--report FILE.html] "
    "[--timeout SECONDS] [--] <file or folder>...";

void Print(Stream stream, const std::string& text) { platform::WriteAll(stream, text.data(), text.size()); }
void Say(const std::string& line) { Print(Stream::Error, line + platform::kLineBreak); }

[[noreturn]] void UsageError() {
  Say(kUsage);
  std::_Exit(2);
}

// Says what failed (a report that cannot be written: a reader that has gone,
// a full disk) and ends the run at once, checks still running included:
// their reports would have nowhere to go.
[[noreturn]] void EndWith(const std::exception& failure) {
  try {
    WriteFailureReport(Stream::Error, failure);
  } catch (const std::exception&) {
  }
  std::_Exit(2);
}

enum class Format { Gnu, Json, Sarif, Rules };

// What `webval TYPE PATH` prints, on each of its streams: `report` and `failure`.
void CheckOne(const std::string& app_dir, int timeout_seconds, CheckedFile& result) {
  if (!platform::CanOpenForReading(result.path)) {
    result.report = "Cannot open input file: " + result.path + platform::kLineBreak;
    result.unreadable = true;
    return;
  }
  Document document;
  document.doc_type = result.doc_type;
  document.app_dir = app_dir;
  document.input_file = result.path;
  document.timeout_seconds = timeout_seconds;
  // Ended with webval-files, however it ends: its validators do not run on for nobody.
  document.bound = true;
  try {
    result.report = CheckReport(document);
  } catch (const ValidatorEnded& ended) {
    // What it said before it ended is printed; the file counts as unchecked.
    result.report = ended.report;
    result.failure = FailureReport(ended);
  } catch (const std::exception& failure) {
    result.failure = FailureReport(failure);
  }
}

int Run(const std::vector<std::string>& args) {
  std::string jobs_text;
  bool have_jobs = false;
  bool warnings = false;
  // A check that runs this long is stopped: a document can make a validator
  // work for ever.
  int timeout_seconds = 300;
  Format format = Format::Gnu;
  std::string report_file;
  std::size_t at = 0;
  for (; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "-j") {
      if (at + 1 >= args.size()) UsageError();
      jobs_text = args[++at];
      have_jobs = true;
    } else if (arg.compare(0, 2, "-j") == 0) {
      jobs_text = arg.substr(2);
      have_jobs = true;
    } else if (arg == "--warnings") {
      warnings = true;
    } else if (arg == "--timeout" || arg.compare(0, 10, "--timeout=") == 0) {
      if (arg == "--timeout" && at + 1 >= args.size()) UsageError();
      const std::string text = arg == "--timeout" ? args[++at] : arg.substr(10);
      const bool whole = !text.empty() && text.size() <= 7 &&
                         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!whole) {
        Say("webval-files: --timeout takes a whole number of seconds (0 for none), not \"" + text + "\"");
        UsageError();
      }
      timeout_seconds = std::stoi(text);
    } else if (arg == "--report" || arg.compare(0, 9, "--report=") == 0) {
      if (arg == "--report" && at + 1 >= args.size()) UsageError();
      report_file = arg == "--report" ? args[++at] : arg.substr(9);
      if (report_file.empty()) UsageError();
    } else if (arg == "--format" || arg.compare(0, 9, "--format=") == 0) {
      std::string name;
      if (arg == "--format") {
        if (at + 1 >= args.size()) UsageError();
        name = args[++at];
      } else {
        name = arg.substr(9);
      }
      if (name == "gnu") {
        format = Format::Gnu;
      } else if (name == "json") {
        format = Format::Json;
      } else if (name == "sarif") {
        format = Format::Sarif;
      } else {
        Say("webval-files: --format takes gnu, json or sarif, not \"" + name + "\"");
        UsageError();
      }
    } else if (arg == "--list-rules") {
      format = Format::Rules;
    } else if (arg == "-h" || arg == "--help") {
      Print(Stream::Output, std::string(kUsage) + platform::kLineBreak +
                                "Checks each .html, .htm, .xhtml, .xht and .css file with webval, N at a time;" +
                                platform::kLineBreak +
                                "exits 1 when any error (or, with --warnings, any warning) was printed." +
                                platform::kLineBreak);
      return 0;
    } else if (arg == "--") {
      ++at;
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Say("webval-files: unknown option \"" + arg + "\"");
      UsageError();
    } else {
      break;
    }
  }
  const std::vector<std::string> named(args.begin() + static_cast<long>(at), args.end());
  if (named.empty()) UsageError();
  unsigned jobs = 0;
  if (have_jobs && !jobs_text.empty()) {
    const bool whole = jobs_text[0] != '0' && std::all_of(jobs_text.begin(), jobs_text.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (!whole) {
      Say("webval-files: -j takes a whole number above 0, not \"" + jobs_text + "\"");
      UsageError();
    }
    // More at once than there are files is as many as there are files.
    jobs = jobs_text.size() > 6 ? 999999u : static_cast<unsigned>(std::stoul(jobs_text));
  }
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  for (const std::string& path : named)
    if (!platform::PathExists(path)) {
      Say("webval-files: \"" + path + "\": no such file or folder");
      std::_Exit(2);
    }

  std::vector<FileToCheck> files;
  for (const std::string& path : named) {
    std::vector<std::string> problems;
    if (platform::IsFolder(path)) {
      ListFolder(path, files, problems);
    } else if (int type = TypeOfName(path)) {
      files.push_back({path, type, std::string()});
    } else {
      problems.push_back("webval-files: skipped \"" + path +
                         "\": not a .html, .htm, .xhtml, .xht or .css file");
    }
    for (const std::string& problem : problems) Say(problem);
  }
  if (files.empty() && format == Format::Gnu && report_file.empty()) return 0;

  const std::string app_dir = DirectoryPart(platform::ExecutablePath(), platform::kDirectorySeparators);
  // For the other formats and the report, each report is read back on the
  // thread that checked it, while the other checks go on.
  const bool read_back = format != Format::Gnu || !report_file.empty();
  std::vector<CheckedFile> checked(files.size());
  std::vector<char> done(files.size(), 0);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      CheckedFile& c = checked[i];
      c.path = files[i].path;
      c.base = files[i].base;
      c.doc_type = files[i].doc_type;
      CheckOne(app_dir, timeout_seconds, c);
      if (read_back) ReadBack(c);
      std::lock_guard<std::mutex> lock(mutex);
      done[i] = 1;
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::min<std::size_t>(jobs, files.size()); ++i) workers.emplace_back(work);

  // Each report as soon as those before it are out, so that a long run shows
  // its progress; what webval would have said on its standard error follows
  // them all.
  bool found = false, failed = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i] != 0; });
    }
    CheckedFile& c = checked[i];
    if (!found) found = HoldsFinding(c.report, warnings);
    if (!c.failure.empty()) failed = true;
    try {
      if (format == Format::Gnu) Print(Stream::Output, c.report);
    } catch (const std::exception& failure) {
      // Not through the workers' ends: they are still checking.
      EndWith(failure);
    }
    if (!read_back) std::string().swap(c.report);
  }
  for (std::thread& worker : workers) worker.join();
  if (read_back) {
    if (format == Format::Json) Print(Stream::Output, JsonReport(checked));
    if (format == Format::Sarif) Print(Stream::Output, SarifReport(checked, platform::CurrentDirectory()));
    if (format == Format::Rules) Print(Stream::Output, RulesReport(checked));
    if (!report_file.empty()) {
      const std::string page = SiteReport(checked);
      std::ofstream out(report_file, std::ios::binary | std::ios::trunc);
      out.write(page.data(), static_cast<std::streamsize>(page.size()));
      out.close();
      if (!out) {
        Say("webval-files: cannot write the report to \"" + report_file + "\"");
        return 2;
      }
    }
  }
  if (failed)
    for (const CheckedFile& c : checked) Print(Stream::Error, c.failure);
  return found || failed ? 1 : 0;
}

}  // namespace
}  // namespace webval

int main(int argc, char** argv) {
  using namespace webval;
  platform::PrepareProcess();
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = Run(args);
    std::_Exit(status);
  } catch (const std::exception& failure) {
    EndWith(failure);
  }
}
