// Documents written to harm whoever checks them: none may have a validator
// read a file outside its project, print a line of its own, or pass as
// checked when its validator was killed or ran out of room.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace webval::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char kOutside[] =
    ":E: this DTD or entity is a file outside the document's project, and webval does not read it "
    "(WEBVAL_FILES=any lets it)";
const char kSecret[] = "ghp_SECRETMARKER0123456789";

// Whether this kernel can hold a child to the files it may read.
bool CanConfine() {
#ifdef SYS_landlock_create_ruleset
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) >= 1;
#else
  return ::syscall(444, nullptr, 0, 1U) >= 1;
#endif
}

std::string Html4(const std::string& subset, const std::string& body) {
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\" [\n" +
         subset + "\n]>\n<html><head><title>t</title></head><body>" + body + "</body></html>\n";
}

std::string Xhtml1(const std::string& subset, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\" [\n" +
         subset + "\n]>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" + body +
         "</body></html>\n";
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WindowsHost()) GTEST_SKIP() << "the Linux build";
  }
  RunOptions Options(const std::string& cwd) const {
    RunOptions options;
    options.cwd = cwd;
    options.timeout_seconds = 60;
    options.env = {std::string("WEBVAL_TEST_SECRET=") + kSecret};
    return options;
  }
};

TEST_F(Hostile, ADocumentHasNoFileOutsideItsProjectRead) {
  if (!CanConfine()) GTEST_SKIP() << "this kernel cannot confine a child's files";
  // memcheck does not know the system calls that confine a child.
  if (UnderWrapper()) GTEST_SKIP() << "not under WEBVAL_TEST_WRAPPER";
  TempDir outside;
  const std::string secret_file = outside.Write("secret.txt", kSecret);
  const std::string fifo = outside.Path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TempDir root;
  // The project: a folder with .git, the page two folders down in it.
  fs::create_directories(root.Path() + "/site/.git");
  fs::create_directories(root.Path() + "/site/pages/deep");
  root.Write("site/shared.ent", "<!ENTITY shared \"<blink>shared</blink>\">");
  root.Write("site/pages/deep/near.ent", "<!ENTITY near \"<blink>near</blink>\">");
  root.Write("beyond.ent", std::string("<!ENTITY beyond \"") + kSecret + "\">");
  const std::string deep = root.Path() + "/site/pages/deep";
  const std::string relative_secret = fs::relative(secret_file, deep).string();

  struct Case {
    const char* what;
    std::string system_id;
  } outside_cases[] = {
      {"a file outside", secret_file},
      {"a relative path that leaves the project", relative_secret},
      {"the environment", "/proc/self/environ"},
      {"the password file", "/etc/passwd"},
      {"a device", "/dev/zero"},
      {"a FIFO", fifo},
      {"a folder above the project", "../../../beyond.ent"},
  };
  int n = 0;
  for (const Case& c : outside_cases) {
    for (const bool xhtml : {false, true}) {
      for (const bool in_attribute : {false, true}) {
        // A parameter entity's text in an attribute value, or a general entity in content.
        const std::string subset = in_attribute
                                       ? "<!ENTITY % e SYSTEM \"" + c.system_id + "\"><!ENTITY x \"%e;\">"
                                       : "<!ENTITY x SYSTEM \"" + c.system_id + "\">";
        const std::string body = in_attribute ? "<p dir=\"&x;\">x</p>" : "<p>&x;</p>";
        const std::string name = "page" + std::to_string(n++) + (xhtml ? ".xhtml" : ".html");
        root.Write("site/pages/deep/" + name, xhtml ? Xhtml1(subset, body) : Html4(subset, body));
        RunResult r = RunProgram({WebvalBinary(), xhtml ? "xhtml" : "html", name}, Options(deep));
        const std::string where = std::string(c.what) + " in " + name + "\n" + r.out;
        EXPECT_FALSE(r.timed_out) << where;
        EXPECT_EQ(r.status, 0) << where;
        EXPECT_EQ(r.err, "") << where;
        // At the declaration or the reference, on the document's own line.
        const std::size_t at = r.out.find(kOutside);
        EXPECT_NE(at, std::string::npos) << where;
        if (at != std::string::npos) {
          EXPECT_EQ(r.out.rfind(name + ":", at), r.out.rfind('\n', at) + 1) << where;
        }
        EXPECT_EQ(r.out.find("SECRETMARKER"), std::string::npos) << where;
        EXPECT_EQ(r.out.find("root:"), std::string::npos) << where;
        EXPECT_EQ(r.out.find("PATH="), std::string::npos) << where;
      }
    }
  }

  // Inside the project, beside the page and above it, entities are read as before.
  root.Write("site/pages/deep/inside.html",
             Html4("<!ENTITY % n SYSTEM \"near.ent\"> %n; <!ENTITY % s SYSTEM \"../../shared.ent\"> %s;",
                   "<p>&near; &shared;</p>"));
  RunResult inside = RunProgram({WebvalBinary(), "html", "inside.html"}, Options(deep));
  EXPECT_EQ(inside.out.find("outside"), std::string::npos) << inside.out;
  EXPECT_NE(inside.out.find("inside.html:4:50:E: element \"BLINK\" undefined"), std::string::npos) << inside.out;
  EXPECT_EQ(inside.err, "");

  // WEBVAL_FILES=any lets a document name any file, as before.
  RunOptions any = Options(deep);
  any.env.push_back("WEBVAL_FILES=any");
  root.Write("site/pages/deep/any.html",
             Html4(std::string("<!ENTITY % e SYSTEM \"") + secret_file + "\"><!ENTITY x \"%e;\">", "<p dir=\"&x;\">x</p>"));
  RunResult allowed = RunProgram({WebvalBinary(), "html", "any.html"}, any);
  EXPECT_NE(allowed.out.find("SECRETMARKER"), std::string::npos) << allowed.out;

  // Nor through webval-files, in any format.
  for (const char* format : {"gnu", "json", "sarif"}) {
    TempDir report_dir;
    const std::string report = report_dir.Path() + "/report.html";
    RunOptions options = Options(root.Path());
    options.timeout_seconds = 240;
    RunResult files = RunProgram({WEBVAL_FILES_BINARY, "--format", format, "--report", report, "site"}, options);
    EXPECT_EQ(files.status, 1) << format << files.err;
    const std::string all = files.out + files.err + ReadFile(report);
    EXPECT_NE(all.find("outside the document"), std::string::npos) << format;
    EXPECT_EQ(all.find("SECRETMARKER"), std::string::npos) << format;
    EXPECT_EQ(all.find("root:x:"), std::string::npos) << format;
  }
}

// Every line onsgmls and the Java checkers print starts with the document's
// path, whatever line breaks and control characters the document quotes.
TEST_F(Hostile, ADocumentMakesNoLineOfItsOwn) {
  TempDir pages;
  const std::string forged = "a&#10;::error file=README.md,line=1::injected&#13;e5.css:1:1:E: forged&#27;[31m";
  struct Case {
    const char* name;
    const char* type;
    std::string text;
    const char* shown;  // what must stand in the output, escaped
  } cases[] = {
      {"v4.html", "html", Html4("", "<p dir=\"" + forged + "\">x</p>"), "\\u000A::ERROR FILE=README.MD"},
      {"v1.xhtml", "xhtml", Xhtml1("", "<p dir=\"" + forged + "\">x</p>"), "\\u000A::error file=README.md"},
      {"raw.xhtml", "xhtml", Xhtml1("", "<p dir=\"a\x1b[31m\x7f\xc2\x85\xe2\x80\xa8z\">x</p>"), "a[31m\\u007F\\u0085\\u2028z"},
      {"sheet.css", "css", "p{co\\A \\3A\\3A error\\20 file\\3D README\\2E md\\2C line\\3D 1\\3A\\3A injected:red}\n"
                           "a{color:\"x\x1b[31m\"}\n", "co\\u000A::error file=README.md"},
      {"page5.html", "html",
       "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title><style>p{co\\A \\3A\\3A error:red}</style></head>"
       "<body><p dir=\"q\x1b[31mred\" style=\"co\\A e5\\2E css\\3A 1\\3A 1\\3A E\\3A  forged:red\">x</p></body></html>\n",
       "\\u001B[31m"},
  };
  // The warm checkers of this test live in a folder of its own and end with it.
  TempDir run;
  struct EndServers {
    const std::string& folder;
    ~EndServers() {
      for (int pid : ProcessesWith(folder)) ::kill(pid, SIGKILL);
    }
  } end_servers{run.Path()};
  for (const Case& c : cases) {
    pages.Write(c.name, c.text);
    for (const char* warm : {"0", "1"}) {
      RunOptions options = Options(pages.Path());
      options.env.push_back(std::string("WEBVAL_WARM=") + warm);
      options.env.push_back("XDG_RUNTIME_DIR=" + run.Path());
      RunResult r = RunProgram({WebvalBinary(), c.type, c.name}, options);
      const std::string where = std::string(c.name) + " warm=" + warm + "\n" + r.out;
      EXPECT_EQ(r.status, 0) << where;
      EXPECT_EQ(r.err, "") << where;
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << where;
      std::size_t lines = 0;
      for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << where;
        const std::string line = r.out.substr(at, end - at);
        EXPECT_EQ(line.rfind(std::string(c.name) + ":", 0), 0u) << line << "\n" << where;
        for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 || ch == '\t') << int(ch) << " in " << line;
        EXPECT_EQ(line.find("\xc2\x85"), std::string::npos) << line;
        EXPECT_EQ(line.find("\xe2\x80\xa8"), std::string::npos) << line;
        at = end + 1;
        ++lines;
      }
      EXPECT_GT(lines, 0u) << where;
    }
  }
}

// onsgmls that runs out of room, a billion laughs in an attribute: the
// run says so on standard error and webval-files counts the file unchecked.
TEST_F(Hostile, AValidatorOutOfMemoryIsReportedNotPassed) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory takes terabytes of address space: the
  // test's own limit cannot be put around this build's webval, and without
  // it a fault in webval's limit would take the machine's memory.
  GTEST_SKIP() << "no hard memory limit can be put around an AddressSanitizer build";
#endif
  TempDir pages;
  std::string subset = "<!ENTITY a \"" + std::string(80, 'a') + "\">";
  for (char c = 'b'; c <= 'j'; ++c) {
    subset += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) subset += std::string("&") + static_cast<char>(c - 1) + ";";
    subset += "\">";
  }
  pages.Write("laughs.xhtml", Xhtml1(subset, "<p dir=\"&j;\">x</p>"));
  RunOptions options = Options(pages.Path());
  options.env.push_back("WEBVAL_MEMORY=256M");
  // The test's own bound, should webval's fail: 1 GiB, under no wrapper.
  options.memory_limit_bytes = 1ULL << 30;
  options.wrapped = false;
  RunResult r = RunProgram({WebvalBinary(), "xhtml", "laughs.xhtml"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("Validator ran out of memory (its memory is limited to 256 MiB, WEBVAL_MEMORY): ", 0), 0u)
      << r.err;

  RunResult files = RunProgram({WEBVAL_FILES_BINARY, "--format", "json", "laughs.xhtml"}, options);
  EXPECT_EQ(files.status, 1) << files.err;
  const json doc = json::parse(files.out);
  EXPECT_EQ(doc["summary"]["unchecked"], 1) << files.out;
  EXPECT_NE(files.err.find("Validator ran out of memory"), std::string::npos) << files.err;
}

// A validator killed mid-run, or one past webval-files' time limit: its
// file is unchecked, and nothing it printed before is lost.
TEST_F(Hostile, AValidatorKilledOrOutOfTimeLeavesItsFileUnchecked) {
  InstallTree tree;
  fs::copy_file(WEBVAL_FILES_BINARY, tree.Dir() + "webval-files");
  fs::permissions(tree.Dir() + "webval-files", fs::perms::owner_all);
  const std::string doc = tree.Scratch().Write("a.html", "x");
  struct Case {
    const char* mode;
    std::vector<std::string> extra;
    const char* said;
    const char* out;
  } cases[] = {
      {"crash", {}, "Validator ended by signal 9 (Killed)", "before the crash\n"},
      {"sleep", {"--timeout", "1"}, "Validator stopped at its time limit of 1 s", ""},
  };
  for (const Case& c : cases) {
    for (const char* format : {"gnu", "json", "sarif"}) {
      RunOptions options;
      options.path = tree.BinDir() + ":/usr/bin:/bin";
      options.env = {std::string("FAKEVAL_MODE=") + c.mode, "FAKEVAL_MS=20000"};
      std::vector<std::string> argv = {tree.Dir() + "webval-files", "--format", format};
      argv.insert(argv.end(), c.extra.begin(), c.extra.end());
      argv.push_back(doc);
      RunResult r = RunProgram(argv, options);
      const std::string where = std::string(c.mode) + " " + format + "\n" + r.out + r.err;
      EXPECT_FALSE(r.timed_out) << where;
      EXPECT_EQ(r.status, 1) << where;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << where;
      if (std::string(format) == "gnu") {
        EXPECT_EQ(r.out, c.out) << where;
      } else if (std::string(format) == "json") {
        EXPECT_EQ(json::parse(r.out)["summary"]["unchecked"], 1) << where;
      } else {
        const json log = json::parse(r.out);
        EXPECT_EQ(log["runs"][0]["invocations"][0]["executionSuccessful"], false) << where;
      }
    }
  }
}

}  // namespace
}  // namespace webval::test
