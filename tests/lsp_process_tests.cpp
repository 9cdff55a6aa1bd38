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
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace webval::test {
namespace {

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
  TempDir run_;
  TempDir tmp_;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool waited_ = false;
  std::string buffer_;
  std::vector<json> seen_;
};

std::string Lsp() { return std::string(WEBVAL_LSP_BINARY); }

// A request the server answers at once, to show it still does.
void StillAnswers(Session& s, int id) {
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
  int id = 100;
  for (const Case& c : cases) {
    s.Write(c.bytes);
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
  json last = s.Await([](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("version", 0) == 2;
  });
  ASSERT_FALSE(last.is_null());
  ASSERT_EQ(last["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(last["params"]["diagnostics"][0]["range"]["start"]["line"], 1);
  StillAnswers(s, ++id);
  // A truncated header, then the end of input: the server ends with status 1.
  s.Write("Content-Length: 5");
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
    ASSERT_FALSE(s.Diagnostics("file:///a.css").is_null());
    ASSERT_FALSE(s.Left().empty());
    s.Signal(sig);
    EXPECT_EQ(s.Ended(), 128 + sig);
    EXPECT_EQ(s.Left(), std::vector<std::string>());
  }
}

TEST(LspServer, AFiftyMegabyteDocumentIsTakenAndChecked) {
  Session s(Lsp());
  s.Initialize();
  std::string big = "a { color: red }\n";
  while (big.size() < 50u * 1024 * 1024) big += "b { margin: 0 auto; padding: 1px 2px }\n";
  big += "c { colr: red }\n";
  s.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", "file:///big.css"}, {"languageId", "css"}, {"version", 1}, {"text", big}}}});
  StillAnswers(s, 2);
  // Minutes under valgrind, which reads the 50 MB of JSON one instruction at a time.
  json p = s.Diagnostics("file:///big.css", UnderWrapper() ? 900 : 240);
  ASSERT_FALSE(p.is_null());
  ASSERT_EQ(p["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(p["params"]["diagnostics"][0]["message"], "unknown property \"colr\"; did you mean \"color\"?");
  s.Request(3, "shutdown");
  EXPECT_FALSE(s.Answer(3).is_null());
  s.Notify("exit");
  EXPECT_EQ(s.Ended(), 0);
}

TEST(LspServer, TextThatShrinksIsCheckedAsItIsNowWithNothingOfItsOldEnd) {
  // Each text is checked from the one file of its document, written over:
  // what a longer text had past the new end must not be checked with it.
  std::string lines;
  for (int i = 0; i < 400; ++i) lines += "b { margin: 0 auto; padding: 1px 2px }\n";
  struct Step {
    std::string text;
    std::vector<std::string> messages;
  };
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
  int version = 1;
  for (const Step& step : steps) {
    if (version == 1)
      s.Notify("textDocument/didOpen",
               {{"textDocument", {{"uri", uri}, {"languageId", "css"}, {"version", 1}, {"text", step.text}}}});
    else
      s.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                          {"contentChanges", json::array({{{"text", step.text}}})}});
    json p;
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

TEST(LspServer, AKilledServerLeavesNoOnsgmlsWaiting) {
  // The onsgmls started ahead waits on a pipe that only the server writes:
  // it must end with the server, however the server ends. Once it has the
  // pipe open, the server's end closing ends it; before, nothing would, and
  // it would wait in its open for ever. The second server's onsgmls is slow
  // to open its file (a fake one that waits two seconds first).
  const std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<p>x\n";
  TempDir install;
  fs::copy_file(Lsp(), install.Path() + "/webval-lsp");
  fs::permissions(install.Path() + "/webval-lsp", fs::perms::owner_all);
  fs::create_directories(install.Path() + "/opensp");
  fs::copy_file(FakeValidatorBinary(), install.Path() + "/opensp/onsgmls");
  fs::permissions(install.Path() + "/opensp/onsgmls", fs::perms::owner_all);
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

TEST(LspServer, DocumentsWhoseNamesTheLocaleCannotSpellAreCheckedAllTheSame) {
  // The server runs with LC_ALL=C: a Java checker cannot open a file named
  // with other than ASCII there. The document's own name is no such limit.
  struct Page {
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
  auto diagnostics = [&](bool warm) {
    Session s(Lsp(), "/usr/bin:/bin", warm);
    s.Initialize();
    std::vector<std::vector<std::string>> all;
    for (const Page& page : pages) {
      s.Notify("textDocument/didOpen", {{"textDocument",
                                         {{"uri", page.uri}, {"languageId", page.language}, {"version", 1},
                                          {"text", page.text}}}});
      json p = s.Diagnostics(page.uri);
      std::vector<std::string> each;
      if (!p.is_null())
        for (const json& d : p["params"]["diagnostics"]) each.push_back(d.dump());
      // The checker's heading advice comes in no fixed order.
      std::sort(each.begin(), each.end());
      all.push_back(each);
    }
    if (warm) {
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
