// What webval needs from the host: its own location, a file probe, console
// writes, a code-address trace and one child process with a joined output pipe.
// One implementation file per host; nothing outside this folder knows which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace webval::platform {

// Line break written after every printed line.
extern const char kLineBreak[];
// Separator used when a relative install path is joined to the install directory.
extern const char kPathSeparator;
// Bytes that end a directory part in this host's paths.
extern const char kDirectorySeparators[];

// The host's text for an error code (errno, or a Windows error code).
std::string ErrorText(int code);

// Process-wide settings that must be in place before anything is written.
void PrepareProcess();

// Full path of the running executable file itself; empty if the host cannot tell.
std::string ExecutablePath();

// True if the file exists, is not a directory and opens for reading.
// Nothing is read; the file is closed again at once.
bool CanOpenForReading(const std::string& path);
// The same probe for a caller that may check one file several times at once
// (webval-files named it twice): it shares the file with readers that have
// it open, where the host has share modes.
bool CanOpenSharedForReading(const std::string& path);

// Up to `limit` bytes from the start of `path` when it is a regular file;
// empty for anything else (a FIFO or a device is never read) or on any error.
std::string ReadStartOfRegularFile(const std::string& path, std::size_t limit);

// Readies `size` bytes at `data`, about to be written for the first time:
// their pages are made present now, so that filling them later (a read from
// the validator's pipe) does not stop at every page.
void PrefaultForWriting(char* data, std::size_t size);

// A block of memory that may grow to hundreds of megabytes (the validator's
// report). Returns a block of at least `wanted` bytes that starts with the
// first `used` bytes of `block` (which may be null, with `size` 0); `block`
// is gone afterwards. `size` is what the block was last asked to hold.
// Throws std::bad_alloc.
char* ResizeBlock(char* block, std::size_t used, std::size_t size, std::size_t wanted);
// Gives back a block from ResizeBlock that was last asked to hold `size` bytes.
void ReleaseBlock(char* block, std::size_t size);

// A run of bytes to write, which the writer does not own.
struct OutputPiece {
  const char* data;
  std::size_t size;
};

// Writes all the pieces, in order, or throws WriteFailure.
void WriteAll(Stream stream, const OutputPiece* pieces, std::size_t count);

inline void WriteAll(Stream stream, const char* data, std::size_t size) {
  const OutputPiece piece = {data, size};
  WriteAll(stream, &piece, 1);
}

// Reads what standard input holds next, waiting for it: the number of bytes
// read, 0 at its end, -1 on an error.
long ReadInput(char* into, std::size_t capacity);

// A folder for the user alone (no access for anyone else), made anew under
// the host's temporary folder with a name that starts with `prefix` and this
// process's id; empty when none can be made.
std::string MakePrivateFolder(const std::string& prefix);
// Removes the user's folders made so (with `prefix`) by processes that no
// longer run: a process killed outright leaves its folder behind.
void RemoveAbandonedFolders(const std::string& prefix);
// Makes `path` a folder for the user alone, inside such a folder; false on failure.
bool MakePrivateSubfolder(const std::string& path);
// Writes `bytes` to `path`, a file that only the user may read, made or
// written over; false on failure. Nothing may read it meanwhile.
bool WritePrivateFile(const std::string& path, std::string_view bytes);
// Removes a folder made by MakePrivateFolder with everything in it.
void RemoveFolder(const std::string& path);

// From now on a request to end (a terminal's interrupt or hang-up, a
// termination signal, a console's close) runs `last` on a thread of its own
// and then ends the process with the status a shell reports for it. Call it
// before any thread starts, so that every thread leaves the request to it.
void EndOnRequest(std::function<void()> last);

// What a name in a folder is, not following a symbolic link.
enum class EntryKind { File, Folder, Other };
struct FolderEntry {
  std::string name;
  EntryKind kind;
};
// The entries of the folder `path` but . and .., in the order the host gives
// them; false, with the host's reason in `error`, when it cannot be read.
bool ReadFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error);
// Whether anything, a dangling symbolic link too, is at `path`.
bool PathExists(const std::string& path);
// Whether `path` is a folder, or a symbolic link to one.
bool IsFolder(const std::string& path);
// Whether `path` itself is a symbolic link.
bool IsSymbolicLink(const std::string& path);

// Return addresses of the calling chain, innermost first, skipping `skip`
// frames above the caller; at most `limit` of them.
std::vector<std::uintptr_t> CaptureTrace(int skip, int limit);

// The command line as a user of this host would type it to run `argv`.
std::string DisplayCommandLine(const std::vector<std::string>& argv);

// What a child may reach over the network. A document names what a
// validator fetches, so a validator reaches nothing beyond this machine's
// local sockets (Java's warm servers) unless the user lets it. Hosts without
// a way to hold a child to it run it as it is.
enum class Network {
  Open,       // whatever the child does
  LocalOnly,  // local (Unix) sockets only: no other socket is ever made
  Closed,     // no socket of any kind, so no name lookup through a local daemon either
};

// What else a child is held to, beyond the network.
struct ChildLimits {
  // When set, the child reads files only below these folders and at these
  // files (and writes, makes and removes nothing anywhere), besides what any
  // program of this host needs to start (its libraries, its locale, the
  // system's SGML and XML catalogs): Linux holds it to that (Landlock, where
  // the kernel has it); on Windows the child is told so in WEBVAL_READABLE,
  // which webval's build of onsgmls obeys.
  bool confine_files = false;
  std::vector<std::string> readable;
  // Room for the child's memory, in bytes; 0 for no limit of webval's.
  std::uint64_t memory_bytes = 0;
  // The name the child is told it was started by (its argv[0]), when it
  // should not be the program's path; the path is still what is run.
  std::string shown_name;
};

// The absolute path of `path` with every symbolic link, "." and ".."
// resolved; empty when it cannot be resolved.
std::string RealPath(const std::string& path);

// How a child ended, once it has.
struct ChildEnd {
  bool ended = false;
  int exit_code = 0;  // when it ended by itself
  int signal = 0;     // the signal that ended it (POSIX); 0 when none did
  bool crashed = false;  // ended by a fault the host reports as a status (Windows)
};

// The host's name for a signal ("Killed", "Aborted"); empty where it has none.
std::string SignalText(int signal);

// A child whose standard output and standard error share one pipe, read here.
// Its standard input is at end of file from the start. Releasing the object
// closes the pipe and handles; it neither waits for nor stops the child.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with the arguments that follow, in webval's environment
  // with the NAME=value entries of `additions` added. A program named
  // without a directory is found by the host's program lookup. Throws
  // Failure "Failed to execute <command line> : <error code>".
  // `bound`: the child is killed when the thread that starts it ends, and
  // so when the process does, however it ends (where the host can tell a
  // child so: Linux; PipeFile is there only where it can).
  void Start(const std::vector<std::string>& argv,
             const std::vector<std::string>& additions = {}, Network network = Network::Open,
             bool bound = false, const ChildLimits& limits = ChildLimits());

  // False once the child has ended.
  bool Running();

  // How it ended; `ended` is false while it runs (or before Running() has
  // seen its end).
  ChildEnd End() const;

  // Ends it at once (SIGKILL, TerminateProcess); nothing when it has ended.
  // May be called from another thread while this one reads it.
  void Kill();

  // Reads what waits in the pipe now, at most `capacity` bytes, without
  // blocking; 0 when nothing waits or the pipe is at its end.
  std::size_t Read(char* into, std::size_t capacity);

  // Sleeps in the kernel until the pipe holds data or the child ends, or at
  // most `milliseconds` when that is not negative.
  void Wait(int milliseconds = -1);

  // Sleeps in the kernel until the child ends, at most `milliseconds`.
  void WaitForEnd(int milliseconds);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

// A named pipe in a folder of the user's own, which a child opens by its path
// as the file it reads: it reads what is written here, and its end once this
// closes. So a validator can start, and read a document's first bytes,
// before the rest of the text is due. A host whose programs cannot open
// such a pipe by a path in a folder (Windows) has none: Make says false.
class PipeFile {
 public:
  PipeFile();
  ~PipeFile();  // closes
  PipeFile(const PipeFile&) = delete;
  PipeFile& operator=(const PipeFile&) = delete;

  // Whether this host has such pipes at all.
  static bool Available();
  // Makes the pipe at `path`, for the user alone, in place of whatever was
  // at that name; false on failure.
  bool Make(const std::string& path);
  // Sleeps until `child` has opened the pipe to read it: false when the
  // child ends first, or is not there within `limit_ms`.
  bool Connect(ChildProcess& child, int limit_ms);
  // Writes all of `bytes`, waiting while the pipe is full; false once
  // nothing reads it (the child has ended).
  bool Write(std::string_view bytes);
  // The reader meets the end of its file.
  void Close();

 private:
  std::string path_;
  int handle_ = -1;
};

// The character set of the locale that a program started now takes from the
// environment, by the C library's name for it ("UTF-8", "ANSI_X3.4-1968"):
// that of "C" when the environment names a locale that is not installed.
// Empty on a host where programs do not take one so (Windows).
std::string EnvironmentCodeset();
// Whether the locale `name` is installed (always false on Windows).
bool LocaleInstalled(const char* name);

// What the warm checkers need: a folder of the user's own, local connections
// to a server of the user's own, a server started apart from webval, and a
// lock that lets one run start it. A host without them says so through
// WarmFolder(), which is then empty.

// The user's own folder for the warm checkers' sockets, made with mode 0700
// when it is missing; empty when the host has no warm checkers or the folder
// cannot be trusted (a symbolic link, not a directory, someone else's, open
// to others).
// `refused`, when given: set to the folder's path when one is there that
// cannot be trusted.
std::string WarmFolder(std::string* refused = nullptr);

// The folder webval keeps what it makes once for the next runs in (the warm
// checkers' class archives): $XDG_CACHE_HOME/webval, else ~/.cache/webval,
// made private as needed. Empty when there is none, or when it is not this
// user's own alone.
std::string CacheFolder();

// The size of the file at `path` when it is a regular file (not a link) of
// this user's own that no one else may write; else -1.
long long PrivateFileSize(const std::string& path);

// Room for a socket's path on this host.
extern const std::size_t kMaxSocketPath;

enum class SocketFile { Missing, Usable, Refused };
// Missing, a socket of the user's own that nobody else may use, or anything
// else (which is Refused: it is never used nor removed).
SocketFile CheckSocketFile(const std::string& path);

// What tells one install of a file from another: its real path, size,
// modification time and file number; empty when it cannot be read.
std::string FileIdentity(const std::string& path);

// Where the host's program lookup (ChildProcess::Start) finds `program`;
// empty when it finds nothing.
std::string LocateProgram(const std::string& program);

// The current directory; empty when the host cannot tell.
std::string CurrentDirectory();

// Removes a file; false when it could not (a missing file is not an error).
bool RemoveFile(const std::string& path);

// What tells one file at `path` from another put there later (its device
// and file number, not following a symbolic link); empty when there is none
// or the host cannot tell.
std::string FileNumber(const std::string& path);

// The size of the regular file at `path`, following symbolic links; 0 for
// anything else or when it cannot be told.
std::uint64_t RegularFileSize(const std::string& path);

// The machine's memory in bytes; 0 when the host cannot tell.
std::uint64_t PhysicalMemory();

void SleepMilliseconds(int milliseconds);

// True while the process `pid` runs (a process that has ended and not yet
// been waited for does not).
bool ProcessRunning(long pid);

// A stream connection to a local server. Every call waits at most the time
// it is given; nothing blocks beyond it.
class LocalConnection {
 public:
  LocalConnection();
  ~LocalConnection();
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  enum class Outcome { Connected, NoServer, Failed };
  // NoServer: nothing listens at `path` (no socket file, or no server behind
  // it). Failed: anything else, a server of another user included.
  Outcome Connect(const std::string& path, int milliseconds);
  // False on any error or when the time is up.
  bool SendAll(const char* data, std::size_t size, int milliseconds);
  // Bytes received (at least 1), 0 at the end of the stream, -1 on an error
  // or when nothing came in time.
  long Receive(char* into, std::size_t capacity, int milliseconds);

 private:
  int fd_ = -1;
};

// An exclusive lock on a file, made if missing, held until the object goes.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Takes the lock if no one holds it; never waits.
  bool TryAcquire(const std::string& path);
  // After a TryAcquire that failed: true when the lock file could not be
  // made or opened at all (a folder that takes no file), so that waiting for
  // it is in vain.
  bool Unusable() const { return fd_ < 0; }
  // While the lock is held: notes in the lock file the process it started.
  void Mark(long pid);
  // The process last noted, if that was less than `milliseconds` ago; else 0.
  long Marked(int milliseconds);

 private:
  int fd_ = -1;
};

// A program started apart from webval: in a session of its own, standard
// streams on the null device, no other descriptor of webval's, webval's
// environment. It is neither waited for nor stopped when the object goes.
class DetachedProcess {
 public:
  DetachedProcess() = default;
  ~DetachedProcess();
  DetachedProcess(const DetachedProcess&) = delete;
  DetachedProcess& operator=(const DetachedProcess&) = delete;
  // False when it cannot be started.
  // `additions`: NAME=value entries added to its environment.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& additions = {},
             Network network = Network::Open);
  // True once it has ended.
  bool Ended();
  long Pid() const { return pid_; }

 private:
  long pid_ = -1;
  bool ended_ = false;
};

}  // namespace webval::platform
