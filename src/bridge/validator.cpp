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
#include "prologue.h"
#include "report.h"
#include "state.h"
#include "warm.h"

namespace webval {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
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

void Collect(platform::ChildProcess& child, ByteBuffer& captured) {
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
  while (child.Running()) {
    if (gathering.PauseAfter(drain())) child.WaitForEnd(kGatherMilliseconds);
    if (child.Running()) child.Wait();
  }
  drain();
}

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
  platform::ChildProcess child;
  const int doc_type = document.doc_type;
  // One look at the document's start serves both the choice of checker
  // and what onsgmls is told about the encoding.
  const bool markup = doc_type == kHtml || doc_type == kXhtml;
  const std::string prologue = markup ? ReadPrologue(document.input_file) : std::string();
  const bool html5 = markup && IsHtml5Document(prologue, doc_type == kXhtml);
  // The Java checkers: warm where a server answers, one-shot otherwise.
  const bool java = html5 || doc_type == kCss;
  if (java) {
    // A warm checker's answer is the one-shot run's, bytes and all; when
    // there is none, the one-shot run gives it.
    ByteBuffer answer;
    if (AskWarmChecker(document, html5, answer, warm_start)) {
      WriteReport(answer.View(), doc_type, document.input_file, into);
      return;
    }
  }
  child.Start(ValidatorCommand(doc_type, document.app_dir, document.input_file, html5, document.ranges),
              java ? JavaEnvironment() : ValidatorEnvironment(doc_type, prologue), ValidatorNetwork(java));
  ByteBuffer captured;
  Collect(child, captured);
  WriteReport(captured.View(), doc_type, document.input_file, into);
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
  Check(document, &report);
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
         !IsHtml5Document(text.substr(0, kPrologueBytes), doc_type == kXhtml);
}

std::unique_ptr<ReadyCheck> ReadyCheck::Start(int doc_type, const std::string& app_dir, const std::string& path,
                                              std::string_view text) {
  if (!Serves(doc_type, text)) return nullptr;
  std::unique_ptr<ReadyCheck> ready(new ReadyCheck);
  ready->doc_type_ = doc_type;
  ready->path_ = path;
  ready->given_ = std::string(text.substr(0, DoctypeEnd(text.substr(0, kMostGivenAhead))));
  ready->environment_ = ValidatorEnvironment(doc_type, text.substr(0, kPrologueBytes));
  if (!ready->pipe_.Make(path)) return nullptr;
  ready->child_.Start(ValidatorCommand(doc_type, app_dir, path, false, false), ready->environment_,
                      ValidatorNetwork(false), true);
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
  return !finished_ && doc_type == doc_type_ && text.substr(0, given_.size()) == given_ &&
         Serves(doc_type, text) && ValidatorEnvironment(doc_type, text.substr(0, kPrologueBytes)) == environment_;
}

bool ReadyCheck::Finish(std::string_view text, std::string& report) {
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
    Collect(child_, captured);
  } catch (...) {
    writer.join();
    throw;
  }
  writer.join();
  if (!all_read) return false;
  WriteReport(captured.View(), doc_type_, path_, &report);
  return true;
}

}  // namespace webval
