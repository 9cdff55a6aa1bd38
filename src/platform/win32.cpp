// Windows host: ANSI ("A") functions throughout, since arguments, paths and
// output are bytes in the system's 8-bit code page.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform.h"
#include "quoting.h"

namespace webval::platform {

const char kLineBreak[] = "\r\n";
const char kPathSeparator = '\\';
// The colon counts as a separator because a drive-relative name such as C:page.html has a folder
// part without any backslash.
const char kDirectorySeparators[] = "\\/:";

namespace {

// A handle that closes itself; closing leaves the invalid value behind, so
// nothing is ever closed twice.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Move assignment is the only way a handle changes owner. The old handle is closed first and the
  // source is left null, so its destructor does nothing. Without the self test, assigning a handle
  // to itself would close it and then lose it.
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  HANDLE Get() const { return handle_; }
  // Both null and INVALID_HANDLE_VALUE have to be tested, since CreateFile and CreateNamedPipe
  // fail with the second, while CreateEvent and CreateJobObject fail with null.
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The error code comes in as an argument so that the caller fetches it at once; the string
// building here could overwrite the thread's last error.
[[noreturn]] void ThrowStartFailure(const std::vector<std::string>& argv, DWORD error) {
  throw Failure("Failed to execute " + DisplayCommandLine(argv) + " : " + std::to_string(error));
}

bool IsFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A dot counts as an extension only when it comes after the last separator. In C:\tools.d\java the
// dot is at 8 and the last backslash at 10, so the result is C:\tools.d\java.exe; java.com stays
// as it is.
std::string WithExecutableSuffix(const std::string& program) {
  std::size_t name = program.find_last_of("\\/:");
  std::size_t dot = program.find_last_of('.');
  bool has_extension = dot != std::string::npos && (name == std::string::npos || dot > name);
  return has_extension ? program : program + ".exe";
}

// The two folder queries return the length without the terminator on success, but the size they
// need when the buffer is too small. A result of MAX_PATH or more therefore means the buffer holds
// no usable path, and the answer is empty, which FindProgram skips.
std::string WindowsFolder(UINT (WINAPI* query)(LPSTR, UINT)) {
  char folder[MAX_PATH];
  UINT n = query(folder, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(folder, n) : std::string();
}

// The program file to run. A name without a directory is looked for the way
// Windows looks for a program, less the current directory: a java.exe left
// beside the document being checked must never run.
std::string FindProgram(const std::string& program) {
  const std::string file = WithExecutableSuffix(program);
  // A name with a directory is not searched for or checked here; if no such file exists,
  // CreateProcessA reports it.
  if (program.find_first_of("\\/:") != std::string::npos) return file;
  std::vector<std::string> folders;
  const std::string self = ExecutablePath();
  // The slice keeps the trailing separator. If ExecutablePath failed, find_last_of gives npos,
  // npos + 1 wraps to 0, and the folder is empty and passed over below.
  folders.push_back(self.substr(0, self.find_last_of("\\/:") + 1));
  folders.push_back(WindowsFolder(::GetSystemDirectoryA));
  folders.push_back(WindowsFolder(::GetWindowsDirectoryA) + "\\System");
  folders.push_back(WindowsFolder(::GetWindowsDirectoryA));
  // Asked with no buffer, the call returns the size including the terminator, or 0 if PATH is not
  // set. The second call returns the length without it, so the resize drops the extra byte.
  DWORD size = ::GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size > 0) {
    std::string path(size, '\0');
    path.resize(::GetEnvironmentVariableA("PATH", path.data(), size));
    // Splits PATH at semicolons. The last entry has no semicolon, so end becomes path.size() and
    // start then moves past it, which ends the loop.
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find(';', start);
      if (end == std::string::npos) end = path.size();
      std::string folder = path.substr(start, end - start);
      // Entries may be written in double quotes, which are not part of the folder's name and would
      // make the lookup fail.
      if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
        folder = folder.substr(1, folder.size() - 2);
      if (!folder.empty()) folders.push_back(folder);
      start = end + 1;
    }
  }
  for (std::string folder : folders) {
    // An empty folder has to be skipped: with a backslash added it would name the root of the
    // current drive.
    if (folder.empty()) continue;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    if (IsFile(folder + file)) return folder + file;
  }
  return std::string();
}

}  // namespace

std::string ErrorText(int code) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the buffer argument, hence the cast of &text. That memory must go back through
  // LocalFree. IGNORE_INSERTS keeps placeholders like %1 from reading arguments that were not
  // passed.
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a line break, which would split the sentences they are put into.
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

void PrepareProcess() {
  // No error dialog, for webval or for the validators that inherit this: a
  // crash must end the run, not wait for a click.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// Returns an empty string if the system gives no path. The loop is needed because the call cannot
// say in advance how much room the path takes.
std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    // A truncated path is reported as n equal to the buffer size, so only a smaller n is a
    // complete result. Otherwise the buffer doubles, from 260 to 520 and so on.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The heap keeps track of block sizes itself, so the size arguments go unused. When realloc fails
// it leaves the old block as it was, so the caller still owns it when bad_alloc arrives.
char* ResizeBlock(char* block, std::size_t, std::size_t, std::size_t wanted) {
  void* grown = std::realloc(block, wanted);
  if (grown == nullptr) throw std::bad_alloc();
  return static_cast<char*>(grown);
}

void ReleaseBlock(char* block, std::size_t) { std::free(block); }

void PrefaultForWriting(char*, std::size_t) {
  // Nothing to do: the overlapped reads fill the buffer while webval waits anyway.
}

std::string ReadStartOfRegularFile(const std::string& path, std::size_t limit) {
  // Others may write or delete meanwhile; only an ordinary disk file is read.
  Handle file(::CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Opening can also succeed for devices such as NUL and for pipes, where a read might wait or
  // have no end; the type check turns those away.
  if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return std::string();
  // Room for the file as it is now, and more as it grows: the limit may be far
  // beyond any file.
  LARGE_INTEGER size{};
  const std::size_t now = ::GetFileSizeEx(file.Get(), &size) ? static_cast<std::size_t>(size.QuadPart) : 0;
  // The one byte beyond the present size lets the read that finds the end happen without growing.
  // A 10-byte file gets an 11-byte buffer: the first read brings 10 bytes, the second brings 0 and
  // ends the loop.
  std::string bytes(std::min(limit, now + 1), '\0');
  std::size_t got = 0;
  while (got < limit) {
    // Reached when the file grew since it was measured, or when its size could not be had. The
    // buffer at least doubles, with 4096 as the smallest step, but never passes the limit.
    if (got == bytes.size()) bytes.resize(std::min(limit, std::max<std::size_t>(4096, bytes.size() * 2)));
    DWORD n = 0;
    const std::size_t room = bytes.size() - got;
    // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB and the loop goes on from
    // there.
    DWORD want = static_cast<DWORD>(room < (1u << 30) ? room : (1u << 30));
    // A failed read drops what was already read, so a caller never gets a partial text as if it
    // were the start of the file.
    if (!::ReadFile(file.Get(), bytes.data() + got, want, &n, nullptr)) return std::string();
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Unlike CanOpenForReading, this shares reading, writing and deleting, so a file that others hold
// open can still pass.
bool CanOpenSharedForReading(const std::string& path) {
  Handle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

bool CanOpenForReading(const std::string& path) {
  // Share mode 0: a document another process holds open does not pass.
  // A directory does not open without backup semantics, so it fails too.
  Handle file(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

// Writes the pieces in order and throws at the first failure, with the stream and the system's
// error code. Pieces before the failing one have been written by then.
void WriteAll(Stream stream, const OutputPiece* pieces, std::size_t count) {
  HANDLE out = ::GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  for (std::size_t i = 0; i < count; ++i) {
    const char* data = pieces[i].data;
    std::size_t left = pieces[i].size;
    while (left > 0) {
      DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD written = 0;
      // The handle is tested inside the loop, so a process without this stream fails only if there
      // is a byte to write.
      if (out == nullptr || out == INVALID_HANDLE_VALUE) throw WriteFailure(stream, ERROR_INVALID_HANDLE);
      if (!::WriteFile(out, data, chunk, &written, nullptr))
        throw WriteFailure(stream, static_cast<int>(::GetLastError()));
      // WriteFile may take fewer bytes than offered, so the loop moves on by what was written, not
      // by the chunk.
      data += written;
      left -= written;
    }
  }
}

// It must not be inlined: skip + 1 leaves out this function's own frame, and without a frame of
// its own one caller too many would be dropped.
__attribute__((noinline)) std::vector<std::uintptr_t> CaptureTrace(int skip, int limit) {
  void* frames[64];
  if (limit > 64) limit = 64;
  USHORT count = ::RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), static_cast<DWORD>(limit),
                                            frames, nullptr);
  std::vector<std::uintptr_t> trace;
  for (USHORT i = 0; i < count; ++i) trace.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  return trace;
}

// Start passes this same text to CreateProcessA, so a change to the quoting changes what the child
// receives as well as what messages show.
std::string DisplayCommandLine(const std::vector<std::string>& argv) {
  return JoinQuoted(argv, QuoteWindowsArgument);
}

// The status a child ended by Kill is given.
constexpr DWORD kKilledStatus = 0xC000013A;  // as for a console's Ctrl+C

// State of one child and of the single read on its pipe. StartRead sets `pending`; Harvest clears
// it and fills `ready`; ChildProcess::Read hands the bytes out. At most one read is under way, and
// none while bytes are waiting, so `chunk` is never overwritten before it has been read.
struct ChildProcess::Handles {
  // Set only by Running once it sees the process gone; End and Kill go by it.
  bool ended = false;
  DWORD exit_code = 0;
  Handle process;
  Handle pipe;  // read end, overlapped, so that waiting needs no thread and no polling
  Handle event;
  // The system writes to this structure and to `chunk` while a read is pending, so neither may
  // move or be freed until the read is finished or cancelled.
  OVERLAPPED overlapped{};
  bool pending = false;     // a read is under way into `chunk`
  bool pipe_at_end = false;
  DWORD ready = 0;          // bytes of `chunk` not yet handed out
  DWORD offset = 0;
  char chunk[64 * 1024];

  // Runs before the members close their handles. A pending read is cancelled and then waited for,
  // since the system could otherwise still write into memory that is being freed.
  ~Handles() {
    if (pending) {
      DWORD ignored;
      ::CancelIoEx(pipe.Get(), &overlapped);
      ::GetOverlappedResult(pipe.Get(), &overlapped, &ignored, TRUE);
    }
  }

  // Takes the result of the read under way, if it has finished.
  void Harvest() {
    if (!pending) return;
    DWORD n = 0;
    // FALSE asks without waiting, so Harvest can be called at any time.
    if (::GetOverlappedResult(pipe.Get(), &overlapped, &n, FALSE)) {
      pending = false;
      ready = n;
      offset = 0;
      return;
    }
    DWORD error = ::GetLastError();
    // The read is still going on; `pending` stays set and a later call asks again.
    if (error == ERROR_IO_INCOMPLETE) return;
    pending = false;
    // Either code means that the write end is closed, which is how a child's output normally ends,
    // so it is noted and not thrown.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
      pipe_at_end = true;
      return;
    }
    throw Failure("Cannot read the validator's output: " + ErrorText(static_cast<int>(error)));
  }

  void StartRead() {
    // A new read would overwrite `chunk`, so none starts while one is pending or bytes are left;
    // after the end of the pipe there is nothing more to ask for.
    if (pending || pipe_at_end || ready > 0) return;
    ::ResetEvent(event.Get());
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.Get();
    // A read that completes at once is marked pending too. Its byte count is then picked up by
    // Harvest, the one place that sets `ready`.
    if (::ReadFile(pipe.Get(), chunk, sizeof chunk, nullptr, &overlapped) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      pending = true;
      return;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
      pipe_at_end = true;
      return;
    }
    throw Failure("Cannot read the validator's output: " + ErrorText(static_cast<int>(error)));
  }
};

ChildProcess::ChildProcess() : handles_(std::make_unique<Handles>()) {}

ChildProcess::~ChildProcess() = default;

// Windows has no filter to hold a child to a Network setting; its onsgmls is
// built without URL support, so it fetches nothing, whatever a document names.
void ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& given, Network, bool,
                         const ChildLimits& limits) {
  // Our build of onsgmls reads only below what this names, as Landlock
  // holds a child to it on Linux.
  std::vector<std::string> additions = given;
  // Builds one setting with the paths joined by bars, for example WEBVAL_READABLE=C:\a|C:\b. An
  // empty list still sends the name with nothing after it.
  if (limits.confine_files) {
    std::string readable = "WEBVAL_READABLE=";
    for (std::size_t i = 0; i < limits.readable.size(); ++i) readable += (i > 0 ? "|" : "") + limits.readable[i];
    additions.push_back(readable);
  }
  std::vector<std::string> told = argv;
  // Changes only the name the child sees as its own; the program to run is still looked up from
  // argv[0]. argv must have at least one element.
  if (!limits.shown_name.empty()) told[0] = limits.shown_name;
  std::string command_line = DisplayCommandLine(told);
  std::string program = FindProgram(argv[0]);
  if (program.empty()) ThrowStartFailure(argv, ERROR_FILE_NOT_FOUND);

  // A named pipe, since only those read overlapped; its name is ours alone.
  static LONG serial = 0;
  char name[96];
  // The process id keeps two running copies apart, and the atomic counter keeps children started
  // at the same time by several threads apart. Process 4120 first makes \\.\pipe\webval-4120-1.
  std::snprintf(name, sizeof name, "\\\\.\\pipe\\webval-%lu-%ld", ::GetCurrentProcessId(),
                ::InterlockedIncrement(&serial));
  // FIRST_PIPE_INSTANCE makes creation fail if the name already exists, and the limit of one
  // instance leaves no second one to connect to. No security attributes are passed, so the child
  // cannot inherit the read end.
  Handle read_end(::CreateNamedPipeA(
      name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 20,
      1 << 20, 0, nullptr));
  if (!read_end.Valid()) ThrowStartFailure(argv, ::GetLastError());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opening the write end here takes the pipe's only instance. The handle is inheritable, as it is
  // to become the child's output.
  Handle write_end(::CreateFileA(name, GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!write_end.Valid()) ThrowStartFailure(argv, ::GetLastError());
  // Standard input at end of file from the start.
  Handle null_input(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
  if (!null_input.Valid()) ThrowStartFailure(argv, ::GetLastError());
  // Manual reset: once a read completes, the event stays signalled through any number of waits
  // until StartRead resets it.
  Handle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!event.Valid()) ThrowStartFailure(argv, ::GetLastError());

  // Only these two handles reach the child, not every inheritable one.
  HANDLE inherited[2] = {write_end.Get(), null_input.Get()};
  // The first call is expected to fail; it only reports how many bytes the list needs.
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  // The attribute list lives in this memory and refers to `inherited` by address, so both must
  // last until CreateProcessA has returned.
  std::vector<char> list_memory(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size) ||
      !::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
    ThrowStartFailure(argv, ::GetLastError());

  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.Get();
  startup.StartupInfo.hStdOutput = write_end.Get();
  // Standard error shares the pipe with standard output, so both arrive in one stream.
  startup.StartupInfo.hStdError = write_end.Get();
  startup.lpAttributeList = list;
  // With additions, the child gets webval's environment block with them
  // put in place of any entries of the same names.
  std::string environment;
  // Without additions the string stays empty and CreateProcessA gets a null block, which gives the
  // child webval's own environment.
  if (!additions.empty()) {
    if (char* block = ::GetEnvironmentStringsA()) {
      // The block is a run of NUL-terminated NAME=value strings, closed by an empty one.
      for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        // Windows keeps entries such as =C:=C:\work whose names begin with an equals sign, so the
        // search starts after the first character in that case.
        const char* equals = std::strchr(*entry == '=' ? entry + 1 : entry, '=');
        std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - entry) : 0;
        bool replaced = false;
        // Names match without regard to case. For the entry webval_readable=old the length is 15,
        // and WEBVAL_READABLE=C:\a has its equals sign at index 15 with the same 15 letters before
        // it, so the old entry is left out.
        for (const std::string& setting : additions)
          replaced = replaced || (setting.size() > length && setting[length] == '=' &&
                                  ::_strnicmp(setting.c_str(), entry, length) == 0);
        if (!replaced) environment.append(entry, std::strlen(entry) + 1);
      }
      ::FreeEnvironmentStringsA(block);
    }
    for (const std::string& setting : additions) environment.append(setting.c_str(), setting.size() + 1);
    // This extra NUL after the last entry's own terminator marks the end of the block.
    environment += '\0';
  }
  PROCESS_INFORMATION info{};
  // Detached: the validator gets no console, so no window either.
  // Started suspended, so that a memory limit holds from its first instruction.
  BOOL started = ::CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                  DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                                  environment.empty() ? nullptr : environment.data(), nullptr, &startup.StartupInfo, &info);
  // Taken at once, because deleting the attribute list could change the thread's last error.
  DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  if (!started) ThrowStartFailure(argv, error);
  // A limit of 0 or less means none. A job that cannot be set up does not stop the start.
  if (limits.memory_bytes > 0) {
    // The job goes with its last handle; the process stays in it until it ends.
    Handle job(::CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION room{};
    room.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    room.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memory_bytes);
    if (job.Valid() && ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &room, sizeof room))
      ::AssignProcessToJobObject(job.Get(), info.hProcess);
  }
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);

  // The object takes the handles over only now, when nothing more can fail. If Start throws
  // earlier, no process is recorded, so Running returns false and Kill does nothing.
  handles_->process = Handle(info.hProcess);
  handles_->pipe = std::move(read_end);
  handles_->event = std::move(event);
  // write_end and null_input close here: only the child holds them now.
}

// Asks with a zero timeout, so it never blocks. The first call that finds the process gone also
// stores its exit code for End.
bool ChildProcess::Running() {
  const bool running =
      handles_->process.Valid() && ::WaitForSingleObject(handles_->process.Get(), 0) == WAIT_TIMEOUT;
  if (!running && handles_->process.Valid() && !handles_->ended) {
    DWORD code = 0;
    if (::GetExitCodeProcess(handles_->process.Get(), &code)) handles_->exit_code = code;
    handles_->ended = true;
  }
  return running;
}

// Reports only what Running has recorded: until Running has seen the process gone, `ended` stays
// false even if the child has finished.
ChildEnd ChildProcess::End() const {
  ChildEnd end;
  end.ended = handles_->ended;
  if (!end.ended) return end;
  const DWORD code = handles_->exit_code;
  // A status of the kind the system gives a process that faulted (an access
  // violation, a stack overflow, no memory) or that was ended from outside.
  if (code >= 0xC0000000u || code == kKilledStatus) {
    end.crashed = true;
    // The cast makes such a status negative: 0xC0000005, an access violation, becomes -1073741819.
    end.exit_code = static_cast<int>(code);
  } else {
    end.exit_code = static_cast<int>(code);
  }
  return end;
}

// Termination is only requested here, neither awaited nor recorded. A later Running picks up the
// exit status, and End then reports a child ended this way as crashed.
void ChildProcess::Kill() {
  if (handles_->process.Valid() && !handles_->ended) ::TerminateProcess(handles_->process.Get(), kKilledStatus);
}

std::string SignalText(int) { return std::string(); }

std::string RealPath(const std::string& path) {
  char full[MAX_PATH * 4];
  // Works on the text of the path and the current directory alone: the file need not exist and
  // links are not followed. If the buffer is too small, the result is the size needed, hence the
  // upper test.
  DWORD n = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return std::string();
  return std::string(full, n);
}

// Never waits. A result of 0 means that nothing is there now and does not tell a quiet child from
// the end of its output.
std::size_t ChildProcess::Read(char* into, std::size_t capacity) {
  Handles& h = *handles_;
  if (capacity == 0) return 0;
  h.Harvest();
  if (h.ready == 0) {
    h.StartRead();
    // A read started a moment ago may already be complete, when the child's output was waiting in
    // the pipe; a second look saves the caller a round.
    h.Harvest();
  }
  if (h.ready == 0) return 0;
  // What does not fit stays for the next call. With 10 bytes ready and room for 4, the calls
  // return 4, 4 and 2, and only then does a new read start.
  std::size_t n = h.ready < capacity ? h.ready : capacity;
  std::memcpy(into, h.chunk + h.offset, n);
  h.offset += static_cast<DWORD>(n);
  h.ready -= static_cast<DWORD>(n);
  return n;
}

// Returns when output is ready, when the process has ended or when the time is up, without saying
// which; the caller finds out through Read and Running. A negative time waits without limit.
void ChildProcess::Wait(int milliseconds) {
  Handles& h = *handles_;
  h.Harvest();
  if (h.ready > 0) return;
  h.StartRead();
  h.Harvest();
  if (h.ready > 0) return;
  HANDLE waited[2];
  DWORD count = 0;
  // Once the pipe is at its end no read is pending and the event would never be signalled, so only
  // the process is waited for.
  if (h.pending) waited[count++] = h.event.Get();
  waited[count++] = h.process.Get();
  if (::WaitForMultipleObjects(count, waited, FALSE, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds)) ==
      WAIT_FAILED)
    throw Failure("Cannot wait for the validator: " + ErrorText(static_cast<int>(::GetLastError())));
}

// The pipe is not emptied here, so a child blocked on a full pipe cannot end during this wait.
// Running must still be called afterwards to record the exit code.
void ChildProcess::WaitForEnd(int milliseconds) {
  ::WaitForSingleObject(handles_->process.Get(), static_cast<DWORD>(milliseconds));
}

// onsgmls opens its file by a path in a folder, where Windows has no pipes:
// every check here reads a file that is all there.
PipeFile::PipeFile() = default;
PipeFile::~PipeFile() = default;
bool PipeFile::Available() { return false; }
bool PipeFile::Make(const std::string&) { return false; }
bool PipeFile::Connect(ChildProcess&, int) { return false; }
bool PipeFile::Write(std::string_view) { return false; }
void PipeFile::Close() {}

}  // namespace webval::platform

namespace webval::platform {

// The warm checkers have no transport on Windows yet: every run is one-shot.
const std::size_t kMaxSocketPath = 0;

std::string WarmFolder(std::string*) { return std::string(); }

// No warm checkers here, so nothing of theirs to keep.
std::string CacheFolder() { return std::string(); }

long long PrivateFileSize(const std::string&) { return -1; }

SocketFile CheckSocketFile(const std::string&) { return SocketFile::Refused; }

std::string FileIdentity(const std::string&) { return std::string(); }

std::string FileNumber(const std::string&) { return std::string(); }

// Gives 0 for a missing path and for a folder as well as for an empty file, so 0 does not prove
// that the file exists.
std::uint64_t RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 0 give 4 GiB.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::uint64_t PhysicalMemory() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::string LocateProgram(const std::string& program) { return FindProgram(program); }

std::string CurrentDirectory() {
  char path[MAX_PATH + 1];
  DWORD n = ::GetCurrentDirectoryA(sizeof path, path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// A file that is already gone counts as removed.
bool RemoveFile(const std::string& path) {
  return ::DeleteFileA(path.c_str()) != 0 || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

void SleepMilliseconds(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

LocalConnection::LocalConnection() = default;
LocalConnection::~LocalConnection() = default;
LocalConnection::Outcome LocalConnection::Connect(const std::string&, int) { return Outcome::Failed; }
bool LocalConnection::SendAll(const char*, std::size_t, int) { return false; }
long LocalConnection::Receive(char*, std::size_t, int) { return -1; }

FileLock::~FileLock() = default;
bool FileLock::TryAcquire(const std::string&) { return false; }
void FileLock::Mark(long) {}
long FileLock::Marked(int) { return 0; }

bool ProcessRunning(long) { return false; }

DetachedProcess::~DetachedProcess() = default;
bool DetachedProcess::Start(const std::vector<std::string>&, const std::vector<std::string>&, Network) {
  return false;
}

std::string EnvironmentCodeset() { return std::string(); }
bool LocaleInstalled(const char*) { return false; }

long ReadInput(char* into, std::size_t capacity) {
  DWORD got = 0;
  // The cap of 256 MiB keeps the count within a DWORD and the result within Windows' 32-bit long.
  const DWORD want = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
  if (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), into, want, &got, nullptr)) return static_cast<long>(got);
  // When standard input is a pipe, the writer closing it shows up as a broken pipe; that is an
  // ordinary end of input and not an error.
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

// The name is the prefix, the process id, a dash and a number, for example webval-4120-98765 for
// the prefix webval-. RemoveAbandonedFolders reads the process id back out of it, so the two must
// change together.
std::string MakePrivateFolder(const std::string& prefix) {
  char base[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) return std::string();
  // A folder under the user's own temporary folder, which others may not read.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = std::string(base) + prefix + std::to_string(::GetCurrentProcessId()) + "-" +
                       std::to_string(::GetTickCount() + static_cast<DWORD>(attempt));
    // Creation fails if the name exists, so the returned folder is always newly made. Only a name
    // already taken leads to another try, with the next number; other errors give up at once.
    if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::string();
  }
  return std::string();
}

bool MakePrivateSubfolder(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// An existing file is replaced. On failure the result is false, and what was written so far stays
// on disk.
bool WritePrivateFile(const std::string& path, std::string_view bytes) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0 && ok) {
    DWORD wrote = 0;
    const DWORD chunk = left > 0x1000000 ? 0x1000000 : static_cast<DWORD>(left);
    // A write that succeeds with no bytes counts as failure, or the loop would never end.
    ok = ::WriteFile(file, p, chunk, &wrote, nullptr) && wrote > 0;
    p += wrote;
    left -= wrote;
  }
  // CloseHandle stands first so that the file is closed even after a failed write.
  return ::CloseHandle(file) && ok;
}

namespace {
// Empties a folder before removing it, since RemoveDirectoryA takes only empty ones. Errors are
// passed over: whatever cannot be deleted stays, together with the folders above it.
void RemoveTree(const std::string& path, int depth) {
  WIN32_FIND_DATAA entry;
  HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      // Following these two would lead back into this folder and up into its parent.
      if (name == "." || name == "..") continue;
      const std::string inside = path + "\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && depth < 8)
        RemoveTree(inside, depth + 1);
      else
        ::DeleteFileA(inside.c_str());
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryA(path.c_str());
}
}  // namespace

void RemoveFolder(const std::string& path) {
  // An empty path would turn into the pattern \* and clear the root of the current drive.
  if (!path.empty()) RemoveTree(path, 0);
}

void RemoveAbandonedFolders(const std::string& prefix) {
  char base[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) return;
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((std::string(base) + prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // The names are collected first and removed after the search is closed, so the listing does not
  // change while it is being read.
  std::vector<std::string> abandoned;
  do {
    const std::string name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    // Reads the process id after the prefix. In webval-4120-98765 with the prefix webval-, digits
    // start at 7 and the dash must be at 11. The bound on pid stops the loop before another digit
    // could overflow 32 bits.
    std::size_t at = prefix.size();
    DWORD pid = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 100000000) pid = pid * 10 + (name[at++] - '0');
    // Without at least one digit and a dash behind them, the folder is not one that
    // MakePrivateFolder named; those of this very process are still in use.
    if (at == prefix.size() || at >= name.size() || name[at] != '-' || pid == ::GetCurrentProcessId()) continue;
    bool running = false;
    if (HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid)) {
      // A process handle is signalled once the process has ended, so a timeout means it is
      // running. If the id now belongs to some other process, the folder is kept for the time
      // being.
      running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
      ::CloseHandle(process);
    } else {
      // One that may not be opened runs, as another user's.
      running = ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    if (!running) abandoned.push_back(std::string(base) + name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  for (const std::string& path : abandoned) RemoveFolder(path);
}

// Appends to `entries` without clearing it. An empty path lists the current directory, and `error`
// is set only when the result is false.
bool ReadFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& error) {
  const std::string prefix = path.empty() || path.back() == '\\' || path.back() == '/' ? path : path + "\\";
  WIN32_FIND_DATAA entry;
  HANDLE find = ::FindFirstFileA((prefix + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // No match at all is an empty listing and not an error; the root of an empty drive, which has
    // no dot entries, gives this.
    if (code == ERROR_FILE_NOT_FOUND) return true;
    error = ErrorText(static_cast<int>(code));
    return false;
  }
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::File;
    // Tested before the folder attribute, because a junction or a link to a folder carries both
    // and must not pass as a plain folder.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      kind = EntryKind::Other;
    else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      kind = EntryKind::Folder;
    entries.push_back({name, kind});
  } while (::FindNextFileA(find, &entry));
  // Read before FindClose, which could change it. The loop also ends on a real error, and only
  // ERROR_NO_MORE_FILES means that the listing is complete.
  const DWORD code = ::GetLastError();
  ::FindClose(find);
  if (code != ERROR_NO_MORE_FILES) {
    error = ErrorText(static_cast<int>(code));
    return false;
  }
  return true;
}

bool PathExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// True for any reparse point, so junctions count as well as symbolic links.
bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {
std::function<void()>* last_on_request = nullptr;

// Windows calls this on a thread of its own, so the stored function runs alongside whatever the
// program is doing and must be fit for that. ExitProcess then ends the program from here.
BOOL WINAPI OnConsoleRequest(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  (*last_on_request)();
  ::ExitProcess(event == CTRL_C_EVENT ? STATUS_CONTROL_C_EXIT : 1);
}
}  // namespace

void EndOnRequest(std::function<void()> last) {
  // Set before the handler is registered, because the handler uses the pointer without a test. The
  // function is never freed, as a request may come at any moment until the process ends.
  last_on_request = new std::function<void()>(std::move(last));
  ::SetConsoleCtrlHandler(OnConsoleRequest, TRUE);
}
// Start never starts anything here, so there is no process left to wait for.
bool DetachedProcess::Ended() { return true; }

}  // namespace webval::platform
