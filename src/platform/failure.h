// Failures that travel up to the one place that reports them.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace webval {

// Trace lines of a failure report: the raise point and 16 return addresses.
constexpr int kTraceLength = 17;

// A failure with a readable message and the code addresses of the call chain
// at the moment it was raised (raise point first, then return addresses).
class Failure : public std::exception {
 public:
  // `extra_skip` drops constructor frames of derived failures from the trace.
  explicit Failure(std::string message, int extra_skip = 0);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::vector<std::uintptr_t>& Trace() const { return trace_; }

 private:
  std::string message_;
  std::vector<std::uintptr_t> trace_;
};

enum class Stream { Output, Error };

// Writing to standard output or standard error failed.
class WriteFailure : public Failure {
 public:
  WriteFailure(Stream stream, int error);
  Stream Where() const { return stream_; }

 private:
  Stream stream_;
};

}  // namespace webval
