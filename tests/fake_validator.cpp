// A stand-in for onsgmls and java in tests. FAKEVAL_MODE picks what it does;
// the document is its last argument. Built for Linux and for Windows.
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
// POSIX leaves it to the program to declare this variable; the environ mode walks it up to its
// null entry.
extern char** environ;
#endif

namespace {

// Raw writes to standard output (1) or standard error (2), no buffering.
void Put(int fd, const std::string& text) {
  // One call may take just part of the bytes, so the position and the count move on together: if 4
  // of 10 bytes go out, the next call starts at byte 4 with 6 left.
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
#ifdef _WIN32
    DWORD n = 0;
    HANDLE out = ::GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (!::WriteFile(out, p, static_cast<DWORD>(left), &n, nullptr) || n == 0) std::exit(3);
#else
    ssize_t n = ::write(fd, p, left);
    // A write that fails or makes no progress ends the process with status 3, whatever the mode;
    // going round again on a zero would never finish.
    if (n <= 0) std::exit(3);
#endif
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Bytes read from standard input until its end, or -1 on an error.
long long ReadAllInput() {
  long long total = 0;
  char chunk[4096];
  for (;;) {
#ifdef _WIN32
    DWORD n = 0;
    // Once the writers of a Windows pipe have gone, a read fails with ERROR_BROKEN_PIPE where a
    // Unix read would return 0, so that error counts as the normal end of input.
    if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &n, nullptr))
      return ::GetLastError() == ERROR_BROKEN_PIPE ? total : -1;
#else
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0) return -1;
#endif
    if (n == 0) return total;
    total += n;
  }
}

std::string SelfPath() {
  char path[4096];
#ifdef _WIN32
  DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
#else
  // readlink adds no terminating null, so the string below is built from the length n. A failed
  // call is turned into length 0 and gives an empty path.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n < 0) n = 0;
#endif
  return std::string(path, static_cast<std::size_t>(n));
}

// The fallback stands in just for an unset variable; one that is set but empty comes back as an
// empty string.
std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::string ReadFile(const std::string& path) {
  // Opening at the end lets tellg give the size. A file that cannot be opened gives -1, which max
  // raises to 0, so the result is an empty text and no error.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  // Without this step back the read would start at the end of the file and leave the text full of
  // null bytes.
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The loop variable is unsigned so that a byte such as 0xe9 gives the indexes 14 and 9, and so
  // "e9"; a signed char could give a negative index.
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

bool Exists(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link whose target is missing counts as not there.
  return ::stat(path.c_str(), &info) == 0;
}

void Pause(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = Env("FAKEVAL_MODE", "argv");
  const std::string document = argc > 1 ? argv[argc - 1] : "";

  if (mode == "argv") {
    // Hex, so every byte shows and no argument is mistaken for the document path.
    for (int i = 0; i < argc; ++i) Put(1, "arg " + std::to_string(i) + " " + Hex(argv[i]) + "\n");
  } else if (mode == "cat") {
    Put(1, ReadFile(document));
  } else if (mode == "interleave") {
    for (int i = 0; i < 500; ++i) {
      Put(1, "out " + std::to_string(i) + "\n");
      Put(2, "err " + std::to_string(i) + "\n");
    }
  } else if (mode == "small") {
    const std::string text = ReadFile(document);
    for (char c : text) Put(1, std::string(1, c));
  } else if (mode == "large") {
    const std::string text = ReadFile(document);
    std::string all;
    for (int i = 0, n = std::atoi(Env("FAKEVAL_COUNT", "1").c_str()); i < n; ++i) all += text;
    Put(1, all);
  } else if (mode == "stdin") {
    long long total = ReadAllInput();
    Put(1, total < 0 ? std::string("stdin error\n") : "stdin " + std::to_string(total) + " end\n");
  } else if (mode == "self") {
    Put(1, "self " + SelfPath() + "\n");
  } else if (mode == "env") {
    char cwd[4096];
#ifdef _WIN32
    DWORD n = ::GetCurrentDirectoryA(sizeof cwd, cwd);
    Put(1, "cwd " + std::string(cwd, n) + "\n");
#else
    Put(1, "cwd " + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n");
#endif
    Put(1, "echo " + Env("FAKEVAL_ECHO") + "\n");
  } else if (mode == "environ") {
    // The whole environment, sorted, one entry a line.
    std::vector<std::string> entries;
#ifdef _WIN32
    char* block = ::GetEnvironmentStringsA();
    for (const char* e = block; *e != '\0'; e += std::strlen(e) + 1) entries.emplace_back(e);
    ::FreeEnvironmentStringsA(block);
#else
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
#endif
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) text += entry + "\n";
    Put(1, text);
  } else if (mode == "gate") {
    // Writes, tells the test it has, then waits for the test to let it go on.
    Put(1, "first\n");
    std::ofstream(Env("FAKEVAL_MARK")).put('x');
    for (int i = 0; i < 3000 && !Exists(Env("FAKEVAL_GATE")); ++i) Pause(10);
    Put(1, "second\n");
  } else if (mode == "lines") {
    // Report lines in 64 KiB pieces, as a busy validator would write them.
    unsigned long long total = std::strtoull(Env("FAKEVAL_BYTES", "1048576").c_str(), nullptr, 10);
    const std::string line = document + ":12:34:E: element \"BLINK\" undefined, a finding of some length\n";
    std::string piece;
    while (piece.size() + line.size() <= 65536) piece += line;
    for (unsigned long long sent = 0; sent < total; sent += piece.size()) Put(1, piece);
  } else if (mode == "pieces") {
    // Report lines in pieces of FAKEVAL_PIECE bytes, as fast as it can.
    unsigned long long total = std::strtoull(Env("FAKEVAL_BYTES", "1048576").c_str(), nullptr, 10);
    std::size_t size = std::strtoull(Env("FAKEVAL_PIECE", "4096").c_str(), nullptr, 10);
    const std::string line = "big.html:1:1:E: a message of ordinary length here\n";
    std::string text;
    while (text.size() < size + line.size()) text += line;
    std::size_t at = 0;
    for (unsigned long long sent = 0; sent < total; sent += size) {
      Put(1, text.substr(at, size));
      at = (at + size) % line.size();
    }
  } else if (mode == "trickle") {
    // One report line every FAKEVAL_US microseconds for FAKEVAL_MS milliseconds.
    long every = std::atol(Env("FAKEVAL_US", "100").c_str());
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(Env("FAKEVAL_MS", "2000").c_str()));
    while (std::chrono::steady_clock::now() < end) {
      Put(1, "slow.html:1:1:E: one finding at a time\n");
      std::this_thread::sleep_for(std::chrono::microseconds(every));
    }
#ifndef _WIN32
    // Its own CPU time in microseconds, so that a benchmark can tell webval's apart.
    const std::string cpu_file = Env("FAKEVAL_CPU_FILE", "");
    if (!cpu_file.empty()) {
      rusage self{};
      ::getrusage(RUSAGE_SELF, &self);
      std::ofstream(cpu_file) << (self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1000000L + self.ru_utime.tv_usec +
                                     self.ru_stime.tv_usec
                              << "\n";
    }
#endif
  } else if (mode == "hang") {
    // Never done with a document that says HANG (for FAKEVAL_MS); one finding for any other.
    if (ReadFile(document).find("HANG") != std::string::npos) Pause(std::atol(Env("FAKEVAL_MS", "60000").c_str()));
    else Put(1, document + ":1:1:E: checked\n");
  } else if (mode == "sleep") {
    Pause(std::atol(Env("FAKEVAL_MS", "1000").c_str()));
  } else if (mode == "late") {
    // Opens the document only after a while, as a validator slow to start.
    Pause(std::atol(Env("FAKEVAL_MS", "1000").c_str()));
    Put(1, ReadFile(document));
#ifdef _WIN32
  } else if (mode == "grandchild") {
    // Holds the joined pipe open long after its parent has gone.
    std::string command = "\"" + SelfPath() + "\"";
    ::SetEnvironmentVariableA("FAKEVAL_MODE", "sleep");
    ::SetEnvironmentVariableA("FAKEVAL_MS", "60000");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info))
      return 5;
    Put(1, "parent done\n");
  } else if (mode == "crash") {
    Put(1, "before the crash\n");
    *static_cast<volatile int*>(nullptr) = 1;
  } else if (mode == "hold") {
    // Holds the document open with no sharing until the test lets go.
    HANDLE held = ::CreateFileA(document.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 6;
    std::ofstream(Env("FAKEVAL_MARK")).put('x');
    for (int i = 0; i < 3000 && !Exists(Env("FAKEVAL_GATE")); ++i) Pause(10);
    ::CloseHandle(held);
#else
  } else if (mode == "fds") {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 4;
    std::string list;
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
      list += "fd " + std::string(entry->d_name) + "\n";
    }
    ::closedir(dir);
    Put(1, list);
  } else if (mode == "signals") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) Put(1, line + "\n");
  } else if (mode == "grandchild") {
    if (::fork() == 0) {
      // Holds the joined pipe open long after its parent has gone.
      Pause(60000);
      return 0;
    }
    Put(1, "parent done\n");
  } else if (mode == "crash") {
    Put(1, "before the crash\n");
    ::kill(::getpid(), SIGKILL);
#endif
  } else if (mode != "exit") {
    Put(2, "fake validator: unknown mode " + mode + "\n");
    return 2;
  }
  return 0;
}
