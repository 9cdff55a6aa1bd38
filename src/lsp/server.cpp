#include "lsp/server.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>
#include <utility>

#include "bridge/charset.h"
#include "bridge/command.h"
#include "bridge/project.h"
#include "bridge/prologue.h"
#include "bridge/state.h"
#include "bridge/validator.h"
#include "findings/adopt.h"
#include "findings/config.h"
#include "findings/fragment.h"
#include "findings/rules.h"
#include "findings/suppressions.h"
#include "bridge/paths.h"
#include "lsp/transport.h"
#include "platform/platform.h"

namespace webval::lsp {

using nlohmann::json;

namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
// window/logMessage and showMessage types.
constexpr int kError = 1;
constexpr int kWarning = 2;
constexpr int kInfo = 3;
// How long one check of a document may run before its validator is stopped.
constexpr int kCheckSeconds = 300;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gives null for a missing member and for a value that is not an object, so lookups can be chained
// without a throw. The pointer leads into the object passed and lives no longer than it.
const json* Member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string StringAt(const json& object, const char* name) {
  const json* v = Member(object, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

bool PositionFrom(const json& j, Position& p) {
  const json* line = Member(j, "line");
  const json* character = Member(j, "character");
  if (line == nullptr || character == nullptr || !line->is_number_integer() || !character->is_number_integer())
    return false;
  // The clamp comes before the cast, so the value fits an int: 5000000000 becomes 1073741824, and
  // -7 becomes -1.
  p.line = static_cast<int>(std::clamp<long long>(line->get<long long>(), -1, 1 << 30));
  p.character = static_cast<int>(std::clamp<long long>(character->get<long long>(), -1, 1 << 30));
  return true;
}

// The start may already be written when the end turns out wrong, so r is only to be used after
// true.
bool RangeFrom(const json& j, Range& r) {
  const json* start = Member(j, "start");
  const json* end = Member(j, "end");
  return start != nullptr && end != nullptr && PositionFrom(*start, r.start) && PositionFrom(*end, r.end);
}

json ToJson(const Position& p) { return json{{"line", p.line}, {"character", p.character}}; }
json ToJson(const Range& r) { return json{{"start", ToJson(r.start)}, {"end", ToJson(r.end)}}; }

// Ranges that merely touch overlap too: if one ends at 2:5 and the other starts there, neither is
// before the other. A bare cursor at the edge of a finding therefore still gets its fix.
bool Overlaps(const Range& a, const Range& b) {
  auto before = [](const Position& x, const Position& y) {
    return x.line < y.line || (x.line == y.line && x.character < y.character);
  };
  return !before(a.end, b.start) && !before(b.end, a.start);
}

// The last part of a URI's path, as a file name that is safe to make: the
// checked file is named so, for the messages that name it. Other than ASCII
// bytes become '_': a Java checker run in a locale whose encoding lacks a
// name's characters cannot open the file (nor could onsgmls on Windows,
// which opens names in the ANSI code page), and its findings would be lost.
// `encoded` with each %XX as the byte it stands for.
std::string PercentDecoded(const std::string& encoded) {
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
      c = static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
    decoded += c;
  }
  return decoded;
}

std::string FileName(const std::string& uri, int type) {
  std::string path = uri;
  const std::size_t query = path.find_first_of("?#");
  if (query != std::string::npos) path.resize(query);
  const std::size_t slash = path.find_last_of('/');
  std::string encoded = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name;
  for (char c : PercentDecoded(encoded)) name += static_cast<unsigned char>(c) >= 0x80 ? '_' : c;
  bool plain = !name.empty() && name != "." && name != ".." && name.size() <= 120;
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      plain = false;
  if (plain) return name;
  return type == kCss ? "document.css" : type == kXhtml ? "document.xhtml" : "document.html";
}

// The folder whose files a document's text may have onsgmls read: that of the
// file the editor has open, for a file: URI of one that exists; else none but
// the folder of its copy.
// Whether line `line` of a page lies inside a <style> element, where a
// directive is a CSS comment.
bool InStyle(const Text& text, int line) {
  const std::string_view all = text.Bytes();
  const std::size_t end = text.Offset(Position{line, 0}, Encoding::Utf8);
  std::string before(all.substr(0, end));
  for (char& c : before)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  const std::size_t open = before.rfind("<style");
  return open != std::string::npos && before.find("</style", open) == std::string::npos;
}

// The path a file: URI names; empty for any other.
std::string PathOf(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.compare(0, kScheme.size(), kScheme) != 0) return std::string();
  std::string encoded = uri.substr(kScheme.size(), uri.find_first_of("?#") - kScheme.size());
  if (encoded.compare(0, 9, "localhost") == 0) encoded.erase(0, 9);
  if (encoded.empty() || encoded[0] != '/') return std::string();
  std::string path = PercentDecoded(encoded);
  // file:///C:/x names C:/x on Windows.
  if (platform::kPathSeparator == '\\' && path.size() > 2 && path[2] == ':') path.erase(0, 1);
  if (path.find('\0') != std::string::npos) return std::string();
  return path;
}

std::string ProjectOf(const std::string& uri) {
  const std::string path = PathOf(uri);
  return path.empty() ? std::string() : ProjectFolder(path);
}

}  // namespace

int DocumentType(const std::string& language, const std::string& uri) {
  const std::string id = Lower(language);
  const int named = TypeOfName(std::string_view(uri).substr(0, uri.find_first_of("?#")));
  // Editors that know no XHTML call .xhtml and .xht files "html": the name
  // says more than that. The text's own prologue has the last word.
  if (id == "html") return named == kXhtml ? kXhtml : kHtml;
  if (id == "xhtml") return kXhtml;
  if (id == "css") return kCss;
  return named;
}

Server::Server(std::string app_dir) : app_dir_(std::move(app_dir)) {}

Server::~Server() { Finish(); }

// The order matters: once the threads are told to stop, no new check is started that would write
// into the folder being removed.
void Server::Finish() {
  StopThreads();
  RemoveText();
}

// Takes mutex_ itself, so a caller must not hold it.
void Server::RemoveText() {
  std::lock_guard<std::mutex> lock(mutex_);
  platform::RemoveFolder(folder_);
}

int Server::Run() {
  MessageReader reader;
  std::vector<char> chunk(1 << 16);
  while (!exited_) {
    std::string body;
    std::string fault;
    // Whatever the reader already holds is handled before more input is read: a read could block
    // while a complete message waits in the buffer.
    MessageReader::Got got = reader.Next(body, fault);
    if (got == MessageReader::Got::Message) {
      Handle(body);
      continue;
    }
    if (got == MessageReader::Got::Fault) {
      Log(kError, "webval-lsp: skipped " + fault);
      continue;
    }
    const long n = platform::ReadInput(chunk.data(), chunk.size());
    // A failed read ends the loop just as the end of the input does.
    if (n <= 0) {
      if (reader.Partial()) Log(kError, "webval-lsp: the input ended inside a message");
      // The client is gone without an exit: as the protocol says, a fault.
      exit_status_ = 1;
      break;
    }
    reader.Feed(chunk.data(), static_cast<std::size_t>(n));
  }
  return exit_status_;
}

namespace {

// A parsed value takes tens of bytes for each of a message's values, and a
// nesting level each: a message of many small values, or deeply nested
// ones, would take many times its size. No message of the protocol comes
// near these bounds; one that passes them is refused unparsed.
constexpr int kDeepest = 64;
constexpr std::size_t kMostValues = 1000000;

bool ShapeFits(const std::string& body) {
  int depth = 0;
  std::size_t values = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kDeepest || ++values > kMostValues) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' || c == ':') {
      if (++values > kMostValues) return false;
    }
  }
  return true;
}

}  // namespace

void Server::Handle(const std::string& body) {
  if (!ShapeFits(body)) {
    Fail(nullptr, kInvalidRequest,
         "webval-lsp: a message nested more than " + std::to_string(kDeepest) + " deep, or of more than " +
             std::to_string(kMostValues) + " values, is not read");
    return;
  }
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    Fail(nullptr, kParseError, "the message is not JSON");
    return;
  }
  const json* id = Member(message, "id");
  const json* method = Member(message, "method");
  if (!message.is_object() || method == nullptr || !method->is_string()) {
    // A response to a request of ours (none needs one), or nothing at all.
    if (message.is_object() && id != nullptr && (Member(message, "result") || Member(message, "error"))) return;
    Fail(id != nullptr && (id->is_number() || id->is_string()) ? *id : json(nullptr), kInvalidRequest,
         "not a request or notification");
    return;
  }
  const json* params = Member(message, "params");
  const json none = json::object();
  try {
    if (id != nullptr) {
      if (!id->is_number() && !id->is_string()) {
        Fail(nullptr, kInvalidRequest, "a request's id is a number or a string");
        return;
      }
      Request(*id, method->get<std::string>(), params != nullptr ? *params : none);
    } else {
      Notification(method->get<std::string>(), params != nullptr ? *params : none);
    }
  } catch (const std::exception& e) {
    // A message whose parts have the wrong types: said, never fatal.
    if (id != nullptr && (id->is_number() || id->is_string()))
      Fail(*id, kInvalidParams, std::string("webval-lsp: ") + e.what());
    else
      Log(kError, "webval-lsp: " + method->get<std::string>() + ": " + e.what());
  }
}

void Server::Request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) {
      Fail(id, kInvalidRequest, "initialize was sent twice");
      return;
    }
    Reply(id, Initialize(params));
    return;
  }
  if (!initialized_) {
    Fail(id, kServerNotInitialized, "initialize comes first");
    return;
  }
  if (shut_down_) {
    Fail(id, kInvalidRequest, "the server has been shut down");
    return;
  }
  if (method == "shutdown") {
    shut_down_ = true;
    // Some clients kill the server as soon as it has answered: nothing of
    // the documents' text is left for then.
    Finish();
    Reply(id, nullptr);
  } else if (method == "textDocument/codeAction") {
    Reply(id, CodeActions(params));
  } else {
    Fail(id, kMethodNotFound, "webval-lsp does not handle " + method);
  }
}

void Server::Notification(const std::string& method, const json& params) {
  if (method == "exit") {
    exited_ = true;
    exit_status_ = shut_down_ ? 0 : 1;
    return;
  }
  if (!initialized_ || shut_down_) return;
  if (method == "initialized") {
    std::thread([this] { WarmUp(); }).detach();
  } else if (method == "textDocument/didOpen") {
    Open(params);
  } else if (method == "textDocument/didChange") {
    Change(params);
  } else if (method == "textDocument/didSave") {
    Saved(params);
  } else if (method == "textDocument/didClose") {
    Close(params);
  } else if (method == "workspace/didChangeWatchedFiles") {
    std::lock_guard<std::mutex> lock(mutex_);
    bool ours = false;
    if (const json* changes = Member(params, "changes"); changes != nullptr && changes->is_array())
      for (const json& change : *changes)
        if (change.is_object() && change.contains("uri") && change["uri"].is_string())
          ours = ours || NamesAdoptionFile(change["uri"].get<std::string>());
    if (ours) AllAgain();
  } else if (method == "workspace/didChangeConfiguration") {
    const json* settings = Member(params, "settings");
    if (settings != nullptr) {
      Configure(*settings);
      std::lock_guard<std::mutex> lock(mutex_);
      AllAgain();
    }
  }
  // $/cancelRequest and the rest: nothing here runs long enough to cancel.
}

json Server::Initialize(const json& params) {
  const json* capabilities = Member(params, "capabilities");
  const json* general = capabilities != nullptr ? Member(*capabilities, "general") : nullptr;
  const json* encodings = general != nullptr ? Member(*general, "positionEncodings") : nullptr;
  std::string chosen = "utf-16";
  if (encodings != nullptr && encodings->is_array()) {
    // Our text is UTF-8: that costs nothing to count; code points next.
    for (const char* best : {"utf-8", "utf-32"}) {
      if (std::find(encodings->begin(), encodings->end(), json(best)) != encodings->end()) {
        chosen = best;
        break;
      }
    }
  }
  encoding_ = chosen == "utf-8" ? Encoding::Utf8 : chosen == "utf-32" ? Encoding::Utf32 : Encoding::Utf16;
  const json* text_document = capabilities != nullptr ? Member(*capabilities, "textDocument") : nullptr;
  const json* publish = text_document != nullptr ? Member(*text_document, "publishDiagnostics") : nullptr;
  const json* related = publish != nullptr ? Member(*publish, "relatedInformation") : nullptr;
  related_ = related != nullptr && related->is_boolean() && related->get<bool>();
  if (const json* options = Member(params, "initializationOptions")) Configure(*options);

  {
    std::lock_guard<std::mutex> lock(mutex_);
    platform::RemoveAbandonedFolders("webval-lsp-");
    folder_ = platform::MakePrivateFolder("webval-lsp-");
  }
  if (folder_.empty()) Show(kError, "webval-lsp: cannot make a private folder for the documents' text");
  initialized_ = true;
  json sync = {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}};
  return json{{"capabilities",
               {{"positionEncoding", chosen},
                {"textDocumentSync", sync},
                {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}}}},
              {"serverInfo", {{"name", "webval-lsp"}, {"version", "0.1.0"}}}};
}

void Server::Configure(const json& settings) {
  const json* ours = Member(settings, "webval");
  const json& s = ours != nullptr ? *ours : settings;
  std::lock_guard<std::mutex> lock(mutex_);
  if (const json* debounce = Member(s, "debounceMs"); debounce != nullptr && debounce->is_number())
    debounce_ms_ = static_cast<int>(std::clamp<double>(debounce->get<double>(), 0, 60000));
  if (const json* run = Member(s, "run"); run != nullptr && run->is_string())
    on_type_ = run->get<std::string>() != "onSave";
  if (const json* config = Member(s, "config"); config != nullptr && config->is_string())
    config_setting_ = config->get<std::string>();
  if (const json* level = Member(s, "level"); level != nullptr && level->is_string()) {
    const std::string value = level->get<std::string>();
    level_setting_ = value == "error" ? "E" : value == "warning" ? "W" : value == "info" ? "I" : "";
  }
}

void Server::Open(const json& params) {
  const json& item = params.at("textDocument");
  const std::string uri = item.at("uri").get<std::string>();
  const int type = DocumentType(StringAt(item, "languageId"), uri);
  if (type == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Document& doc = documents_[uri];
  doc.uri = uri;
  doc.type = type;
  doc.version = item.value("version", 0);
  doc.text = Text(item.at("text").get<std::string>());
  doc.edits = ++edits_;
  if (doc.number == 0) doc.number = ++next_number_;
  doc.name = FileName(uri, type);
  doc.project = ProjectOf(uri);
  const std::string path = PathOf(uri);
  doc.folder = path.empty() ? std::string() : DocumentFolder(path);
  CancelCheck(doc);
  Schedule(doc, 0);
}

void Server::Change(const json& params) {
  const json& item = params.at("textDocument");
  const std::string uri = item.at("uri").get<std::string>();
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = documents_.find(uri);
  if (it == documents_.end()) {
    lock.unlock();
    if (DocumentType("", uri) != 0 || documents_.empty())
      Log(kWarning, "webval-lsp: a change to " + uri + ", which is not open, is left alone");
    return;
  }
  Document& doc = it->second;
  bool clamped = false;
  for (const json& change : params.at("contentChanges")) {
    const std::string text = change.at("text").get<std::string>();
    const json* range = Member(change, "range");
    Range r;
    if (range == nullptr) {
      doc.text = Text(text);
    } else if (RangeFrom(*range, r)) {
      bool past = false;
      doc.text.Replace(r, encoding_, text, &past);
      clamped = clamped || past;
    } else {
      lock.unlock();
      Log(kError, "webval-lsp: a change with a range that is not one, to " + uri);
      return;
    }
  }
  doc.version = item.value("version", doc.version);
  doc.edits = ++edits_;
  // The text it checks is gone: it would never be published.
  CancelCheck(doc);
  if (on_type_) Schedule(doc, debounce_ms_);
  lock.unlock();
  if (clamped) Log(kWarning, "webval-lsp: a change to " + uri + " reached past its text, and was held to its end");
}

void Server::Saved(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = documents_.find(uri);
  if (it != documents_.end()) Schedule(it->second, 0);
  if (it == documents_.end() && NamesAdoptionFile(uri)) AllAgain();
}

bool Server::NamesAdoptionFile(const std::string& uri) {
  const std::string path = uri.substr(0, uri.find_first_of("?#"));
  for (const char* name : {"/.webval.json", "/webval-suppressions.json"}) {
    const std::string_view end = name;
    if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) return true;
  }
  return !config_setting_.empty() && path.size() >= config_setting_.size() &&
         path.compare(path.size() - config_setting_.size(), config_setting_.size(), config_setting_) == 0;
}

void Server::AllAgain() {
  // A config or the suppressions file changed: every document's findings may have.
  for (auto& [uri, doc] : documents_) Schedule(doc, 0);
}

void Server::Close(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  std::unique_ptr<ReadyCheck> unused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = documents_.find(uri);
    if (it == documents_.end()) return;
    unused = DropReady(it->second.number);
    CancelCheck(it->second);
    documents_.erase(it);
    Send(json{{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
  }
  // Its validator reads the end of its input and ends, away from the messages.
  if (unused != nullptr) std::thread([gone = std::move(unused)] {}).detach();
}

json Server::CodeActions(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  Range asked;
  if (!RangeFrom(params.at("range"), asked)) throw std::invalid_argument("a range that is not one");
  json actions = json::array();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = documents_.find(uri);
  if (it == documents_.end()) return actions;
  const Document& doc = it->second;
  for (const Finding& f : doc.findings) {
    if (f.replacement.empty() || !Overlaps(f.range, asked)) continue;
    json edit = {{"range", ToJson(f.fix)}, {"newText", f.replacement}};
    actions.push_back({{"title", "Change to \"" + f.replacement + "\""},
                       {"kind", "quickfix"},
                       {"isPreferred", true},
                       {"diagnostics", json::array({Diagnostic(doc, f)})},
                       {"edit", {{"changes", {{uri, json::array({edit})}}}}}});
  }
  // Each finding on the asked lines can be disabled for its line: a directive
  // on a line of its own above it, indented as that line is.
  std::set<std::string> offered;
  for (const Finding& f : doc.findings) {
    if (f.rule.empty() || !Overlaps(f.range, asked) || !offered.insert(f.rule).second) continue;
    const int line = f.range.start.line;
    const std::string_view text = doc.text.Line(line);
    const std::string indent(text.substr(0, text.find_first_not_of(" \t") == std::string_view::npos
                                                ? text.size()
                                                : text.find_first_not_of(" \t")));
    const bool css = doc.type == kCss || InStyle(doc.text, line);
    const std::string directive = css ? "/* webval-disable-next-line " + f.rule + " */"
                                      : "<!-- webval-disable-next-line " + f.rule + " -->";
    json at = {{"line", line}, {"character", 0}};
    json edit = {{"range", {{"start", at}, {"end", at}}}, {"newText", indent + directive + "\n"}};
    actions.push_back({{"title", "Disable " + f.rule + " for this line"},
                       {"kind", "quickfix"},
                       {"diagnostics", json::array({Diagnostic(doc, f)})},
                       {"edit", {{"changes", {{uri, json::array({edit})}}}}}});
  }
  return actions;
}

// The caller holds mutex_. Each call moves the due time, so steady typing puts the check off: with
// a delay of 300 ms, edits at 0 and 200 give one check at 500. A document whose check is running
// stays scheduled until that check ends.
void Server::Schedule(Document& doc, int delay_ms) {
  doc.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  doc.scheduled = true;
  // Text due now goes to its check from here: a hop through the scheduler
  // would add a thread's wake-up to every keystroke's answer.
  if (delay_ms == 0 && !doc.running && !stopping_) {
    StartCheck(doc);
    return;
  }
  // The scheduler starts only when something first has to wait. It is counted among the running
  // checks, so StopThreads waits for it too.
  if (!scheduler_started_) {
    scheduler_started_ = true;
    ++checks_running_;
    std::thread([this] { Scheduler(); }).detach();
  }
  // The new due time may be earlier than the one the scheduler sleeps towards, so it must look
  // again.
  wake_.notify_all();
}

void Server::StartCheck(Document& doc) {
  doc.scheduled = false;
  doc.running = true;
  ++checks_running_;
  doc.cancel = std::make_shared<CheckCancel>();
  std::thread(&Server::Check, this, doc.uri, doc.text.Bytes(), doc.edits, doc.type, doc.number, doc.name,
              doc.project, doc.folder, doc.cancel)
      .detach();
}

void Server::CancelCheck(Document& doc) {
  if (doc.running && doc.cancel != nullptr) doc.cancel->Cancel();
}

void Server::Scheduler() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // The far end of the clock means that no document has a later due time.
    auto next = std::chrono::steady_clock::time_point::max();
    const auto now = std::chrono::steady_clock::now();
    for (auto& [uri, doc] : documents_) {
      // A running document is passed over; the end of its check wakes this loop.
      if (!doc.scheduled || doc.running) continue;
      if (doc.due <= now) {
        StartCheck(doc);
      } else {
        next = std::min(next, doc.due);
      }
    }
    // With nothing due later, only a notification can bring work. A wake-up without cause merely
    // repeats the scan.
    if (next == std::chrono::steady_clock::time_point::max())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, next);
  }
  --checks_running_;
  wake_.notify_all();
}

void Server::Check(std::string uri, std::string text_bytes, unsigned long edits, int type, int number,
                   std::string name, std::string project, std::string search, std::shared_ptr<CheckCancel> cancel) {
  std::string report;
  std::string failure;
  std::string path;
  // The editor's text is Unicode; the validator reads the bytes that saving
  // it would write, in the encoding the text declares, and so reads it as it
  // reads the saved file. What that encoding cannot hold is a finding.
  // The site's config, which may name the document a fragment; one that
  // cannot be read is shown on the config itself.
  const std::string original = PathOf(uri);
  std::string named_config, lowest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    named_config = config_setting_;
    lowest = level_setting_;
  }
  findings::Config config =
      original.empty() && named_config.empty() ? findings::Config() : findings::ConfigFor(original, named_config);
  if (!lowest.empty()) config.level = lowest[0];
  const std::string in_config = findings::PathInConfig(config, original);
  const bool fragment = type != kCss && config.problems.empty() && findings::IsFragment(config, in_config);
  const std::string_view start = std::string_view(text_bytes).substr(0, kPrologueBytes);
  const Route route = fragment ? Route{type, true} : ChooseRoute(type, start);
  type = route.doc_type;
  std::vector<std::size_t> unwritable;
  const Charset charset = DeclaredCharset(route, start);
  const std::string bytes =
      fragment ? findings::FragmentPage(text_bytes) : EncodedText(text_bytes, charset, &unwritable);
  const Columns columns = ValidatorColumns(route, std::string_view(bytes).substr(0, kPrologueBytes));
  // Declared first, so that one let go ends its validator after the answer is out.
  std::unique_ptr<ReadyCheck> ready, unused;
  if (!folder_.empty() && ReadyCheck::Serves(type, bytes))
    TakeReady(number, name, type, bytes, project, search, ready, unused);
  bool done = false;
  if (ready != nullptr && ready->Fits(type, bytes)) {
    try {
      done = ready->Finish(bytes, report, cancel.get());
      if (done) path = ready->Path();
    } catch (const std::exception&) {
      // Checked again from its file below, as any other: nothing is lost.
    }
    if (!done) report.clear();
  }
  if (!done && folder_.empty()) {
    failure = "no private folder for the documents' text";
  } else if (!done) {
    const std::string dir = folder_ + platform::kPathSeparator + std::to_string(number);
    path = dir + platform::kPathSeparator + name;
    if (!platform::MakePrivateSubfolder(dir) || !platform::WritePrivateFile(path, bytes)) {
      failure = "cannot write the document's text to " + dir;
    } else {
      try {
        webval::Document document;
        document.doc_type = type;
        document.app_dir = app_dir_;
        document.input_file = path;
        document.ranges = true;
        // A text can make a validator work for ever; it must not hold its document so.
        document.timeout_seconds = kCheckSeconds;
        document.project = project;
        document.search_folder = search;
        document.cancel = cancel.get();
        document.bound = true;
        report = CheckReport(document);
        if (fragment) report = findings::FragmentReport(report, path, path, text_bytes);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
  }
  const Text text(std::move(text_bytes));
  // The config and the page's directives, as webval applies them.
  if (!config.problems.empty()) {
    PublishConfigProblems(config);
    if (failure.empty()) failure = "its config " + config.path + " cannot be used: see the findings on it";
  } else if (failure.empty()) {
    findings::Adoption adopted = findings::Adopt(report, path, route, text.Bytes(), columns, config, in_config);
    report = std::move(adopted.kept);
    // The site's accepted findings: its suppressions file, beside its config or in its project.
    const std::string folder = !config.folder.empty() ? config.folder : project;
    if (!folder.empty() && !original.empty()) {
      const findings::Suppressions accepted =
          findings::ReadSuppressions(folder + platform::kPathSeparator + "webval-suppressions.json");
      findings::Config where;
      where.folder = accepted.folder;
      const auto recorded = accepted.counts.find(findings::PathInConfig(where, original));
      if (recorded != accepted.counts.end()) {
        const auto counts = findings::RuleCounts(report, path, route);
        std::set<std::string> dropped_rules;
        for (const auto& [rule, limit] : recorded->second) {
          const auto found = counts.find(rule);
          if (found != counts.end() && found->second <= limit) dropped_rules.insert(rule);
        }
        std::string dropped;
        if (!dropped_rules.empty()) report = findings::WithoutRules(report, path, route, dropped_rules, dropped);
      }
    }
  }
  std::vector<std::string> other;
  std::vector<Finding> findings =
      failure.empty() ? ReadFindings(report, path, text, columns, encoding_, other) : std::vector<Finding>();
  for (Finding& f : findings) f.rule = findings::RuleId(route, f.message);
  if (failure.empty()) {
    for (std::size_t at : unwritable) {
      Finding f;
      f.type = 'E';
      std::size_t end = at + 1;
      while (end < text.Bytes().size() && (static_cast<unsigned char>(text.Bytes()[end]) & 0xC0) == 0x80) ++end;
      f.range = Range{text.At(at, encoding_), text.At(end, encoding_)};
      f.message = "\"" + text.Bytes().substr(at, end - at) + "\" cannot be written in " + CharsetName(charset) +
                  ", the encoding the document declares: saved, it becomes \"?\"";
      f.rule = "webval/unwritable-character";
      findings.push_back(std::move(f));
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = documents_.find(uri);
  // The document as it was opened when the check began, not one closed and opened since.
  if (it != documents_.end() && it->second.number == number) {
    Document& doc = it->second;
    doc.running = false;
    // A check of text that has changed since is stale: never published.
    if (failure.empty() && doc.edits == edits) {
      doc.findings = std::move(findings);
      Publish(doc);
    }
    if (doc.scheduled) wake_.notify_all();
  }
  // A check ended for text that has changed or gone is no fault to tell.
  if (cancel->Cancelled()) failure.clear();
  // Without a Java runtime neither Java checker runs: one word for both.
  const bool no_java = (route.html5 || type == kCss) && !failure.empty() && platform::LocateProgram("java").empty();
  const bool tell = !failure.empty() && told_.insert(no_java ? 0 : type).second;
  --checks_running_;
  wake_.notify_all();
  lock.unlock();
  const char* kind = type == kCss ? "CSS" : type == kXhtml ? "XHTML" : "HTML";
  if (tell && no_java)
    Show(kError, "webval-lsp cannot check HTML5 pages or style sheets: they need a Java runtime, and none was "
                 "found. HTML 4 and XHTML 1 pages are still checked. Install a Java runtime (on Debian, the "
                 "package default-jre-headless), then restart the editor.");
  else if (tell)
    Show(kError, std::string("webval-lsp cannot check ") + kind + " documents: " + failure);
  for (const std::string& line : other) Log(kInfo, line);
}

void Server::TakeReady(int number, const std::string& name, int type, const std::string& bytes,
                       const std::string& project, const std::string& search, std::unique_ptr<ReadyCheck>& ready,
                       std::unique_ptr<ReadyCheck>& unused) {
  std::unique_lock<std::mutex> lock(mutex_);
  // One on its way for this document is nearer its start than a new one:
  // worth the wait, which its start bounds.
  spare_changed_.wait(lock, [&] { return !spare_.preparing || spare_.number != number || stopping_; });
  if (spare_.check != nullptr) (spare_.number == number ? ready : unused) = std::move(spare_.check);
  if (stopping_) return;
  // One on its way for another document is let go when it comes (its
  // generation is past), as a ready one is above: the spare is for the
  // document checked last. Left to finish, it kept this one from having one
  // until its next check.
  spare_.preparing = true;
  spare_.job = true;
  spare_.number = number;
  spare_.name = name;
  spare_.type = type;
  spare_.start = bytes.substr(0, kPrologueBytes);
  spare_.project = project;
  spare_.search = search;
  ++spare_.generation;
  if (!spare_.preparer_started) {
    spare_.preparer_started = true;
    ++checks_running_;
    std::thread(&Server::Preparer, this).detach();
  }
  spare_changed_.notify_all();
}

void Server::Preparer() {
  // One thread starts every spare, and lives as long as the server: a
  // spare's validator is bound to it, so that none outlives the server.
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    spare_changed_.wait(lock, [this] { return stopping_ || spare_.job; });
    if (stopping_) break;
    spare_.job = false;
    const int number = spare_.number, type = spare_.type;
    const std::string name = spare_.name, start = std::move(spare_.start), project = spare_.project,
                      search = spare_.search;
    const unsigned long generation = spare_.generation;
    lock.unlock();
    std::unique_ptr<ReadyCheck> made;
    const std::string dir = folder_ + platform::kPathSeparator + "ready-" + std::to_string(number);
    if (platform::MakePrivateSubfolder(dir)) {
      try {
        made = ReadyCheck::Start(type, app_dir_, dir + platform::kPathSeparator + name, start, project, search);
      } catch (const std::exception&) {
        // The check that comes next runs as any other, and tells what is wrong.
      }
    }
    lock.lock();
    if (spare_.generation == generation) {
      spare_.preparing = false;
      bool open = false;
      for (const auto& [uri, doc] : documents_) open = open || doc.number == number;
      if (open && !stopping_) spare_.check = std::move(made);
    }
    spare_changed_.notify_all();
    if (made != nullptr) {
      // One not kept ends its validator.
      lock.unlock();
      made.reset();
      lock.lock();
    }
  }
  --checks_running_;
  wake_.notify_all();
}

std::unique_ptr<ReadyCheck> Server::DropReady(int number) {
  if (spare_.number != number) return nullptr;
  // One on its way is let go when it comes.
  ++spare_.generation;
  spare_.preparing = false;
  spare_.job = false;
  spare_changed_.notify_all();
  return std::move(spare_.check);
}

json Server::Diagnostic(const Document& doc, const Finding& f) const {
  json d = {{"range", ToJson(f.range)},
            {"severity", f.type == 'E' ? 1 : f.type == 'W' ? 2 : 3},
            {"source", "webval"},
            {"message", f.message}};
  if (!f.rule.empty()) d["code"] = f.rule;
  if (!f.notes.empty()) {
    if (related_) {
      json related = json::array();
      for (const Note& n : f.notes)
        related.push_back({{"location", {{"uri", doc.uri}, {"range", ToJson(n.range)}}}, {"message", n.message}});
      d["relatedInformation"] = related;
    } else {
      std::string message = f.message;
      for (const Note& n : f.notes)
        message += "\n" + std::to_string(n.range.start.line + 1) + ":" +
                   std::to_string(n.range.start.character + 1) + ": " + n.message;
      d["message"] = message;
    }
  }
  return d;
}

void Server::PublishConfigProblems(const findings::Config& config) {
  const std::string real = platform::RealPath(config.path);
  const std::string absolute = real.empty() ? config.path : real;
  std::string uri = "file://";
  if (!absolute.empty() && absolute[0] != '/') uri += '/';
  static const char kDigits[] = "0123456789ABCDEF";
  for (unsigned char c : absolute) {
    const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':';
    if (plain) {
      uri += static_cast<char>(c == '\\' ? '/' : c);
    } else if (c == '\\') {
      uri += '/';
    } else {
      uri += '%';
      uri += kDigits[c >> 4];
      uri += kDigits[c & 15];
    }
  }
  json diagnostics = json::array();
  const std::string prefix = config.path + ":";
  for (const std::string& problem : config.problems) {
    if (problem.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t at = prefix.size();
    const long line = std::strtol(problem.c_str() + at, nullptr, 10);
    at = problem.find(':', at) + 1;
    const long column = std::strtol(problem.c_str() + at, nullptr, 10);
    at = problem.find(":E: ", at);
    const json where = {{"line", std::max(0L, line - 1)}, {"character", std::max(0L, column - 1)}};
    diagnostics.push_back({{"range", {{"start", where}, {"end", where}}},
                           {"severity", 1},
                           {"source", "webval"},
                           {"message", at == std::string::npos ? problem : problem.substr(at + 4)}});
  }
  Send(json{{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", uri}, {"diagnostics", diagnostics}}}});
}

// The caller holds mutex_. Check has just found the edit count unchanged, so the version sent is
// that of the text checked. An empty list goes out too, to clear earlier findings.
void Server::Publish(const Document& doc) {
  json diagnostics = json::array();
  for (const Finding& f : doc.findings) diagnostics.push_back(Diagnostic(doc, f));
  Send(json{{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", diagnostics}}}});
}

void Server::WarmUp() {
  // The first real check of a session then finds the Java checkers up.
  if (folder_.empty()) return;
  // Document subfolders are named by numbers, so this one cannot meet any of them.
  const std::string dir = folder_ + platform::kPathSeparator + "warm";
  if (!platform::MakePrivateSubfolder(dir)) return;
  const std::pair<int, const char*> pages[] = {
      {kHtml, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>x</title></head><body><p>x</p></body></html>\n"},
      {kCss, "a { color: red }\n"},
  };
  for (const auto& [type, text] : pages) {
    const std::string path = dir + platform::kPathSeparator + (type == kCss ? "warm.css" : "warm.html");
    // A page that cannot be written does not keep the other from being tried.
    if (!platform::WritePrivateFile(path, text)) continue;
    try {
      webval::Document document;
      document.doc_type = type;
      document.app_dir = app_dir_;
      document.input_file = path;
      (void)CheckReport(document);
    } catch (const std::exception&) {
      // The document's own check tells what is wrong.
    }
  }
}

void Server::StopThreads() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  // No validator outlives the server.
  for (auto& [uri, doc] : documents_) CancelCheck(doc);
  wake_.notify_all();
  spare_changed_.notify_all();
  std::unique_ptr<ReadyCheck> unused = DropReady(spare_.number);
  // Checks end by themselves; they are not waited for past a moment.
  wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return checks_running_ == 0; });
  // The spare's validator is waited for after the lock, which checks still running need.
  lock.unlock();
}

void Server::Send(const json& message) {
  // A byte that is not UTF-8, from a validator's message for instance, is replaced; by default the
  // library would throw.
  const std::string frame = Frame(message.dump(-1, ' ', false, json::error_handler_t::replace));
  // The whole frame is written under out_, so frames from two threads cannot mix. Callers may hold
  // mutex_, so mutex_ must never be taken while out_ is held.
  std::lock_guard<std::mutex> lock(out_);
  try {
    platform::WriteAll(Stream::Output, frame.data(), frame.size());
  } catch (const std::exception&) {
    // The client is gone; its end of input ends the server.
  }
}

void Server::Reply(const json& id, const json& result) {
  Send(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void Server::Fail(const json& id, int code, const std::string& message) {
  Send(json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Log(int type, const std::string& message) {
  Send(json{{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"type", type}, {"message", message}}}});
}

// Meant for the user's eyes, where Log writes to the client's log.
void Server::Show(int type, const std::string& message) {
  Send(json{{"jsonrpc", "2.0"}, {"method", "window/showMessage"}, {"params", {{"type", type}, {"message", message}}}});
}

}  // namespace webval::lsp
