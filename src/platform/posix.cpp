// POSIX host: Linux first (/proc/self/exe, pidfd), with a plain fallback
// where the kernel has no pidfd.
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
#include <dirent.h>
#include <pthread.h>
#if __has_include(<linux/seccomp.h>)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#endif
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

#include "platform.h"
#include "quoting.h"

extern char** environ;

namespace webval::platform {

const char kLineBreak[] = "\n";
const char kPathSeparator = '/';
const char kDirectorySeparators[] = "/";

namespace {

// A descriptor that closes itself; closing leaves -1 behind, so nothing is
// ever closed twice.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Keeps a new descriptor off 0, 1 and 2, which may be free when webval was
// started with a standard stream closed: the child's dup2 onto them must not
// meet its own pipe there.
int AboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

[[noreturn]] void ThrowStartFailure(const std::vector<std::string>& argv, int error) {
  throw Failure("Failed to execute " + DisplayCommandLine(argv) + " : " +
                std::to_string(error));
}

// Writes all of `bytes` to `fd`, waiting as it must; false on an error.
bool WriteEverything(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string ErrorText(int code) { return std::strerror(code); }

void PrepareProcess() {
  // A closed reader must show up as a write error that webval reports, not
  // as a signal that kills it mid-report.
  ::signal(SIGPIPE, SIG_IGN);
}

std::string ExecutablePath() {
  std::string path(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool CanOpenSharedForReading(const std::string& path) { return CanOpenForReading(path); }

bool CanOpenForReading(const std::string& path) {
  // Non-blocking and without a controlling terminal, so that a FIFO or a
  // device cannot stall or take over the run.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.Valid()) return false;
  struct stat info;
  return ::fstat(file.Get(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

// Blocks of a huge page or more get a mapping of their own, aligned to huge
// pages and marked for them. Filling a fresh page costs a fault, and on a
// virtual machine a fault costs microseconds: a 256 MiB report takes 128 of
// them this way, not 65,536. Smaller blocks come from the heap.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool Mapped(std::size_t size) { return size >= kHugePage; }
std::size_t MappedLength(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

char* MapAligned(std::size_t length) {
  void* start = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  auto raw = reinterpret_cast<std::uintptr_t>(start);
  auto aligned = (raw + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > raw) ::munmap(start, aligned - raw);
  ::munmap(reinterpret_cast<char*>(aligned + length), raw + kHugePage - aligned);
  char* block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off, the block works with small ones.
  ::madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace

char* ResizeBlock(char* block, std::size_t used, std::size_t size, std::size_t wanted) {
  if (!Mapped(wanted)) {
    void* grown = std::realloc(block, wanted);
    if (grown == nullptr) throw std::bad_alloc();
    return static_cast<char*>(grown);
  }
  const std::size_t length = MappedLength(wanted);
  if (Mapped(size) && MappedLength(size) == length) return block;
  char* grown = MapAligned(length);
  if (!Mapped(size)) {
    if (used > 0) std::memcpy(grown, block, used);
    std::free(block);
    return grown;
  }
#ifdef MREMAP_FIXED
  // The old pages move over the start of the new mapping: page tables
  // change hands, no byte is copied.
  if (::mremap(block, MappedLength(size), MappedLength(size), MREMAP_MAYMOVE | MREMAP_FIXED,
               grown) == grown)
    return grown;
#endif
  std::memcpy(grown, block, used);
  ::munmap(block, MappedLength(size));
  return grown;
}

void ReleaseBlock(char* block, std::size_t size) {
  if (block == nullptr) return;
  if (Mapped(size))
    ::munmap(block, MappedLength(size));
  else
    std::free(block);
}

void PrefaultForWriting(char* data, std::size_t size) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = reinterpret_cast<std::uintptr_t>(data) + size;
  if (first >= end) return;
  for (std::uintptr_t p = first; p < end; p += page) *reinterpret_cast<volatile char*>(p) = 0;
}

std::string ReadStartOfRegularFile(const std::string& path, std::size_t limit) {
  // Opened as the probe opens it, and read only once it is known to be a
  // regular file.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info;
  if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::string();
  // Room for the file as it is now, and more as it grows: the limit may be far
  // beyond any file.
  std::string bytes(std::min(limit, static_cast<std::size_t>(info.st_size) + 1), '\0');
  std::size_t got = 0;
  while (got < limit) {
    if (got == bytes.size()) bytes.resize(std::min(limit, std::max<std::size_t>(4096, bytes.size() * 2)));
    ssize_t n = ::read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void WriteAll(Stream stream, const OutputPiece* pieces, std::size_t count) {
  const int fd = stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
  constexpr std::size_t kMaxPieces = IOV_MAX;
  iovec vector[kMaxPieces];
  while (count > 0) {
    std::size_t used = 0;
    for (; used < count && used < kMaxPieces; ++used)
      vector[used] = iovec{const_cast<char*>(pieces[used].data), pieces[used].size};
    // Partial writes: go on from the first byte not written.
    iovec* next = vector;
    std::size_t left = used;
    while (left > 0) {
      ssize_t n = ::writev(fd, next, static_cast<int>(left));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw WriteFailure(stream, errno);
      }
      auto written = static_cast<std::size_t>(n);
      while (left > 0 && written >= next->iov_len) {
        written -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + written;
        next->iov_len -= written;
      }
    }
    pieces += used;
    count -= used;
  }
}

__attribute__((noinline)) std::vector<std::uintptr_t> CaptureTrace(int skip, int limit) {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  // frames[0] lies in this function.
  int count = ::backtrace(frames, kMaxFrames);
  std::vector<std::uintptr_t> trace;
  for (int i = 1 + skip; i < count && static_cast<int>(trace.size()) < limit; ++i)
    trace.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  return trace;
}

long ReadInput(char* into, std::size_t capacity) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, into, capacity);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

namespace {
std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}
}  // namespace

std::string MakePrivateFolder(const std::string& prefix) {
  std::string pattern = TemporaryFolder() + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes it with mode 0700, whatever the umask.
  if (::mkdtemp(name.data()) == nullptr) return std::string();
  return std::string(name.data());
}

bool MakePrivateSubfolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WritePrivateFile(const std::string& path, std::string_view bytes) {
  // Written over in place and cut to its new length: emptying a file, or
  // renaming a new one over it, makes ext4 push the data to the disk at once,
  // which costs ten times the write. Nothing reads the file while it is
  // written: its check starts once this returns.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = WriteEverything(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  return ::close(fd) == 0 && ok;
}

namespace {
void RemoveTree(const std::string& path, int depth) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string inside = path + "/" + name;
      struct stat info;
      if (::lstat(inside.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && depth < 8)
        RemoveTree(inside, depth + 1);
      else
        ::unlink(inside.c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}
}  // namespace

void RemoveFolder(const std::string& path) {
  if (!path.empty()) RemoveTree(path, 0);
}

void RemoveAbandonedFolders(const std::string& prefix) {
  const std::string base = TemporaryFolder();
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> abandoned;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t at = prefix.size();
    long pid = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 100000000) pid = pid * 10 + (name[at++] - '0');
    if (at == prefix.size() || at >= name.size() || name[at] != '-' || pid == ::getpid()) continue;
    const std::string path = base + "/" + name;
    struct stat info;
    // Only the user's own folders, never one that a link names.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    if (!ProcessRunning(pid)) abandoned.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& path : abandoned) RemoveTree(path, 0);
}

bool ReadFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    error = ErrorText(errno);
    return false;
  }
  const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info;
      if (::lstat((prefix + name).c_str(), &info) == 0)
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG) kind = EntryKind::File;
    if (type == DT_DIR) kind = EntryKind::Folder;
    entries.push_back({name, kind});
    errno = 0;
  }
  const int failed = errno;
  ::closedir(dir);
  if (failed != 0) {
    error = ErrorText(failed);
    return false;
  }
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void EndOnRequest(std::function<void()> last) {
  sigset_t ends;
  ::sigemptyset(&ends);
  ::sigaddset(&ends, SIGTERM);
  ::sigaddset(&ends, SIGINT);
  ::sigaddset(&ends, SIGHUP);
  // Blocked here and in every thread started later; children get an empty mask.
  ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  std::thread([ends, last = std::move(last)] {
    int sig = 0;
    while (::sigwait(&ends, &sig) != 0) {
    }
    last();
    ::_exit(128 + sig);
  }).detach();
}

std::string DisplayCommandLine(const std::vector<std::string>& argv) {
  return JoinQuoted(argv, QuoteShellWord);
}

struct ChildProcess::Handles {
  pid_t pid = -1;
  bool ended = false;
  int status = 0;
  bool pipe_at_end = false;
  Descriptor pipe;   // read end of the joined output
  Descriptor pidfd;  // readable once the child has ended; invalid without kernel support
};

ChildProcess::ChildProcess() : handles_(std::make_unique<Handles>()) {}

ChildProcess::~ChildProcess() = default;

namespace {

// Where a program named without a directory may be, in the order the shell
// would look: each PATH entry (an empty one is the current directory).
std::vector<std::string> Candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = ::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (std::size_t start = 0;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    candidates.push_back((dir.empty() ? "." : dir) + "/" + program);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return candidates;
}

// True when the NAME=value `entry` sets a name that one of `settings` sets.
bool NamedIn(const char* entry, const std::vector<std::string>& settings) {
  const char* equals = std::strchr(entry, '=');
  std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - entry) : std::strlen(entry);
  for (const std::string& setting : settings)
    if (setting.size() > length && setting[length] == '=' && setting.compare(0, length, entry, length) == 0)
      return true;
  return false;
}

#if __has_include(<linux/seccomp.h>) && (defined(__x86_64__) || defined(__aarch64__))
#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
// The x32 calls of the same kernel carry this bit; a program of ours never makes them.
constexpr std::uint32_t kX32 = 0x40000000;
#else
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
constexpr std::uint32_t kX32 = 0;
#endif
constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);

// A system call filter that refuses socket() for every family but AF_UNIX
// (or for all of them), and io_uring, which can make sockets without it.
// Installed in the child before exec, it holds for whatever the child runs.
#define WV_LOAD(field) BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, field))
#define WV_JUMP_IF(value, yes, no) BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (value), (yes), (no))
// Both filters start so: another architecture's calls and the x32 ones are refused.
#define WV_NATIVE_ONLY                                                \
  WV_LOAD(arch), WV_JUMP_IF(kArch, 1, 0), BPF_STMT(BPF_RET | BPF_K, kDeny), WV_LOAD(nr), \
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32 == 0 ? ~0u : kX32, 0, 1), BPF_STMT(BPF_RET | BPF_K, kDeny)
const sock_filter kLocalOnly[] = {
    WV_NATIVE_ONLY,
    WV_JUMP_IF(__NR_io_uring_setup, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kDeny),
    WV_JUMP_IF(__NR_socket, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
    WV_JUMP_IF(AF_UNIX, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_RET | BPF_K, kDeny),
};
const sock_filter kClosed[] = {
    WV_NATIVE_ONLY,
    WV_JUMP_IF(__NR_io_uring_setup, 2, 0),
    WV_JUMP_IF(__NR_socket, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_RET | BPF_K, kDeny),
};
#undef WV_NATIVE_ONLY
#undef WV_LOAD
#undef WV_JUMP_IF

// Holds this process, and whatever it runs, to `network`; false with errno set
// when the kernel refuses. Async-signal-safe: it runs between vfork and exec.
bool HoldTo(Network network) {
  if (network == Network::Open) return true;
  sock_fprog program{};
  if (network == Network::LocalOnly) {
    program.len = sizeof kLocalOnly / sizeof kLocalOnly[0];
    program.filter = const_cast<sock_filter*>(kLocalOnly);
  } else {
    program.len = sizeof kClosed / sizeof kClosed[0];
    program.filter = const_cast<sock_filter*>(kClosed);
  }
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}
#else
bool HoldTo(Network) { return true; }
#endif

// Landlock's system calls and structures, spelled out: the C library has no
// wrappers, and an older kernel header may lack the newer rights.
#if defined(__linux__)
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_add_rule 445
#define SYS_landlock_restrict_self 446
#endif
struct RulesetAttr {
  std::uint64_t handled_access_fs;
};
struct PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
} __attribute__((packed));
constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr int kRulePathBeneath = 1;
constexpr unsigned kRulesetVersion = 1U << 0;

// The rights of each version of the interface: the first thirteen (reading,
// writing, making and removing files), then linking across folders (2), then
// truncating (3), then device ioctls (5). A right this kernel does not know
// cannot be asked for.
std::uint64_t HandledRights(long version) {
  std::uint64_t rights = (1ULL << 13) - 1;
  if (version >= 2) rights |= 1ULL << 13;
  if (version >= 3) rights |= 1ULL << 14;
  if (version >= 5) rights |= 1ULL << 15;
  return rights;
}

// A ruleset that lets its process read below `readable` and nothing else;
// invalid where the kernel has none.
Descriptor FileRuleset(const std::vector<std::string>& readable) {
  const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kRulesetVersion);
  if (version < 1) return Descriptor();
  RulesetAttr attr{HandledRights(version)};
  Descriptor ruleset(AboveStandard(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0))));
  if (!ruleset.Valid()) return Descriptor();
  ::fcntl(ruleset.Get(), F_SETFD, FD_CLOEXEC);
  for (const std::string& path : readable) {
    if (path.empty()) continue;
    Descriptor at(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info;
    if (!at.Valid() || ::fstat(at.Get(), &info) != 0) continue;
    PathBeneathAttr rule{kExecute | kReadFile | (S_ISDIR(info.st_mode) ? kReadDir : 0), at.Get()};
    ::syscall(SYS_landlock_add_rule, ruleset.Get(), kRulePathBeneath, &rule, 0);
  }
  return ruleset;
}

// Holds this process to `ruleset`. Async-signal-safe.
bool HoldToFiles(int ruleset) {
  if (ruleset < 0) return true;
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
}

// What every program of this host reads as it starts and runs: the dynamic
// loader's cache, the libraries, the locales and messages, and the system's
// SGML and XML catalogs with what they name, which onsgmls reads by default.
const char* const kSystemReadable[] = {"/etc/ld.so.cache", "/lib",       "/lib64",          "/lib32",
                                       "/usr/lib",         "/usr/lib64", "/usr/lib32",      "/usr/share/locale",
                                       "/etc/sgml",        "/usr/share/sgml", "/usr/share/xml", "/usr/local/share/sgml"};
#else
Descriptor FileRuleset(const std::vector<std::string>&) { return Descriptor(); }
bool HoldToFiles(int) { return true; }
#endif

// In the child, between vfork and exec: only async-signal-safe calls, and no
// return. Any failure goes back to the parent as an errno on `report`.
// `detached`: the child leaves webval's session, so that no terminal or
// signal of webval's reaches it, and makes its files for its owner alone
// (a server's socket is never, even for a moment, open to others).
[[noreturn]] void ExecChild(int null_input, int output, int report,
                            const std::vector<char*>& candidates, char* const* args,
                            char* const* env, const sigset_t& empty, bool detached,
                            Network network, bool bound, int ruleset, std::uint64_t memory) {
  int error = 0;
  if (detached) ::umask(077);
#ifdef PR_SET_PDEATHSIG
  // The thread that starts it waits in vfork until the exec: it is alive.
  if (bound && ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
#else
  (void)bound;
#endif
  if (error != 0 || (detached && ::setsid() < 0) || ::dup2(null_input, STDIN_FILENO) < 0 ||
      ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0 || !HoldTo(network) ||
      !HoldToFiles(ruleset)) {
    error = errno;
  } else {
    // Everything from 3 up closes at exec: webval's own descriptors and any
    // it inherited. The report pipe stays open until then.
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
#endif
    {
      struct rlimit limit;
      long top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                     ? static_cast<long>(limit.rlim_cur)
                     : 65536;
      for (int fd = 3; fd < top; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (memory > 0) {
      struct rlimit room;
      room.rlim_cur = room.rlim_max = static_cast<rlim_t>(memory);
      ::setrlimit(RLIMIT_AS, &room);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    for (char* candidate : candidates) {
      ::execve(candidate, args, env);
      // Like the shell: a file that is there but may not be run is the
      // error to tell, unless a later one runs.
      if (error != EACCES) error = errno;
    }
  }
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

namespace {

// Starts argv with the NAME=value entries of `additions` added to webval's
// environment, `input` on its standard input and `output` on its standard
// output and error. Returns the child's pid, or -1 with the errno in `error`
// when it could not be started (exec's own errno included).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& additions,
            int input, int output, bool detached, Network network, int& error, bool bound = false,
            const ChildLimits& limits = ChildLimits()) {
  int ends[2];
  // Carries the child's errno if exec fails; closes by itself if exec works.
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  Descriptor report_read(AboveStandard(ends[0]));
  Descriptor report_write(AboveStandard(ends[1]));
  if (!report_read.Valid() || !report_write.Valid()) {
    error = errno;
    return -1;
  }

  // Everything the child needs is built here: it may not allocate.
  const std::vector<std::string> candidates = Candidates(argv[0]);
  std::vector<char*> candidate_ptrs;
  for (const std::string& c : candidates) candidate_ptrs.push_back(const_cast<char*>(c.c_str()));
  std::vector<char*> args;
  for (const std::string& element : argv) args.push_back(const_cast<char*>(element.c_str()));
  if (!limits.shown_name.empty()) args[0] = const_cast<char*>(limits.shown_name.c_str());
  args.push_back(nullptr);
  Descriptor ruleset;
  if (limits.confine_files) {
    std::vector<std::string> readable(std::begin(kSystemReadable), std::end(kSystemReadable));
    readable.insert(readable.end(), limits.readable.begin(), limits.readable.end());
    ruleset = FileRuleset(readable);
  }
  std::vector<char*> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (!NamedIn(*entry, additions)) env.push_back(*entry);
  for (const std::string& entry : additions) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  // No signal may run a handler in the child while it shares our memory.
  sigset_t all, saved, empty;
  ::sigfillset(&all);
  ::sigemptyset(&empty);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  pid_t pid = ::vfork();
  if (pid == 0)
    ExecChild(input, output, report_write.Get(), candidate_ptrs, args.data(), env.data(), empty,
              detached, network, bound, ruleset.Get(), limits.memory_bytes);
  int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) {
    error = fork_error;
    return -1;
  }

  report_write.Close();
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.Get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = child_error;
    return -1;
  }
  return pid;
}

}  // namespace

void ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& additions, Network network, bool bound,
                         const ChildLimits& limits) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) ThrowStartFailure(argv, errno);
  Descriptor read_end(AboveStandard(ends[0]));
  Descriptor write_end(AboveStandard(ends[1]));
  Descriptor null_input(AboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (!read_end.Valid() || !write_end.Valid() || !null_input.Valid())
    ThrowStartFailure(argv, errno);
  int error = 0;
  pid_t pid = Spawn(argv, additions, null_input.Get(), write_end.Get(), false, network, error, bound, limits);
  // Only the child may hold the write end, or the pipe would never end.
  write_end.Close();
  null_input.Close();
  if (pid < 0) ThrowStartFailure(argv, error);

  int flags = ::fcntl(read_end.Get(), F_GETFL);
  ::fcntl(read_end.Get(), F_SETFL, flags | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
  // A larger pipe lets a talkative validator write on while webval reads
  // fewer, larger chunks. Best effort: the default size works too.
  ::fcntl(read_end.Get(), F_SETPIPE_SZ, 1 << 20);
#endif

  handles_->pid = pid;
  handles_->pipe = std::move(read_end);
#ifdef SYS_pidfd_open
  handles_->pidfd = Descriptor(AboveStandard(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))));
#endif
}

bool ChildProcess::Running() {
  Handles& h = *handles_;
  if (h.ended || h.pid < 0) return false;
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(h.pid, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  // ECHILD means someone else reaped it: it has ended all the same.
  h.ended = result == h.pid || (result < 0 && errno == ECHILD);
  if (result == h.pid) h.status = status;
  return !h.ended;
}

ChildEnd ChildProcess::End() const {
  const Handles& h = *handles_;
  ChildEnd end;
  end.ended = h.ended;
  if (!h.ended) return end;
  if (WIFSIGNALED(h.status)) {
    end.signal = WTERMSIG(h.status);
  } else if (WIFEXITED(h.status)) {
    end.exit_code = WEXITSTATUS(h.status);
  }
  return end;
}

void ChildProcess::Kill() {
  Handles& h = *handles_;
#ifdef SYS_pidfd_send_signal
  // The pidfd names this child and no other, even once it has been waited
  // for: safe from another thread than the one that reads it. Only a kernel
  // (or memcheck) that lacks the call leaves the pid to it.
  if (h.pidfd.Valid() && (::syscall(SYS_pidfd_send_signal, h.pidfd.Get(), SIGKILL, nullptr, 0) == 0 || errno != ENOSYS))
    return;
#endif
  // Not yet waited for, so the pid is still the child's own.
  if (!h.ended && h.pid > 0) ::kill(h.pid, SIGKILL);
}

std::string SignalText(int signal) {
  const char* text = ::strsignal(signal);
  return text != nullptr ? text : std::string();
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string resolved = real;
  std::free(real);
  return resolved;
}

std::size_t ChildProcess::Read(char* into, std::size_t capacity) {
  Handles& h = *handles_;
  if (h.pipe_at_end || capacity == 0) return 0;
  for (;;) {
    ssize_t n = ::read(h.pipe.Get(), into, capacity);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      h.pipe_at_end = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw Failure(std::string("Cannot read the validator's output: ") + std::strerror(errno));
  }
}

void ChildProcess::Wait(int milliseconds) {
  Handles& h = *handles_;
  pollfd watched[2];
  nfds_t count = 0;
  if (!h.pipe_at_end) watched[count++] = pollfd{h.pipe.Get(), POLLIN, 0};
  if (h.pidfd.Valid()) watched[count++] = pollfd{h.pidfd.Get(), POLLIN, 0};
  // Without a pidfd an ended child gives no event: look again now and then.
  int timeout_ms = h.pidfd.Valid() ? milliseconds : milliseconds < 0 || milliseconds > 20 ? 20 : milliseconds;
  for (;;) {
    if (::poll(watched, count, timeout_ms) >= 0) return;
    if (errno != EINTR)
      throw Failure(std::string("Cannot wait for the validator: ") + std::strerror(errno));
  }
}

void ChildProcess::WaitForEnd(int milliseconds) {
  Handles& h = *handles_;
  pollfd watched = {h.pidfd.Get(), POLLIN, 0};
  // Without a pidfd there is nothing to wait on but the time itself.
  while (::poll(&watched, h.pidfd.Valid() ? 1 : 0, milliseconds) < 0 && errno == EINTR) {
  }
}

PipeFile::PipeFile() = default;

PipeFile::~PipeFile() { Close(); }

// A waiting validator must not outlive webval, however webval ends: one
// that has not opened its pipe yet would wait in its open for ever.
bool PipeFile::Available() {
#ifdef PR_SET_PDEATHSIG
  return true;
#else
  return false;
#endif
}

bool PipeFile::Make(const std::string& path) {
  Close();
  // The folder is the user's own: what is at the name is a pipe of an
  // earlier check, whose reader, if any, holds it open already.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  if (::mkfifo(path.c_str(), 0600) != 0) return false;
  path_ = path;
  return true;
}

bool PipeFile::Connect(ChildProcess& child, int limit_ms) {
  if (path_.empty() || handle_ >= 0) return handle_ >= 0;
  // Without a reader a pipe opened not to wait says so (ENXIO); one opened
  // to wait would wait for ever on a child that ended first. So look now
  // and then, more seldom as the time goes on: a validator opens its file
  // within milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      fd = AboveStandard(fd);
      if (fd < 0) return false;
      // Blocking from now on: a writer waits for the reader to make room.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      handle_ = fd;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != ENXIO || !child.Running() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

bool PipeFile::Write(std::string_view bytes) {
  // EPIPE once the reader has gone (SIGPIPE is ignored).
  return handle_ >= 0 && WriteEverything(handle_, bytes);
}

void PipeFile::Close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

}  // namespace webval::platform

namespace webval::platform {

// sockaddr_un's sun_path, less its terminating NUL.
const std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

namespace {

// A folder or socket that only its owner, who is this user, may use.
bool Private(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string WarmFolder(std::string* refused) {
  std::string folder;
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::string(runtime) + "/webval";
  } else {
    const char* tmp = ::getenv("TMPDIR");
    folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/webval-" +
             std::to_string(::geteuid());
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat info;
  // lstat: a symbolic link is refused, not followed.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !Private(info)) {
    if (refused != nullptr) *refused = folder;
    return std::string();
  }
  return folder;
}

std::string CacheFolder() {
  std::string base;
  const char* cache = ::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = ::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::string();
    base = std::string(home) + "/.cache";
  }
  // Made as the desktop would make it, when it is not there yet.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  const std::string folder = base + "/webval";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat info;
  // What the runtime loads from here is code: a folder another user can
  // write to, or a link, is never used.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !Private(info)) return std::string();
  return folder;
}

long long PrivateFileSize(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 022) != 0)
    return -1;
  return static_cast<long long>(info.st_size);
}

SocketFile CheckSocketFile(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? SocketFile::Missing : SocketFile::Refused;
  return S_ISSOCK(info.st_mode) && Private(info) ? SocketFile::Usable : SocketFile::Refused;
}

std::string FileIdentity(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string identity = real;
  std::free(real);
  struct stat info;
  if (::stat(identity.c_str(), &info) != 0) return std::string();
  return identity + '\n' + std::to_string(info.st_size) + '\n' + std::to_string(info.st_mtim.tv_sec) +
         '.' + std::to_string(info.st_mtim.tv_nsec) + '\n' + std::to_string(info.st_dev) + ':' +
         std::to_string(info.st_ino);
}

std::string FileNumber(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return std::string();
  return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
}

std::uint64_t RegularFileSize(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

std::string LocateProgram(const std::string& program) {
  // The candidates execve would try, in order: the first that may be run.
  for (const std::string& candidate : Candidates(program)) {
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::string();
}

std::string CurrentDirectory() {
  std::string path(PATH_MAX, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

void SleepMilliseconds(int milliseconds) {
  timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

// Waits for `events` on `fd` until `deadline`; false when the time is up or
// the wait fails.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd watched = {fd, events, 0};
    int n = ::poll(&watched, 1, static_cast<int>(left.count()) + 1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::chrono::steady_clock::time_point After(int milliseconds) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

LocalConnection::LocalConnection() = default;

LocalConnection::~LocalConnection() {
  if (fd_ >= 0) ::close(fd_);
}

LocalConnection::Outcome LocalConnection::Connect(const std::string& path, int milliseconds) {
  if (fd_ >= 0 || path.size() > kMaxSocketPath) return Outcome::Failed;
  fd_ = AboveStandard(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd_ < 0) return Outcome::Failed;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const auto deadline = After(milliseconds);
  for (;;) {
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    int error = errno;
    if (error == EINTR) continue;
    if (error == ENOENT || error == ECONNREFUSED) {
      ::close(fd_);
      fd_ = -1;
      return Outcome::NoServer;
    }
    // A full backlog: the server is there, and busy. Ask again shortly.
    if (error != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      fd_ = -1;
      return Outcome::Failed;
    }
    SleepMilliseconds(2);
  }
  // Only a server of this user's own is told anything.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    ::close(fd_);
    fd_ = -1;
    return Outcome::Failed;
  }
  return Outcome::Connected;
}

bool LocalConnection::SendAll(const char* data, std::size_t size, int milliseconds) {
  const auto deadline = After(milliseconds);
  while (size > 0) {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

long LocalConnection::Receive(char* into, std::size_t capacity, int milliseconds) {
  const auto deadline = After(milliseconds);
  for (;;) {
    ssize_t n = ::recv(fd_, into, capacity, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd_, POLLIN, deadline)) continue;
    return -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileLock::TryAcquire(const std::string& path) {
  if (fd_ < 0) fd_ = AboveStandard(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd_ < 0) return false;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void FileLock::Mark(long pid) {
  // A mark that is not written is a missing one: a run that finds none starts its own server.
  const std::string text = std::to_string(pid) + "\n";
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return;
  [[maybe_unused]] const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
}

long FileLock::Marked(int milliseconds) {
  struct stat info;
  char text[32] = {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || ::pread(fd_, text, sizeof text - 1, 0) <= 0) return 0;
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long age_ms = (now.tv_sec - info.st_mtim.tv_sec) * 1000LL + (now.tv_nsec - info.st_mtim.tv_nsec) / 1000000;
  if (age_ms < 0 || age_ms >= milliseconds) return 0;
  return std::strtol(text, nullptr, 10);
}

bool ProcessRunning(long pid) {
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // A zombie is there to be waited for, and runs no more.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

DetachedProcess::~DetachedProcess() = default;

bool DetachedProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& additions,
                            Network network) {
  Descriptor input(AboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  Descriptor output(AboveStandard(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
  if (!input.Valid() || !output.Valid()) return false;
  int error = 0;
  pid_ = Spawn(argv, additions, input.Get(), output.Get(), true, network, error);
  return pid_ > 0;
}

std::string EnvironmentCodeset() {
  // A locale named in UTF-8 is read from its name: a statically linked
  // program cannot load it and would take the C locale's instead, so that the
  // two builds of a program would disagree.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = ::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view locale = value;
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos || locale.find('/') != std::string_view::npos) break;
    std::string folded;
    for (char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1))
      if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (folded == "utf8") return "UTF-8";
    break;
  }
  // As setlocale(LC_ALL, "") would choose, without touching this process's
  // own locale: it fails as a whole when any category names a missing one.
  locale_t chosen = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (chosen == static_cast<locale_t>(0)) chosen = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (chosen == static_cast<locale_t>(0)) return std::string();
  const char* codeset = ::nl_langinfo_l(CODESET, chosen);
  std::string name = codeset != nullptr ? codeset : "";
  ::freelocale(chosen);
  return name;
}

bool LocaleInstalled(const char* name) {
  locale_t found = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (found == static_cast<locale_t>(0)) return false;
  ::freelocale(found);
  return true;
}

bool DetachedProcess::Ended() {
  if (pid_ <= 0 || ended_) return true;
  pid_t result;
  do {
    result = ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG);
  } while (result < 0 && errno == EINTR);
  ended_ = result != 0;
  return ended_;
}

}  // namespace webval::platform
