// The warm checkers, run for real: webval from the build tree against the
// servers it starts, each test with a runtime folder of its own. Every warm
// answer is held to the one-shot run's, bytes and exit status.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "page_css_fixtures.h"

namespace fs = std::filesystem;

namespace webval::test {
namespace {

using Clock = std::chrono::steady_clock;

// True once `pid` has ended: gone, or a zombie that nobody has waited for
// and none of whose threads still runs (its sockets are closed then).
bool Ended(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream in(proc + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z') return false;
  std::error_code ignored;
  std::size_t threads = 0;
  for (auto it = fs::directory_iterator(proc + "/task", ignored); it != fs::directory_iterator(); ++it) ++threads;
  return threads <= 1;
}

template <typename Condition>
bool Eventually(Condition condition, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

std::vector<std::string> SocketsIn(const std::string& folder) {
  std::vector<std::string> sockets;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.is_socket()) sockets.push_back(entry.path());
  return sockets;
}

// True when a client is connected to the server at `socket` (its accepted
// end is listed under the socket's path, connected).
bool ServerHasClient(const std::string& socket) {
  std::ifstream in("/proc/net/unix");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string num, refcount, protocol, flags, type, state, inode, path;
    words >> num >> refcount >> protocol >> flags >> type >> state >> inode >> path;
    if (path == socket && state == "03") return true;
  }
  return false;
}

// True when a server listens at `socket`.
bool ServerAnswers(const std::string& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket.copy(address.sun_path, sizeof address.sun_path - 1);
  bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return up;
}

std::string Sheet(std::size_t bytes) {
  std::string sheet;
  for (int i = 0; sheet.size() < bytes; ++i)
    sheet += ".rule" + std::to_string(i) + " { colr: red; margin: 0 auto; width: calc(100% - 2px) }\n";
  return sheet;
}

class WarmCheckers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsHost()) GTEST_SKIP() << "the Windows build has no warm checkers";
  }

  void TearDown() override {
    for (int pid : ProcessesWith(run_.Path())) ::kill(pid, SIGKILL);
    Eventually([&] { return ProcessesWith(run_.Path()).empty(); }, 10);
  }

  RunOptions Warm(const std::string& cwd = EXAMPLES_DIR) const {
    RunOptions options;
    options.cwd = cwd;
    options.timeout_seconds = 100;
    options.env = {"WEBVAL_WARM=1", "XDG_RUNTIME_DIR=" + run_.Path(), "WEBVAL_WARM_IDLE=120"};
    return options;
  }

  static RunOptions OneShot(const std::string& cwd = EXAMPLES_DIR) {
    RunOptions options;
    options.cwd = cwd;
    options.timeout_seconds = 100;
    return options;
  }

  std::string Folder() const { return run_.Path() + "/webval"; }
  // The sockets once there are `n`: a CSS server is started after the run that
  // needs it has checked one-shot, and listens a little later.
  std::vector<std::string> Sockets(std::size_t n) const {
    Eventually([&] { return SocketsIn(Folder()).size() >= n; }, 20);
    return SocketsIn(Folder());
  }
  std::set<int> Servers() const { return ProcessesWith(run_.Path()); }

  // The one-shot run and the warm run of the same command, compared.
  // `any_order`: the HTML5 checker does not give its heading advice in the
  // same order from one run to the next, one-shot runs included.
  void ExpectSameAnswer(const std::vector<std::string>& args, const std::string& cwd,
                        bool any_order = false) {
    std::vector<std::string> argv = {WebvalBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult one_shot = RunProgram(argv, OneShot(cwd));
    RunResult warm = RunProgram(argv, Warm(cwd));
    const std::string what = args[0] + " " + Hex(args[1]);
    if (any_order)
      EXPECT_EQ(SortedLines(warm.out), SortedLines(one_shot.out)) << what;
    else
      EXPECT_EQ(warm.out, one_shot.out) << what;
    EXPECT_EQ(warm.err, one_shot.err) << what;
    EXPECT_EQ(warm.status, one_shot.status) << what;
    EXPECT_FALSE(warm.timed_out) << what;
  }

  TempDir run_;
};

TEST_F(WarmCheckers, CssAnswersAreTheOneShotAnswers) {
  TempDir docs;
  std::string binary;
  for (int i = 0; i < 8192; ++i) binary += static_cast<char>((i * 7919) & 0xff);
  docs.Write("binary.css", binary);
  docs.Write("bad utf8.css", "a { color: red; content: \"\xff\xfe\xc3\" }\nb { colr: blue }\n");
  docs.Write("caf\xe9.css", "a { colr: red }\n");
  docs.Write("caf\xc3\xa9.css", "a { colr: red }\n");
  docs.Write("-starts-like-an-option.css", "a { colr: red }\n");
  docs.Write("empty.css", "");
  fs::create_directory(docs.Path() + "/folder.css");
  struct Case {
    std::string dir, path;
  } cases[] = {
      {EXAMPLES_DIR, "invalid.css"},
      {EXAMPLES_DIR, "valid.css"},
      {EXAMPLES_DIR, "../examples/./invalid.css"},
      {SHEETS_DIR, "legacy.css"},
      {SHEETS_DIR, "modern.css"},
      {docs.Path(), "binary.css"},
      {docs.Path(), "bad utf8.css"},
      {docs.Path(), "caf\xe9.css"},
      {docs.Path(), "caf\xc3\xa9.css"},
      {docs.Path(), "-starts-like-an-option.css"},
      {docs.Path(), "empty.css"},
      {docs.Path(), docs.Path() + "/caf\xe9.css"},
      {docs.Path(), "missing.css"},
      {docs.Path(), "folder.css"},
      {docs.Path(), "/dev/null"},
  };
  for (const Case& c : cases) ExpectSameAnswer({"css", c.path}, c.dir);
  // The real sheets the CSS checker's own tests check.
  std::ifstream list(std::string(SHEETS_DIR) + "/real-sheets.txt");
  int real = 0;
  for (std::string sheet; std::getline(list, sheet);) {
    if (sheet.empty() || sheet[0] == '#') continue;
    ++real;
    ExpectSameAnswer({"css", sheet}, docs.Path());
  }
  EXPECT_GT(real, 10);
  // It was the warm path that answered: one server, still there.
  EXPECT_EQ(SocketsIn(Folder()).size(), 1u);
  EXPECT_EQ(Servers().size(), 1u);
}

TEST_F(WarmCheckers, Html5AnswersAreTheOneShotAnswers) {
  TempDir docs;
  // Binary bytes, short enough for the checker not to guess a language from
  // them (the guess is the subject of the pages further down).
  std::string binary = "<!DOCTYPE html>\n";
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>((i * 7919) & 0xff);
  docs.Write("binary.html", binary);
  docs.Write("bad utf8.html", "<!DOCTYPE html>\n<meta charset=utf-8><title>\xff\xfe</title><blink>x</blink>\n");
  docs.Write("\xe9t\xe9.html", "<!DOCTYPE html>\n<title>x</title><center>x</center>\n");
  // In UTF-8, in a folder so named, which the server is given as the run's own.
  fs::create_directory(docs.Path() + "/\xc3\xa9t\xc3\xa9");
  docs.Write("\xc3\xa9t\xc3\xa9/\xc3\xa9t\xc3\xa9.html", "<!DOCTYPE html>\n<title>x</title><center>x</center>\n");
  docs.Write("rev.xhtml",
             "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x</title>"
             "<link rev=\"made\" href=\"a\"/></head><body><p>x</p></body></html>\n");
  docs.Write("rev.html", "<!DOCTYPE html>\n<title>x</title><link rev=made href=a><p>x\n");
  // Long enough for the checker's guess of their language, which a server
  // makes from its own copy of the language profiles.
  auto in_language = [](const std::string& html, const std::string& text) {
    std::string page = "<!DOCTYPE html>\n<html" + html + "><head><meta charset=\"utf-8\"><title>x</title></head><body>\n";
    for (int i = 0; i < 12; ++i) page += "<p>" + text + "</p>\n";
    return page + "</body></html>\n";
  };
  docs.Write("de.html", in_language(" lang=\"en\"",
                                    "Die Bundesrepublik Deutschland ist ein Bundesstaat in Mitteleuropa. Sie besteht "
                                    "aus sechzehn L\xc3\xa4ndern und ist als freiheitlich-demokratischer und sozialer "
                                    "Rechtsstaat verfasst. Die Hauptstadt ist Berlin, die gr\xc3\xb6\xc3\x9f"
                                    "te Stadt des Landes."));
  docs.Write("fr.html", in_language("", "La France est un pays dont le territoire m\xc3\xa9tropolitain est situ"
                                        "\xc3\xa9 en Europe de l'Ouest. Elle a des fronti\xc3\xa8res terrestres avec "
                                        "la Belgique, le Luxembourg, l'Allemagne, la Suisse et l'Italie."));
  docs.Write("ru.html", in_language("", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0 \xe2\x80\x94 "
                                        "\xd1\x81\xd1\x82\xd0\xbe\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0 "
                                        "\xd0\xa0\xd0\xbe\xd1\x81\xd1\x81\xd0\xb8\xd0\xb8, "
                                        "\xd0\xb3\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb4 \xd1\x84\xd0\xb5"
                                        "\xd0\xb4\xd0\xb5\xd1\x80\xd0\xb0\xd0\xbb\xd1\x8c\xd0\xbd\xd0\xbe"
                                        "\xd0\xb3\xd0\xbe \xd0\xb7\xd0\xbd\xd0\xb0\xd1\x87\xd0\xb5\xd0\xbd"
                                        "\xd0\xb8\xd1\x8f."));
  struct Case {
    std::string type, dir, path;
  } cases[] = {
      {"html", EXAMPLES_DIR, "invalid5.html"},
      {"html", EXAMPLES_DIR, "valid5.html"},
      {"xhtml", EXAMPLES_DIR, "invalid5.xhtml"},
      {"xhtml", EXAMPLES_DIR, "valid5.xhtml"},
      {"html", "/usr/share/doc/gcc-12-base", "NEWS.html"},
      {"html", "/usr/share/doc/node-normalize.css/examples", "test.html"},
      {"html", docs.Path(), "binary.html"},
      {"html", docs.Path(), "bad utf8.html"},
      {"html", docs.Path(), "\xe9t\xe9.html"},
      {"html", docs.Path() + "/\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9.html"},
      // The schema's RDFa setting differs between the two: each keeps its own.
      {"xhtml", docs.Path(), "rev.xhtml"},
      {"html", docs.Path(), "rev.html"},
      {"html", docs.Path(), "de.html"},
      {"html", docs.Path(), "fr.html"},
      {"html", docs.Path(), "ru.html"},
  };
  // A few at a time: each one-shot reference is a Java runtime reading the
  // HTML schemas, and the rest of the suite runs beside this test.
  const std::size_t count = sizeof cases / sizeof cases[0];
  for (std::size_t from = 0; from < count; from += 3) {
    std::vector<std::future<void>> running;
    for (std::size_t i = from; i < std::min(count, from + 3); ++i)
      running.push_back(std::async(std::launch::async, [&, i] {
        ExpectSameAnswer({cases[i].type, cases[i].path}, cases[i].dir, true);
      }));
    for (auto& r : running) r.get();
  }
  EXPECT_EQ(SocketsIn(Folder()).size(), 1u);
  EXPECT_EQ(Servers().size(), 1u);
}

// A fresh server rehearses a check while the language profiles load, with
// the language checker left out; the first request, which waits for them,
// still gets that checker's advice.
TEST_F(WarmCheckers, AFreshServersFirstCheckGuessesTheLanguage) {
  TempDir docs;
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title></head><body>\n";
  for (int i = 0; i < 12; ++i)
    page += "<p>Die Bundesrepublik Deutschland ist ein Bundesstaat in Mitteleuropa. Sie besteht aus sechzehn "
            "L\xc3\xa4ndern und ist als freiheitlich-demokratischer und sozialer Rechtsstaat verfasst.</p>\n";
  docs.Write("de.html", page + "</body></html>\n");
  RunResult first = RunProgram({WebvalBinary(), "html", "de.html"}, Warm(docs.Path()));
  RunResult one_shot = RunProgram({WebvalBinary(), "html", "de.html"}, OneShot(docs.Path()));
  EXPECT_EQ(Servers().size(), 1u);
  EXPECT_NE(one_shot.out.find("appears to be written in German"), std::string::npos) << one_shot.out;
  EXPECT_EQ(first.out, one_shot.out);
  EXPECT_EQ(first.err, one_shot.err);
  EXPECT_EQ(first.status, one_shot.status);
}

// The language guesser draws its n-grams at random: a page near the bounds of
// its advice, two thirds German and marked English, must still get the same
// answer from every run, one-shot or warm, first check of a server or later.
TEST_F(WarmCheckers, APageNearTheLanguageAdvicesBoundGetsTheSameAnswerEveryTime) {
  TempDir docs;
  const std::string en = "The quick brown fox jumps over the lazy dog while the children play in the garden and "
                         "the sun shines brightly over the hills. ";
  const std::string de = "Die Bundesrepublik Deutschland ist ein Bundesstaat in Mitteleuropa und besteht aus "
                         "sechzehn L\xc3\xa4ndern mit vielen St\xc3\xa4" "dten. ";
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title></head><body>\n";
  for (int i = 0; i < 36; ++i) page += "<p>" + (i % 12 < 8 ? de : en) + "</p>\n";
  page += "</body></html>\n";
  constexpr int kCopies = 24;
  std::vector<std::string> args = {WEBVAL_FILES_BINARY, "-j", "4"};
  for (int i = 0; i < kCopies; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "c%02d.html", i);
    docs.Write(name, page);
    args.push_back(name);
  }
  const RunResult one_shot = RunProgram({WebvalBinary(), "html", "c00.html"}, OneShot(docs.Path()));
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(RunProgram({WebvalBinary(), "html", "c00.html"}, OneShot(docs.Path())).out, one_shot.out) << run;
  // From no server: the first copy is its first check.
  RunOptions options = Warm(docs.Path());
  options.timeout_seconds = 120;
  const RunResult warm = RunProgram(args, options);
  std::string expected;
  for (std::size_t i = 3; i < args.size(); ++i) {
    std::string lines = one_shot.out;
    for (std::size_t at = lines.find("c00.html"); at != std::string::npos; at = lines.find("c00.html", at + 8))
      lines.replace(at, 8, args[i]);
    expected += lines;
  }
  EXPECT_EQ(SortedLines(warm.out), SortedLines(expected));
  EXPECT_EQ(warm.err, "");
  EXPECT_EQ(Servers().size(), 1u);
}

TEST_F(WarmCheckers, PagesWithCssGetTheOneShotAnswers) {
  TempDir docs;
  std::vector<std::pair<std::string, std::string>> cases;  // type, name
  for (const PageCase& c : PageCssCases()) {
    docs.Write(c.name, c.page);
    cases.emplace_back(c.type, c.name);
  }
  // A framework's sheet in a page: checked by helper threads, as in a file.
  std::ifstream sheet("/usr/share/javascript/bootstrap4/css/bootstrap.css", std::ios::binary);
  std::ostringstream text;
  text << sheet.rdbuf();
  docs.Write("framework.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>x</title><style>" + text.str() +
                                   "a { colr: red }</style></head><body><p style=\"colr: 1\">x</p></body></html>\n");
  cases.emplace_back("html", "framework.html");
  for (std::size_t from = 0; from < cases.size(); from += 3) {
    std::vector<std::future<void>> running;
    for (std::size_t i = from; i < std::min(cases.size(), from + 3); ++i)
      running.push_back(std::async(std::launch::async, [&, i] {
        ExpectSameAnswer({cases[i].first, cases[i].second}, docs.Path());
      }));
    for (auto& r : running) r.get();
  }
  EXPECT_EQ(SocketsIn(Folder()).size(), 1u);
}

TEST_F(WarmCheckers, LargePagesCheckedAtOnceGetTheOneShotAnswers) {
  // Pages large enough for the server's collector to run while many are
  // checked at once. The checker keeps a fact about each image it checks
  // outside the check: an image with width descriptors needs a sizes
  // attribute, one with density descriptors does not.
  auto page = [](const std::string& srcset) {
    std::string text = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Images</title></head><body>\n";
    for (int i = 0; i < 4000; ++i)
      text += "<p id=\"p" + std::to_string(i) + "\"><img srcset=\"" + srcset +
              "\" src=\"a.png\" alt=\"\"> <span>caption</span> <a href=\"#p" + std::to_string(i) + "\">here</a></p>\n";
    return text + "</body></html>\n";
  };
  TempDir docs;
  docs.Write("widths.html", page("a.png 100w, b.png 200w"));
  docs.Write("densities.html", page("a.png 1x, b.png 2x"));
  const RunResult widths = RunProgram({WebvalBinary(), "html", "widths.html"}, OneShot(docs.Path()));
  const RunResult densities = RunProgram({WebvalBinary(), "html", "densities.html"}, OneShot(docs.Path()));
  ASSERT_EQ(std::count(widths.out.begin(), widths.out.end(), '\n'), 4000);
  ASSERT_EQ(densities.out, "");
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < 24; ++i)
    runs.push_back(std::async(std::launch::async, [&, i] {
      return RunProgram({WebvalBinary(), "html", i % 2 ? "densities.html" : "widths.html"}, Warm(docs.Path()));
    }));
  for (int i = 0; i < 24; ++i) {
    RunResult r = runs[i].get();
    const RunResult& expected = i % 2 ? densities : widths;
    EXPECT_EQ(r.out, expected.out) << i;
    EXPECT_EQ(r.err, expected.err) << i;
    EXPECT_EQ(r.status, expected.status) << i;
  }
  EXPECT_EQ(Servers().size(), 1u);
}

TEST_F(WarmCheckers, PagesCheckedOneAfterAnotherGetTheOneShotAnswers) {
  // A server's thread keeps the schema's derivatives from one page for the
  // next: many pages of different markup, more than it has threads, each one
  // after the last, must still get exactly the one-shot answers.
  TempDir site;
  const std::string head = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body>\n";
  const char* const bodies[] = {
      "<p>x<blink>y</blink></p>",
      "<ul><li>a<li><p>b</p></ul><ol start=x><li>c</ol>",
      "<table><tr><td>1<td>2<tr><th scope=bad>3</table>",
      "<form><input type=number value=abc><select><option>1</select><button type=foo>b</button></form>",
      "<dl><dt>t<dd>d<div>x</div></dl><p><div>inside</div></p>",
      "<img src=a.png><img alt=\"\" src=\"b.png\" srcset=\"b.png 2q\">",
      "<a href=\"http://[bad\">l</a><a href=#x><a href=#y>nested</a></a>",
      "<section><h1>a</h1><h3>b</h3></section><article><header><header></header></header></article>",
      "<video><source src=a type=\"video/\"></video><audio controls=maybe></audio>",
      "<p id=a>1</p><p id=a>2</p><label for=nowhere>l</label>",
      "<math><mi>x</mi><mo>+</mo><mfoo/></math><svg><circle r=\"x\"/><rect/></svg>",
      "<span role=bogus aria-hidden=perhaps>s</span><div tabindex=one>t</div>",
  };
  const std::size_t pages = 48;
  for (std::size_t i = 0; i < pages; ++i) {
    std::string body;
    // Each page a different mixture, in a different order.
    for (std::size_t j = 0; j < 4; ++j) body += std::string(bodies[(i * 5 + j * 7) % 12]) + "\n";
    char name[32];
    std::snprintf(name, sizeof name, "p%02zu.html", i);
    site.Write(name, head + body + "</body></html>\n");
  }
  auto files = [&](const RunOptions& options, const char* jobs) {
    RunOptions o = options;
    o.timeout_seconds = 240;
    return RunProgram({std::string(WEBVAL_FILES_BINARY), "-j", jobs, "."}, o);
  };
  const RunResult one_shot = files(OneShot(site.Path()), "8");
  ASSERT_GT(std::count(one_shot.out.begin(), one_shot.out.end(), '\n'), static_cast<long>(pages));
  for (int round = 0; round < 2; ++round) {
    const RunResult warm = files(Warm(site.Path()), "1");
    EXPECT_EQ(SortedLines(warm.out), SortedLines(one_shot.out)) << round;
    EXPECT_EQ(warm.err, one_shot.err) << round;
    EXPECT_EQ(warm.status, one_shot.status) << round;
  }
  EXPECT_EQ(Servers().size(), 1u);
}

TEST_F(WarmCheckers, ManyRunsAtOnceStartOneServerEachAndAllGetTheirAnswers) {
  struct Case {
    const char *type, *path;
    RunResult expected;
  } cases[] = {{"css", "invalid.css", {}}, {"css", "valid.css", {}},
               {"html", "invalid5.html", {}}, {"xhtml", "invalid5.xhtml", {}}};
  for (Case& c : cases) c.expected = RunProgram({WebvalBinary(), c.type, c.path}, OneShot());
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < 32; ++i) {
    const Case& c = cases[i % 4];
    runs.push_back(std::async(std::launch::async, [&, c] {
      return RunProgram({WebvalBinary(), c.type, c.path}, Warm());
    }));
  }
  for (int i = 0; i < 32; ++i) {
    RunResult r = runs[i].get();
    EXPECT_EQ(r.out, cases[i % 4].expected.out) << i;
    EXPECT_EQ(r.err, "") << i;
  }
  EXPECT_EQ(Sockets(2).size(), 2u);
  EXPECT_EQ(Servers().size(), 2u);
}

TEST_F(WarmCheckers, AServerKilledWhileItAnswersLosesNothing) {
  TempDir docs;
  docs.Write("large.css", Sheet(8u << 20));
  const RunResult expected = RunProgram({WebvalBinary(), "css", "large.css"}, OneShot(docs.Path()));
  ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm()).status, 0);
  const std::set<int> first = Servers();
  ASSERT_EQ(first.size(), 1u);
  const std::string socket = Sockets(1).at(0);

  auto run = std::async(std::launch::async, [&] {
    return RunProgram({WebvalBinary(), "css", "large.css"}, Warm(docs.Path()));
  });
  ASSERT_TRUE(Eventually([&] { return ServerHasClient(socket); }, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(*first.begin(), SIGKILL);
  RunResult r = run.get();
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Its socket went with it; the next run starts a fresh server.
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_EQ(RunProgram({WebvalBinary(), "css", "large.css"}, Warm(docs.Path())).out, expected.out);
  const std::set<int> now = Servers();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(*now.begin(), *first.begin());
}

TEST_F(WarmCheckers, AStaleSocketIsReplacedByAFreshServer) {
  const RunResult expected = RunProgram({WebvalBinary(), "css", "invalid.css"}, OneShot());
  ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm()).out, expected.out);
  const std::set<int> first = Servers();
  ASSERT_EQ(first.size(), 1u);
  const std::string socket = Sockets(1).at(0);
  // Killed outright, the server leaves its socket file behind, with nothing listening.
  ::kill(*first.begin(), SIGKILL);
  ASSERT_TRUE(Eventually([&] { return Ended(*first.begin()); }, 10));
  ASSERT_TRUE(fs::is_socket(socket));

  RunResult r = RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm());
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, "");
  const std::set<int> now = Servers();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(*now.begin(), *first.begin());
  EXPECT_TRUE(Eventually([&] { return ServerAnswers(socket); }, 20));
}

TEST_F(WarmCheckers, AFolderOrSocketThatIsNotTheUsersOwnAloneIsNeverUsed) {
  const RunResult expected = RunProgram({WebvalBinary(), "css", "invalid.css"}, OneShot());
  auto one_shot_only = [&](const std::string& what) {
    RunResult r = RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm());
    EXPECT_EQ(r.out, expected.out) << what;
    // Said, since it may be another user's doing.
    EXPECT_EQ(r.err, "webval: " + Folder() +
                         " is not a folder of this user's own alone, so the warm checkers are off: every check runs "
                         "one-shot, with the same answers\n")
        << what;
    EXPECT_TRUE(Servers().empty()) << what;
    EXPECT_TRUE(SocketsIn(Folder()).empty()) << what;
  };
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
  one_shot_only("a folder open to all");
  ASSERT_EQ(::chmod(Folder().c_str(), 0750), 0);
  one_shot_only("a folder open to the group");
  ASSERT_EQ(::chmod(Folder().c_str(), 0700), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Folder().c_str(), 65534, 65534), 0);
    one_shot_only("someone else's folder");
    ASSERT_EQ(::chown(Folder().c_str(), 0, 0), 0);
  }
  TempDir elsewhere;
  fs::remove(Folder());
  fs::create_directory_symlink(elsewhere.Path(), Folder());
  one_shot_only("a symbolic link");
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  fs::remove(Folder());

  // A socket that is not the user's own alone is not used nor removed.
  ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm()).out, expected.out);
  const std::string socket = Sockets(1).at(0);
  for (int pid : Servers()) ::kill(pid, SIGKILL);
  ASSERT_TRUE(Eventually([&] { return Servers().empty(); }, 10));
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  RunResult r = RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm());
  EXPECT_EQ(r.out, expected.out);
  EXPECT_TRUE(Servers().empty());
  EXPECT_TRUE(fs::is_socket(socket));
}

TEST_F(WarmCheckers, WarmZeroIsTheOneShotRunAlone) {
  RunOptions options = Warm();
  options.env[0] = "WEBVAL_WARM=0";
  const RunResult r = RunProgram({WebvalBinary(), "css", "invalid.css"}, options);
  EXPECT_EQ(r.out, RunProgram({WebvalBinary(), "css", "invalid.css"}, OneShot()).out);
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_TRUE(Servers().empty());
  // So are a user's own Java options, which only a one-shot run would have.
  options.env[0] = "JDK_JAVA_OPTIONS=-Xss2m";
  RunProgram({WebvalBinary(), "css", "invalid.css"}, options);
  EXPECT_TRUE(Servers().empty());
}

TEST_F(WarmCheckers, AServerEndsAfterItsIdleTime) {
  RunOptions options = Warm();
  options.env[2] = "WEBVAL_WARM_IDLE=2";
  ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, options).status, 0);
  ASSERT_EQ(Servers().size(), 1u);
  const std::string socket = Sockets(1).at(0);
  EXPECT_TRUE(Eventually([&] { return Servers().empty(); }, 20));
  EXPECT_FALSE(fs::exists(socket));
  // Removing the socket file is another way to end one.
  ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm()).status, 0);
  ASSERT_EQ(Servers().size(), 1u);
  fs::remove(Sockets(1).at(0));
  EXPECT_TRUE(Eventually([&] { return Servers().empty(); }, 20));
}

TEST_F(WarmCheckers, AReplacedArchiveStartsASecondServer) {
  TempDir install;
  const std::string webval = install.Path() + "/webval";
  fs::copy_file(WebvalBinary(), webval);
  fs::permissions(webval, fs::perms::owner_all);
  fs::copy_file(CSS_ZIP, install.Path() + "/css.zip");
  const RunResult expected = RunProgram({webval, "css", "invalid.css"}, OneShot());
  EXPECT_EQ(RunProgram({webval, "css", "invalid.css"}, Warm()).out, expected.out);
  EXPECT_EQ(Servers().size(), 1u);
  // The same bytes, installed anew: another file, another server.
  fs::remove(install.Path() + "/css.zip");
  fs::copy_file(CSS_ZIP, install.Path() + "/css.zip");
  EXPECT_EQ(RunProgram({webval, "css", "invalid.css"}, Warm()).out, expected.out);
  EXPECT_EQ(Servers().size(), 2u);
  EXPECT_EQ(Sockets(2).size(), 2u);
}

// The command line of the process `pid`, its arguments one to an entry.
std::vector<std::string> CommandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// The class archive a server was started with; empty when none.
std::string ArchiveOf(int pid) {
  const std::string flag = "-XX:SharedArchiveFile=";
  for (const std::string& arg : CommandLine(pid))
    if (arg.compare(0, flag.size(), flag) == 0) return arg.substr(flag.size());
  return std::string();
}

// The whole archives in `folder`: named KIND-KEY-SIZE.jsa, of that size.
std::vector<std::string> WholeArchives(const std::string& folder, const std::string& kind) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename();
    if (name.compare(0, kind.size() + 1, kind + "-") != 0 || name.size() < 5 ||
        name.compare(name.size() - 4, 4, ".jsa") != 0)
      continue;
    const std::string size = name.substr(name.rfind('-') + 1, name.size() - 4 - name.rfind('-') - 1);
    if (std::to_string(fs::file_size(entry.path(), ignored)) == size) found.push_back(entry.path());
  }
  return found;
}

TEST_F(WarmCheckers, AServerStartsFromTheClassArchiveTheFirstOneMade) {
  TempDir cache;
  RunOptions warm = Warm();
  warm.env.push_back("XDG_CACHE_HOME=" + cache.Path());
  const std::string folder = cache.Path() + "/webval";
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"html", "invalid5.html"}, {"xhtml", "invalid5.xhtml"}, {"html", "valid5.html"}};
  std::vector<RunResult> expected;
  for (const auto& [type, page] : pages) expected.push_back(RunProgram({WebvalBinary(), type, page}, OneShot()));
  auto same_answers = [&](const char* when) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      RunResult r = RunProgram({WebvalBinary(), pages[i].first, pages[i].second}, warm);
      EXPECT_EQ(SortedLines(r.out), SortedLines(expected[i].out)) << when << " " << pages[i].second;
      EXPECT_EQ(r.err, expected[i].err) << when;
      EXPECT_EQ(r.status, expected[i].status) << when;
    }
  };
  auto restart = [&] {
    for (int pid : Servers()) ::kill(pid, SIGKILL);
    ASSERT_TRUE(Eventually([&] { return Servers().empty(); }, 10));
  };
  // The HTML5 server; -1 when there is not exactly one.
  auto server = [&] {
    int found = -1, count = 0;
    for (int pid : Servers()) {
      const std::vector<std::string> args = CommandLine(pid);
      if (std::find(args.begin(), args.end(), "webval.html5.Serve") == args.end()) continue;
      found = pid;
      ++count;
    }
    return count == 1 ? found : -1;
  };

  // The first server has none; once its burst is over, it makes one.
  same_answers("first");
  ASSERT_NE(server(), -1);
  EXPECT_EQ(ArchiveOf(server()), "");
  ASSERT_TRUE(Eventually([&] { return WholeArchives(folder, "html5").size() == 1; }, 120));
  std::string archive = WholeArchives(folder, "html5").at(0);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().extension(), entry.path() == archive ? ".jsa" : ".lock") << entry.path();

  // The next starts from it.
  restart();
  same_answers("from the archive");
  ASSERT_NE(server(), -1);
  EXPECT_EQ(ArchiveOf(server()), archive);

  // A part of one is never named: the runtime would crash on it. It is made again.
  restart();
  const auto size = fs::file_size(archive);
  fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write);
  fs::resize_file(archive, size / 2);
  same_answers("a part of one");
  ASSERT_NE(server(), -1);
  EXPECT_EQ(ArchiveOf(server()), "");
  ASSERT_TRUE(Eventually([&] { return WholeArchives(folder, "html5").size() == 1; }, 120));
  // Its classes, and so its size and name, may differ from the first one's.
  archive = WholeArchives(folder, "html5").at(0);

  // One of another program, or bytes that are no archive, under its name and
  // of its size: the runtime finds it is not its own and starts without.
  std::string css_archive;
  {
    RunOptions sheets = warm;
    ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, sheets).status, 0);
    ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, sheets).status, 0);
    ASSERT_TRUE(Eventually([&] { return WholeArchives(folder, "css").size() == 1; }, 120));
    css_archive = WholeArchives(folder, "css").at(0);
  }
  std::string random(fs::file_size(archive), '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::ifstream in(css_archive, std::ios::binary);
  const std::string other((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& planted : {other, random}) {
    restart();
    for (const std::string& old : WholeArchives(folder, "html5")) fs::remove(old);
    const std::string name = archive.substr(0, archive.rfind('-') + 1) + std::to_string(planted.size()) + ".jsa";
    {
      std::ofstream out(name, std::ios::binary);
      out << planted;
    }
    fs::permissions(name, fs::perms::owner_read);
    same_answers(&planted == &other ? "another program's" : "no archive at all");
    ASSERT_NE(server(), -1);
    EXPECT_EQ(ArchiveOf(server()), name);
  }

  // A cache folder others may write to is never read: what is there is code.
  restart();
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write | fs::perms::others_write);
  same_answers("a folder open to others");
  ASSERT_NE(server(), -1);
  EXPECT_EQ(ArchiveOf(server()), "");
  // Nor is one made there.
  EXPECT_EQ(CommandLine(server()).back(), "120");
}

TEST_F(WarmCheckers, ALocaleSpeltAnotherWayMeetsTheSameServer) {
  // An editor whose environment lacks LC_ALL, where the shell's names what
  // LANG says, is in the same locale: one server for both.
  const RunResult expected = RunProgram({WebvalBinary(), "css", "invalid.css"}, OneShot());
  auto run = [&](std::vector<std::string> locale) {
    RunOptions options = Warm();
    options.env.insert(options.env.end(), locale.begin(), locale.end());
    EXPECT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, options).out, expected.out);
  };
  run({"LC_ALL=C.UTF-8", "LANG=C.UTF-8"});
  EXPECT_EQ(Sockets(1).size(), 1u);
  run({"LC_ALL=", "LANG=C.UTF-8"});
  run({"LC_ALL=", "LC_CTYPE=C.UTF-8", "LC_MESSAGES=C.UTF-8", "LANGUAGE=de"});
  EXPECT_EQ(Servers().size(), 1u);
  // Another locale is another server: the runtime reads names in it.
  run({"LC_ALL=C"});
  EXPECT_EQ(Sockets(2).size(), 2u);
}

TEST_F(WarmCheckers, AServerThatSaysNothingIsLeftForTheOneShotRun) {
  const RunResult expected = RunProgram({WebvalBinary(), "css", "invalid.css"}, OneShot());
  ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm()).out, expected.out);
  const std::set<int> first = Servers();
  ASSERT_EQ(first.size(), 1u);
  const std::string socket = Sockets(1).at(0);
  ASSERT_TRUE(Eventually([&] { return ServerAnswers(socket); }, 20));
  ::kill(*first.begin(), SIGSTOP);
  const auto start = Clock::now();
  RunResult r = RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm());
  const auto waited = Clock::now() - start;
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, "");
  EXPECT_GE(waited, std::chrono::seconds(10));
  // Its socket is gone, so the stopped server ends once it runs again.
  EXPECT_FALSE(fs::exists(socket));
  ::kill(*first.begin(), SIGCONT);
  EXPECT_TRUE(Eventually([&] { return Ended(*first.begin()); }, 20));
}

// An HTML5 page of `depth` nested b elements, which takes the checker long.
std::string DeepPage(int depth) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>";
  for (int i = 0; i < depth; ++i) page += "<b>";
  return page + "x</body></html>\n";
}

// A page that takes the server long (elements nested 60,000 deep) holds back
// no other: small pages of both markup types, started while it runs, are
// answered before it is, and as one-shot runs answer them.
TEST_F(WarmCheckers, ASlowPageHoldsBackNoOther) {
  TempDir pages;
  pages.Write("deep.html", DeepPage(60000));
  const std::vector<std::string> small = {"valid5.xhtml", "valid5.html", "invalid5.xhtml", "invalid5.html"};
  std::vector<std::string> expected;
  for (const std::string& page : small) {
    const std::string type = page.substr(page.find('.') + 1);
    expected.push_back(RunProgram({WebvalBinary(), type, page}, OneShot()).out);
    // The server is up and has checked each kind once.
    ASSERT_EQ(RunProgram({WebvalBinary(), type, page}, Warm()).out, expected.back()) << page;
  }
  std::atomic<bool> deep_done{false};
  std::thread slow([&] {
    RunResult r = RunProgram({WebvalBinary(), "html", "deep.html"}, Warm(pages.Path()));
    EXPECT_FALSE(r.timed_out);
    deep_done = true;
  });
  // Until the server has begun the slow page.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < small.size(); ++i) {
      const std::string type = small[i].substr(small[i].find('.') + 1);
      EXPECT_EQ(RunProgram({WebvalBinary(), type, small[i]}, Warm()).out, expected[i]) << small[i];
    }
  }
  EXPECT_FALSE(deep_done) << "the slow page was not slow enough to show anything";
  slow.join();
}

// A server killed while 40 checks wait on it: they do not each start a Java
// runtime of their own at once, but no more than the machine's share (as
// many as there are cores, a gigabyte of memory each, two at least), and the
// rest are answered by the restarted server. Every answer is the one-shot one.
TEST_F(WarmCheckers, AServerKilledWithManyChecksWaitingStartsOnlySoManyRuntimes) {
  // Forty runs under memcheck at once are slower than the runtimes they count.
  if (UnderWrapper()) GTEST_SKIP() << "counts runtimes, not webval's memory";
  const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  const long gigabytes = static_cast<long>((static_cast<unsigned long long>(::sysconf(_SC_PHYS_PAGES)) *
                                            static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE))) >> 30);
  const long bound = std::clamp(std::min(cores, gigabytes > 0 ? gigabytes : cores), 2L, 256L);
  constexpr int kChecks = 40;
  TempDir pages;
  const std::string deep = DeepPage(15000);
  for (int i = 0; i < kChecks; ++i) pages.Write("slow-" + std::to_string(i) + ".html", deep);
  const std::string expected = RunProgram({WebvalBinary(), "html", "slow-0.html"}, OneShot(pages.Path())).out;
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(RunProgram({WebvalBinary(), "html", "slow-0.html"}, Warm(pages.Path())).out, expected);
  const std::set<int> first = Servers();
  ASSERT_EQ(first.size(), 1u);

  std::vector<RunResult> results(kChecks);
  std::vector<std::thread> runs;
  std::atomic<int> done{0};
  for (int i = 0; i < kChecks; ++i)
    runs.emplace_back([&, i] {
      RunOptions options = Warm(pages.Path());
      options.timeout_seconds = 110;
      results[i] = RunProgram({WebvalBinary(), "html", "slow-" + std::to_string(i) + ".html"}, options);
      ++done;
    });
  // Until they are all connected, and some are being checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int pid : first) ::kill(pid, SIGKILL);
  const std::string one_shot = std::string("html5.zip\0html\0slow-", 20);
  std::size_t most = 0;
  while (done < kChecks) {
    most = std::max(most, ProcessesWith(one_shot).size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::thread& run : runs) run.join();
  EXPECT_LE(most, static_cast<std::size_t>(bound));
  for (int i = 0; i < kChecks; ++i) {
    std::string wanted = expected;
    const std::string from = "slow-0.html", to = "slow-" + std::to_string(i) + ".html";
    for (std::size_t at = wanted.find(from); at != std::string::npos; at = wanted.find(from, at + to.size()))
      wanted.replace(at, from.size(), to);
    EXPECT_FALSE(results[i].timed_out) << i;
    EXPECT_EQ(results[i].out, wanted) << i;
    EXPECT_EQ(results[i].err, "") << i;
  }
}

// The processor time a process has had, in clock ticks.
long CpuTicks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // After the name: state is the 3rd field; utime and stime the 14th and 15th.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stol(field);
  return ticks;
}

// A check past webval-files' time limit is reported, and the server stops it
// once its client has gone, rather than working on for nobody.
TEST_F(WarmCheckers, ACheckPastItsTimeLimitIsStoppedInTheServer) {
  TempDir pages;
  pages.Write("deep.html", DeepPage(100000));
  ASSERT_FALSE(RunProgram({WebvalBinary(), "html", "invalid5.html"}, Warm()).out.empty());
  const std::set<int> servers = Servers();
  ASSERT_EQ(servers.size(), 1u);
  RunOptions options = Warm(pages.Path());
  RunResult r = RunProgram({WEBVAL_FILES_BINARY, "--timeout", "2", "--format", "json", "deep.html"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Validator stopped at its time limit of 2 s"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"unchecked\": 1"), std::string::npos) << r.out;
  // Its keep-alive finds the client gone within a second, and its next message, some seconds
  // on, stops the check; left alone, it would take a core for another 20 s.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const int server = *servers.begin();
  const long before = CpuTicks(server);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_LT(CpuTicks(server) - before, 100) << "the server still works on the page";
}

// A document of more than 64 MiB would take much of a server's shared heap:
// it is checked one-shot, and starts no server.
TEST_F(WarmCheckers, ADocumentTooLargeForTheServerIsCheckedOneShot) {
  TempDir pages;
  pages.Write("big.css", "/*" + std::string(65 << 20, 'x') + "*/\na { colr: red }\n");
  const RunResult expected = RunProgram({WebvalBinary(), "css", "big.css"}, OneShot(pages.Path()));
  ASSERT_NE(expected.out.find("colr"), std::string::npos) << expected.out;
  const RunResult warm = RunProgram({WebvalBinary(), "css", "big.css"}, Warm(pages.Path()));
  EXPECT_EQ(warm.out, expected.out);
  EXPECT_EQ(warm.err, "");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(Servers().empty());
}

// A page whose script nests 300,000 deep: the warm answer is the one-shot one.
TEST_F(WarmCheckers, ADeeplyNestedPageGetsTheOneShotAnswer) {
  TempDir pages;
  std::string open, close;
  for (int i = 0; i < 300000; ++i) {
    open += "{\"a\":";
    close += "}";
  }
  pages.Write("imap.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title><script type=\"importmap\">" +
                               open + "1" + close + "</script></head><body></body></html>\n");
  pages.Write("deep.css", std::string(100000, '(') + "a{}\n");
  ExpectSameAnswer({"html", "imap.html"}, pages.Path());
  ExpectSameAnswer({"css", "deep.css"}, pages.Path());
}

// A runtime folder where no lock file can be made (here a folder stands at
// its name; a full disk or a folder the user may not write does the same):
// no run can start a server, so none waits for one.
TEST_F(WarmCheckers, ALockFileThatCannotBeMadeFallsBackAtOnce) {
  const RunResult expected = RunProgram({WebvalBinary(), "css", "invalid.css"}, OneShot());
  ASSERT_EQ(RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm()).out, expected.out);
  const std::set<int> first = Servers();
  ASSERT_EQ(first.size(), 1u);
  const std::string socket = Sockets(1).at(0);
  for (int pid : first) ::kill(pid, SIGKILL);
  ASSERT_TRUE(Eventually([&] { return Ended(*first.begin()); }, 20));
  fs::remove(socket);
  const std::string lock = socket.substr(0, socket.size() - 5) + ".lock";
  ASSERT_TRUE(fs::exists(lock));
  fs::remove(lock);
  fs::create_directory(lock);
  const auto start = Clock::now();
  RunResult r = RunProgram({WebvalBinary(), "css", "invalid.css"}, Warm());
  const auto waited = Clock::now() - start;
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, "");
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_TRUE(Servers().empty());
}

}  // namespace
}  // namespace webval::test
