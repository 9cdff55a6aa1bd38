/*
 * Runs a program in a child process and returns its output and exit status, and builds the
 * temporary folders and install trees that tests run it in. RunProgram prepares pipes, environment
 * and arguments before the fork; the child connects its descriptors and starts the program, while
 * the parent reads the pipes until the child ends or its time is up. Environment variables choose
 * the host, the wrapper and the binaries, and they are read again at each call. On a Windows host
 * the path and text helpers convert to that system's forms; elsewhere they return their input
 * unchanged.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace webval::test {

namespace {

// Reads errno, so it has to be called straight after the call that failed.
void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Points `target` at the sink in the child, after fork.
void Connect(Sink sink, int pipe_write_end, int target, const std::string& file) {
  switch (sink) {
    // Truncated on opening, so what an earlier run wrote is not read back as this run's output.
    case Sink::File: {
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, target);
      break;
    }
    case Sink::Pipe:
    // Both look the same to the child. The difference is made in RunProgram, which leaves standard
    // output's pipe without a reader unless the sink is Pipe.
    case Sink::BrokenPipe:
      ::dup2(pipe_write_end, target);
      break;
    // Linux's /dev/full fails each write with "No space left on device".
    case Sink::DevFull: {
      int fd = ::open("/dev/full", O_WRONLY);
      ::dup2(fd, target);
      break;
    }
    // The program starts without this descriptor, so writes to it fail.
    case Sink::Closed:
      ::close(target);
      break;
  }
}

}  // namespace

// Everything that allocates memory is done before the fork, and the child then makes little more
// than system calls. A program that cannot be started shows up as status 126 or 127, not as an
// exception; failed pipes, fork or poll throw.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  int out[2], err[2], in[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) Fail("pipe");

  // No warm checker unless a test asks for one: a server left behind would
  // outlive the test.
  std::vector<std::string> env = {"LC_ALL=C", "HOME=/nonexistent", "WEBVAL_WARM=0"};
  if (WindowsHost()) {
    // Wine itself needs the usual PATH; the Windows program gets its own.
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("WINEDEBUG=-all");
    if (const char* prefix = std::getenv("WINEPREFIX")) env.push_back(std::string("WINEPREFIX=") + prefix);
    std::string windows_path;
    // Turns the colon-separated list into Wine's form: "/a:/b" becomes "Z:\a;Z:\b". An empty path
    // skips the loop.
    for (std::size_t start = 0; !options.path.empty() && start <= options.path.size();) {
      std::size_t end = options.path.find(':', start);
      if (end == std::string::npos) end = options.path.size();
      windows_path += (windows_path.empty() ? "" : ";") + HostPath(options.path.substr(start, end - start));
      start = end + 1;
    }
    env.push_back("WINEPATH=" + windows_path);
  } else {
    env.push_back("PATH=" + (options.path.empty() ? std::string("/usr/bin:/bin") : options.path));
  }
  // A test's own entry takes the place of a base one of the same name.
  for (const std::string& entry : options.env) {
    // The "=" belongs to the name, so "HOME=" does not also remove an entry such as "HOMEDIR=".
    // Entries must have the form NAME=value.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; }),
              env.end());
    env.push_back(entry);
  }
  // WEBVAL_TEST_WRAPPER (for instance "valgrind --error-exitcode=99 -q") runs
  // every program under test through another program.
  std::vector<std::string> command;
  if (const char* wrapper = options.wrapped ? std::getenv("WEBVAL_TEST_WRAPPER") : nullptr) {
    // Split at white space only; quotes in the variable have no meaning.
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) command.push_back(word);
  }
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> envp, args;
  // These pointers lead into the strings of env and command, so neither vector may change from
  // here on.
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const bool out_piped = options.out == Sink::Pipe;
  // Done before the fork, so that no reader is left when the child first writes; for BrokenPipe
  // this is what breaks the pipe.
  if (!out_piped) ::close(out[0]);
  pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // The child starts with SIGPIPE at its default, as from a shell.
    ::signal(SIGPIPE, SIG_DFL);
    // Ignored signals stay ignored across exec, so the program starts with them that way.
    if (options.start_with_signals_ignored) {
      ::signal(SIGHUP, SIG_IGN);
      ::signal(SIGINT, SIG_IGN);
    }
    if (options.memory_limit_bytes > 0) {
      struct rlimit room;
      room.rlim_cur = room.rlim_max = static_cast<rlim_t>(options.memory_limit_bytes);
      ::setrlimit(RLIMIT_AS, &room);
    }
    ::dup2(in[0], 0);
    // Comes before the change of folder, so a relative out_file means the same file here and where
    // the parent reads it back.
    Connect(options.out, out[1], 1, options.out_file);
    Connect(options.err, err[1], 2, options.out_file);
    // Drops the child's copies of the pipe ends. With the write end of its own standard input
    // still open, the program would never see the end of its input.
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    // _exit ends the child without flushing the stream buffers it shares by copy with the test
    // process.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(in[0]);
  // Closing it gives the program an empty standard input; held open, a read there waits.
  if (!options.stdin_held_open) ::close(in[1]);

  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // poll passes over negative descriptors, which takes out a stream that is not piped or has
  // ended.
  pollfd watched[2] = {{out_piped ? out[0] : -1, POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  // Reads must not block, or a quiet stream would keep the other one and the deadline waiting.
  for (pollfd& p : watched)
    if (p.fd >= 0) ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) | O_NONBLOCK);
  // Takes what both pipes hold now. A failed read, usually because nothing is there yet, leaves
  // the stream for the next round; only a read of 0 bytes ends it.
  auto drain = [&] {
    for (int i = 0; i < 2; ++i) {
      while (watched[i].fd >= 0) {
        char chunk[65536];
        ssize_t n = ::read(watched[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          into[i]->append(chunk, static_cast<std::size_t>(n));
        } else {
          if (n == 0) watched[i].fd = -1;  // at its end
          break;
        }
      }
    }
  };
  // The run is over when the program has ended; what its output pipes still
  // hold is read then. Something it left running (a Wine process, say) may
  // hold them open for longer.
  int status = 0;
  for (;;) {
    // Asked before draining: once the child is seen to have ended, all it wrote is already in the
    // pipes. The other way round, output written between the two steps would be lost.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    drain();
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      // Waits for the killed child so that no zombie stays behind, and starts again when a signal
      // interrupts the wait.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // Wakes at least every 20 milliseconds, because the end of the child is no event on these
    // pipes while another process holds them open.
    if (::poll(watched, 2, 20) < 0 && errno != EINTR) Fail("poll");
  }
  if (out_piped) ::close(out[0]);
  if (options.out == Sink::File) {
    // Callers find the output in the same place as with a pipe. For the broken, full and closed
    // sinks it stays empty.
    std::ifstream in_file(options.out_file, std::ios::binary);
    result.out.assign(std::istreambuf_iterator<char>(in_file), std::istreambuf_iterator<char>());
  }
  ::close(err[0]);
  if (options.stdin_held_open) ::close(in[1]);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signalled = true;
    // The shell's convention: a run killed at the deadline by SIGKILL, signal 9, gives 137.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "webval-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer.
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string file = path_ + "/" + name;
  // The unnamed stream closes at the end of this statement, so the file is complete when its path
  // is returned. Folders in the name must already exist.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

namespace {
void CopyExecutable(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}
}  // namespace

// Lays out a launcher with the files beside it. The fake validator stands in for both onsgmls and
// java, and java goes to a separate bin folder outside the tree. The dtds and css.zip files are
// only created empty.
InstallTree::InstallTree(const std::string& folder_name, const std::string& launcher_name) {
  dir_ = scratch_.Path() + "/" + folder_name + "/";
  bin_ = scratch_.Path() + "/bin";
  launcher_ = dir_ + (launcher_name.empty() ? "webval" + ExeSuffix() : launcher_name);
  CopyExecutable(WebvalBinary(), launcher_);
  CopyExecutable(FakeValidatorBinary(), dir_ + "opensp/onsgmls" + ExeSuffix());
  CopyExecutable(FakeValidatorBinary(), bin_ + "/java" + ExeSuffix());
  fs::create_directories(dir_ + "dtds");
  std::ofstream(dir_ + "dtds/xml.soc");
  std::ofstream(dir_ + "dtds/sgml.soc");
  std::ofstream(dir_ + "css.zip");
}

bool UnderWrapper() {
  // A variable that is set but empty counts as no wrapper.
  const char* wrapper = std::getenv("WEBVAL_TEST_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0';
}

bool WindowsHost() {
  const char* host = std::getenv("WEBVAL_TEST_HOST");
  return host != nullptr && std::string(host) == "windows";
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string ExeSuffix() { return WindowsHost() ? ".exe" : ""; }

std::string Lines(const std::string& text) {
  if (!WindowsHost()) return text;
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// Wine shows the root folder as drive Z, so "/tmp/x" becomes "Z:\tmp\x". Relative and empty paths
// come back unchanged.
std::string HostPath(const std::string& path) {
  if (!WindowsHost() || path.empty() || path[0] != '/') return path;
  return "Z:" + HostRelative(path);
}

std::string HostRelative(const std::string& path) {
  if (!WindowsHost()) return path;
  std::string converted = path;
  for (char& c : converted)
    if (c == '/') c = '\\';
  return converted;
}

std::string WebvalBinary() {
  const char* chosen = std::getenv("WEBVAL_TEST_WEBVAL");
  return chosen != nullptr ? chosen : WEBVAL_BINARY;
}

std::string FakeValidatorBinary() {
  const char* chosen = std::getenv("WEBVAL_TEST_FAKE");
  return chosen != nullptr ? chosen : FAKE_VALIDATOR_BINARY;
}

// Returns an empty string when the text is the message line followed by 1 to 17 trace lines, and
// otherwise says what is wrong, so a test can compare the result with "" and print the reason.
std::string CheckFailureReport(const std::string& text, const std::string& message) {
  // A message ending in ": " stands for that text and whatever reason the
  // host's own error text gives.
  const std::string brk = Lines("\n");
  std::size_t first_end = text.find(brk);
  if (first_end == std::string::npos) return "no complete first line: " + text;
  const std::string first = text.substr(0, first_end);
  const bool prefix_only = message.size() >= 2 && message.compare(message.size() - 2, 2, ": ") == 0;
  // With only a prefix given, a line that stops right after it is refused too: some reason has to
  // follow.
  if (prefix_only ? first.compare(0, message.size(), message) != 0 || first.size() == message.size()
                  : first != message)
    return "report does not start with the line \"" + message + "\": " + text;
  // Two spaces, a dollar sign and 16 upper-case hex digits, with nothing else on the line.
  static const std::regex kTraceLine("  \\$[0-9A-F]{16}");
  std::size_t lines = 0;
  for (std::size_t at = first_end + brk.size(); at < text.size(); ++lines) {
    std::size_t end = text.find(brk, at);
    if (end == std::string::npos) return "unterminated trace line";
    std::string line = text.substr(at, end - at);
    if (!std::regex_match(line, kTraceLine)) return "not a trace line: " + line;
    at = end + brk.size();
  }
  if (lines < 1 || lines > 17) return "trace has " + std::to_string(lines) + " lines";
  return "";
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that bytes from 0x80 up do not become negative indexes: 0xE9 gives 14 and 9,
  // "e9".
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Finds running processes by a piece of their command line. In /proc the arguments are separated
// by null bytes, so a part with a space in it does not match across two arguments.
std::set<int> ProcessesWith(const std::string& part) {
  std::set<int> pids;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    // Only the entries of /proc whose names are all digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A zombie has no command line; one that ends while it is read has none either.
    std::string cmdline;
    try {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    if (cmdline.find(part) != std::string::npos) pids.insert(std::stoi(name));
  }
  return pids;
}

}  // namespace webval::test
