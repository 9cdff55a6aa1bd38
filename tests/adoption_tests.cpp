// A site adopting webval: its config (.webval.json), the directives in its
// pages and its suppressions file, through webval, webval-files and the
// language server alike, with real validators.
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

const std::string kStrict = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";

// An HTML 4 page whose body lines follow its four lines of head.
std::string Page(const std::string& body) {
  return kStrict + "<html><head>\n<title>t</title>\n</head><body>\n" + body + "</body></html>\n";
}

// The lines of `text`.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty entry, and empty text gives no lines, so the size of the result
  // is the number of findings in a text report.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs webval on one document from `cwd`. `file` is relative to that folder and findings repeat it
// as given, which is why expected lines start with a bare "page.html" even when the run is in a
// subfolder. `env` holds "NAME=value" entries.
RunResult Webval(const std::string& type, const std::string& file, const std::string& cwd,
                 const std::vector<std::string>& env = {}) {
  RunOptions options;
  options.cwd = cwd;
  options.env = env;
  options.timeout_seconds = 120;
  return RunProgram({WebvalBinary(), type, file}, options);
}

// Runs webval-files with `args` placed after the program name. Paths in `args` and in the report
// are relative to `cwd`.
RunResult Files(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {WEBVAL_FILES_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = cwd;
  options.timeout_seconds = 240;
  return RunProgram(argv, options);
}

// Gives two findings of sgml/element-undefined (BLINK, CENTER) and one of
// sgml/there-is-no-attribute (TARGET), so a filter on one rule leaves something of the other to
// see. The columns count too: in `<p><blink>` the reported column 9 is the last letter of the
// name.
const std::string kBlinkAndTarget = Page(
    "<p><blink>a</blink></p>\n"                       // line 5
    "<p><a href=\"x.html\" target=\"_top\">b</a></p>\n"  // line 6
    "<center>c</center>\n");                          // line 7

class Adoption : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (WindowsHost()) GTEST_SKIP() << "the Linux build";
  }
  // GoogleTest builds a new fixture object for each test, so configs and suppressions written by
  // one test are not seen through another's `site_`.
  TempDir site_;
};

TEST_F(Adoption, TheNearestConfigDecidesUnlessOneIsNamedOrNoneIsWanted) {
  fs::create_directories(site_.Path() + "/sub");
  site_.Write("page.html", kBlinkAndTarget);
  site_.Write("sub/page.html", kBlinkAndTarget);
  // A filter without a "level" drops what it matches: BLINK and CENTER go and only the TARGET
  // finding is left.
  site_.Write(".webval.json", "{\"filters\": [{\"rule\": \"sgml/element-undefined\"}]}\n");
  // With a "level" the finding stays and its letter changes, here from E to W. The pattern is
  // matched against the message, not the rule.
  site_.Write("sub/.webval.json", "{\"filters\": [{\"message\": \"there is no attribute *\", \"level\": \"warning\"}]}\n");
  site_.Write("other.json", "{\"level\": \"error\", \"filters\": [{\"rule\": \"sgml/*\", \"files\": [\"sub/**\"]}]}\n");
  const std::string plain = "page.html:5:9:E: element \"BLINK\" undefined\n"
                            "page.html:6:27:E: there is no attribute \"TARGET\"\n"
                            "page.html:7:7:E: element \"CENTER\" undefined\n";
  struct Case {
    // Appended to the site's path, so it is empty or starts with a slash.
    const char* cwd;
    std::vector<std::string> env;
    std::string out;
  } cases[] = {
      {"", {}, "page.html:6:27:E: there is no attribute \"TARGET\"\n"},
      // The nearest wins: the folder's own, not the one above it.
      {"/sub", {}, "page.html:5:9:E: element \"BLINK\" undefined\npage.html:6:27:W: there is no attribute \"TARGET\"\n"
                   "page.html:7:7:E: element \"CENTER\" undefined\n"},
      {"", {"WEBVAL_CONFIG=none"}, plain},
      {"/sub", {"WEBVAL_CONFIG=none"}, plain},
      // A named config: its globs are relative to its own folder.
      {"/sub", {"WEBVAL_CONFIG=" + site_.Path() + "/other.json"}, ""},
      {"", {"WEBVAL_CONFIG=" + site_.Path() + "/other.json"}, plain},
  };
  for (const Case& c : cases) {
    const RunResult r = Webval("html", "page.html", site_.Path() + c.cwd, c.env);
    EXPECT_EQ(r.out, c.out) << c.cwd << " " << testing::PrintToString(c.env);
    EXPECT_EQ(r.err, "");
    // webval ends with 0 even when it prints errors; webval-files, in the tests below, ends with
    // 1.
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Adoption, AConfigThatCannotBeReadIsAFindingOnItselfAndNothingIsChecked) {
  site_.Write("page.html", kBlinkAndTarget);
  struct Case {
    std::string config, finding;
  } cases[] = {
      {"{\n  \"level\": \"warning\",\n  \"filtr\": []\n}\n",
       ".webval.json:3:3:E: unknown key \"filtr\" (ignore, level, filters, fragments, reportUnusedDirectives)"},
      {"{\"level\": }", ".webval.json:1:11:E: not JSON: expected a value"},
      {"{\"level\": \"loud\"}", ".webval.json:1:11:E: \"level\" takes \"error\", \"warning\" or \"info\""},
      {"{\"ignore\": [\"ok/*\", \"a**\"]}", ".webval.json:1:21:E: bad glob \"a**\": \"**\" stands for whole folders: \"a/**/b\""},
      {"{\"ignore\": [\"../x\"]}", ".webval.json:1:13:E: bad glob \"../x\": a glob cannot step through \".\" or \"..\""},
      {"{\"filters\": [{\"files\": [\"*.html\"]}]}", ".webval.json:1:14:E: a filter names a \"rule\" or a \"message\""},
      {"{\"filters\": [{\"rule\": \"x\", \"lvl\": \"info\"}]}",
       ".webval.json:1:28:E: unknown key \"lvl\" in a filter (rule, message, files, level)"},
      {"[]", ".webval.json:1:1:E: a config is an object: {\"level\": \"warning\", ...}"},
      {"", ".webval.json:1:1:E: not JSON: the file ends where a value should be"},
  };
  for (const Case& c : cases) {
    // Replaces the config of the round before; the page stays the same throughout.
    site_.Write(".webval.json", c.config);
    const RunResult r = Webval("html", "page.html", site_.Path());
    EXPECT_EQ(r.out, c.finding + "\n") << c.config;
    const RunResult files = Files({"."}, site_.Path());
    // 2 sets a broken config apart from findings in pages, which give 1.
    EXPECT_EQ(files.status, 2) << c.config;
    EXPECT_EQ(files.out, c.finding + "\n") << c.config;
  }
}

TEST_F(Adoption, DirectivesInThePageSilenceWhatTheyNameAndSayWhenTheySilenceNothing) {
  site_.Write("page.html", Page("<!-- webval-disable-next-line sgml/element-undefined -->\n"  // 5
                                "<p><blink>a</blink></p>\n"                                 // 6
                                "<!-- webval-disable sgml/there-is-no-attribute, sgml/value-of-attribute-cannot-be -->\n"
                                "<p><a href=\"x.html\" target=\"_top\">b</a></p>\n"          // 8
                                "<p dir=\"up\">x</p>\n"                                      // 9
                                "<!-- webval-enable -->\n"                                   // 10
                                "<p dir=\"down\">x</p>\n"                                    // 11
                                "<!-- webval-disable-next-line sgml/no-such-rule -->\n"
                                "<center>c</center>\n"                                       // 13
                                "<!-- webval-disable-next-line -->\n"
                                "<p><blink>a</blink></p>\n"));                              // 15
  const RunResult r = Webval("html", "page.html", site_.Path());
  EXPECT_EQ(r.out, "page.html:11:12:E: value of attribute \"DIR\" cannot be \"DOWN\"; must be one of \"LTR\", \"RTL\"\n"
                   "page.html:13:7:E: element \"CENTER\" undefined\n"
                   "page.html:12:1:W: this \"webval-disable-next-line\" directive suppressed nothing\n");
  // The config can keep unused directives quiet.
  site_.Write(".webval.json", "{\"reportUnusedDirectives\": false}");
  EXPECT_EQ(Webval("html", "page.html", site_.Path()).out,
            "page.html:11:12:E: value of attribute \"DIR\" cannot be \"DOWN\"; must be one of \"LTR\", \"RTL\"\n"
            "page.html:13:7:E: element \"CENTER\" undefined\n");

  // In a style sheet and in an HTML5 page's <style>: CSS comments.
  site_.Write("sheet.css", "/* webval-disable-next-line css/unknown-property */\na { colr: red }\nb { colr: red }\n");
  EXPECT_EQ(Webval("css", "sheet.css", site_.Path()).out,
            "sheet.css:3:5:E: unknown property \"colr\"; did you mean \"color\"?\n");
  site_.Write("five.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title>\n<style>\n"
                           "/* webval-disable-next-line css/* */\na { colr: red }\nb { colr: red }\n</style>\n"
                           "</head><body><p>x</p></body></html>\n");
  const RunResult five = Webval("html", "five.html", site_.Path());
  EXPECT_EQ(five.out, "five.html:6:5:E: CSS: unknown property \"colr\"; did you mean \"color\"?\n") << five.err;
}

TEST_F(Adoption, AFragmentIsCheckedAsAPagesBodyAndKeepsItsOwnLines) {
  fs::create_directories(site_.Path() + "/partials");
  const std::string partial = "<section>\n  <h1>Opening hours</h1>\n  <p><blink>nine</blink> to five</p>\n</section>\n";
  site_.Write("partials/_hours.html", partial);
  site_.Write(".webval.json", "{\"fragments\": [\"partials/_*.html\"]}");
  // The bytes are curly quotes in UTF-8. The literal is split before "blink" because a hex escape
  // takes in every hex digit that follows, and "b" is one.
  const std::string expected =
      "partials/_hours.html:3:6:E: The \xE2\x80\x9C" "blink\xE2\x80\x9D element is a completely-unknown element that is "
      "not allowed anywhere in any HTML content.\n"
      "partials/_hours.html:3:6:E: The \xE2\x80\x9C" "blink\xE2\x80\x9D element is obsolete. Use CSS instead.\n";
  const RunResult r = Webval("html", "partials/_hours.html", site_.Path());
  EXPECT_EQ(r.out, expected) << r.err;
  const RunResult files = Files({"--format", "json", "partials"}, site_.Path());
  const json doc = json::parse(files.out);
  // ASSERT and not EXPECT, here and on the next check, since the lines below index into these
  // arrays and must not run when they are too short.
  ASSERT_EQ(doc["files"].size(), 1u) << files.out;
  ASSERT_EQ(doc["files"][0]["findings"].size(), 2u) << files.out;
  EXPECT_EQ(doc["files"][0]["findings"][0]["line"], 3);
  EXPECT_EQ(doc["files"][0]["findings"][0]["column"], 6);
  // The rule is made of the message's words without the quoted element name, and is cut short, so
  // one filter can cover the message for other elements as well.
  EXPECT_EQ(doc["files"][0]["findings"][0]["rule"], "html5/the-element-is-a-completely-unknown-element-that-is-not-allowed");
  // Not named a fragment, it is no page at all.
  site_.Write(".webval.json", "{}");
  EXPECT_NE(Webval("html", "partials/_hours.html", site_.Path()).out.find("no document type declaration"),
            std::string::npos);
}

TEST_F(Adoption, WebvalFilesSkipsWhatItIgnoresAndReportsAtTheLevelItIsTold) {
  fs::create_directories(site_.Path() + "/site/vendor/deep");
  site_.Write("site/page.html", kBlinkAndTarget);
  site_.Write("site/vendor/lib.html", kBlinkAndTarget);
  site_.Write("site/vendor/deep/lib.css", "a { colr: red }\n");
  site_.Write("site/.webval.json", "{\"ignore\": [\"vendor/**\"], \"filters\": [{\"rule\": \"sgml/there-is-*\", \"level\": \"warning\"}]}");
  RunResult r = Files({"site"}, site_.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "site/page.html:5:9:E: element \"BLINK\" undefined\n"
                   "site/page.html:6:27:W: there is no attribute \"TARGET\"\n"
                   "site/page.html:7:7:E: element \"CENTER\" undefined\n");
  // A file named is checked even where a walk skips it.
  r = Files({"site/vendor/lib.html"}, site_.Path());
  EXPECT_EQ(LinesOf(r.out).size(), 3u) << r.out;
  // --level over the config's: errors only.
  r = Files({"--level", "error", "site"}, site_.Path());
  // The TARGET finding is missing because the config's filter had already lowered it to a warning:
  // filters are applied first, the level after them.
  EXPECT_EQ(r.out, "site/page.html:5:9:E: element \"BLINK\" undefined\nsite/page.html:7:7:E: element \"CENTER\" undefined\n");
  r = Files({"--level", "loud", "site"}, site_.Path());
  EXPECT_EQ(r.status, 2);
}

// The steps build on each other: each run uses the pages and the suppressions file left by the one
// before, so they cannot be reordered. Counts are kept per file and per rule, with no line
// numbers.
TEST_F(Adoption, BulkSuppressionsAcceptTodaysFindingsAndOnlyShrink) {
  fs::create_directories(site_.Path() + "/site");
  const std::string page = Page("<p><blink>a</blink></p>\n<p><blink>b</blink></p>\n<center>c</center>\n");
  site_.Write("site/a.html", page);
  site_.Write("site/b.html", kBlinkAndTarget);
  // Written to the folder the program runs in, not to site/, and its keys are paths from there.
  const std::string file = site_.Path() + "/webval-suppressions.json";
  // Recorded: nothing is reported, and the file holds the counts, sorted.
  RunResult r = Files({"--suppress-all", "site"}, site_.Path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(file), "{\n  \"version\": 1,\n  \"files\": {\n    \"site/a.html\": {\n      \"sgml/element-undefined\": 3\n"
                            "    },\n    \"site/b.html\": {\n      \"sgml/element-undefined\": 2,\n"
                            "      \"sgml/there-is-no-attribute\": 1\n    }\n  }\n}\n");
  // Run again: nothing new.
  r = Files({"site"}, site_.Path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // One more of a recorded rule: all of that file's findings of it are reported.
  site_.Write("site/a.html", Page("<p><blink>a</blink></p>\n<p><blink>b</blink></p>\n<center>c</center>\n<blink>d</blink>\n"));
  r = Files({"site"}, site_.Path());
  EXPECT_EQ(r.status, 1);
  // Three were recorded and four are found. The count cannot tell which one is new, so all four
  // are shown rather than one.
  EXPECT_EQ(LinesOf(r.out).size(), 4u) << r.out;
  // One fixed: fewer than recorded, said once, and pruned.
  site_.Write("site/a.html", Page("<p><blink>a</blink></p>\n<p>b</p>\n<center>c</center>\n"));
  r = Files({"site"}, site_.Path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Two findings are left of three recorded. The surplus is a note on standard error; the status
  // stays 0 and the report stays empty.
  EXPECT_NE(r.err.find("1 finding recorded in"), std::string::npos) << r.err;
  r = Files({"--prune-suppressions", "site"}, site_.Path());
  EXPECT_EQ(r.status, 0);
  // Pruning lowers the entry from 3 to the 2 still found.
  EXPECT_NE(ReadFile(file).find("\"site/a.html\": {\n      \"sgml/element-undefined\": 2\n"), std::string::npos)
      << ReadFile(file);
  r = Files({"site"}, site_.Path());
  EXPECT_EQ(r.err, "");
  // A file renamed is a new file: its findings are reported.
  fs::rename(site_.Path() + "/site/b.html", site_.Path() + "/site/c.html");
  r = Files({"site"}, site_.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LinesOf(r.out).size(), 3u) << r.out;
  // The entry for b.html no longer matches anything, so its 2 and 1 make the 3 left over, while
  // the same three findings are reported under c.html.
  EXPECT_NE(r.err.find("3 findings recorded in"), std::string::npos) << r.err;

  // The suppressed stay in the SARIF log, marked; json counts them.
  const RunResult sarif = Files({"--format", "sarif", "site"}, site_.Path());
  const json log = json::parse(sarif.out);
  std::size_t external = 0, shown = 0;
  for (const json& result : log["runs"][0]["results"]) {
    if (result.contains("suppressions")) {
      // The outer braces are the array, the next pair an object, the innermost its key and value:
      // [{"kind": "external"}].
      EXPECT_EQ(result["suppressions"], json::array({{{"kind", "external"}}}));
      ++external;
    } else {
      ++shown;
    }
  }
  // The two are those of a.html, still covered by its entry; the three shown are those of c.html,
  // which has none yet.
  EXPECT_EQ(external, 2u);
  EXPECT_EQ(shown, 3u);
  const json doc = json::parse(Files({"--format", "json", "site"}, site_.Path()).out);
  EXPECT_EQ(doc["summary"]["suppressed"], 2);
  // --suppress-rule records that rule alone.
  r = Files({"--suppress-rule", "sgml/there-is-no-attribute", "site"}, site_.Path());
  // BLINK and CENTER in c.html remain. The newline straight after the count in the next check
  // shows that no second rule was recorded for that file.
  EXPECT_EQ(LinesOf(r.out).size(), 2u) << r.out;
  EXPECT_NE(ReadFile(file).find("\"site/c.html\": {\n      \"sgml/there-is-no-attribute\": 1\n"), std::string::npos)
      << ReadFile(file);
}

}  // namespace
}  // namespace webval::test
