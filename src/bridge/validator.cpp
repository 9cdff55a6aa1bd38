#include "validator.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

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

}  // namespace webval
