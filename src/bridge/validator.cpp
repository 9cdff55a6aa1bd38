#include "validator.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <thread>

#include "buffer.h"
#include "command.h"
#include "platform/platform.h"
#include "project.h"
#include "prologue.h"
#include "report.h"
#include "state.h"
#include "warm.h"

namespace webval {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
// How often a run with no place for a one-shot Java runtime looks again.
constexpr int kPlaceWaitMilliseconds = 50;
constexpr std::size_t kFirstPrefault = 64 * 1024;

// A validator that writes a little at a time would wake webval for every
// piece; each wake-up costs more than the reading. While output trickles in,
// let it gather for a moment (the pipe holds a megabyte), unless the
// validator ends first. A fast validator writing small pieces would fill the
// pipe within that moment and wait on webval: once a pause brings in half a
// pipe, webval reads as the data comes instead, and goes back to gathering
// only when the output slows below a quarter of a pipe per pause.
constexpr std::size_t kTrickle = 64 * 1024;
constexpr int kGatherMilliseconds = 2;
constexpr std::size_t kFastAfterPause = 512 * 1024;
constexpr std::size_t kSlowPerPause = 256 * 1024;

class Gathering {
 public:
  // Whether to pause after a drain that brought `got` bytes.
  bool PauseAfter(std::size_t got) {
    if (streaming_) {
      window_bytes_ += got;
      auto now = std::chrono::steady_clock::now();
      if (now - window_start_ >= std::chrono::milliseconds(kGatherMilliseconds)) {
        streaming_ = window_bytes_ >= kSlowPerPause;
        window_start_ = now;
        window_bytes_ = 0;
      }
      return false;
    }
    if (after_pause_ && got >= kFastAfterPause) {
      streaming_ = true;
      window_start_ = std::chrono::steady_clock::now();
      window_bytes_ = 0;
      after_pause_ = false;
      return false;
    }
    after_pause_ = got > 0 && got < kTrickle;
    return after_pause_;
  }

 private:
  bool streaming_ = false;
  bool after_pause_ = false;
  std::chrono::steady_clock::time_point window_start_;
  std::size_t window_bytes_ = 0;
};

// `deadline`, when set: the child is killed once it is past, and Collect
// says so by returning false.
bool Collect(platform::ChildProcess& child, ByteBuffer& captured,
             const std::chrono::steady_clock::time_point* deadline = nullptr) {
  std::size_t prefaulted = 0;
  auto drain = [&] {
    std::size_t total = 0;
    for (;;) {
      char* room = captured.Reserve(kReadChunk);
      // Fresh memory faults page by page as it is first written; reading
      // into it would hold the pipe, and the validator, for each fault. How
      // far ahead grows with the report, so a short one touches little.
      const std::size_t ahead = std::min(kReadChunk, std::max(kFirstPrefault, captured.Size()));
      if (captured.Size() + ahead > prefaulted) {
        platform::PrefaultForWriting(room, ahead);
        prefaulted = captured.Size() + ahead;
      }
      std::size_t n = child.Read(room, kReadChunk);
      if (n == 0) return total;
      captured.Commit(n);
      total += n;
    }
  };
  // Look at the child before draining, so that whatever it wrote before it
  // ended is in the pipe by the last drain. A grandchild that still holds the
  // pipe cannot keep the run going past that.
  Gathering gathering;
  bool in_time = true;
  while (child.Running()) {
    if (gathering.PauseAfter(drain())) child.WaitForEnd(kGatherMilliseconds);
    if (!child.Running()) break;
    if (deadline == nullptr) {
      child.Wait();
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      child.Kill();
      // Looked at often: without a pidfd, a wait for its end is a sleep.
      for (int waited = 0; waited < 10000 && child.Running(); waited += 10) child.WaitForEnd(10);
      break;
    }
    child.Wait(static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
  }
  drain();
  return in_time;
}

// The last line of OpenSP when it could not get memory.
constexpr std::string_view kOutOfMemory = "SP library: out of memory";

bool EndsWithLine(std::string_view text, std::string_view line) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text.size() >= line.size() && text.substr(text.size() - line.size()) == line &&
         (text.size() == line.size() || text[text.size() - line.size() - 1] == '\n' ||
          text[text.size() - line.size() - 1] == '\r');
}

// Throws ValidatorEnded when the child ran out of time or memory or was
// ended from outside: what it printed may be only a part of its report.
void CheckEnd(const platform::ChildProcess& child, bool in_time, const std::vector<std::string>& argv,
              const platform::ChildLimits& limits, std::string_view captured, int timeout_seconds) {
  const std::string command = platform::DisplayCommandLine(argv);
  if (!in_time)
    throw ValidatorEnded("Validator stopped at its time limit of " + std::to_string(timeout_seconds) +
                         " s: " + command);
  const platform::ChildEnd end = child.End();
  const std::string room =
      limits.memory_bytes > 0 ? " (its memory is limited to " + SizeText(limits.memory_bytes) + ", WEBVAL_MEMORY)" : "";
  if (end.signal != 0) {
    const std::string name = platform::SignalText(end.signal);
    throw ValidatorEnded("Validator ended by signal " + std::to_string(end.signal) +
                         (name.empty() ? std::string() : " (" + name + ")") + room + ": " + command);
  }
  if (end.crashed) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(end.exit_code));
    throw ValidatorEnded(std::string("Validator ended with status ") + code + room + ": " + command);
  }
  if (end.exit_code != 0 && EndsWithLine(captured, kOutOfMemory))
    throw ValidatorEnded("Validator ran out of memory" + room + ": " + command);
}

}  // namespace

void CheckCancel::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  if (child_ != nullptr) child_->Kill();
}

bool CheckCancel::Cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

void CheckCancel::Attach(platform::ChildProcess* child) {
  std::lock_guard<std::mutex> lock(mutex_);
  child_ = child;
  if (cancelled_) child_->Kill();
}

void CheckCancel::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  child_ = nullptr;
}

namespace {

// A child attached to a CheckCancel while it is collected.
class Attached {
 public:
  Attached(CheckCancel* cancel, platform::ChildProcess& child) : cancel_(cancel) {
    if (cancel_ != nullptr) cancel_->Attach(&child);
  }
  ~Attached() {
    if (cancel_ != nullptr) cancel_->Detach();
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CheckCancel* cancel_;
};

}  // namespace

std::string FailureReport(const std::exception& failure) {
  std::vector<std::uintptr_t> trace;
  if (auto* raised = dynamic_cast<const Failure*>(&failure))
    trace = raised->Trace();
  else
    trace = platform::CaptureTrace(0, kTraceLength);

  std::string report = failure.what();
  report += platform::kLineBreak;
  for (std::uintptr_t address : trace) {
    char line[32];
    std::snprintf(line, sizeof line, "  $%0*" PRIXPTR, static_cast<int>(sizeof(void*) * 2),
                  address);
    report += line;
    report += platform::kLineBreak;
  }
  return report;
}

void WriteFailureReport(Stream stream, const std::exception& failure) {
  const std::string report = FailureReport(failure);
  platform::WriteAll(stream, report.data(), report.size());
}

namespace {

// Checks `document`: its report to standard output, or into `into`.
void Check(const Document& document, std::string* into) {
  // Declared first, so that it goes last: a warm checker this run started
  // while it runs one-shot.
  WarmStart warm_start;
  // Held until the one-shot run has ended.
  OneShotPlace place;
  platform::ChildProcess child;
  // One look at the document's start serves both the choice of checker
  // and what onsgmls is told about the encoding.
  const bool markup = document.doc_type == kHtml || document.doc_type == kXhtml;
  const std::string prologue = markup ? ReadPrologue(document.input_file) : std::string();
  const Route route = ChooseRoute(document.doc_type, prologue);
  const int doc_type = route.doc_type;
  const bool html5 = route.html5;
  // The Java checkers: warm where a server answers, one-shot otherwise.
  const bool java = html5 || doc_type == kCss;
  if (java) {
    // A warm checker's answer is the one-shot run's, bytes and all; when
    // there is none, the one-shot run gives it.
    ByteBuffer answer;
    bool late = false;
    if (AskWarmChecker(document, html5, answer, warm_start, &late)) {
      WriteReport(answer.View(), doc_type, document.input_file, into);
      return;
    }
    // A one-shot run would take as long again.
    if (late)
      throw ValidatorEnded("Validator stopped at its time limit of " + std::to_string(document.timeout_seconds) +
                           " s: " +
                           platform::DisplayCommandLine(ValidatorCommand(doc_type, document.app_dir,
                                                                         document.input_file, html5, document.ranges)));
    // Many runs whose server has just gone would each start a runtime at
    // once: past the machine's share, a run waits for a place or for the
    // server that another run restarts.
    while (!place.Take()) {
      platform::SleepMilliseconds(kPlaceWaitMilliseconds);
      ByteBuffer again;
      if (AskWarmChecker(document, html5, again, warm_start)) {
        WriteReport(again.View(), doc_type, document.input_file, into);
        return;
      }
    }
  }
  const std::vector<std::string> argv =
      ValidatorCommand(doc_type, document.app_dir, document.input_file, html5, document.ranges, document.search_folder);
  const platform::ChildLimits limits =
      java ? platform::ChildLimits() : OnsgmlsLimits(argv, document.app_dir, document.input_file, document.project);
  child.Start(argv, java ? JavaEnvironment() : ValidatorEnvironment(doc_type, prologue), ValidatorNetwork(java),
              document.bound, limits);
  ByteBuffer captured;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(document.timeout_seconds);
  bool in_time;
  {
    const Attached attached(document.cancel, child);
    in_time = Collect(child, captured, document.timeout_seconds > 0 ? &deadline : nullptr);
  }
  const ProgramName name = {limits.shown_name, argv[0], prologue, IsUtf8Document(prologue)};
  WriteReport(captured.View(), doc_type, document.input_file, into, java ? nullptr : &name);
  CheckEnd(child, in_time, argv, limits, captured.View(), document.timeout_seconds);
}

}  // namespace

void RunValidator() {
  try {
    Document document;
    document.doc_type = DocType;
    document.app_dir = AppDir;
    document.input_file = InputFile;
    Check(document, nullptr);
  } catch (const std::exception& failure) {
    WriteFailureReport(Stream::Error, failure);
  }
}

std::string CheckReport(const Document& document) {
  std::string report;
  try {
    Check(document, &report);
  } catch (ValidatorEnded& ended) {
    ended.report = std::move(report);
    throw;
  }
  return report;
}

namespace {

// A ready check gives its validator the text through its document type
// declaration ahead of the rest, after which onsgmls reads the DTD; none
// when there is none near the start. Where the cut falls changes nothing but
// how much is done ahead: the validator reads the same bytes in the end.
constexpr std::size_t kMostGivenAhead = 32 * 1024;

}  // namespace

bool ReadyCheck::Serves(int doc_type, std::string_view text) {
  return platform::PipeFile::Available() && (doc_type == kHtml || doc_type == kXhtml) &&
         !ChooseRoute(doc_type, text.substr(0, kPrologueBytes)).html5;
}

std::unique_ptr<ReadyCheck> ReadyCheck::Start(int doc_type, const std::string& app_dir, const std::string& path,
                                              std::string_view text, const std::string& project,
                                              const std::string& search) {
  if (!Serves(doc_type, text)) return nullptr;
  doc_type = ChooseRoute(doc_type, text.substr(0, kPrologueBytes)).doc_type;
  std::unique_ptr<ReadyCheck> ready(new ReadyCheck);
  ready->doc_type_ = doc_type;
  ready->path_ = path;
  ready->given_ = std::string(text.substr(0, DoctypeEnd(text.substr(0, kMostGivenAhead))));
  ready->environment_ = ValidatorEnvironment(doc_type, text.substr(0, kPrologueBytes));
  if (!ready->pipe_.Make(path)) return nullptr;
  ready->argv_ = ValidatorCommand(doc_type, app_dir, path, false, false, search);
  ready->limits_ = OnsgmlsLimits(ready->argv_, app_dir, path, project);
  ready->child_.Start(ready->argv_, ready->environment_, ValidatorNetwork(false), true, ready->limits_);
  // One that has not opened its file in ten seconds is left to itself: no
  // thread waits for its end.
  ready->connected_ = ready->pipe_.Connect(ready->child_, 10000);
  if (!ready->connected_ || !ready->pipe_.Write(ready->given_)) return nullptr;
  return ready;
}

ReadyCheck::~ReadyCheck() {
  if (!connected_ || finished_) return;
  // Its input ends now: onsgmls reads what it was given, says what it
  // thinks of that and ends; what it says goes unread.
  pipe_.Close();
  ByteBuffer unread;
  try {
    Collect(child_, unread);
  } catch (const std::exception&) {
    // The pipe is closed with the object; the validator ends all the same.
  }
}

bool ReadyCheck::Fits(int doc_type, std::string_view text) const {
  if (finished_ || text.substr(0, given_.size()) != given_ || !Serves(doc_type, text)) return false;
  const std::string_view start = text.substr(0, kPrologueBytes);
  doc_type = ChooseRoute(doc_type, start).doc_type;
  return doc_type == doc_type_ && ValidatorEnvironment(doc_type, start) == environment_;
}

bool ReadyCheck::Finish(std::string_view text, std::string& report, CheckCancel* cancel) {
  finished_ = true;
  // Written from a thread of its own while this one reads what the validator
  // says: a validator that says much fills its own pipe before it has read
  // a long text.
  bool all_read = false;
  std::thread writer([&] {
    all_read = pipe_.Write(text.substr(given_.size()));
    pipe_.Close();
  });
  ByteBuffer captured;
  try {
    const Attached attached(cancel, child_);
    Collect(child_, captured);
  } catch (...) {
    writer.join();
    throw;
  }
  writer.join();
  if (!all_read) return false;
  const std::string_view start = text.substr(0, kPrologueBytes);
  const ProgramName name = {limits_.shown_name, argv_[0], start, IsUtf8Document(start)};
  WriteReport(captured.View(), doc_type_, path_, &report, &name);
  try {
    CheckEnd(child_, true, argv_, limits_, captured.View(), 0);
  } catch (ValidatorEnded& ended) {
    ended.report = std::move(report);
    throw;
  }
  return true;
}

}  // namespace webval
