#include "warm.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "command.h"
#include "platform/platform.h"
#include "state.h"

namespace webval {

namespace {

// A server that sends nothing for this long has hung: it sends a keep-alive
// byte each second while it works.
constexpr int kSilenceMilliseconds = 10000;
// A server just started must listen within this, or the run goes one-shot.
constexpr int kStartMilliseconds = 20000;
constexpr int kPollMilliseconds = 5;
constexpr const char* kIdleSeconds = "600";
// A document this large would take a good part of a server's heap, which
// every check shares, and slow the others for seconds: its own runtime,
// one-shot, checks it as fast.
constexpr std::uint64_t kLargestWarmDocument = std::uint64_t(64) << 20;
// Part of every key: a webval that speaks another protocol never meets this one's servers.
constexpr const char* kProtocol = "wv1";

// Settings that change what a one-shot run's Java runtime does. With a user's
// own Java options, only a one-shot run has them.
bool WarmPathWanted() {
  const char* warm = std::getenv("WEBVAL_WARM");
  if (warm != nullptr && std::strcmp(warm, "0") == 0) return false;
  for (const char* options : {"JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"})
    if (std::getenv(options) != nullptr) return false;
  return true;
}

std::string IdleSeconds() {
  const char* idle = std::getenv("WEBVAL_WARM_IDLE");
  if (idle == nullptr || *idle == '\0' || std::strlen(idle) > 9) return kIdleSeconds;
  for (const char* c = idle; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return kIdleSeconds;
  return std::strtol(idle, nullptr, 10) > 0 ? idle : "1";
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

void AppendNumber(std::string& to, std::uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>((n >> shift) & 0xff);
}

// Sends the request and reads the whole answer. False on any fault, and
// with `late` once `timeout_seconds` (when not 0) have passed: the
// connection is closed then, and the server stops the check.
bool Exchange(platform::LocalConnection& connection, const std::string& request, ByteBuffer& answer,
              bool& broken, int timeout_seconds, bool& late) {
  broken = false;
  late = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  if (!connection.SendAll(request.data(), request.size(), kSilenceMilliseconds)) return false;
  AnswerReader reader(answer);
  std::vector<char> piece(64 * 1024);
  while (reader.State() == AnswerState::kPending) {
    if (timeout_seconds > 0 && std::chrono::steady_clock::now() >= deadline) {
      late = true;
      return false;
    }
    long n = connection.Receive(piece.data(), piece.size(), kSilenceMilliseconds);
    // An end before the last frame: the server died while it answered.
    if (n <= 0) {
      broken = true;
      return false;
    }
    reader.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  broken = reader.State() == AnswerState::kBroken;
  return reader.State() == AnswerState::kDone;
}

// Waits for a server that has been started to listen at `socket`, while
// `running` says it may still come up.
template <typename Running>
bool AwaitServer(platform::LocalConnection& connection, const std::string& socket, Running running) {
  using Outcome = platform::LocalConnection::Outcome;
  for (int waited = 0; waited < kStartMilliseconds; waited += kPollMilliseconds) {
    Outcome up = connection.Connect(socket, kSilenceMilliseconds);
    if (up != Outcome::NoServer) return up == Outcome::Connected;
    if (!running()) return connection.Connect(socket, kSilenceMilliseconds) == Outcome::Connected;
    platform::SleepMilliseconds(kPollMilliseconds);
  }
  return false;
}

// Connects to the server at `socket`, starting it first when none answers.
// Of two runs that find none, one starts it (noting its pid in the lock
// file) and the other waits for it. `wait`: wait for a server this run
// starts; else `start` starts it once this run's one-shot check is done.
bool Reach(platform::LocalConnection& connection, const std::string& socket,
           const std::string& lock_path, const std::function<std::vector<std::string>()>& command, bool wait,
           WarmStart& start) {
  using Outcome = platform::LocalConnection::Outcome;
  if (platform::CheckSocketFile(socket) == platform::SocketFile::Refused) return false;
  Outcome first = connection.Connect(socket, kSilenceMilliseconds);
  if (first != Outcome::NoServer) return first == Outcome::Connected;

  platform::FileLock& lock = start.lock;
  int waited = 0;
  while (!lock.TryAcquire(lock_path)) {
    // No lock file can be made there: no run can start a server, so none is
    // waited for.
    if (lock.Unusable()) return false;
    // Another run is starting it: it may listen already.
    Outcome again = connection.Connect(socket, kSilenceMilliseconds);
    if (again != Outcome::NoServer) return again == Outcome::Connected;
    if (waited >= kStartMilliseconds) return false;
    platform::SleepMilliseconds(kPollMilliseconds);
    waited += kPollMilliseconds;
  }
  Outcome locked = connection.Connect(socket, kSilenceMilliseconds);
  if (locked != Outcome::NoServer) return locked == Outcome::Connected;
  // A server another run has just started is on its way; if it ends without
  // listening, this run starts another.
  const long starting = lock.Marked(kStartMilliseconds);
  if (platform::ProcessRunning(starting) &&
      AwaitServer(connection, socket, [&] { return platform::ProcessRunning(starting); }))
    return true;
  // A socket file with no server behind it is left from one that died.
  switch (platform::CheckSocketFile(socket)) {
    case platform::SocketFile::Refused:
      return false;
    case platform::SocketFile::Usable:
      if (!platform::RemoveFile(socket)) return false;
      break;
    case platform::SocketFile::Missing:
      break;
  }
  if (!wait) {
    start.command = command();
    return false;
  }
  if (!start.server.Start(command(), JavaEnvironment(), ValidatorNetwork(true))) return false;
  lock.Mark(start.server.Pid());
  return AwaitServer(connection, socket, [&] { return !start.server.Ended(); });
}

// The server's command with its class archive: a server starts with the one
// made for this runtime, these archives and these settings, when there is
// one whole (its size is in its name: the runtime would crash on a part of
// one, and checks the rest itself); else it is told where to make one once
// its first burst is over. `key`: what the archive depends on.
std::vector<std::string> WithClassArchive(std::vector<std::string> command, const char* kind, const std::string& key) {
  const std::string folder = platform::CacheFolder();
  if (folder.empty() || command.size() < 6) return command;
  char name[64];
  std::snprintf(name, sizeof name, "%s-%016llx", kind, static_cast<unsigned long long>(Fnv1a(key)));
  const std::string prefix = folder + "/" + name;
  std::vector<platform::FolderEntry> entries;
  std::string error;
  if (!platform::ReadFolder(folder, entries, error)) return command;
  const std::string start = std::string(name) + "-";
  bool failed = false;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.name == std::string(name) + ".failed") failed = true;
    if (entry.name.compare(0, start.size(), start) != 0 || entry.name.size() < start.size() + 5 ||
        entry.name.compare(entry.name.size() - 4, 4, ".jsa") != 0)
      continue;
    const std::string digits = entry.name.substr(start.size(), entry.name.size() - 4 - start.size());
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string path = folder + "/" + entry.name;
    if (platform::PrivateFileSize(path) != std::stoll(digits)) continue;
    // Before the class path: an option of the runtime's own.
    command.insert(command.end() - 5, "-XX:SharedArchiveFile=" + path);
    return command;
  }
  if (!failed) command.push_back(prefix);
  return command;
}

// A folder another user made at the warm checkers' name, or one open to
// others, is never used: said once a process, on standard error, since it
// costs every check a Java start and may be someone's doing.
void TellRefused(const std::string& folder) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  const std::string line = "webval: " + folder +
                           " is not a folder of this user's own alone, so the warm checkers are off: every check runs "
                           "one-shot, with the same answers" +
                           platform::kLineBreak;
  try {
    platform::WriteAll(Stream::Error, line.data(), line.size());
  } catch (const std::exception&) {
    // the checks go on all the same
  }
}

// The locale the C library gives `category` from the environment: LC_ALL,
// else the category's own variable, else LANG (the first one set and not
// empty), else the C locale.
std::string LocaleOf(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value) == "POSIX" ? "C" : value;
  }
  return "C";
}

}  // namespace

std::string WarmRequest(std::string_view check, std::string_view typed, std::string_view directory) {
  std::string request = kProtocol;
  request += '\n';
  AppendNumber(request, 3);
  for (std::string_view field : {check, typed, directory}) {
    AppendNumber(request, static_cast<std::uint32_t>(field.size()));
    request.append(field.data(), field.size());
  }
  return request;
}

AnswerState AnswerReader::Feed(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && state_ == AnswerState::kPending) {
    if (tag_ == 0) {
      tag_ = bytes[at++];
      number_ = 0;
      number_bytes_ = 0;
      if (tag_ == 'k') {
        tag_ = 0;
      } else if (tag_ == 'n') {
        state_ = AnswerState::kDeclined;
      } else if (tag_ != 'o' && tag_ != 's') {
        state_ = AnswerState::kBroken;
      }
      continue;
    }
    if (number_bytes_ < 4) {
      number_ = (number_ << 8) | static_cast<unsigned char>(bytes[at++]);
      if (++number_bytes_ < 4) continue;
      if (tag_ == 's') {
        status_ = number_;
        state_ = AnswerState::kDone;
      } else if ((left_ = number_) == 0) {
        tag_ = 0;
      }
      continue;
    }
    const std::size_t n = std::min<std::size_t>(left_, bytes.size() - at);
    std::memcpy(report_.Reserve(n), bytes.data() + at, n);
    report_.Commit(n);
    at += n;
    left_ -= static_cast<std::uint32_t>(n);
    if (left_ == 0) tag_ = 0;
  }
  // Nothing may follow the last frame.
  if (at < bytes.size() && state_ != AnswerState::kPending) state_ = AnswerState::kBroken;
  return state_;
}

WarmStart::~WarmStart() {
  // After the one-shot check, so that the two runtimes do not start at once
  // and slow each other down. The lock file says which server is on its way.
  if (command.empty() || !server.Start(command, JavaEnvironment(), ValidatorNetwork(true))) return;
  lock.Mark(server.Pid());
}

int OneShotPlaces() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t gigabytes = platform::PhysicalMemory() >> 30;
  const std::uint64_t by_memory = gigabytes > 0 ? gigabytes : cores;
  return static_cast<int>(std::clamp<std::uint64_t>(std::min<std::uint64_t>(cores, by_memory), 2, 256));
}

bool OneShotPlace::Take() {
  if (!WarmPathWanted()) return true;
  const std::string folder = platform::WarmFolder();
  if (folder.empty()) return true;
  bool any_made = false;
  for (int i = 0, n = OneShotPlaces(); i < n; ++i) {
    auto place = std::make_unique<platform::FileLock>();
    if (place->TryAcquire(folder + "/one-shot-" + std::to_string(i) + ".lock")) {
      lock_ = std::move(place);
      return true;
    }
    any_made = any_made || !place->Unusable();
  }
  // No place can be made there at all: nothing to wait for.
  return !any_made;
}

bool AskWarmChecker(const Document& document, bool html5, ByteBuffer& answer, WarmStart& start, bool* late) {
  if (late != nullptr) *late = false;
  const int doc_type = document.doc_type;
  const std::string& app_dir = document.app_dir;
  const std::string& input_file = document.input_file;
  try {
    if (!WarmPathWanted()) return false;
    if (platform::RegularFileSize(input_file) > kLargestWarmDocument) return false;
    std::string refused;
    const std::string folder = platform::WarmFolder(&refused);
    if (folder.empty()) {
      if (!refused.empty()) TellRefused(refused);
      return false;
    }
    const std::string java = platform::LocateProgram("java");
    if (java.empty()) return false;
    const std::string directory =
        input_file.compare(0, 1, "/") == 0 ? std::string() : platform::CurrentDirectory();
    if (directory.empty() && input_file.compare(0, 1, "/") != 0) return false;

    // The key: what decides the answer. The archives and the runtime as
    // installed, the locale the runtime reads paths in, and how it is started.
    std::string key = kProtocol;
    for (const std::string& file : WarmArchives(doc_type, app_dir, html5)) {
      const std::string identity = platform::FileIdentity(file);
      if (identity.empty()) return false;
      key += '\n' + identity;
    }
    const std::string runtime = platform::FileIdentity(java);
    if (runtime.empty()) return false;
    key += '\n' + runtime;
    // The locale as the runtime takes it, not the variables that spell it:
    // an editor whose environment lacks LC_ALL, where the shell's sets it to
    // what LANG says, meets the shell's server.
    for (const char* category : {"LC_CTYPE", "LC_MESSAGES"}) key += std::string("\n") + category + "=" + LocaleOf(category);
    for (const std::string& part : WarmServerCommand(doc_type, app_dir, html5, "java", "", ""))
      key += '\n' + part;
    for (const std::string& entry : JavaEnvironment()) key += '\n' + entry;
    // A server started with the network open is not one for a run that keeps it closed.
    key += NetworkAllowed() ? "\nnetwork" : "\noffline";
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%016llx", html5 ? "html5" : "css",
                  static_cast<unsigned long long>(Fnv1a(key)));
    const std::string socket = folder + name + ".sock";
    if (socket.size() > platform::kMaxSocketPath) return false;

    platform::LocalConnection connection;
    auto command = [&] {
      // The archive holds the classes of these archives, for this runtime started so.
      std::string archive_key = "cds1";
      for (const std::string& file : WarmArchives(doc_type, app_dir, html5))
        archive_key += '\n' + platform::FileIdentity(file);
      archive_key += '\n' + runtime;
      std::vector<std::string> server = WarmServerCommand(doc_type, app_dir, html5, java, socket, IdleSeconds());
      for (std::size_t i = 0; i + 4 < server.size(); ++i) archive_key += '\n' + server[i];
      return WithClassArchive(std::move(server), html5 ? "html5" : "css", archive_key);
    };
    if (!Reach(connection, socket, folder + name + ".lock", command, html5, start)) return false;
    const std::string check = CheckName(doc_type, document.ranges);
    // The socket this run reached, told from one a restarted server makes in its place.
    const std::string reached = platform::FileNumber(socket);
    bool broken = false;
    bool past = false;
    if (Exchange(connection, WarmRequest(check, input_file, directory), answer, broken, document.timeout_seconds, past))
      return true;
    if (past && late != nullptr) *late = true;
    // A server that died or hung while it answered is of no more use; its
    // socket goes, so that the next run starts a fresh one, unless another
    // run has done so already and the socket is the fresh one's.
    if (broken && !reached.empty() && platform::FileNumber(socket) == reached) platform::RemoveFile(socket);
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace webval
