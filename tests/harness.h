// Running webval as a process from tests: a temporary install tree with a
// copy of webval and fake validators, and a runner that captures everything.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace webval::test {

// File: standard output goes to RunOptions::out_file, read back when the run ends.
enum class Sink { Pipe, DevFull, Closed, BrokenPipe, File };

struct RunOptions {
  std::vector<std::string> env;  // NAME=value entries added to a small base environment (WEBVAL_WARM=0 among them), or put in place of one
  std::string path;              // PATH for webval (Linux form, ':'-separated); empty: /usr/bin:/bin
  std::string cwd;               // empty: the test's own
  Sink out = Sink::Pipe;
  std::string out_file;
  Sink err = Sink::Pipe;
  bool stdin_held_open = false;
  bool start_with_signals_ignored = false;  // SIGHUP and SIGINT ignored, as under nohup  // stdin a pipe the test never closes
  int timeout_seconds = 30;
  unsigned long long memory_limit_bytes = 0;  // a hard limit on the run's address space; 0: none
  bool wrapped = true;  // false: never through WEBVAL_TEST_WRAPPER (a reference run)
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;         // exit status, or 128 + signal
  bool signalled = false;
  bool timed_out = false;
};

// argv[0] is the file to run.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Writes `bytes` to the file `name` inside the folder; returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// An install tree: <dir>/webval, opensp/onsgmls and bin/java (fake
// validators), dtds/xml.soc, dtds/sgml.soc and css.zip (empty files).
class InstallTree {
 public:
  explicit InstallTree(const std::string& folder_name = "install dir",
                       const std::string& launcher_name = "");  // "" means webval
  const std::string& Dir() const { return dir_; }        // with trailing '/'
  const std::string& Launcher() const { return launcher_; }
  const std::string& BinDir() const { return bin_; }     // holds the fake java
  TempDir& Scratch() { return scratch_; }

 private:
  TempDir scratch_;
  std::string dir_;
  std::string launcher_;
  std::string bin_;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// True when programs under test run through WEBVAL_TEST_WRAPPER.
bool UnderWrapper();

// The suite runs the Linux build, or with WEBVAL_TEST_HOST=windows the
// Windows build under Wine (WEBVAL_TEST_WEBVAL and WEBVAL_TEST_FAKE name its
// webval.exe and fake validator).
bool WindowsHost();
// ".exe" on Windows.
std::string ExeSuffix();
// `text` with each LF turned into the host's line break.
std::string Lines(const std::string& text);
// A Linux path as the program under test sees it: Wine's Z: drive on Windows.
std::string HostPath(const std::string& path);
// A relative path below the install directory, with the host's separator.
std::string HostRelative(const std::string& path);

// Paths of the binaries under test, set by the build.
std::string WebvalBinary();
std::string FakeValidatorBinary();

// The lines of a failure report: message, then 1 to 17 trace lines.
// Returns an empty string when `text` is such a report for `message`,
// otherwise what is wrong with it.
std::string CheckFailureReport(const std::string& text, const std::string& message);

std::string Hex(const std::string& bytes);

// The lines of `text`, sorted: for output whose order is not fixed.
std::vector<std::string> SortedLines(const std::string& text);

// Pids of the processes whose command line holds `part` (a test's own folder).
std::set<int> ProcessesWith(const std::string& part);

}  // namespace webval::test
