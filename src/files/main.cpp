// webval-files: webval on many files and folders at once, with one exit
// status for all. The checks run in this process, N at a time, through the
// same bridge as webval's (warm checkers, one-shot runs), and every report is
// printed in the order of the arguments, exactly as webval prints it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/charset.h"
#include "bridge/prologue.h"
#include "bridge/state.h"
#include "bridge/validator.h"
#include "files/formats.h"
#include "findings/adopt.h"
#include "findings/config.h"
#include "findings/fragment.h"
#include "bridge/project.h"
#include "findings/patterns.h"
#include "findings/suppressions.h"
#include "files/site_report.h"
#include "files/walk.h"
#include "bridge/paths.h"
#include "platform/platform.h"

namespace webval {
namespace {

const char kUsage[] =
    "Usage: webval-files [-j N] [--warnings] [--format gnu|json|sarif] [--list-rules] [--report FILE.html] "
    "[--timeout SECONDS] [--sarif-root DIR] [--max-results N] [--config FILE] [--level error|warning|info] [--suppressions FILE] "
    "[--suppress-all | --suppress-rule ID... | --prune-suppressions] [--] <file or folder>...";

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

// The most of a file read for its directives.
constexpr std::size_t kMostRead = std::size_t{1} << 31;

// How a run treats the suppressions file.
struct SuppressionRun {
  findings::Suppressions file;
  bool record_all = false;
  std::set<std::string> record_rules;  // --suppress-rule
  bool prune = false;
  bool Recording() const { return record_all || !record_rules.empty(); }
};

// Applies the file's config and directives, then the suppressions file, to
// its report. `counts`: what this file's findings of each rule now number
// before the suppressions file, for one that records or prunes.
void Adopt(CheckedFile& c, const findings::Config& config, const SuppressionRun& run,
           std::map<std::string, std::size_t>& counts, std::size_t& gone) {
  if (c.unreadable || !c.failure.empty()) return;
  const std::string bytes = platform::ReadStartOfRegularFile(c.path, kMostRead);
  const std::string_view prologue = std::string_view(bytes).substr(0, kPrologueBytes);
  const Route route = RouteOf(c, prologue);
  // Kept for the reports of the file, which read it as its validator did.
  c.text = DecodedText(bytes, ValidatorCharset(route, prologue));
  const std::string& text = c.text;
  if (!config.path.empty() || findings::MayHoldDirectives(text)) {
    findings::Adoption adopted =
        findings::Adopt(c.report, ReportName(c), route, text, findings::ValidatorColumns(route, prologue), config,
                        findings::PathInConfig(config, c.path));
    c.report = std::move(adopted.kept);
    c.in_source = std::move(adopted.in_source);
    c.external = std::move(adopted.external);
  }
  if (run.file.folder.empty()) return;
  findings::Config where;
  where.folder = run.file.folder;
  const std::string key = findings::PathInConfig(where, c.path);
  if (key.empty()) return;
  counts = findings::RuleCounts(c.report, ReportName(c), route);
  std::set<std::string> accepted;
  for (const auto& [rule, n] : counts)
    if (run.record_all || run.record_rules.count(rule)) accepted.insert(rule);
  const auto recorded = run.file.counts.find(key);
  if (!run.record_all && recorded != run.file.counts.end()) {
    for (const auto& [rule, limit] : recorded->second) {
      if (run.record_rules.count(rule)) continue;
      const auto found = counts.find(rule);
      const std::size_t n = found == counts.end() ? 0 : found->second;
      // At most as many as recorded: accepted; more: every one is new.
      if (n <= limit) {
        if (n > 0) accepted.insert(rule);
        gone += limit - n;
      }
    }
  }
  if (!accepted.empty()) {
    std::string dropped;
    c.report = findings::WithoutRules(c.report, ReportName(c), route, accepted, dropped);
    c.external += dropped;
  }
}

bool AwkwardName(const std::string& path);

// What `webval TYPE PATH` prints, on each of its streams: `report` and `failure`.
void CheckOne(const std::string& app_dir, int timeout_seconds, bool ranges, CheckedFile& result) {
  // The same file named twice is checked twice at once: the probe shares it.
  if (!platform::CanOpenSharedForReading(result.path)) {
    result.report = "Cannot open input file: " + result.path + platform::kLineBreak;
    result.unreadable = true;
    return;
  }
  Document document;
  document.doc_type = result.doc_type;
  document.app_dir = app_dir;
  document.input_file = result.path;
  // Where the lines are not printed, the HTML5 checker says where each finding ends too.
  document.ranges = ranges;
  // A fragment is checked as the body of a page of its own, written for it;
  // a file whose name the Java checkers cannot open, or whose report's lines
  // it would break, as a copy with a plain name.
  std::string folder, fragment;
  if (!result.fragment && AwkwardName(result.path)) {
    folder = platform::MakePrivateFolder("webval-copy-");
    const std::string ext = result.doc_type == kCss ? ".css" : result.doc_type == kXhtml ? ".xhtml" : ".html";
    document.input_file = folder + platform::kPathSeparator + "document" + ext;
    document.project = ProjectFolder(result.path);
    const std::string bytes = platform::ReadStartOfRegularFile(result.path, kMostRead);
    if (folder.empty() || !platform::WritePrivateFile(document.input_file, bytes)) {
      platform::RemoveFolder(folder);
      result.failure = "Cannot copy " + ValidUtf8(result.path) + " to check it" + platform::kLineBreak;
      return;
    }
    result.checked_as = document.input_file;
    // What the page names beside itself is read from beside it.
    document.search_folder = DocumentFolder(result.path);
  }
  if (result.fragment) {
    fragment = platform::ReadStartOfRegularFile(result.path, kMostRead);
    folder = platform::MakePrivateFolder("webval-fragment-");
    document.input_file = folder + platform::kPathSeparator + "fragment.html";
    document.project = ProjectFolder(result.path);
    if (folder.empty() || !platform::WritePrivateFile(document.input_file, findings::FragmentPage(fragment))) {
      platform::RemoveFolder(folder);
      result.failure = "Cannot write the page to check the fragment " + result.path + " in" + platform::kLineBreak;
      return;
    }
  }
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
  if (result.fragment) {
    result.report = findings::FragmentReport(result.report, document.input_file, result.path, fragment);
  }
  platform::RemoveFolder(folder);
}

// Whether a file's name is one to check as a copy: not UTF-8, or holding a control character.
bool AwkwardName(const std::string& path) {
  for (std::size_t i = 0; i < path.size();) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f) return true;
    const std::size_t n = Utf8SequenceAt(path, i);
    if (n == 0 || i + n > path.size()) return true;
    i += n;
  }
  return false;
}

// `report` with the name `from` at the start of its lines as `to`.
std::string Renamed(const std::string& report, const std::string& from, const std::string& to) {
  std::string out;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    end = end == std::string::npos ? report.size() : end + 1;
    if (report.compare(at, from.size(), from) == 0)
      out += to + report.substr(at + from.size(), end - at - from.size());
    else
      out += report.substr(at, end - at);
    at = end;
  }
  return out;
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
  std::string config_file, suppressions_file;
  SarifOptions sarif;
  char level = 0;
  SuppressionRun suppression;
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
    } else if (arg == "--sarif-root" || arg == "--max-results") {
      if (at + 1 >= args.size() || args[at + 1].empty()) UsageError();
      const std::string& value = args[++at];
      if (arg == "--sarif-root") {
        sarif.root = value;
      } else if (value.size() <= 9 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        sarif.max_results = std::stoul(value);
      } else {
        Say("webval-files: --max-results takes a whole number (0 for no limit), not \"" + value + "\"");
        UsageError();
      }
    } else if (arg == "--config" || arg == "--suppressions" || arg == "--level" || arg == "--suppress-rule") {
      if (at + 1 >= args.size() || args[at + 1].empty()) UsageError();
      const std::string& value = args[++at];
      if (arg == "--config") {
        config_file = value;
      } else if (arg == "--suppressions") {
        suppressions_file = value;
      } else if (arg == "--suppress-rule") {
        suppression.record_rules.insert(value);
      } else if (value == "error" || value == "warning" || value == "info") {
        level = value == "error" ? 'E' : value == "warning" ? 'W' : 'I';
      } else {
        Say("webval-files: --level takes error, warning or info, not \"" + value + "\"");
        UsageError();
      }
    } else if (arg == "--suppress-all") {
      suppression.record_all = true;
    } else if (arg == "--prune-suppressions") {
      suppression.prune = true;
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
  for (const std::string& path : named)
    if (platform::IsFolder(path)) sarif.named.push_back(path);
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
  if (suppression.prune && suppression.Recording()) {
    Say("webval-files: --prune-suppressions records nothing new: not with --suppress-all or --suppress-rule");
    UsageError();
  }

  // Each file's config, found once a folder; a config that cannot be read
  // stops the run before any check: none is made without it.
  std::map<std::string, std::shared_ptr<const findings::Config>> by_folder;
  std::vector<std::shared_ptr<const findings::Config>> configs;
  std::set<std::string> told;
  bool bad_config = false;
  std::vector<FileToCheck> kept;
  for (const FileToCheck& file : files) {
    const std::size_t cut = file.path.find_last_of(platform::kDirectorySeparators);
    const std::string folder = cut == std::string::npos ? std::string() : file.path.substr(0, cut);
    auto& config = by_folder[folder];
    if (config == nullptr) {
      auto found = std::make_shared<findings::Config>(findings::ConfigFor(file.path, config_file));
      if (level != 0) found->level = level;
      config = found;
    }
    if (!config->problems.empty()) {
      if (told.insert(config->path).second)
        for (const std::string& problem : config->problems)
          Print(format == Format::Gnu ? Stream::Output : Stream::Error, problem + platform::kLineBreak);
      bad_config = true;
      continue;
    }
    // What the config ignores is skipped on a folder's walk; a file named is checked.
    bool ignored = false;
    if (!file.base.empty() && !config->ignore.empty()) {
      const std::string relative = findings::PathInConfig(*config, file.path);
      for (const std::string& glob : config->ignore) ignored = ignored || findings::GlobMatches(glob, relative);
    }
    if (ignored) continue;
    kept.push_back(file);
    configs.push_back(config);
  }
  if (bad_config) return 2;
  files = std::move(kept);

  // The suppressions file: named, else beside the current folder's config, else here.
  {
    std::string path = suppressions_file;
    if (path.empty()) {
      const findings::Config here = findings::ConfigFor(std::string(".") + platform::kPathSeparator + "webval-suppressions.json",
                                                        config_file);
      path = here.path.empty() ? std::string("webval-suppressions.json")
                               : here.folder + platform::kPathSeparator + "webval-suppressions.json";
    }
    if (platform::PathExists(path) || suppression.Recording()) {
      suppression.file = findings::ReadSuppressions(path);
      if (!suppression.file.problem.empty()) {
        Say("webval-files: cannot use the suppressions file \"" + path + "\": " + suppression.file.problem);
        return 2;
      }
      if (suppression.file.folder.empty()) suppression.file.folder = platform::RealPath(".");
    }
  }

  if (files.empty() && format == Format::Gnu && report_file.empty()) return 0;

  const std::string app_dir = DirectoryPart(platform::ExecutablePath(), platform::kDirectorySeparators);
  // For the other formats and the report, each report is read back on the
  // thread that checked it, while the other checks go on.
  const bool read_back = format != Format::Gnu || !report_file.empty();
  std::vector<CheckedFile> checked(files.size());
  std::vector<std::map<std::string, std::size_t>> rule_counts(files.size());
  // Each file's part of the log, made on the thread that checked it.
  std::vector<SarifPart> sarif_parts(format == Format::Sarif ? files.size() : 0);
  std::vector<ReportPart> report_parts(report_file.empty() ? 0 : files.size());
  std::vector<JsonPart> json_parts(format == Format::Json ? files.size() : 0);
  const std::string current = platform::CurrentDirectory();
  std::atomic<std::size_t> gone{0};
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
      c.fragment = c.doc_type != kCss && findings::IsFragment(*configs[i], findings::PathInConfig(*configs[i], c.path));
      CheckOne(app_dir, timeout_seconds, format != Format::Gnu, c);
      std::size_t fewer = 0;
      Adopt(c, *configs[i], suppression, rule_counts[i], fewer);
      gone += fewer;
      if (read_back) ReadBack(c);
      if (format == Format::Sarif) sarif_parts[i] = SarifOfFile(c, current, sarif);
      if (!report_file.empty()) report_parts[i] = ReportOfFile(c, i + 1);
      if (format == Format::Json) json_parts[i] = JsonOfFile(c);
      std::string().swap(c.text);
      c.indexed.reset();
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
      // Lines of a copy name the file as it is, bytes and all.
      if (format == Format::Gnu) Print(Stream::Output, c.checked_as.empty() ? c.report : Renamed(c.report, c.checked_as, c.path));
    } catch (const std::exception& failure) {
      // Not through the workers' ends: they are still checking.
      EndWith(failure);
    }
    if (!read_back) std::string().swap(c.report);
  }
  for (std::thread& worker : workers) worker.join();
  // What is recorded for a file that is no more is gone too.
  std::vector<std::string> vanished;
  if (!suppression.file.folder.empty()) {
    for (const auto& [key, rules] : suppression.file.counts) {
      std::string path = suppression.file.folder + platform::kPathSeparator + key;
      if (platform::kPathSeparator != '/')
        for (char& ch : path)
          if (ch == '/') ch = platform::kPathSeparator;
      if (platform::PathExists(path)) continue;
      vanished.push_back(key);
      for (const auto& [rule, n] : rules) gone += n;
    }
  }
  if (suppression.Recording() || suppression.prune) {
    if (suppression.prune)
      for (const std::string& key : vanished) suppression.file.counts.erase(key);
    // This run's counts for the files it checked; the others' stay as they were.
    findings::Config where;
    where.folder = suppression.file.folder;
    for (std::size_t i = 0; i < checked.size(); ++i) {
      const std::string key = findings::PathInConfig(where, checked[i].path);
      if (key.empty() || checked[i].unreadable || !checked[i].failure.empty()) continue;
      auto& recorded = suppression.file.counts[key];
      if (suppression.record_all) recorded.clear();
      for (const std::string& rule : suppression.record_rules) recorded.erase(rule);
      if (suppression.Recording()) {
        for (const auto& [rule, n] : rule_counts[i])
          if (suppression.record_all || suppression.record_rules.count(rule)) recorded[rule] = n;
      } else {
        for (auto it = recorded.begin(); it != recorded.end();) {
          const auto now = rule_counts[i].find(it->first);
          const std::size_t n = now == rule_counts[i].end() ? 0 : now->second;
          // More than recorded are all reported, and stay so; fewer shrink the count.
          if (n < it->second) it->second = n;
          it = it->second == 0 ? recorded.erase(it) : std::next(it);
        }
      }
      if (recorded.empty()) suppression.file.counts.erase(key);
    }
    const std::string text = findings::SuppressionsText(suppression.file);
    std::ofstream out(suppression.file.path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      Say("webval-files: cannot write the suppressions file \"" + suppression.file.path + "\"");
      return 2;
    }
  } else if (gone > 0) {
    Say("webval-files: " + std::to_string(gone.load()) + (gone == 1 ? " finding" : " findings") + " recorded in \"" +
        suppression.file.path + "\" no longer found; --prune-suppressions removes " + (gone == 1 ? "it" : "them"));
  }
  if (read_back) {
    // The page for people is made and written beside the log for programs.
    bool written = true;
    std::thread page_writer;
    if (!report_file.empty())
      page_writer = std::thread([&] {
        const std::string page = SiteReport(checked, &report_parts);
        std::ofstream out(report_file, std::ios::binary | std::ios::trunc);
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
        out.close();
        written = static_cast<bool>(out);
      });
    try {
      if (format == Format::Json) Print(Stream::Output, JsonReport(checked, &json_parts));
      if (format == Format::Sarif) Print(Stream::Output, SarifReport(checked, current, sarif, &sarif_parts));
      if (format == Format::Rules) Print(Stream::Output, RulesReport(checked));
    } catch (...) {
      if (page_writer.joinable()) page_writer.join();
      throw;
    }
    if (page_writer.joinable()) page_writer.join();
    if (!written) {
      Say("webval-files: cannot write the report to \"" + report_file + "\"");
      return 2;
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
