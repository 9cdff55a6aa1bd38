// webval-lsp as a process, fed bytes as they come on the wire: bad framing,
// bad JSON, unknown methods, changes it cannot apply, a 50 MB document, a
// validator or a Java runtime that is missing. After each it still answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "route_pages.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace webval::test {
namespace {

// The length counts bytes, not characters, so a body with "é" in UTF-8 counts two for it.
// Framed("{}") gives "Content-Length: 2", an empty line and the two bytes.
std::string Framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One server, written to and read from as a client would.
class Session {
 public:
  // `warm`: with warm checkers of its own, which end with the session.
  // `extra`: NAME=value entries added to its environment.
  explicit Session(const std::string& lsp, const std::string& path_env = "/usr/bin:/bin", bool warm = false,
                   const std::vector<std::string>& extra = {})
      : warm_(warm) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    std::vector<std::string> command;
    if (const char* wrapper = std::getenv("WEBVAL_TEST_WRAPPER")) {
      std::istringstream words(wrapper);
      for (std::string word; words >> word;) command.push_back(word);
    }
    command.push_back(lsp);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<char*> args;
      for (std::string& a : command) args.push_back(a.data());
      args.push_back(nullptr);
      const std::string path = "PATH=" + path_env;
      const std::string run = "XDG_RUNTIME_DIR=" + run_.Path();
      const std::string tmp = "TMPDIR=" + tmp_.Path();
      std::vector<const char*> env = {path.c_str(), "LC_ALL=C", "HOME=/nonexistent",
                                      warm ? "WEBVAL_WARM=1" : "WEBVAL_WARM=0", run.c_str(), tmp.c_str()};
      for (const std::string& entry : extra) env.push_back(entry.c_str());
      env.push_back(nullptr);
      ::execvpe(args[0], args.data(), const_cast<char* const*>(env.data()));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Session() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_);
    if (warm_)
      for (int pid : ProcessesWith(run_.Path())) ::kill(pid, SIGKILL);
  }

  // Loops because a pipe may take only part of a large message at a time. It blocks while the pipe
  // is full and gives up silently on an error; the test then notices by the answer that does not
  // come.
  void Write(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::write(to_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  void Send(const json& message) { Write(Framed(message.dump())); }
  void Request(int id, const std::string& method, const json& params = json::object()) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  // Without an id the message is a notification, to which no answer is due; a test must wait for
  // some other effect of it.
  void Notify(const std::string& method, const json& params = json::object()) {
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }

  // The next message that `test` accepts, within `seconds`; null if none came.
  template <typename Test>
  json Await(Test test, int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      for (std::size_t i = 0; i < seen_.size(); ++i)
        if (test(seen_[i])) {
          json found = seen_[i];
          seen_.erase(seen_.begin() + static_cast<long>(i));
          return found;
        }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return nullptr;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      for (;;) {
        std::size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) break;
        std::size_t length = std::stoul(buffer_.substr(buffer_.find(':') + 1, end));
        if (buffer_.size() < end + 4 + length) break;
        seen_.push_back(json::parse(buffer_.substr(end + 4, length)));
        buffer_.erase(0, end + 4 + length);
      }
    }
  }
  json Answer(int id, int seconds = 60) {
    return Await([id](const json& m) { return m.contains("id") && m["id"] == id; }, seconds);
  }
  json Diagnostics(const std::string& uri, int seconds = 90) {
    return Await([&](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
    }, seconds);
  }
  // The exit status once it has ended, or -1.
  int Ended(int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(50000);
    }
    return -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The warm HTML5 servers started for this session.
  std::size_t Html5Servers() const { return ProcessesWith(run_.Path() + "/webval/html5-").size(); }
  // What the server has left in its temporary folder.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(tmp_.Path())) names.push_back(entry.path().string());
    return names;
  }
  // Its temporary folder, where it keeps the documents' text.
  const std::string& Temporary() const { return tmp_.Path(); }
  void CloseInput() {
    ::close(to_);
    to_ = -1;
  }
  void Initialize() {
    Request(1, "initialize", {{"capabilities", json::object()}});
    ASSERT_FALSE(Answer(1).is_null());
    Notify("initialized");
  }

 private:
  bool warm_;
  // Besides serving as XDG_RUNTIME_DIR, this path is the mark by which the session's warm checkers
  // are told from those of other sessions.
  TempDir run_;
  // The server's TMPDIR and nobody else's, so whatever Left finds here comes from this session.
  TempDir tmp_;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool waited_ = false;
  // Bytes read that do not yet make a whole message; kept from one Await to the next.
  std::string buffer_;
  // Parsed messages that no wait has claimed yet, oldest first.
  std::vector<json> seen_;
};

std::string Lsp() { return std::string(WEBVAL_LSP_BINARY); }

// A request the server answers at once, to show it still does.
void StillAnswers(Session& s, int id) {
  // The document is never opened and no diagnostics are passed, so the right answer is an empty
  // list, known in advance. Only this id is claimed; reports that arrive meanwhile stay for the
  // test.
  s.Request(id, "textDocument/codeAction",
            {{"textDocument", {{"uri", "file:///nowhere.css"}}},
             {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
             {"context", {{"diagnostics", json::array()}}}});
  json answer = s.Answer(id);
  ASSERT_FALSE(answer.is_null()) << "no answer after request " << id;
  EXPECT_EQ(answer["result"], json::array());
}

TEST(LspServer, BadInputOnTheWireIsAnsweredAndTheServerGoesOn) {
  Session s(Lsp());
  s.Initialize();
  // The codes are those of JSON-RPC. Cases with 0 carry no request that could be answered, so a
  // log message is the only sign that they were noticed.
  struct Case {
    const char* what;
    std::string bytes;
    int error;  // the error code answered, or 0 for a log message
  } cases[] = {
      {"invalid JSON", Framed("{\"jsonrpc\": \"2.0\", \"id\": 7, "), -32700},
      {"not a request", Framed("[1, 2, 3]"), -32600},
      {"an unknown method", Framed(R"({"jsonrpc":"2.0","id":8,"method":"textDocument/hover","params":{}})"), -32601},
      {"a request whose params are of the wrong kind",
       Framed(R"({"jsonrpc":"2.0","id":9,"method":"textDocument/codeAction","params":{"textDocument":3}})"), -32602},
      {"a header without Content-Length", "Content-Type: text/plain\r\n\r\n", 0},
      {"a Content-Length that is no number", "Content-Length: ten\r\n\r\n{}", 0},
      {"a change to a document never opened",
       Framed(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///never.css","version":2},"contentChanges":[{"text":"a{}"}]}})"),
       0},
  };
  // Keeps clear of id 1 from Initialize and of 7, 8 and 9 in the raw messages: the first check
  // uses 101.
  int id = 100;
  for (const Case& c : cases) {
    s.Write(c.bytes);
    // Errors are matched by code and not by id, since a body that does not parse has no id to give
    // back. The wait comes before StillAnswers, which then shows that the server found the start
    // of the next message, even after the "{}" left behind the header without a number.
    json said = s.Await([&](const json& m) {
      return c.error != 0 ? m.contains("error") && m["error"]["code"] == c.error
                          : m.value("method", "") == "window/logMessage";
    });
    EXPECT_FALSE(said.is_null()) << c.what;
    StillAnswers(s, ++id);
  }
  // A change that reaches past the end of its text: held to the end, said, checked.
  s.Notify("textDocument/didOpen", {{"textDocument",
                                     {{"uri", "file:///a.css"}, {"languageId", "css"}, {"version", 1},
                                      {"text", "a { color: red }\n"}}}});
  s.Notify("textDocument/didChange", json::parse(R"({"textDocument": {"uri": "file:///a.css", "version": 2},
      "contentChanges": [{"range": {"start": {"line": 40, "character": 0}, "end": {"line": 41, "character": 9}},
                          "text": "b { colr: blue }\n"}]})"));
  EXPECT_FALSE(s.Await([](const json& m) { return m.value("method", "") == "window/logMessage"; }).is_null());
  // The version picks the report on the changed text; one for version 1 may come first and is
  // passed over.
  json last = s.Await([](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("version", 0) == 2;
  });
  ASSERT_FALSE(last.is_null());
  ASSERT_EQ(last["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(last["params"]["diagnostics"][0]["range"]["start"]["line"], 1);
  StillAnswers(s, ++id);
  // A truncated header, then the end of input: the server ends with status 1.
  s.Write("Content-Length: 5");
  // No empty line ended the header, so the server is left in the middle of a message when its
  // input ends.
  s.CloseInput();
  EXPECT_EQ(s.Ended(), 1);
}

// A check that would not end (a document that makes its validator work for
// ever) is ended when new text comes, when its document closes and when the
// server exits: the new text is checked at once, and no validator is left.
TEST(LspServer, ACheckThatWouldNotEndIsEndedByNewTextCloseAndExit) {
  if (WindowsHost()) GTEST_SKIP() << "the Linux build";
  InstallTree tree;
  fs::copy_file(Lsp(), tree.Dir() + "webval-lsp");
  fs::permissions(tree.Dir() + "webval-lsp", fs::perms::owner_all);
  const std::string checker = tree.Dir() + "css.zip";
  auto running = [&] { return ProcessesWith(checker).size(); };
  auto until = [](auto condition, int seconds) {
    for (int i = 0; i < seconds * 20 && !condition(); ++i) ::usleep(50000);
    return condition();
  };
  Session s(tree.Dir() + "webval-lsp", tree.BinDir() + ":/usr/bin:/bin", false,
            {"FAKEVAL_MODE=hang", "FAKEVAL_MS=120000"});
  s.Initialize();
  auto open = [&](const std::string& uri, const std::string& text) {
    s.Notify("textDocument/didOpen",
             {{"textDocument", {{"uri", uri}, {"languageId", "css"}, {"version", 1}, {"text", text}}}});
  };
  open("file:///a.css", "HANG");
  ASSERT_TRUE(until([&] { return running() == 1; }, 20));
  s.Notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///a.css"}, {"version", 2}}},
                                      {"contentChanges", json::array({{{"text", "fine"}}})}});
  const auto start = std::chrono::steady_clock::now();
  json fixed = s.Await([](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("version", 0) == 2;
  }, 60);
  ASSERT_FALSE(fixed.is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(fixed["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(fixed["params"]["diagnostics"][0]["message"], "checked");
  EXPECT_TRUE(until([&] { return running() == 0; }, 10));
  // No word of a fault for the check that was ended.
  EXPECT_TRUE(s.Await([](const json& m) { return m.value("method", "") == "window/showMessage"; }, 1).is_null());

  s.Notify("textDocument/didChange", {{"textDocument", {{"uri", "file:///a.css"}, {"version", 3}}},
                                      {"contentChanges", json::array({{{"text", "HANG again"}}})}});
  ASSERT_TRUE(until([&] { return running() == 1; }, 20));
  s.Notify("textDocument/didClose", {{"textDocument", {{"uri", "file:///a.css"}}}});
  EXPECT_TRUE(until([&] { return running() == 0; }, 10));

  open("file:///b.css", "HANG");
  ASSERT_TRUE(until([&] { return running() == 1; }, 20));
  s.Request(2, "shutdown");
  ASSERT_FALSE(s.Answer(2).is_null());
  s.Notify("exit");
  EXPECT_EQ(s.Ended(), 0);
  EXPECT_TRUE(until([&] { return running() == 0; }, 10));
}

// A message nested deep or of very many values is refused before it is
// parsed, and a length too large to wait for does not take what follows.
TEST(LspServer, MessagesTooDeepOrTooLongAreRefusedAndReadingGoesOn) {
  Session s(Lsp());
  s.Initialize();
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  s.Write(Framed(deep));
  json refused = s.Await([](const json& m) { return m.contains("error") && m["error"]["code"] == -32600; });
  ASSERT_FALSE(refused.is_null());
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("nested"), std::string::npos);
  StillAnswers(s, 10);
  s.Write("Content-Length: 999999999999\r\n\r\n{\"jsonrpc\":\"2.0\"}");
  EXPECT_FALSE(s.Await([](const json& m) { return m.value("method", "") == "window/logMessage"; }).is_null());
  StillAnswers(s, 11);
}

TEST(LspServer, ASignalToEndLeavesNoTextBehind) {
  // Editors end their servers with a signal as often as with `exit`.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Session s(Lsp());
    s.Initialize();
    s.Notify("textDocument/didOpen",
             {{"textDocument", {{"uri", "file:///a.css"}, {"languageId", "css"}, {"version", 1}, {"text", "a { colr: red }\n"}}}});
    // The report shows that the sheet has been through a check before the signal is sent.
    ASSERT_FALSE(s.Diagnostics("file:///a.css").is_null());
    // Needed for the last check to mean anything: a folder that was empty all along would pass it
    // too.
    ASSERT_FALSE(s.Left().empty());
    s.Signal(sig);
    // Ended gives the same number for a death by the signal and for an exit with that status, so
    // either passes: 143 for SIGTERM, 130 for SIGINT, 129 for SIGHUP.
    EXPECT_EQ(s.Ended(), 128 + sig);
    // Looked at while the session still exists, as its destructor removes the folder and all in
    // it.
    EXPECT_EQ(s.Left(), std::vector<std::string>());
  }
}

TEST(LspServer, AFiftyMegabyteDocumentIsTakenAndChecked) {
  Session s(Lsp());
  s.Initialize();
  std::string big = "a { color: red }\n";
  while (big.size() < 50u * 1024 * 1024) big += "b { margin: 0 auto; padding: 1px 2px }\n";
  // The only error stands on the last line, so it is found only if the whole text was taken and
  // checked to its end.
  big += "c { colr: red }\n";
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file:///big.css"}, {"languageId", "css"}, {"version", 1}, {"text", big}}}});
  // Asked before the report is awaited, so the server must answer within Answer's 60 seconds of
  // being handed the large text.
  StillAnswers(s, 2);
  // Minutes under valgrind, which reads the 50 MB of JSON one instruction at a time.
  json p = s.Diagnostics("file:///big.css", UnderWrapper() ? 900 : 240);
  ASSERT_FALSE(p.is_null());
  ASSERT_EQ(p["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(p["params"]["diagnostics"][0]["message"], "unknown property \"colr\"; did you mean \"color\"?");
  // In the protocol an exit that follows shutdown ends the server with status 0.
  s.Request(3, "shutdown");
  EXPECT_FALSE(s.Answer(3).is_null());
  s.Notify("exit");
  EXPECT_EQ(s.Ended(), 0);
}

TEST(LspServer, TextThatShrinksIsCheckedAsItIsNowWithNothingOfItsOldEnd) {
  // Each text is checked from the one file of its document, written over:
  // what a longer text had past the new end must not be checked with it.
  std::string lines;
  // Each line has 39 bytes, 15600 in all. Half of that is 7800 bytes, exactly 200 lines, so the
  // third step cuts between two rules and adds no syntax error of its own.
  for (int i = 0; i < 400; ++i) lines += "b { margin: 0 auto; padding: 1px 2px }\n";
  struct Step {
    std::string text;
    std::vector<std::string> messages;
  };
  // The order matters: the long text comes first with its error at the very end, so any of it left
  // behind the 17 bytes of the second would bring "colr" back. The third grows again and the last
  // is empty.
  const Step steps[] = {
      {"a { color: red }\n" + lines + "c { colr: red }\n", {"unknown property \"colr\"; did you mean \"color\"?"}},
      {"a { color: red }\n", {}},
      {"a { color: bleu }\n" + lines.substr(0, lines.size() / 2),
       {"color: unknown value \"bleu\"; did you mean \"blue\"?"}},
      {"", {}},
  };
  Session s(Lsp());
  s.Initialize();
  s.Notify("workspace/didChangeConfiguration", {{"settings", {{"webval", {{"debounceMs", 0}}}}}});
  const std::string uri = "file:///shrinks.css";
  // Version 1 opens the document. Later versions send a change without a range, which replaces the
  // whole text.
  int version = 1;
  for (const Step& step : steps) {
    if (version == 1)
      s.Notify("textDocument/didOpen",
               {{"textDocument", {{"uri", uri}, {"languageId", "css"}, {"version", 1}, {"text", step.text}}}});
    else
      s.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                          {"contentChanges", json::array({{{"text", step.text}}})}});
    json p;
    // Reports on earlier versions may still be waiting. Each call claims one, so the loop moves on
    // to the wanted version or ends with null when none comes.
    do p = s.Diagnostics(uri);
    while (!p.is_null() && p["params"]["version"] != version);
    ASSERT_FALSE(p.is_null()) << "version " << version;
    std::vector<std::string> got;
    for (const json& d : p["params"]["diagnostics"]) got.push_back(d["message"]);
    EXPECT_EQ(got, step.messages) << "version " << version;
    ++version;
  }
}

// Waits, a few seconds at most, for a process whose command line holds
// `part` to be there, or, with `there` false, to be gone.
bool AppearsSoon(const std::string& part, bool there = true) {
  // Twenty seconds: the suite runs many Java runtimes at once beside it.
  for (int i = 0; i < 800; ++i) {
    if (ProcessesWith(part).empty() != there) return true;
    ::usleep(25000);
  }
  return false;
}

TEST(LspServer, AnOnsgmlsStartedAheadAnswersAsAFreshOne) {
  // Typing in an HTML 4 page is checked by an onsgmls that was started, and
  // given the page's start, before the text came. Each text is checked so in
  // one session, as one document's changes, and in another as a new
  // document's first check; what each publishes must be the same, whether
  // or not the text still starts as the waiting one was given it.
  const std::string strict = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                             "\"http://www.w3.org/TR/html4/strict.dtd\">\n";
  const std::string head = "<html><head><title>x</title></head><body>\n";
  std::string many;  // onsgmls stops reading after 200 errors: the rest is never read
  for (int i = 0; i < 3000; ++i) many += "<p><blink>" + std::to_string(i) + "</blink></p>\n";
  std::string long_valid;  // more than a pipe holds, read to its end
  for (int i = 0; i < 4000; ++i) long_valid += "<p id=\"p" + std::to_string(i) + "\">text</p>\n";
  const std::vector<std::string> texts = {
      strict + head + "<p><blink>x</blink></p>\n<center>y</center></body></html>\n",
      strict + head + "<p>fine</p>\n<div><span>no end tag</div></body></html>\n",
      // Other than ASCII: onsgmls is now told the text is UTF-8.
      strict + head + "<p>caf\xC3\xA9 &#x1F600; <blink>\xE2\x82\xAC</blink></p></body></html>\n",
      strict + head + "<p>caf\xC3\xA9 <font>x</font></p></body></html>\n",
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n" + head +
          "<center>now valid</center><p><blink>x</blink></body></html>\n",
      // The Nu checker's: the one waiting stays for the next.
      "<!DOCTYPE html>\n<html lang=\"en\"><head><title>x</title></head><body><center>x</center></body></html>\n",
      strict + head + many + "</body></html>\n",
      strict + head + long_valid + "<p><marquee>x</marquee></p></body></html>\n",
      strict,
      strict + head,
      "",
      "<html><head><title>x</title></head><body><p>no doctype</p></body></html>\n",
      strict + head + "<p><blink>back</blink></p></body></html>\n",
  };
  // XHTML 1 goes to onsgmls with XML's declaration and catalog.
  const std::string xstrict = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                              "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x</title></head><body>\n";
  const std::vector<std::string> xtexts = {
      xstrict + "<p><blink>x</blink></p></body></html>\n",
      xstrict + "<p>caf\xC3\xA9 <center>y</center></p></body></html>\n",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + xstrict + "<p>ok</p><br></body></html>\n",
      xstrict + "<p>not closed</body></html>\n",
  };
  Session typed(Lsp());
  typed.Initialize();
  typed.Notify("workspace/didChangeConfiguration", {{"settings", {{"webval", {{"debounceMs", 0}}}}}});
  Session fresh(Lsp());
  fresh.Initialize();
  int opened = 0;
  // Each text of `all` in turn, as changes to one document of `language`.
  auto type = [&](const std::string& language, const std::string& name, const std::vector<std::string>& all) {
    const std::string uri = "file:///w/" + name;
    const std::string waiting = "/ready-" + std::to_string(++opened) + "/" + name;
    typed.Notify("textDocument/didOpen",
                 {{"textDocument", {{"uri", uri}, {"languageId", language}, {"version", 1}, {"text", all[0]}}}});
    ASSERT_FALSE(typed.Diagnostics(uri).is_null());
    for (std::size_t i = 0; i < all.size(); ++i) {
      const int version = static_cast<int>(i) + 2;
      // Its check is to find the one started ahead, or the change means nothing.
      EXPECT_TRUE(AppearsSoon(waiting)) << name << " before text " << i;
      typed.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                              {"contentChanges", json::array({{{"text", all[i]}}})}});
      json got;
      do got = typed.Diagnostics(uri);
      while (!got.is_null() && got["params"]["version"] != version);
      ASSERT_FALSE(got.is_null()) << name << " text " << i;
      const std::string own = "file:///f/" + std::to_string(i) + "/" + name;
      fresh.Notify("textDocument/didOpen",
                   {{"textDocument", {{"uri", own}, {"languageId", language}, {"version", 1}, {"text", all[i]}}}});
      json want = fresh.Diagnostics(own);
      ASSERT_FALSE(want.is_null()) << name << " text " << i;
      fresh.Notify("textDocument/didClose", {{"textDocument", {{"uri", own}}}});
      EXPECT_EQ(got["params"]["diagnostics"], want["params"]["diagnostics"]) << name << " text " << i;
      if (i == 0) {
        EXPECT_FALSE(got["params"]["diagnostics"].empty()) << name;
      }
    }
  };
  type("html", "page.html", texts);
  type("xhtml", "page.xhtml", xtexts);
  typed.Request(9, "shutdown");
  EXPECT_FALSE(typed.Answer(9).is_null());
  typed.Notify("exit");
  EXPECT_EQ(typed.Ended(), 0);
  // Nothing it started waits on after it, and its pipes are gone with its text.
  EXPECT_TRUE(AppearsSoon(typed.Temporary(), false));
  EXPECT_EQ(typed.Left(), std::vector<std::string>());
}

// webval-lsp in `install`, with the fake validator as its onsgmls.
void InstallWithFakeOnsgmls(const TempDir& install) {
  fs::copy_file(Lsp(), install.Path() + "/webval-lsp");
  fs::permissions(install.Path() + "/webval-lsp", fs::perms::owner_all);
  fs::create_directories(install.Path() + "/opensp");
  fs::copy_file(FakeValidatorBinary(), install.Path() + "/opensp/onsgmls");
  fs::permissions(install.Path() + "/opensp/onsgmls", fs::perms::owner_all);
}

TEST(LspServer, AKilledServerLeavesNoOnsgmlsWaiting) {
  // The onsgmls started ahead waits on a pipe that only the server writes:
  // it must end with the server, however the server ends. Once it has the
  // pipe open, the server's end closing ends it; before, nothing would, and
  // it would wait in its open for ever. The second server's onsgmls is slow
  // to open its file (a fake one that waits two seconds first).
  const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<p>x\n";
  TempDir install;
  InstallWithFakeOnsgmls(install);
  for (const std::string& lsp : {Lsp(), install.Path() + "/webval-lsp"}) {
    const bool slow = lsp != Lsp();
    Session s(lsp, "/usr/bin:/bin", false,
              slow ? std::vector<std::string>{"FAKEVAL_MODE=late", "FAKEVAL_MS=2000"} : std::vector<std::string>{});
    s.Initialize();
    const std::string uri = "file:///w/killed.html";
    s.Notify("textDocument/didOpen",
             {{"textDocument", {{"uri", uri}, {"languageId", "html"}, {"version", 1}, {"text", page}}}});
    if (!slow) {
      ASSERT_FALSE(s.Diagnostics(uri).is_null());
    }
    ASSERT_TRUE(AppearsSoon("/ready-1/killed.html")) << lsp;
    s.Signal(SIGKILL);
    EXPECT_EQ(s.Ended(), 128 + SIGKILL) << lsp;
    // The slow one's first check ends in two seconds, on its own.
    EXPECT_TRUE(AppearsSoon(s.Temporary(), false)) << lsp;
  }
}

TEST(LspServer, ADocumentOpenedWhileAnothersOnsgmlsStartsGetsOneStartedAheadToo) {
  // The onsgmls started ahead is for the document checked last. One opened
  // while another's was still starting (a fake one, slow to open its file)
  // once went without until its own next check.
  const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<p>x\n";
  TempDir install;
  InstallWithFakeOnsgmls(install);
  Session s(install.Path() + "/webval-lsp", "/usr/bin:/bin", false, {"FAKEVAL_MODE=late", "FAKEVAL_MS=5000"});
  s.Initialize();
  auto open = [&](const std::string& name) {
    s.Notify("textDocument/didOpen", {{"textDocument",
                                       {{"uri", "file:///w/" + name}, {"languageId", "html"}, {"version", 1},
                                        {"text", page}}}});
  };
  open("first.html");
  // The first one's is on its way: its onsgmls has started, and opens its file in five seconds.
  ASSERT_TRUE(AppearsSoon("/ready-1/first.html"));
  open("second.html");
  EXPECT_TRUE(AppearsSoon("/ready-2/second.html"));
}

TEST(LspServer, DocumentsWhoseNamesTheLocaleCannotSpellAreCheckedAllTheSame) {
  // The server runs with LC_ALL=C: a Java checker cannot open a file named
  // with other than ASCII there. The document's own name is no such limit.
  struct Page {
    // The second message is split after the opening quotation mark because "c" is a hexadecimal
    // digit: in one literal it would be read as part of the escape before it.
    std::string uri, language, text, message;
  } pages[] = {
      {"file:///w/caf%C3%A9.css", "css", "a { colr: red }\n", "unknown property \"colr\"; did you mean \"color\"?"},
      {"file:///w/%E6%97%A5%E6%9C%AC.html", "html",
       "<!DOCTYPE html>\n<html lang=\"en\"><head><title>x</title></head><body><center>x</center></body></html>\n",
       "The \xE2\x80\x9C" "center\xE2\x80\x9D" " element is obsolete. Use CSS instead."},
      {"file:///w/%C3%A9t%C3%A9.html", "html",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>x</title></head>"
       "<body><p><blink>x</blink></p></body></html>\n",
       "element \"BLINK\" undefined"},
  };
  Session s(Lsp());
  s.Initialize();
  for (const Page& page : pages) {
    s.Notify("textDocument/didOpen", {{"textDocument",
                                       {{"uri", page.uri}, {"languageId", page.language}, {"version", 1},
                                        {"text", page.text}}}});
    json p = s.Diagnostics(page.uri);
    ASSERT_FALSE(p.is_null()) << page.uri;
    std::vector<std::string> messages;
    for (const json& d : p["params"]["diagnostics"]) messages.push_back(d["message"]);
    // Compares the whole list, so a further message, such as one about a file that cannot be
    // opened, fails as well.
    EXPECT_EQ(messages, std::vector<std::string>{page.message}) << page.uri;
  }
}

// The editor's text of a document that names a file outside its project, or
// quotes a line break: a diagnostic that says so, never the file's bytes, and
// every message on one line.
TEST(LspServer, AHostileDocumentGetsAFindingAndNothingElse) {
  if (WindowsHost()) GTEST_SKIP() << "the Linux build";
  if (::syscall(444, nullptr, 0, 1U) < 1) GTEST_SKIP() << "this kernel cannot confine a child's files";
  // memcheck does not know the system calls that confine a child.
  if (UnderWrapper()) GTEST_SKIP() << "not under WEBVAL_TEST_WRAPPER";
  TempDir outside;
  const std::string secret = outside.Write("secret.txt", "SECRETMARKER");
  TempDir project;
  fs::create_directories(project.Path() + "/.git");
  const std::string page = project.Write("page.html", "");
  struct Case {
    const char* language;
    std::string text;
    const char* said;
  } cases[] = {
      {"html",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" [\n<!ENTITY % e SYSTEM \"" + secret +
           "\"><!ENTITY x \"%e;\">\n]>\n<html><head><title>t</title></head><body><p dir=\"&x;\">x</p></body></html>\n",
       "this DTD or entity is a file outside the document's project, and webval does not read it (WEBVAL_FILES=any lets it)"},
      {"html",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" [\n<!ENTITY x SYSTEM \"/proc/self/environ\">\n]>\n"
       "<html><head><title>t</title></head><body><p>&x;</p></body></html>\n",
       "this DTD or entity is a file outside the document's project, and webval does not read it (WEBVAL_FILES=any lets it)"},
      {"html",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>t</title></head><body>"
       "<p dir=\"a&#10;::error file=x::y\">x</p></body></html>\n",
       "\\u000A::ERROR FILE=X::Y"},
      {"css", "p{co\\A \\3A\\3A error:red}\n", "co\\u000A::error"},
  };
  Session s(Lsp(), "/usr/bin:/bin", false, {std::string("WEBVAL_TEST_SECRET=SECRETMARKER")});
  s.Initialize();
  int n = 0;
  for (const Case& c : cases) {
    const std::string uri = "file://" + page.substr(0, page.size() - 5) + std::to_string(++n) + "." +
                            (std::string(c.language) == "css" ? "css" : "html");
    project.Write(uri.substr(uri.rfind('/') + 1), c.text);
    s.Notify("textDocument/didOpen",
             {{"textDocument", {{"uri", uri}, {"languageId", c.language}, {"version", 1}, {"text", c.text}}}});
    json p = s.Diagnostics(uri);
    ASSERT_FALSE(p.is_null()) << uri;
    const std::string all = p.dump();
    std::string messages;
    for (const json& d : p["params"]["diagnostics"]) messages += d["message"].get<std::string>() + "\n";
    EXPECT_NE(messages.find(c.said), std::string::npos) << all;
    EXPECT_EQ(all.find("SECRETMARKER"), std::string::npos) << all;
    EXPECT_EQ(all.find("PATH="), std::string::npos) << all;
    for (const json& d : p["params"]["diagnostics"])
      EXPECT_EQ(d["message"].get<std::string>().find('\n'), std::string::npos) << d.dump();
  }
}

TEST(LspServer, AWarmCheckerGivesTheOneShotRangesOfHtml5Pages) {
  // The HTML5 checker's own ranges, asked of its warm server and of its
  // one-shot run: the same diagnostics, a tag over two lines whole in both.
  struct Page {
    std::string uri, language, text;
  } pages[] = {
      {"file:///two-lines.html", "html",
       "<!DOCTYPE html>\n<html lang=\"en\"><head><title>x</title></head><body>\n<p>\xC3\xA9<b\n  foo=\"1\">x</b>"
       "<blink>y</blink></p>\n</body></html>\n"},
      {"file:///invalid5.html", "html", ReadFile(std::string(EXAMPLES_DIR) + "/invalid5.html")},
      {"file:///invalid5.xhtml", "xhtml", ReadFile(std::string(EXAMPLES_DIR) + "/invalid5.xhtml")},
  };
  // A new session for each mode gives each its own runtime folder and checkers. The result holds
  // one sorted list per page, each diagnostic as its full JSON text, so ranges and severities are
  // compared along with messages.
  auto diagnostics = [&](bool warm) {
    Session s(Lsp(), "/usr/bin:/bin", warm);
    s.Initialize();
    std::vector<std::vector<std::string>> all;
    for (const Page& page : pages) {
      s.Notify("textDocument/didOpen", {{"textDocument",
                                         {{"uri", page.uri}, {"languageId", page.language}, {"version", 1},
                                          {"text", page.text}}}});
      // A report that never comes leaves an empty list for its page, which the last check of the
      // test catches.
      json p = s.Diagnostics(page.uri);
      std::vector<std::string> each;
      if (!p.is_null())
        for (const json& d : p["params"]["diagnostics"]) each.push_back(d.dump());
      // The checker's heading advice comes in no fixed order.
      std::sort(each.begin(), each.end());
      all.push_back(each);
    }
    if (warm) {
      // One server for three pages shows that it was reused. It must be counted here, before the
      // session ends and kills it.
      EXPECT_EQ(s.Html5Servers(), 1u);
    }
    return all;
  };
  const auto one_shot = diagnostics(false);
  const auto warm = diagnostics(true);
  EXPECT_EQ(warm, one_shot);
  ASSERT_FALSE(one_shot[0].empty());
  auto foo = std::find_if(one_shot[0].begin(), one_shot[0].end(),
                          [](const std::string& d) { return d.find("foo") != std::string::npos; });
  ASSERT_NE(foo, one_shot[0].end());
  // From the "<" after the "é" to the ">" on the next line, in UTF-16 units.
  EXPECT_EQ(json::parse(*foo)["range"],
            json::parse(R"({"start":{"line":2,"character":4},"end":{"line":3,"character":10}})"));
  // Two empty lists would compare equal, so each page must have given something.
  for (const auto& each : one_shot) EXPECT_FALSE(each.empty());
}

TEST(LspServer, AMissingValidatorOrJavaIsToldOnceAndTheOthersAreStillChecked) {
  // An install with webval-lsp and onsgmls but no Java runtime on PATH.
  TempDir install;
  fs::copy_file(Lsp(), install.Path() + "/webval-lsp");
  fs::permissions(install.Path() + "/webval-lsp", fs::perms::owner_all);
  const fs::path built = fs::path(Lsp()).parent_path();
  fs::create_directory(install.Path() + "/opensp");
  fs::create_symlink(fs::read_symlink(built / "opensp" / "onsgmls"), install.Path() + "/opensp/onsgmls");
  fs::create_symlink(fs::read_symlink(built / "dtds"), install.Path() + "/dtds");
  TempDir empty;
  Session s(install.Path() + "/webval-lsp", empty.Path());
  s.Initialize();
  for (const char* uri : {"file:///one.css", "file:///two.css"})
    s.Notify("textDocument/didOpen",
             {{"textDocument", {{"uri", uri}, {"languageId", "css"}, {"version", 1}, {"text", "a { colr: red }\n"}}}});
  json told = s.Await([](const json& m) { return m.value("method", "") == "window/showMessage"; });
  ASSERT_FALSE(told.is_null());
  EXPECT_EQ(told["params"]["type"], 1);
  const std::string message = told["params"]["message"];
  EXPECT_EQ(message,
            "webval-lsp cannot check HTML5 pages or style sheets: they need a Java runtime, and none was found. "
            "HTML 4 and XHTML 1 pages are still checked. Install a Java runtime (on Debian, the package "
            "default-jre-headless), then restart the editor.");
  // An HTML5 page needs Java as well: nothing more is told.
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file:///five.html"}, {"languageId", "html"}, {"version", 1},
                              {"text", "<!DOCTYPE html>\n<title>x</title><blink>x</blink>\n"}}}});
  s.Notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", "file:///page.html"}, {"languageId", "html"}, {"version", 1},
              {"text", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>x</title></head>"
                       "<body><p><blink>x</blink></p></body></html>\n"}}}});
  json p = s.Diagnostics("file:///page.html");
  ASSERT_FALSE(p.is_null());
  ASSERT_EQ(p["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(p["params"]["diagnostics"][0]["message"], "element \"BLINK\" undefined");
  // Told once, not once a document.
  EXPECT_TRUE(s.Await([](const json& m) { return m.value("method", "") == "window/showMessage"; }, 2).is_null());

  // An install without onsgmls: HTML 4 pages are told of, sheets still checked.
  TempDir no_onsgmls;
  fs::copy_file(Lsp(), no_onsgmls.Path() + "/webval-lsp");
  fs::permissions(no_onsgmls.Path() + "/webval-lsp", fs::perms::owner_all);
  fs::create_symlink(built / "css.zip", no_onsgmls.Path() + "/css.zip");
  Session t(no_onsgmls.Path() + "/webval-lsp");
  t.Initialize();
  t.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file:///p.html"}, {"languageId", "html"}, {"version", 1},
                              {"text", "<html><head><title>x</title></head><body></body></html>\n"}}}});
  told = t.Await([](const json& m) { return m.value("method", "") == "window/showMessage"; });
  ASSERT_FALSE(told.is_null());
  EXPECT_NE(std::string(told["params"]["message"]).find("cannot check HTML documents: Failed to execute"),
            std::string::npos) << told;
  t.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file:///s.css"}, {"languageId", "css"}, {"version", 1}, {"text", "a { colr: red }\n"}}}});
  p = t.Diagnostics("file:///s.css");
  ASSERT_FALSE(p.is_null());
  EXPECT_EQ(p["params"]["diagnostics"].size(), 1u);
}

}  // namespace
}  // namespace webval::test

namespace webval::test {
namespace {

// The messages of a published set of diagnostics, in order.
std::vector<std::string> Messages(const json& published) {
  std::vector<std::string> messages;
  // Without related information a note follows its finding's text, a line of its own.
  for (const json& d : published["params"]["diagnostics"]) {
    const std::string message = d["message"];
    messages.push_back(message.substr(0, message.find('\n')));
  }
  return messages;
}

// The messages of webval's own lines (findings, not notes), in order.
std::vector<std::string> FindingMessages(const std::string& report) {
  std::vector<std::string> messages;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    for (const char* type : {":E: ", ":W: ", ":I: "}) {
      const std::size_t at = line.find(type);
      if (at != std::string::npos) {
        messages.push_back(line.substr(at + 4));
        break;
      }
    }
  }
  return messages;
}

TEST(LspServer, ThePageDecidesHowItIsReadWhateverTheEditorCallsIt) {
  TempDir folder;
  Session s(Lsp());
  s.Initialize();
  RunOptions options;
  options.cwd = folder.Path();
  for (const RoutePage& page : RoutePages()) {
    const std::string path = folder.Write(page.name, page.text);
    // VS Code and Helix call XHTML "html"; a page named .xhtml is XHTML all the same.
    for (const std::string& name : {path, path.substr(0, path.size() - 5) + ".xhtml"}) {
      if (name != path && !page.xhtml) continue;
      if (name != path) fs::copy_file(path, name);
      const std::string uri = "file://" + name;
      s.Notify("textDocument/didOpen",
               {{"textDocument", {{"uri", uri}, {"languageId", "html"}, {"version", 1}, {"text", page.text}}}});
      const json p = s.Diagnostics(uri);
      ASSERT_FALSE(p.is_null()) << page.name;
      const RunResult own = RunProgram({WebvalBinary(), page.xhtml ? "xhtml" : "html", name}, options);
      EXPECT_EQ(Messages(p), FindingMessages(own.out)) << name;
      if (page.valid) {
        EXPECT_EQ(p["params"]["diagnostics"].size(), 0u) << p.dump();
      }
    }
  }
  // An untitled page has its language and its prologue alone.
  s.Notify("textDocument/didOpen", {{"textDocument",
                                     {{"uri", "untitled:Untitled-1"},
                                      {"languageId", "html"},
                                      {"version", 1},
                                      {"text", ReadFile(std::string(EXAMPLES_DIR) + "/valid.xhtml")}}}});
  const json untitled = s.Diagnostics("untitled:Untitled-1");
  ASSERT_FALSE(untitled.is_null());
  EXPECT_EQ(untitled["params"]["diagnostics"].size(), 0u) << untitled.dump();
}

TEST(LspServer, TheEditorsTextIsReadAsTheSavedFileWouldBe) {
  // Each page saved in the encoding it declares, and opened as the editor
  // has it: decoded. The language server gives what webval gives the file.
  const std::string html4 = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
                            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                            "<title>t</title></head>\n<body><p>Gr\xF6\xDF" "e \xC4pfel \xDC" "bung <blink>x</blink></p></body></html>\n";
  const std::string cp1252 = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
                             "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                             "<title>t</title></head>\n<body><p>\x93quoted\x94 \x80 <blink>x</blink></p></body></html>\n";
  const std::string xhtml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>\n"
                            "<body><p>Gr\xF6\xDF" "e <blink>x</blink></p></body></html>\n";
  const std::string css = "@charset \"ISO-8859-1\";\np::before { content: \"\xE9t\xE9\"; colr: red }\n";
  const std::string five = "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"iso-8859-1\"><title>t</title></head>\n"
                           "<body><p>Gr\xF6\xDF" "e <blink>x</blink></p></body></html>\n";
  struct Case {
    const char* name;
    const char* language;
    std::string bytes;
  } cases[] = {
      {"latin1.html", "html", html4}, {"cp1252.html", "html", cp1252}, {"latin1.xhtml", "xhtml", xhtml},
      {"latin1.css", "css", css},     {"five.html", "html", five},
  };
  TempDir folder;
  Session s(Lsp());
  s.Initialize();
  RunOptions options;
  options.cwd = folder.Path();
  options.timeout_seconds = 120;
  for (const Case& c : cases) {
    const std::string path = folder.Write(c.name, c.bytes);
    std::string text;  // as the editor decoded it
    for (unsigned char b : c.bytes) {
      static const char16_t kHigh[] = {0x20AC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,      0, 0, 0x201C, 0x201D};
      const unsigned u = b >= 0x80 && b < 0x95 && kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : b;
      if (u < 0x80) {
        text += static_cast<char>(u);
      } else if (u < 0x800) {
        text += static_cast<char>(0xC0 | (u >> 6));
        text += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (u >> 12));
        text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    const std::string uri = "file://" + path;
    s.Notify("textDocument/didOpen",
             {{"textDocument", {{"uri", uri}, {"languageId", c.language}, {"version", 1}, {"text", text}}}});
    const json p = s.Diagnostics(uri);
    ASSERT_FALSE(p.is_null()) << c.name;
    const RunResult own = RunProgram({WebvalBinary(), c.language, path}, options);
    EXPECT_FALSE(own.out.empty()) << c.name;
    EXPECT_EQ(Messages(p), FindingMessages(own.out)) << c.name << "\n" << own.out << p.dump();
    // Latin-1 text read as UTF-8 bytes made "non SGML character" of each
    // letter; windows-1252's quotes are such characters in HTML 4, saved or not.
    if (std::string(c.name) != "cp1252.html") {
      for (const json& d : p["params"]["diagnostics"])
        EXPECT_EQ(d["message"].get<std::string>().find("non SGML character"), std::string::npos) << d.dump();
    }
  }
  // What the declared encoding cannot hold is a finding where it stands.
  const std::string uri = "file://" + folder.Path() + "/new.html";
  std::string text = html4.substr(0, html4.find("Gr\xF6")) + "\xC5\x91 <blink>x</blink></p></body></html>\n";
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", "html"}, {"version", 1}, {"text", text}}}});
  const json p = s.Diagnostics(uri);
  ASSERT_FALSE(p.is_null());
  ASSERT_EQ(p["params"]["diagnostics"].size(), 2u) << p.dump();
  const json& lost = p["params"]["diagnostics"][1];
  EXPECT_EQ(lost["message"], "\"\xC5\x91\" cannot be written in windows-1252, the encoding the document declares: "
                             "saved, it becomes \"?\"");
  EXPECT_EQ(lost["range"]["start"], (json{{"line", 2}, {"character", 9}}));
  EXPECT_EQ(lost["range"]["end"], (json{{"line", 2}, {"character", 10}}));
}

TEST(LspServer, NotesUnderlineWhatTheyNameAndDtdsBesideThePageAreRead) {
  TempDir folder;
  folder.Write("my.dtd", "<!ELEMENT doc (#PCDATA|b)*>\n<!ELEMENT b (#PCDATA)>\n");
  const std::string beside = folder.Write("doc.html", "<!DOCTYPE doc SYSTEM \"my.dtd\">\n<doc>hi <b>x</b><i>y</i></doc>\n");
  const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
                           "<html><head><title>t</title></head><body>\n"
                           "<div>Some text <b class=\"x\">bold</div>\n"
                           "<p><img\n src=\"a.png\"></p>\n"
                           "<p dir=\"&quot;bleu&quot;\">x</p></body></html>\n";
  const std::string notes = folder.Write("notes.html", page);
  Session s(Lsp());
  s.Request(1, "initialize",
            {{"capabilities", {{"textDocument", {{"publishDiagnostics", {{"relatedInformation", true}}}}}}}});
  ASSERT_FALSE(s.Answer(1).is_null());
  s.Notify("initialized");
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file://" + beside}, {"languageId", "html"}, {"version", 1},
                              {"text", ReadFile(beside)}}}});
  const json d = s.Diagnostics("file://" + beside);
  ASSERT_FALSE(d.is_null());
  // The DTD was read: the one fault is the element it does not declare.
  EXPECT_EQ(Messages(d), (std::vector<std::string>{"element \"I\" undefined"})) << d.dump();

  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file://" + notes}, {"languageId", "html"}, {"version", 1}, {"text", page}}}});
  const json p = s.Diagnostics("file://" + notes);
  ASSERT_FALSE(p.is_null());
  const json& all = p["params"]["diagnostics"];
  auto range = [](int l1, int c1, int l2, int c2) {
    return json{{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
  };
  std::map<std::string, json> by_message;
  for (const json& f : all) by_message[f["message"]] = f;
  const json& omitted = by_message["end tag for \"B\" omitted, but its declaration does not permit this"];
  ASSERT_TRUE(omitted.contains("relatedInformation")) << all.dump();
  // The note names the start tag: all of it, not the word before.
  EXPECT_EQ(omitted["relatedInformation"][0]["message"], "start tag was here");
  EXPECT_EQ(omitted["relatedInformation"][0]["location"]["range"], range(2, 15, 2, 28));
  // A missing attribute: the tag it is missing from, over its two lines.
  EXPECT_EQ(by_message["required attribute \"ALT\" not specified"]["range"], range(3, 3, 4, 13));
  // Each names its rule.
  EXPECT_EQ(by_message["required attribute \"ALT\" not specified"]["code"], "sgml/required-attribute-not-specified");
  EXPECT_EQ(omitted["code"], "sgml/end-tag-for-omitted");
  // After a character reference: the value it stands in.
  EXPECT_EQ(by_message["value of attribute \"DIR\" cannot be \"\"BLEU\"\"; must be one of \"LTR\", \"RTL\""]["range"],
            range(5, 7, 5, 25));
}

TEST(LspServer, NoTextIsLeftAfterShutdownNorByAServerKilledBefore) {
  Session s(Lsp());
  s.Initialize();
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file:///a.css"}, {"languageId", "css"}, {"version", 1}, {"text", "a { colr: red }\n"}}}});
  ASSERT_FALSE(s.Diagnostics("file:///a.css").is_null());
  ASSERT_FALSE(s.Left().empty());
  // Emacs's eglot kills the server right after `exit`: by then nothing is left.
  s.Request(2, "shutdown");
  ASSERT_FALSE(s.Answer(2).is_null());
  std::vector<std::string> text_left;  // what is the server's own (a wrapper may keep files there too)
  for (const std::string& path : s.Left())
    if (path.find("/webval-lsp-") != std::string::npos) text_left.push_back(path);
  EXPECT_EQ(text_left, std::vector<std::string>());
  s.Signal(SIGKILL);
  EXPECT_EQ(s.Ended(), 128 + SIGKILL);

  // One killed before it could: the next server of the same user clears it.
  // A folder of a server still running, and one not the user's kind, stay.
  Session next(Lsp());
  const std::string tmp = next.Temporary();
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string left = tmp + "/webval-lsp-" + std::to_string(gone) + "-abcdef";
  const std::string running = tmp + "/webval-lsp-" + std::to_string(::getpid()) + "-abcdef";
  const std::string other = tmp + "/webval-lsp-notes";
  for (const std::string& dir : {left, running, other}) {
    fs::create_directories(dir + "/1");
    std::ofstream(dir + "/1/page.html") << "text";
  }
  next.Initialize();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running + "/1/page.html"));
  EXPECT_TRUE(fs::exists(other + "/1/page.html"));
}

}  // namespace
}  // namespace webval::test

namespace webval::test {
namespace {

// The code points of UTF-8 text, each as its bytes.
std::vector<std::string> CodePoints(const std::string& text) {
  std::vector<std::string> points;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    points.push_back(text.substr(i, n));
    i += n;
  }
  return points;
}

std::string Unescaped(std::string html) {
  for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
    for (std::size_t at = html.find(entity); at != std::string::npos; at = html.find(entity, at + 1))
      html.replace(at, entity.size(), c);
  return html;
}

TEST(Columns, EveryReportPointsAtTheCharacterTheValidatorMeant) {
  // The Linux build's programs and validators; the zip's have their own run under Wine.
  if (WindowsHost()) GTEST_SKIP() << "the Linux build";
  // The fault stands after "é", an emoji (where the encoding has one) and a
  // tab. Each validator names its own place in it: onsgmls the last letter of
  // the element's name, the Nu checker the tag's "<", the CSS checker the
  // property. Its character is counted here from the decoded line alone.
  const std::string head4 = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
                            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
  const std::string tail4 = "\"><title>t</title></head><body>\n";
  const std::string xhtml_head = "\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                                 "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                                 "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>\n";
  const std::string five = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>\n";
  const std::string fault = "<p>\xC3\xA9\xF0\x9F\x98\x80\t\xC3\xA9 <blink>x</blink></p></body></html>\n";
  const std::string latin = "<p>\xE9\t\xE9 <blink>x</blink></p></body></html>\n";
  const std::string cp1252 = "<p>\x93\xE9\x94\t <blink>x</blink></p></body></html>\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : five) utf16 += std::string{c, '\0'};
  // "é😀\t" in UTF-16LE, then the rest in ASCII.
  utf16 += std::string("<\0p\0>\0\xE9\0\x3D\xD8\x00\xDE\t\0", 14);
  for (char c : std::string(" <blink>x</blink></p></body></html>\n")) utf16 += std::string{c, '\0'};
  struct Case {
    const char* name;
    const char* language;
    std::string bytes;
    std::string decoded;  // the text as an editor shows it
    const char* marker;   // what the fault's place is in
    std::size_t into;     // which of its characters
  } cases[] = {
      {"utf8.html", "html", head4 + "utf-8" + tail4 + fault, "", "<blink", 5},
      {"latin1.html", "html", head4 + "iso-8859-1" + tail4 + latin, "", "<blink", 5},
      {"cp1252.html", "html", head4 + "windows-1252" + tail4 + cp1252, "", "<blink", 5},
      {"utf8-x.html", "html", "<?xml version=\"1.0\" encoding=\"UTF-8" + xhtml_head + fault, "", "<blink", 5},
      {"utf8.xhtml", "xhtml", "<?xml version=\"1.0\" encoding=\"UTF-8" + xhtml_head + fault, "", "<blink", 5},
      {"latin1.xhtml", "xhtml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1" + xhtml_head + latin, "", "<blink", 5},
      {"five.html", "html", five + fault, "", "<blink", 0},
      {"latin1-5.xhtml", "xhtml",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
       "lang=\"en\"><head><title>t</title></head><body>\n" + latin,
       "", "<blink", 0},
      {"utf16.html", "html", utf16, five + fault.substr(0, 10) + " <blink>x</blink></p></body></html>\n", "<blink", 0},
      {"sheet.css", "css", "/* \xC3\xA9\xF0\x9F\x98\x80\t\xC3\xA9 */ a { colr: red }\n", "", "colr", 0},
      {"latin1.css", "css", "@charset \"ISO-8859-1\";\n/* \xE9\t\xE9 */ a { colr: red }\n", "", "colr", 0},
  };
  TempDir folder;
  for (Case& c : cases) {
    folder.Write(c.name, c.bytes);
    if (!c.decoded.empty()) continue;
    // Latin-1 and windows-1252 to UTF-8, for the pages that are in them.
    const bool single = std::string(c.name).find("latin1") != std::string::npos ||
                        std::string(c.name).find("cp1252") != std::string::npos;
    if (!single) {
      c.decoded = c.bytes;
      continue;
    }
    for (unsigned char b : c.bytes) {
      const unsigned u = b == 0x93 ? 0x201C : b == 0x94 ? 0x201D : b;
      if (u < 0x80) {
        c.decoded += static_cast<char>(u);
      } else if (u < 0x800) {
        c.decoded += static_cast<char>(0xC0 | (u >> 6));
        c.decoded += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        c.decoded += static_cast<char>(0xE0 | (u >> 12));
        c.decoded += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        c.decoded += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
  }
  RunOptions options;
  options.cwd = folder.Path();
  options.timeout_seconds = 240;
  const RunResult as_json = RunProgram({WEBVAL_FILES_BINARY, "--format", "json", "--report", "r.html", "."}, options);
  const RunResult as_sarif = RunProgram({WEBVAL_FILES_BINARY, "--format", "sarif", "."}, options);
  const json doc = json::parse(as_json.out);
  const json log = json::parse(as_sarif.out);
  const std::string report = ReadFile(folder.Path() + "/r.html");
  Session s(Lsp());
  s.Request(1, "initialize", {{"capabilities", {{"general", {{"positionEncodings", {"utf-8"}}}}}}});
  ASSERT_FALSE(s.Answer(1).is_null());
  Session t(Lsp());
  t.Initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The independent count: the line and character of the marker's letter.
    const std::size_t at = c.decoded.find(c.marker) + c.into;
    const std::size_t line_start = c.decoded.rfind('\n', at) + 1;
    const long line = static_cast<long>(std::count(c.decoded.begin(), c.decoded.begin() + static_cast<long>(at), '\n')) + 1;
    const std::string before = c.decoded.substr(line_start, at - line_start);
    const long column = static_cast<long>(CodePoints(before).size()) + 1;
    const std::string line_text = c.decoded.substr(line_start, c.decoded.find('\n', at) - line_start);
    long utf16_column = 0;
    for (const std::string& p : CodePoints(before)) utf16_column += p.size() == 4 ? 2 : 1;

    // json and SARIF: in characters.
    const std::string path = std::string("./") + c.name;
    // The fault's own finding, not one about a character before it.
    auto about = [&](const std::string& message) {
      std::string lower;
      for (char ch : message) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return lower.find(c.marker[0] == '<' ? "blink" : "colr") != std::string::npos;
    };
    json finding;
    for (const json& f : doc["files"])
      if (f["path"] == path)
        for (const json& one : f["findings"])
          if (finding.is_null() && about(one["message"])) finding = one;
    ASSERT_FALSE(finding.is_null()) << as_json.out;
    EXPECT_EQ(finding["line"], line);
    EXPECT_EQ(finding["column"], column);
    json result;
    for (const json& r : log["runs"][0]["results"]) {
      const std::string uri = r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"];
      if (result.is_null() && about(r["message"]["text"]) && uri.size() >= std::strlen(c.name) &&
          uri.compare(uri.size() - std::strlen(c.name), std::string::npos, c.name) == 0)
        result = r;
    }
    ASSERT_FALSE(result.is_null());
    EXPECT_EQ(result["locations"][0]["physicalLocation"]["region"]["startColumn"], column);

    // The report: the line reads as the page does, its mark under the character.
    const std::size_t file_at = report.find(std::string("<span class=\"path\">") + path);
    ASSERT_NE(file_at, std::string::npos);
    std::string escaped;
    for (char ch : finding["message"].get<std::string>())
      escaped += ch == '"' ? std::string("&quot;") : ch == '<' ? std::string("&lt;") : ch == '>' ? std::string("&gt;")
                 : ch == '&' ? std::string("&amp;") : ch == '\'' ? std::string("&#39;") : std::string(1, ch);
    const std::size_t message_at = report.find(escaped, file_at);
    ASSERT_NE(message_at, std::string::npos) << escaped;
    std::size_t shown = report.find("<span class=\"at\">", message_at);
    // The fault's line: the first that the report marks at the fault's line number.
    char number[24];
    std::snprintf(number, sizeof number, "%6ld  ", line);
    while (shown != std::string::npos && report.compare(shown + 17, 8, number) != 0)
      shown = report.find("<span class=\"at\">", shown + 1);
    ASSERT_NE(shown, std::string::npos);
    const std::size_t mark = report.find("<span class=\"mark\">", shown);
    ASSERT_NE(mark, std::string::npos);
    const std::string shown_line =
        Unescaped(report.substr(shown + 17 + 8, report.find("</span>", shown) - shown - 17 - 8));
    EXPECT_EQ(shown_line, line_text);
    const std::string under = report.substr(mark + 19, report.find('^', mark) - mark - 19);
    EXPECT_EQ(static_cast<long>(CodePoints(under).size()) + 1, column) << under;

    // The language server, in UTF-8 bytes and in UTF-16 units: the range holds the character.
    const std::string uri = "file://" + folder.Path() + "/" + c.name;
    std::string text = c.decoded.compare(0, 3, "\xEF\xBB\xBF") == 0 ? c.decoded.substr(3) : c.decoded;
    for (Session* session : {&s, &t}) {
      session->Notify("textDocument/didOpen",
                      {{"textDocument", {{"uri", uri}, {"languageId", c.language}, {"version", 1}, {"text", text}}}});
      const json p = session->Diagnostics(uri);
      ASSERT_FALSE(p.is_null());
      json range;
      for (const json& d : p["params"]["diagnostics"])
        if (range.is_null() && about(d["message"])) range = d["range"];
      ASSERT_FALSE(range.is_null()) << p.dump();
      const long want = session == &s ? static_cast<long>(before.size()) : utf16_column;
      EXPECT_EQ(range["start"]["line"], line - 1);
      EXPECT_LE(range["start"]["character"].get<long>(), want) << range.dump();
      EXPECT_GT(range["end"]["character"].get<long>(), want) << range.dump();
    }
  }
}

}  // namespace
}  // namespace webval::test

namespace webval::test {
namespace {

TEST(LspServer, TheSitesConfigDirectivesAndSuppressionsDecideWhatIsShown) {
  TempDir site;
  const std::string head = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
                           "<html><head><title>t</title></head><body>\n";
  const std::string text = head + "<p><blink>a</blink></p>\n<p><a href=\"x.html\" target=\"_top\">b</a></p>\n"
                                  "<p dir=\"up\">c</p>\n</body></html>\n";
  const std::string page = site.Write("page.html", text);
  site.Write(".webval.json", "{\"filters\": [{\"rule\": \"sgml/element-undefined\"}], \"fragments\": [\"_*.html\"]}\n");
  site.Write("webval-suppressions.json",
             "{\"version\": 1, \"files\": {\"page.html\": {\"sgml/value-of-attribute-cannot-be\": 1}}}\n");
  Session s(Lsp());
  s.Initialize();
  const std::string uri = "file://" + page;
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", "html"}, {"version", 1}, {"text", text}}}});
  json p = s.Diagnostics(uri);
  ASSERT_FALSE(p.is_null());
  // The config drops BLINK, the suppressions file the accepted DIR: TARGET is left.
  ASSERT_EQ(Messages(p), (std::vector<std::string>{"there is no attribute \"TARGET\""})) << p.dump();
  const json target = p["params"]["diagnostics"][0];

  // Its quick fix puts the directive above its line; applied, the finding goes.
  s.Request(7, "textDocument/codeAction",
            {{"textDocument", {{"uri", uri}}}, {"range", target["range"]}, {"context", {{"diagnostics", {target}}}}});
  const json actions = s.Answer(7);
  ASSERT_FALSE(actions.is_null());
  json disable;
  for (const json& a : actions["result"])
    if (a["title"] == "Disable sgml/there-is-no-attribute for this line") disable = a;
  ASSERT_FALSE(disable.is_null()) << actions.dump();
  const json edit = disable["edit"]["changes"][uri][0];
  EXPECT_EQ(edit["newText"], "<!-- webval-disable-next-line sgml/there-is-no-attribute -->\n");
  s.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                      {"contentChanges", {{{"range", edit["range"]}, {"text", edit["newText"]}}}}});
  p = s.Await([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
           m["params"].value("version", 0) == 2;
  });
  ASSERT_FALSE(p.is_null());
  EXPECT_EQ(Messages(p), std::vector<std::string>()) << p.dump();

  // A fragment: the body of a page, its findings on its own lines.
  const std::string partial = "<section>\n  <h1>Hours</h1>\n  <p><blink>nine</blink></p>\n</section>\n";
  const std::string partial_uri = "file://" + site.Write("_hours.html", partial);
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", partial_uri}, {"languageId", "html"}, {"version", 1}, {"text", partial}}}});
  const json part = s.Diagnostics(partial_uri);
  ASSERT_FALSE(part.is_null());
  ASSERT_EQ(part["params"]["diagnostics"].size(), 2u) << part.dump();
  for (const json& d : part["params"]["diagnostics"]) {
    EXPECT_EQ(d["range"]["start"]["line"], 2) << d.dump();
    EXPECT_EQ(d["code"].get<std::string>().compare(0, 6, "html5/"), 0) << d.dump();
  }

  // A config that cannot be read: its faults on the config, as the editor opens it.
  site.Write(".webval.json", "{\"filtr\": []}\n");
  s.Notify("textDocument/didSave", {{"textDocument", {{"uri", "file://" + site.Path() + "/.webval.json"}}}});
  const json bad = s.Diagnostics("file://" + site.Path() + "/.webval.json");
  ASSERT_FALSE(bad.is_null());
  ASSERT_EQ(bad["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(bad["params"]["diagnostics"][0]["message"],
            "unknown key \"filtr\" (ignore, level, filters, fragments, reportUnusedDirectives)");
  EXPECT_EQ(bad["params"]["diagnostics"][0]["range"]["start"], (json{{"line", 0}, {"character", 1}}));
}

}  // namespace
}  // namespace webval::test
