// A stand-in for onsgmls and java in tests. FAKEVAL_MODE picks what it does;
// the document is its last argument.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <string>
#include <thread>

namespace {

void Put(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) std::exit(3);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

void Sleep(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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
    std::size_t total = 0;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(0, chunk, sizeof chunk)) > 0) total += static_cast<std::size_t>(n);
    Put(1, "stdin " + std::to_string(total) + (n < 0 ? " error" : " end") + "\n");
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
  } else if (mode == "env") {
    char cwd[4096];
    Put(1, "cwd " + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n");
    Put(1, "echo " + Env("FAKEVAL_ECHO") + "\n");
  } else if (mode == "grandchild") {
    if (::fork() == 0) {
      // Holds the joined pipe open long after its parent has gone.
      Sleep(60000);
      return 0;
    }
    Put(1, "parent done\n");
  } else if (mode == "crash") {
    Put(1, "before the crash\n");
    ::kill(::getpid(), SIGKILL);
  } else if (mode == "sleep") {
    Sleep(std::atol(Env("FAKEVAL_MS", "1000").c_str()));
  } else if (mode == "gate") {
    // Writes, tells the test it has, then waits for the test to let it go on.
    Put(1, "first\n");
    std::ofstream(Env("FAKEVAL_MARK")).put('x');
    for (int i = 0; i < 3000 && !Exists(Env("FAKEVAL_GATE")); ++i) Sleep(10);
    Put(1, "second\n");
  } else if (mode == "lines") {
    // Report lines in 64 KiB pieces, as a busy validator would write them.
    unsigned long long total = std::strtoull(Env("FAKEVAL_BYTES", "1048576").c_str(), nullptr, 10);
    const std::string line = document + ":12:34:E: element \"BLINK\" undefined, a finding of some length\n";
    std::string piece;
    while (piece.size() + line.size() <= 65536) piece += line;
    for (unsigned long long sent = 0; sent < total; sent += piece.size()) Put(1, piece);
  } else if (mode != "exit") {
    Put(2, "fake validator: unknown mode " + mode + "\n");
    return 2;
  }
  return 0;
}
