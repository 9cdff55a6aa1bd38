#include "failure.h"

#include "platform.h"

namespace webval {

// Not inlined, so that the frames skipped below are always the same ones:
// CaptureTrace itself, this constructor, and the raise point comes next.
__attribute__((noinline)) Failure::Failure(std::string message, int extra_skip)
    : message_(std::move(message)),
      trace_(platform::CaptureTrace(1 + extra_skip, kTraceLength)) {}

namespace {
std::string WriteMessage(Stream stream, int error) {
  std::string text = stream == Stream::Output ? "Cannot write to standard output: "
                                              : "Cannot write to standard error: ";
  text += platform::ErrorText(error);
  return text;
}
}  // namespace

__attribute__((noinline)) WriteFailure::WriteFailure(Stream stream, int error)
    : Failure(WriteMessage(stream, error), 1), stream_(stream) {}

}  // namespace webval
