#include "validator.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "buffer.h"
#include "command.h"
#include "platform/platform.h"
#include "report.h"
#include "state.h"

namespace webval {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

// A validator that writes a little at a time would wake webval for every
// piece; each wake-up costs more than the reading. While output trickles in,
// let it gather for a moment (the pipe holds a megabyte), unless the
// validator ends first.
constexpr std::size_t kTrickle = 64 * 1024;
constexpr int kGatherMilliseconds = 2;

void Collect(platform::ChildProcess& child, ByteBuffer& captured) {
  auto drain = [&] {
    std::size_t total = 0;
    for (;;) {
      std::size_t n = child.Read(captured.Reserve(kReadChunk), kReadChunk);
      if (n == 0) return total;
      captured.Commit(n);
      total += n;
    }
  };
  // Look at the child before draining, so that whatever it wrote before it
  // ended is in the pipe by the last drain. A grandchild that still holds the
  // pipe cannot keep the run going past that.
  while (child.Running()) {
    std::size_t got = drain();
    if (got > 0 && got < kTrickle) child.WaitForEnd(kGatherMilliseconds);
    if (child.Running()) child.Wait();
  }
  drain();
}

}  // namespace

void WriteFailureReport(Stream stream, const std::exception& failure) {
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
  platform::WriteAll(stream, report.data(), report.size());
}

void RunValidator() {
  platform::ChildProcess child;
  try {
    child.Start(ValidatorCommand(DocType, AppDir, InputFile),
                ValidatorEnvironment(DocType, InputFile));
    ByteBuffer captured;
    Collect(child, captured);
    PrintReport(captured.View());
  } catch (const std::exception& failure) {
    WriteFailureReport(Stream::Error, failure);
  }
}

}  // namespace webval
