// webval run as a process against fake validators in a temporary install
// tree: the Linux build, or the Windows build under Wine.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace webval::test {
namespace {

std::string Usage(const std::string& name = "webval" + ExeSuffix()) {
  return Lines("Usage: " + name + " <xhtml|html|css> <input file>\n");
}

#define LINUX_ONLY() \
  if (WindowsHost()) GTEST_SKIP() << "Linux only"
#define WINDOWS_ONLY() \
  if (!WindowsHost()) GTEST_SKIP() << "Windows only"

// onsgmls runs as the program the table names, told a name of its own that
// is new each run: "onsgmls-" and 32 hex digits. Here every such name reads
// as this one.
const std::string kToldName = "onsgmls-" + std::string(32, 'x');

// The fake validator's echo of its arguments, as it prints them.
std::string EchoOf(const std::vector<std::string>& argv) {
  std::string text;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    const std::string onsgmls = "onsgmls";
    const bool told = i == 0 && arg.size() >= onsgmls.size() && arg.compare(arg.size() - onsgmls.size(), onsgmls.size(), onsgmls) == 0;
    text += "arg " + std::to_string(i) + " " + Hex(told ? kToldName : arg) + "\n";
  }
  return Lines(text);
}

// `out`, an echo of arguments, with the told name of arg 0, if it has one, as kToldName.
std::string WithToldName(const std::string& out) {
  const std::string start = "arg 0 " + Hex("onsgmls-");
  if (out.compare(0, start.size(), start) != 0) return out;
  const std::size_t end = out.find_first_of("\r\n");
  if (end == std::string::npos || end != start.size() + 64) return out;
  const bool hex = std::all_of(out.begin() + static_cast<long>(start.size()), out.begin() + static_cast<long>(end),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  // Each hex digit of the name is itself written as two: 3x or 6x.
  for (std::size_t i = start.size(); hex && i < end; i += 2)
    if (!((out[i] == '3' && out[i + 1] >= '0' && out[i + 1] <= '9') || (out[i] == '6' && out[i + 1] >= '1' && out[i + 1] <= '6')))
      return out;
  return hex ? "arg 0 " + Hex(kToldName) + out.substr(end) : out;
}

class WebvalProcess : public ::testing::Test {
 protected:
  RunOptions Options(const std::string& mode = "argv") const {
    RunOptions options;
    options.path = tree_.BinDir() + ":/usr/bin:/bin";
    options.env.push_back("FAKEVAL_MODE=" + mode);
    return options;
  }

  RunResult Webval(const std::vector<std::string>& args, const RunOptions& options) const {
    std::vector<std::string> argv = {tree_.Launcher()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, options);
  }

  // A document in the scratch folder, by the path webval is given.
  std::string Doc(const std::string& name, const std::string& bytes = "") {
    return HostPath(tree_.Scratch().Write(name, bytes));
  }

  // A fake validator mode that signals on a mark file and waits for a gate
  // file, both in the scratch folder under names starting with `name`.
  struct Gated {
    RunOptions options;
    std::string mark, gate;
  };
  Gated GatedOptions(const std::string& mode, const std::string& name) {
    Gated g{Options(mode), tree_.Scratch().Path() + "/" + name + "-mark",
            tree_.Scratch().Path() + "/" + name + "-gate"};
    g.options.env.push_back("FAKEVAL_MARK=" + HostPath(g.mark));
    g.options.env.push_back("FAKEVAL_GATE=" + HostPath(g.gate));
    return g;
  }

  static void WaitForFile(const std::string& path) {
    for (int i = 0; i < 4000 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // Where webval looks for a validator file, as the host spells it.
  std::string Installed(const std::string& relative) const {
    return HostPath(tree_.Dir()) + HostRelative(relative);
  }

  InstallTree tree_;
};

TEST_F(WebvalProcess, ArgumentChecksPrintTheirMessagesThenTheUsageLine) {
  const std::string doc = Doc("page.html", "<p>x</p>\n");
  const std::string folder = HostPath(tree_.Scratch().Path());
  const std::string missing = folder + HostRelative("/missing.html");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{"html"}, ""},
      {{"html", doc, doc}, ""},
      {{"XHTML", doc}, "Invalid document type: XHTML\n"},
      {{" html", doc}, "Invalid document type:  html\n"},
      {{"css ", doc}, "Invalid document type: css \n"},
      {{"", doc}, "Invalid document type: \n"},
      {{"html", missing}, "Cannot open input file: " + missing + "\n"},
      {{"html", folder}, "Cannot open input file: " + folder + "\n"},
      {{"html", ""}, "Cannot open input file: \n"},
      {{"Html", "nope.html"}, "Invalid document type: Html\nCannot open input file: nope.html\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Webval(c.args, Options());
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.out, Lines(c.out) + Usage()) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
  }
}

TEST_F(WebvalProcess, FifoProbeDoesNotBlockAndIsValidated) {
  LINUX_ONLY();
  // A FIFO with no writer opens at once when opened non-blocking; the fake
  // validator then reads nothing from it.
  const std::string fifo = tree_.Scratch().Path() + "/pipe.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunResult r = Webval({"html", fifo}, Options("exit"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  // Nor is it read to find its encoding.
  r = Webval({"html", fifo}, Options("environ"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out.find("SP_"), std::string::npos) << r.out;
}

// The environment a fake validator lists, but for the files the Windows
// build tells its onsgmls it may read (WEBVAL_READABLE), which name each
// document, and so are printed from the document's path on: the one line
// that lists the install's DTDs.
std::string WithoutReadable(const std::string& listed) {
  std::string kept;
  for (std::size_t at = 0; at < listed.size();) {
    std::size_t end = listed.find('\n', at);
    end = end == std::string::npos ? listed.size() : end + 1;
    const std::string line = listed.substr(at, end - at);
    if (line.find("dtds|") == std::string::npos) kept += line;
    at = end;
  }
  return kept;
}

TEST_F(WebvalProcess, Utf8HtmlIsAnnouncedToTheValidatorAndNothingElseChanges) {
  const std::string ascii = Doc("ascii.html", "<title>plain</title>");
  const std::string baseline = WithoutReadable(Webval({"html", ascii}, Options("environ")).out);
  ASSERT_NE(baseline, "");
  // The baseline with the two settings in their sorted places.
  auto with_utf8 = [&] {
    std::vector<std::string> entries = {"SP_BCTF=utf-8"};
    std::string text = baseline;
    for (std::size_t at = 0, end; (end = text.find(Lines("\n"), at)) != std::string::npos;
         at = end + Lines("\n").size())
      entries.push_back(text.substr(at, end - at));
    std::sort(entries.begin(), entries.end());
    std::string joined;
    for (const std::string& e : entries) joined += e + "\n";
    return Lines(joined);
  }();
  // The Java checkers are never told of onsgmls's settings; in the suite's
  // LC_ALL=C, a locale of ASCII alone, they run in C.UTF-8, where that is
  // installed, to open and name any document named in UTF-8.
  std::string java = baseline;
  if (!WindowsHost()) {
    locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) {
      ::freelocale(utf8);
      const std::string from = Lines("LC_ALL=C\n");
      ASSERT_NE(java.find(from), std::string::npos) << java;
      java.replace(java.find(from), from.size(), Lines("LC_ALL=C.UTF-8\n"));
    }
  }
  struct Case {
    const char *type, *name, *bytes;
    const std::string& environment;
  } cases[] = {
      {"html", "meta.html", "<meta charset=\"UTF-8\"><title>Gr\xc3\xbc\xc3\x9f""e</title>", with_utf8},
      {"html", "bom.html", "\xef\xbb\xbf<title>x</title>", with_utf8},
      {"html", "bare.html", "<p>\xe2\x80\x9cquoted\xe2\x80\x9d</p>", with_utf8},
      {"html", "latin1.html", "<p>caf\xe9</p>", baseline},
      {"html", "declared.html",
       "<meta http-equiv=content-type content='text/html;charset=iso-8859-1'><p>\xc3\xbc</p>", baseline},
      {"xhtml", "page.xhtml", "<p>\xe2\x80\x9c</p>", baseline},
      {"css", "sheet.css", "a{content:\"\xe2\x80\x9c\"}", java},
  };
  for (const Case& c : cases) {
    RunResult r = Webval({c.type, Doc(c.name, c.bytes)}, Options("environ"));
    EXPECT_EQ(WithoutReadable(r.out), c.environment) << c.name;
  }

  // A user who set either setting has decided: nothing is added.
  const std::string utf8 = Doc("own.html", "<meta charset=utf-8><p>\xc3\xbc</p>");
  for (const char* own : {"SP_ENCODING=ISO-8859-1", "SP_CHARSET_FIXED=NO", "SP_ENCODING=", "SP_BCTF=identity"}) {
    RunOptions options = Options("environ");
    options.env.push_back(own);
    const std::string expected = WithoutReadable(Webval({"html", ascii}, options).out);
    EXPECT_NE(expected.find(own), std::string::npos) << own;
    EXPECT_EQ(WithoutReadable(Webval({"html", utf8}, options).out), expected) << own;
  }
}

TEST(WebvalName, UsageNamesTheRealFileWhateverItWasStartedAs) {
  InstallTree tree("tools", "check" + ExeSuffix());
  std::string started_as = tree.Launcher();
  TempDir elsewhere;
  if (!WindowsHost()) {
    started_as = elsewhere.Path() + "/other-name";
    fs::create_symlink(tree.Launcher(), started_as);
  }
  RunResult r = RunProgram({started_as, "bogus"});
  EXPECT_EQ(r.out, Usage("check" + ExeSuffix()));
  EXPECT_EQ(r.status, 0);
}

TEST_F(WebvalProcess, ValidatorsAreFoundBesideTheRealFile) {
  TempDir elsewhere;
  std::string started_as = tree_.Launcher();
  if (!WindowsHost()) {
    // Not beside a symbolic link to it.
    started_as = elsewhere.Path() + "/webval";
    fs::create_symlink(tree_.Launcher(), started_as);
  }
  const std::string doc = Doc("a.html");
  RunOptions options = Options();
  options.cwd = elsewhere.Path();
  RunResult r = RunProgram({started_as, "html", doc}, options);
  EXPECT_EQ(WithToldName(r.out), EchoOf({Installed("opensp/onsgmls"), "-s", "-c", Installed("dtds/sgml.soc"), "--",
                           doc}));
  EXPECT_EQ(r.err, "");
}

TEST(WebvalCommand, EveryElementReachesTheValidatorAsOneArgumentUnchanged) {
  // Bytes a shell or a command-line splitter would act on; on Linux also
  // bytes Windows file names cannot hold, and one that is not UTF-8.
  const std::string odd = WindowsHost() ? "in st'a ll $HOME;%PATH% ^&() x" : "in st'a\"ll $HOME;*?\\ \xff `x`";
  InstallTree tree(odd);
  RunOptions options;
  options.path = tree.BinDir() + ":/usr/bin:/bin";
  options.env.push_back("FAKEVAL_MODE=argv");
  options.cwd = tree.Scratch().Path();
  const std::string doc = WindowsHost() ? "-s doc's $(id) %PATH%;&.html" : "-s doc's $(id) \xfe;\\.html";
  tree.Scratch().Write(doc, "");
  const std::string dir = HostPath(tree.Dir());
  struct Case {
    const char* keyword;
    std::vector<std::string> argv;
  } cases[] = {
      {"xhtml", {dir + HostRelative("opensp/onsgmls"), "-s", "-c", dir + HostRelative("dtds/xml.soc"), "--", doc}},
      {"html", {dir + HostRelative("opensp/onsgmls"), "-s", "-c", dir + HostRelative("dtds/sgml.soc"), "--", doc}},
      {"css", {"java", "-jar", dir + "css.zip", doc}},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram({tree.Launcher(), c.keyword, doc}, options);
    EXPECT_EQ(WithToldName(r.out), EchoOf(c.argv)) << c.keyword;
    EXPECT_EQ(r.err, "") << c.keyword;
    EXPECT_EQ(r.status, 0) << c.keyword;
  }
}

TEST_F(WebvalProcess, Html5DocumentsGoToTheHtml5CheckerAndTheRestToOnsgmls) {
  const std::string comments_8k = "<!--" + std::string(8200, ' ') + "-->\n<!DOCTYPE html>";
  struct Case {
    const char *type, *name;
    std::string bytes;
    bool html5;
  } cases[] = {
      {"html", "a.html", "<!DOCTYPE html>\n<title>x</title>", true},
      {"html", "b.html", "\xef\xbb\xbf  <!-- c -->\n<!doctype HTML SYSTEM \"about:legacy-compat\">", true},
      {"xhtml", "c.xhtml", "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html/>", true},
      {"html", "d.html", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", false},
      {"xhtml", "e.xhtml", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">", false},
      {"html", "f.html", "<html><title>no doctype</title>", false},
      {"html", "g.html", comments_8k, false},
  };
  for (const Case& c : cases) {
    const std::string doc = Doc(c.name, c.bytes);
    RunResult r = Webval({c.type, doc}, Options());
    const std::string soc = std::string(c.type) == "xhtml" ? "dtds/xml.soc" : "dtds/sgml.soc";
    const std::vector<std::string> argv =
        c.html5 ? std::vector<std::string>{"java", "-jar", Installed("html5.zip"), c.type, doc}
                : std::vector<std::string>{Installed("opensp/onsgmls"), "-s", "-c", Installed(soc), "--", doc};
    EXPECT_EQ(WithToldName(r.out), EchoOf(argv)) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST_F(WebvalProcess, AFifoIsNeverReadToRouteIt) {
  LINUX_ONLY();
  const std::string fifo = tree_.Scratch().Path() + "/pipe.xhtml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunResult r = Webval({"xhtml", fifo}, Options());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(WithToldName(r.out), EchoOf({Installed("opensp/onsgmls"), "-s", "-c", Installed("dtds/xml.soc"), "--", fifo}));
}

TEST_F(WebvalProcess, JoinedOutputKeepsArrivalOrder) {
  const std::string doc = Doc("a.css");
  std::string expected;
  for (int i = 0; i < 500; ++i)
    expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
  RunResult r = Webval({"css", doc}, Options("interleave"));
  EXPECT_EQ(r.out, Lines(expected));
  EXPECT_EQ(r.err, "");
}

TEST_F(WebvalProcess, SmallPiecesAndOneLargePieceGiveTheSameBytes) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " \xe9t\xc3\xa9\n";
  const std::string doc = Doc("a.css", text);
  RunResult small = Webval({"css", doc}, Options("small"));
  EXPECT_EQ(small.out, Lines(text));

  RunOptions large = Options("large");
  large.env.push_back("FAKEVAL_COUNT=200");  // several MiB in one write
  RunResult big = Webval({"css", doc}, large);
  std::string all;
  for (int i = 0; i < 200; ++i) all += text;
  all = Lines(all);
  ASSERT_EQ(big.out.size(), all.size());
  EXPECT_TRUE(big.out == all);
}

TEST_F(WebvalProcess, AFastValidatorWritingSmallPiecesLosesNothing) {
  // Fast enough to fill the pipe during a pause: webval stops pausing and
  // reads as the data comes, and every byte still arrives in order.
  const std::string line = "big.html:1:1:E: a message of ordinary length here\n";
  for (const char* piece : {"1", "512", "4096"}) {
    RunOptions options = Options("pieces");
    // A write is a round trip to the Wine server there, and its pipe holds
    // 1 MiB, more than a pause can fill a byte at a time anyway.
    std::size_t one_byte_total = WindowsHost() ? 64 * 1024 : 256 * 1024;
    std::size_t bytes = std::string(piece) == "1" ? one_byte_total : 8 * 1024 * 1024;
    options.env.push_back("FAKEVAL_PIECE=" + std::string(piece));
    options.env.push_back("FAKEVAL_BYTES=" + std::to_string(bytes));
    options.timeout_seconds = 120;
    RunResult r = Webval({"css", Doc("a.css")}, options);
    std::string expected;
    while (expected.size() < bytes) expected += line;
    // The producer stops at the first piece that reaches the total; webval
    // ends the cut last line.
    std::size_t size = std::stoul(piece);
    expected.resize((bytes + size - 1) / size * size);
    if (expected.back() != '\n') expected += '\n';
    expected = Lines(expected);
    ASSERT_EQ(r.out.size(), expected.size()) << piece;
    EXPECT_TRUE(r.out == expected) << piece;
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(WebvalProcess, ValidatorSeesEndOfFileOnStandardInput) {
  const std::string doc = Doc("a.css");
  RunOptions options = Options("stdin");
  options.stdin_held_open = true;  // webval's own stdin never ends
  options.timeout_seconds = 20;
  RunResult r = Webval({"css", doc}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, Lines("stdin 0 end\n"));
}

TEST_F(WebvalProcess, ValidatorInheritsDirectoryAndEnvironment) {
  Doc("a.css");
  RunOptions options = Options("env");
  options.cwd = tree_.Scratch().Path();
  options.env.push_back("FAKEVAL_ECHO=inherited value");
  RunResult r = Webval({"css", "a.css"}, options);
  EXPECT_EQ(r.out, Lines("cwd " + HostPath(fs::canonical(tree_.Scratch().Path()).string()) +
                         "\necho inherited value\n"));
}

TEST_F(WebvalProcess, ValidatorGetsOnlyTheStandardStreamsAndDefaultSignals) {
  LINUX_ONLY();
  const std::string doc = Doc("a.css");
  // Only the three standard streams, even when webval itself got more.
  RunOptions options = Options("fds");
  int extra = ::open("/dev/null", O_RDONLY);  // not close-on-exec: reaches webval
  ASSERT_GE(extra, 0);
  RunResult r = Webval({"css", doc}, options);
  ::close(extra);
  EXPECT_EQ(r.out, "fd 0\nfd 1\nfd 2\n");

  // webval ignores SIGPIPE; its validator must not, nor block anything,
  // even when webval itself was started with signals ignored.
  options = Options("signals");
  options.start_with_signals_ignored = true;
  r = Webval({"css", doc}, options);
  EXPECT_EQ(r.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(WebvalProcess, GrandchildHoldingThePipeDoesNotKeepWebvalWaiting) {
  const std::string doc = Doc("a.css");
  RunOptions options = Options("grandchild");
  options.timeout_seconds = 20;  // the grandchild lives 60 s
  RunResult r = Webval({"css", doc}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, Lines("parent done\n"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(WebvalProcess, ValidatorThatCrashesHasItsOutputPrintedAndItsEndReported) {
  for (const char* type : {"css", "html"}) {
    const std::string doc = Doc(std::string("a.") + type);
    RunOptions options = Options("crash");
    options.timeout_seconds = 20;  // a crash dialog would hang the run
    RunResult r = Webval({type, doc}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, Lines("before the crash\n"));
    // Wine reports the fault itself, on the Unix stream it was started with.
    if (WindowsHost() && r.err.compare(0, 6, "wine: ") == 0) r.err.erase(0, r.err.find('\n') + 1);
    // The report names how it ended and the command, as a failure to start does.
    const std::string how = WindowsHost() ? "Validator ended with status 0xC0000005" : "Validator ended by signal 9 (Killed)";
    const std::string first = r.err.substr(0, r.err.find_first_of("\r\n"));
    EXPECT_EQ(first.rfind(how, 0), 0u) << r.err;
    EXPECT_EQ(CheckFailureReport(r.err, first), "") << r.err;
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(WebvalProcess, NothingIsPrintedBeforeTheValidatorEnds) {
  const std::string doc = Doc("a.css");
  Gated gated = GatedOptions("gate", "print");
  RunOptions& options = gated.options;
  options.out = Sink::File;
  options.out_file = tree_.Scratch().Path() + "/stdout";
  // Once the validator has written its first line, give webval time to
  // print it were it to print early, look, then let the validator end.
  std::uintmax_t printed_early = 0;
  std::thread watcher([&] {
    WaitForFile(gated.mark);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::error_code ignored;
    printed_early = fs::file_size(options.out_file, ignored);
    std::ofstream(gated.gate).put('x');
  });
  RunResult r = Webval({"css", doc}, options);
  watcher.join();
  EXPECT_EQ(printed_early, 0u);
  EXPECT_EQ(r.out, Lines("first\nsecond\n"));
}

TEST_F(WebvalProcess, ReportLinesAreSplitAndTrimmedForTheDocumentType) {
  using namespace std::string_literals;
  tree_.Scratch().Write(
      "p.html",
      "onsgmls:p.html:1:2:E: one\r\n"
      "lone\rcr\n\r"
      "prefix p.html then p.html again\n"
      "no path here\n"
      "\n"
      "P.HTML other case\n"
      "nul\0byte p.html:\xff\xfe\n"
      "last without end"s);
  const std::string trimmed =
      "p.html:1:2:E: one\n"
      "lone\ncr\n\n"
      "p.html then p.html again\n"
      "no path here\n"
      "\n"
      "P.HTML other case\n"
      "p.html:\xff\xfe\n"
      "last without end\n";
  RunOptions options = Options("cat");
  options.cwd = tree_.Scratch().Path();
  RunResult r = Webval({"html", "p.html"}, options);
  EXPECT_EQ(r.out, Lines(trimmed));

  // Runs of lines without the path, between, before and after lines with it.
  const struct {
    std::string text, printed;
  } runs[] = {
      {"a\nb\nc\nx p.html:1\nd\ne\n", "a\nb\nc\np.html:1\nd\ne\n"},
      {"a\n\nb\ntail p.html", "a\n\nb\np.html\n"},
      {"a\nb\r\nc\nd\r", "a\nb\nc\nd\n"},
      {"p.htm\nl p.html\np.html\n", "p.htm\np.html\np.html\n"},
      {"\n\n\n", "\n\n\n"},
  };
  for (const auto& c : runs) {
    tree_.Scratch().Write("p.html", c.text);
    r = Webval({"html", "p.html"}, options);
    EXPECT_EQ(r.out, Lines(c.printed)) << c.text;
  }

  tree_.Scratch().Write("p.css", "x p.css:1:1: y\r\nz\r\r\n");
  r = Webval({"css", "p.css"}, options);
  EXPECT_EQ(r.out, Lines("x p.css:1:1: y\nz\n\n"));
}

TEST_F(WebvalProcess, ThousandsOfLinesOfWebvalsOwnAmongOnsgmlssArePrintedWhole) {
  // onsgmls's words for a DTD it may not fetch become webval's own line. The
  // report goes out in batches of pieces: each of those lines must be whole
  // in whichever batch it falls, however many lines come before it.
  const std::string offline =
      "this DTD or entity is on the network, and webval does not read from the network (WEBVAL_NETWORK=1 lets it)";
  RunOptions options = Options("cat");
  options.cwd = tree_.Scratch().Path();
  for (int every : {1, 3, 7}) {
    std::string text, printed;
    for (int i = 1; i <= 2500; ++i) {
      const std::string place = "p.html:" + std::to_string(i) + ":1:E: ";
      const bool own = i % every != 0 || every == 1;
      text += "onsgmls:" + place + (own ? "cannot create socket (Permission denied)" : "element \"X\" undefined") + "\n";
      printed += place + (own ? offline : "element \"X\" undefined") + "\n";
    }
    tree_.Scratch().Write("p.html", text);
    RunResult r = Webval({"html", "p.html"}, options);
    EXPECT_EQ(r.status, 0) << every;
    EXPECT_TRUE(r.out == Lines(printed)) << "one line in " << every << " is onsgmls's own";
  }
}

// The command line in a start failure, quoted as the host's users type it.
std::string Typed(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    if (WindowsHost())
      line += "\"" + a + "\"";  // none of these holds a quote or ends in a backslash
    else
      line += a.find_first_of(" '") == std::string::npos ? a : "'" + a + "'";
  }
  return line;
}

TEST_F(WebvalProcess, ValidatorThatCannotStartIsReportedOnStandardError) {
  const std::string doc = Doc("my page.html");
  fs::remove(tree_.Dir() + "opensp/onsgmls" + ExeSuffix());
  RunResult r = Webval({"html", doc}, Options());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CheckFailureReport(r.err, "Failed to execute " +
                                          Typed({Installed("opensp/onsgmls"), "-s", "-c",
                                                 Installed("dtds/sgml.soc"), "--", doc}) +
                                          " : 2"),
            "");

  // No java to be found at all.
  RunOptions options = Options();
  options.path = tree_.Scratch().Path() + "/nowhere";
  r = Webval({"css", doc}, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CheckFailureReport(r.err, "Failed to execute " +
                                          Typed({"java", "-jar", Installed("css.zip"), doc}) + " : 2"),
            "");
}

TEST_F(WebvalProcess, FailedWritesOfMessagesEndWithStatus217) {
  const std::string doc = Doc("a.html");
  // Windows words its reasons itself; only the start of the line is fixed there.
  auto reason = [](const std::string& prefix, const std::string& linux_text) {
    return WindowsHost() ? prefix : prefix + linux_text;
  };
  struct Case {
    const char* label;
    std::vector<std::string> args;
    Sink out;
    std::string message;
  } cases[] = {
      {"usage to a full disk", {}, Sink::DevFull,
       reason("Cannot write to standard output: ", "No space left on device")},
      {"check message to a closed stdout", {"bad", doc}, Sink::Closed,
       reason("Cannot write to standard output: ", "Bad file descriptor")},
      {"usage to a reader that has gone", {"html"}, Sink::BrokenPipe,
       reason("Cannot write to standard output: ", "Broken pipe")},
  };
  for (const Case& c : cases) {
    // A program run under a wrapper such as valgrind or Wine may find the
    // wrapper's own files on a standard descriptor it was given closed.
    if (c.out == Sink::Closed && UnderWrapper()) continue;
    RunOptions options = Options();
    options.out = c.out;
    RunResult r = Webval(c.args, options);
    EXPECT_EQ(r.status, 217) << c.label;
    EXPECT_FALSE(r.signalled) << c.label;
    EXPECT_EQ(CheckFailureReport(r.err, c.message), "") << c.label;
  }

  // The failure report itself cannot be written: say so on stdout.
  fs::remove(tree_.Dir() + "opensp/onsgmls" + ExeSuffix());
  RunOptions options = Options();
  options.err = Sink::DevFull;
  RunResult r = Webval({"html", doc}, options);
  EXPECT_EQ(r.status, 217);
  EXPECT_EQ(CheckFailureReport(r.out, reason("Cannot write to standard error: ", "No space left on device")),
            "");
}

TEST_F(WebvalProcess, FailedWritesOfTheReportAreReportedAndEndWithStatus0) {
  const std::string doc = Doc("a.css");
  for (Sink sink : {Sink::DevFull, Sink::BrokenPipe}) {
    RunOptions options = Options("lines");
    options.out = sink;
    RunResult r = Webval({"css", doc}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.signalled);
    std::string message = "Cannot write to standard output: ";
    if (!WindowsHost()) message += sink == Sink::DevFull ? "No space left on device" : "Broken pipe";
    EXPECT_EQ(CheckFailureReport(r.err, message), "");
  }
}

TEST_F(WebvalProcess, SilentValidatorPrintsNothing) {
  const std::string doc = Doc("a.html");
  RunResult r = Webval({"xhtml", doc}, Options("exit"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WebvalProcess, DocumentsThatCannotBeOpenedOnWindows) {
  WINDOWS_ONLY();
  const std::string doc = Doc("held.html");
  // Another process holds the document open without sharing it.
  Gated holding = GatedOptions("hold", "held");
  RunResult held;
  std::thread holder([&] { held = RunProgram({tree_.BinDir() + "/java.exe", doc}, holding.options); });
  WaitForFile(holding.mark);
  RunResult r = Webval({"html", doc}, Options());
  std::ofstream(holding.gate).put('x');
  holder.join();
  EXPECT_EQ(held.status, 0);
  EXPECT_EQ(r.out, Lines("Cannot open input file: " + doc + "\n") + Usage());

  // A trailing backslash, and a quote, which no Windows file name holds.
  const std::string folder = HostPath(tree_.Scratch().Path()) + "\\";
  for (const std::string& path : {folder, folder + "a\"b.html", doc + "\\"}) {
    r = Webval({"html", path}, Options());
    EXPECT_EQ(r.out, Lines("Cannot open input file: " + path + "\n") + Usage()) << path;
  }
}

TEST_F(WebvalProcess, JavaPlantedInTheCurrentDirectoryNeverRuns) {
  WINDOWS_ONLY();
  TempDir documents;
  fs::copy_file(FakeValidatorBinary(), documents.Path() + "/java.exe");
  documents.Write("style.css", "");
  RunOptions options = Options("self");
  options.cwd = documents.Path();
  RunResult r = Webval({"css", "style.css"}, options);
  EXPECT_EQ(r.out, Lines("self " + HostPath(tree_.BinDir()) + "\\java.exe\n"));

  // The launcher's own folder comes before PATH.
  fs::copy_file(FakeValidatorBinary(), tree_.Dir() + "java.exe");
  r = Webval({"css", "style.css"}, options);
  EXPECT_EQ(r.out, Lines("self " + Installed("java.exe") + "\n"));
}

}  // namespace
}  // namespace webval::test
