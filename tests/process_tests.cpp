// webval run as a process against fake validators in a temporary install tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

const char kUsage[] = "Usage: webval <xhtml|html|css> <input file>\n";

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

  // The fake validator's echo of its arguments, as it prints them.
  static std::string EchoOf(const std::vector<std::string>& argv) {
    std::string text;
    for (std::size_t i = 0; i < argv.size(); ++i)
      text += "arg " + std::to_string(i) + " " + Hex(argv[i]) + "\n";
    return text;
  }

  InstallTree tree_;
};

TEST_F(WebvalProcess, ArgumentChecksPrintTheirMessagesThenTheUsageLine) {
  const std::string doc = tree_.Scratch().Write("page.html", "<p>x</p>\n");
  const std::string folder = tree_.Scratch().Path();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kUsage},
      {{"html"}, kUsage},
      {{"html", doc, doc}, kUsage},
      {{"XHTML", doc}, "Invalid document type: XHTML\n" + std::string(kUsage)},
      {{" html", doc}, "Invalid document type:  html\n" + std::string(kUsage)},
      {{"css ", doc}, "Invalid document type: css \n" + std::string(kUsage)},
      {{"", doc}, "Invalid document type: \n" + std::string(kUsage)},
      {{"html", folder + "/missing.html"},
       "Cannot open input file: " + folder + "/missing.html\n" + kUsage},
      {{"html", folder}, "Cannot open input file: " + folder + "\n" + kUsage},
      {{"html", ""}, "Cannot open input file: \n" + std::string(kUsage)},
      {{"Html", "nope.html"},
       "Invalid document type: Html\nCannot open input file: nope.html\n" + std::string(kUsage)},
  };
  for (const Case& c : cases) {
    RunResult r = Webval(c.args, Options());
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
  }
}

TEST_F(WebvalProcess, FifoProbeDoesNotBlockAndIsValidated) {
  // A FIFO with no writer opens at once when opened non-blocking; the fake
  // validator then reads nothing from it.
  const std::string fifo = tree_.Scratch().Path() + "/pipe.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunResult r = Webval({"html", fifo}, Options("exit"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

TEST(WebvalName, UsageNamesTheRealFileWhateverItWasStartedAs) {
  InstallTree tree("tools", "check");
  TempDir elsewhere;
  const std::string link = elsewhere.Path() + "/other-name";
  fs::create_symlink(tree.Launcher(), link);
  RunResult r = RunProgram({link, "bogus"});
  EXPECT_EQ(r.out, "Usage: check <xhtml|html|css> <input file>\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WebvalProcess, ValidatorsAreFoundBesideTheRealFileNotBesideASymlink) {
  TempDir elsewhere;
  const std::string link = elsewhere.Path() + "/webval";
  fs::create_symlink(tree_.Launcher(), link);
  const std::string doc = tree_.Scratch().Write("a.html", "");
  RunResult r = RunProgram({link, "html", doc}, Options());
  EXPECT_EQ(r.out, EchoOf({tree_.Dir() + "opensp/onsgmls", "-s", "-c",
                           tree_.Dir() + "dtds/sgml.soc", "--", doc}));
  EXPECT_EQ(r.err, "");
}

TEST(WebvalCommand, EveryElementReachesTheValidatorAsOneArgumentUnchanged) {
  // Bytes a shell or a splitter would act on, and one that is not UTF-8.
  const std::string odd = "in st'a\"ll $HOME;*?\\ \xff `x`";
  InstallTree tree(odd);
  RunOptions options;
  options.path = tree.BinDir() + ":/usr/bin:/bin";
  options.env.push_back("FAKEVAL_MODE=argv");
  options.cwd = tree.Scratch().Path();
  const std::string doc = "-s doc's $(id) \xfe;\\.html";
  tree.Scratch().Write(doc, "");
  auto echo = [](const std::vector<std::string>& argv) {
    std::string text;
    for (std::size_t i = 0; i < argv.size(); ++i)
      text += "arg " + std::to_string(i) + " " + Hex(argv[i]) + "\n";
    return text;
  };
  struct Case {
    const char* keyword;
    std::vector<std::string> argv;
  } cases[] = {
      {"xhtml", {tree.Dir() + "opensp/onsgmls", "-s", "-c", tree.Dir() + "dtds/xml.soc", "--", doc}},
      {"html", {tree.Dir() + "opensp/onsgmls", "-s", "-c", tree.Dir() + "dtds/sgml.soc", "--", doc}},
      {"css", {"java", "-jar", tree.Dir() + "css.zip", doc}},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram({tree.Launcher(), c.keyword, doc}, options);
    EXPECT_EQ(r.out, echo(c.argv)) << c.keyword;
    EXPECT_EQ(r.err, "") << c.keyword;
    EXPECT_EQ(r.status, 0) << c.keyword;
  }
}

TEST_F(WebvalProcess, JoinedOutputKeepsArrivalOrder) {
  const std::string doc = tree_.Scratch().Write("a.css", "");
  std::string expected;
  for (int i = 0; i < 500; ++i)
    expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
  RunResult r = Webval({"css", doc}, Options("interleave"));
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST_F(WebvalProcess, SmallPiecesAndOneLargePieceGiveTheSameBytes) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " \xe9t\xc3\xa9\n";
  const std::string doc = tree_.Scratch().Write("a.css", text);
  RunResult small = Webval({"css", doc}, Options("small"));
  EXPECT_EQ(small.out, text);

  RunOptions large = Options("large");
  large.env.push_back("FAKEVAL_COUNT=200");  // several MiB in one write
  RunResult big = Webval({"css", doc}, large);
  ASSERT_EQ(big.out.size(), text.size() * 200);
  std::string all;
  for (int i = 0; i < 200; ++i) all += text;
  EXPECT_TRUE(big.out == all);
}

TEST_F(WebvalProcess, ValidatorSeesEndOfFileOnStandardInput) {
  const std::string doc = tree_.Scratch().Write("a.css", "");
  RunOptions options = Options("stdin");
  options.stdin_held_open = true;  // webval's own stdin never ends
  options.timeout_seconds = 20;
  RunResult r = Webval({"css", doc}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "stdin 0 end\n");
}

TEST_F(WebvalProcess, ValidatorInheritsDirectoryAndEnvironmentAndNothingElse) {
  const std::string doc = tree_.Scratch().Write("a.css", "");
  RunOptions options = Options("env");
  options.cwd = tree_.Scratch().Path();
  options.env.push_back("FAKEVAL_ECHO=inherited value");
  RunResult r = Webval({"css", "a.css"}, options);
  EXPECT_EQ(r.out, "cwd " + fs::canonical(tree_.Scratch().Path()).string() +
                       "\necho inherited value\n");

  // Only the three standard streams, even when webval itself got more.
  options = Options("fds");
  int extra = ::open("/dev/null", O_RDONLY);  // not close-on-exec: reaches webval
  ASSERT_GE(extra, 0);
  r = Webval({"css", doc}, options);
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
  const std::string doc = tree_.Scratch().Write("a.css", "");
  RunOptions options = Options("grandchild");
  options.timeout_seconds = 20;  // the grandchild lives 60 s
  RunResult r = Webval({"css", doc}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "parent done\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WebvalProcess, ValidatorKilledBySignalStillHasItsOutputPrinted) {
  const std::string doc = tree_.Scratch().Write("a.css", "");
  RunResult r = Webval({"css", doc}, Options("crash"));
  EXPECT_EQ(r.out, "before the crash\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WebvalProcess, NothingIsPrintedBeforeTheValidatorEnds) {
  const std::string doc = tree_.Scratch().Write("a.css", "");
  const std::string mark = tree_.Scratch().Path() + "/mark";
  const std::string gate = tree_.Scratch().Path() + "/gate";
  RunOptions options = Options("gate");
  options.env.push_back("FAKEVAL_MARK=" + mark);
  options.env.push_back("FAKEVAL_GATE=" + gate);
  options.out = Sink::File;
  options.out_file = tree_.Scratch().Path() + "/stdout";
  // Once the validator has written its first line, give webval time to
  // print it were it to print early, look, then let the validator end.
  std::uintmax_t printed_early = 0;
  std::thread watcher([&] {
    for (int i = 0; i < 2000 && !fs::exists(mark); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::error_code ignored;
    printed_early = fs::file_size(options.out_file, ignored);
    std::ofstream(gate).put('x');
  });
  RunResult r = Webval({"css", doc}, options);
  watcher.join();
  EXPECT_EQ(printed_early, 0u);
  EXPECT_EQ(r.out, "first\nsecond\n");
}

TEST_F(WebvalProcess, ReportLinesAreSplitAndTrimmedForTheDocumentType) {
  using namespace std::string_literals;
  const std::string doc = tree_.Scratch().Write(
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
  EXPECT_EQ(r.out, trimmed);

  const std::string css = tree_.Scratch().Write("p.css", "x p.css:1:1: y\r\nz\r\r\n");
  r = Webval({"css", "p.css"}, options);
  EXPECT_EQ(r.out, "x p.css:1:1: y\nz\n\n");
  (void)css;
}

TEST_F(WebvalProcess, ValidatorThatCannotStartIsReportedOnStandardError) {
  const std::string doc = tree_.Scratch().Write("my page.html", "");
  fs::remove(tree_.Dir() + "opensp/onsgmls");
  RunResult r = Webval({"html", doc}, Options());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  const std::string dir = tree_.Dir();
  EXPECT_EQ(CheckFailureReport(r.err, "Failed to execute '" + dir + "opensp/onsgmls' -s -c '" +
                                          dir + "dtds/sgml.soc' -- '" + doc + "' : 2"),
            "");

  // No java on PATH at all.
  RunOptions options = Options();
  options.path = tree_.Scratch().Path() + "/nowhere";
  r = Webval({"css", doc}, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CheckFailureReport(r.err, "Failed to execute java -jar '" + dir + "css.zip' '" +
                                          doc + "' : 2"),
            "");
}

TEST_F(WebvalProcess, FailedWritesOfMessagesEndWithStatus217) {
  const std::string doc = tree_.Scratch().Write("a.html", "");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    Sink out, err;
    bool report_on_stdout;
    std::string message;
  } cases[] = {
      {"usage to a full disk", {}, Sink::DevFull, Sink::Pipe, false,
       "Cannot write to standard output: No space left on device"},
      {"check message to a closed stdout", {"bad", doc}, Sink::Closed, Sink::Pipe, false,
       "Cannot write to standard output: Bad file descriptor"},
      {"usage to a reader that has gone", {"html"}, Sink::BrokenPipe, Sink::Pipe, false,
       "Cannot write to standard output: Broken pipe"},
  };
  for (const Case& c : cases) {
    // A program run under a wrapper such as valgrind may find the wrapper's
    // own files on a standard descriptor it was given closed.
    if (c.out == Sink::Closed && UnderWrapper()) continue;
    RunOptions options = Options();
    options.out = c.out;
    options.err = c.err;
    RunResult r = Webval(c.args, options);
    EXPECT_EQ(r.status, 217) << c.label;
    EXPECT_FALSE(r.signalled) << c.label;
    EXPECT_EQ(CheckFailureReport(r.err, c.message), "") << c.label;
  }

  // The failure report itself cannot be written: say so on stdout.
  fs::remove(tree_.Dir() + "opensp/onsgmls");
  RunOptions options = Options();
  options.err = Sink::DevFull;
  RunResult r = Webval({"html", doc}, options);
  EXPECT_EQ(r.status, 217);
  EXPECT_EQ(CheckFailureReport(r.out, "Cannot write to standard error: No space left on device"),
            "");
}

TEST_F(WebvalProcess, FailedWritesOfTheReportAreReportedAndEndWithStatus0) {
  const std::string doc = tree_.Scratch().Write("a.css", "");
  for (Sink sink : {Sink::DevFull, Sink::BrokenPipe}) {
    RunOptions options = Options("lines");
    options.out = sink;
    RunResult r = Webval({"css", doc}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(CheckFailureReport(r.err, sink == Sink::DevFull
                                            ? "Cannot write to standard output: No space left on device"
                                            : "Cannot write to standard output: Broken pipe"),
              "");
  }
}

TEST_F(WebvalProcess, SilentValidatorPrintsNothing) {
  const std::string doc = tree_.Scratch().Write("a.html", "");
  RunResult r = Webval({"xhtml", doc}, Options("exit"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace webval::test
