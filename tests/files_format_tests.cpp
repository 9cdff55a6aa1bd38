// webval-files --format json and sarif, read back and held against the gnu
// lines of the same run: the same findings, in the same order, with columns
// turned into characters of the line; awkward paths; files that cannot be
// checked; an empty run; the SARIF log through Microsoft's own validator.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace webval::test {
namespace {

std::string Files() { return std::string(WEBVAL_FILES_BINARY); }

// A line of webval's own format.
struct Line {
  // Kept as raw bytes, so a name that is not valid UTF-8 can still be compared.
  std::string path;
  // Both count from 1. After GnuLines the column is in the validator's own units; read back from
  // JSON or SARIF it is in characters.
  long line = 0, column = 0;
  // For a finding this is 'E', 'W' or 'I'.
  char type = 0;  // 0 for a note
  std::string message;
};

// Reads "path:line:column:T: message" lines back. The known paths are matched as prefixes, and
// output lines that begin with none of them are dropped. For "site/sheet.css:1:5:E: text" the path
// takes 14 characters, so the line number is read at 15, the column at 17, the type at 19 and the
// message from 22.
std::vector<Line> GnuLines(const std::string& out, const std::vector<std::string>& paths) {
  std::vector<Line> lines;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    for (const std::string& path : paths) {
      if (text.compare(0, path.size() + 1, path + ":") != 0) continue;
      Line l;
      l.path = path;
      std::size_t at = path.size() + 1;
      std::size_t colon = text.find(':', at);
      // std::stol throws when no number stands here, which fails the test instead of passing over
      // a malformed line.
      l.line = std::stol(text.substr(at, colon - at));
      at = colon + 1;
      colon = text.find(':', at);
      l.column = std::stol(text.substr(at, colon - at));
      at = colon + 1;
      // A note has a space straight after the column's colon, where a finding has its letter. The
      // message therefore starts one place on for a note and three places on for a finding, past
      // the letter, the colon and the space.
      if (text.compare(at, 1, " ") == 0) {
        l.message = text.substr(at + 1);
      } else {
        l.type = text[at];
        l.message = text.substr(at + 3);
      }
      lines.push_back(l);
      // A line belongs to the first path that matches it, so it is entered once.
      break;
    }
  }
  return lines;
}

// The validator's column (UTF-16 units, or characters) in characters, from
// the line's own bytes.
long Characters(const std::string& file, long line, long column, bool utf16) {
  std::istringstream in(ReadFile(file));
  std::string text;
  // Lines count from 1, so after this many reads the text holds the wanted line.
  for (long i = 0; i < line; ++i) std::getline(in, text);
  long units = 1, characters = 1;
  // The end of the line stops the walk as well: a column beyond it gives the place just after the
  // last character.
  for (std::size_t i = 0; i < text.size() && units < column;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The first byte of a UTF-8 sequence tells its length, which holds only for valid UTF-8 read
    // from a character's start. Only four-byte sequences lie outside the Basic Multilingual Plane,
    // so these alone take two UTF-16 units.
    const int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    units += utf16 && length == 4 ? 2 : 1;
    ++characters;
    i += static_cast<std::size_t>(length);
  }
  return characters;
}

// Shared by the tests that start the real binary. It holds no state, so each test builds its own
// folder and passes it as the working folder.
class FilesFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running at all.
    if (WindowsHost()) GTEST_SKIP() << "webval-files.exe has its own run under Wine";
  }
  // The working folder matters as much as the arguments: the tests pass relative paths and expect
  // the reports to repeat them. Exit status and output are returned unchecked, and the calling
  // test judges them.
  RunResult Run(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv = {Files()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    options.timeout_seconds = 240;
    return RunProgram(argv, options);
  }
};

// Three runs over the same four files are compared in a chain: the gnu lines give what JSON must
// hold, and the JSON gives what SARIF must hold. The second half checks the rule ids in the same
// way, ending with --list-rules.
TEST_F(FilesFormats, JsonAndSarifHoldTheGnuLinesWithColumnsInCharacters) {
  TempDir site;
  // TempDir::Write does not create folders, so they have to exist before the files are written.
  fs::create_directories(site.Path() + "/site/deep");
  // Text outside ASCII before each fault: columns in UTF-16 units (the Java
  // checkers) and in characters (onsgmls) must both come out in characters.
  site.Write("site/five.html",
             "<!DOCTYPE html>\n<html lang=\"fr\"><head><title>é</title></head>\n"
             "<body><p>éé😀 <blink>x</blink> ☃ <center>y</center></p></body></html>\n");
  site.Write("site/four.html",
             "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>"
             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>x</title></head>"
             "<body><p>Ünïcødé 😀 <blink>x</blink></p></body></html>\n");
  site.Write("site/deep/notes.xhtml", ReadFile(std::string(EXAMPLES_DIR) + "/invalid.xhtml"));
  site.Write("site/sheet.css", "/* 😀 ü */ a { color: red; }\n/* 😀 */ b { colr: red }\n@media screan { }\n");
  // Sorted by path, as the JSON report is expected to list them; the loop below pairs the two by
  // index.
  const std::vector<std::string> paths = {"site/deep/notes.xhtml", "site/five.html", "site/four.html",
                                          "site/sheet.css"};
  const RunResult gnu = Run({"site"}, site.Path());
  ASSERT_EQ(gnu.status, 1) << gnu.err;
  const std::vector<Line> lines = GnuLines(gnu.out, paths);
  // Keeps the comparisons below from passing on an almost empty report.
  ASSERT_GT(lines.size(), 8u) << gnu.out;

  const RunResult as_json = Run({"--format", "json", "site"}, site.Path());
  EXPECT_EQ(as_json.status, 1);
  const json doc = json::parse(as_json.out);
  EXPECT_EQ(doc["tool"], "webval");
  // Fatal on purpose, since the loop indexes the report's files by this count.
  ASSERT_EQ(doc["files"].size(), paths.size());
  std::vector<Line> from_json;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const json& file = doc["files"][i];
    EXPECT_EQ(file["path"], paths[i]);
    for (const json& f : file["findings"]) {
      // The Nu checker says where what it names ends; onsgmls and the CSS checker do not.
      if (paths[i] == "site/five.html") {
        EXPECT_TRUE(f.contains("endLine") && f.contains("endColumn")) << f.dump();
        // value() gives 0 for a missing key, while the subscript operator on a const json object
        // needs the key to be there. A finding without an end therefore fails the check and does
        // not stop the run.
        EXPECT_GE(f.value("endLine", 0), f["line"].get<int>());
        if (f.value("endLine", 0) == f["line"].get<int>()) {
          EXPECT_GT(f.value("endColumn", 0), f["column"].get<int>());
        }
      } else {
        EXPECT_FALSE(f.contains("endLine")) << f.dump();
      }
      const std::string level = f["type"];
      // The JSON level becomes the letter of the gnu format; a level that is neither "error" nor
      // "warning" counts as 'I'.
      from_json.push_back({paths[i], f["line"], f["column"], level == "error" ? 'E' : level == "warning" ? 'W' : 'I',
                           f["message"]});
      // Notes go in straight after their finding, as they stand in the gnu output, so both lists
      // can be compared index by index.
      for (const json& n : f["notes"]) from_json.push_back({paths[i], n["line"], n["column"], 0, n["message"]});
    }
  }
  // Must hold before the loop below, which uses one index for both lists.
  ASSERT_EQ(from_json.size(), lines.size()) << as_json.out;
  std::size_t errors = 0, warnings = 0, moved = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& g = lines[i];
    const Line& j = from_json[i];
    // The style sheet and the page with the HTML5 doctype go to checkers that count UTF-16 units.
    // The other two files go to onsgmls, which counts characters.
    const bool utf16 = g.path.find(".css") != std::string::npos || g.path == "site/five.html";
    // onsgmls places a note where what it names begins: after as many
    // characters as come before it.
    const bool before = !utf16 && g.type == 0 && g.message == "start tag was here";
    const long expected = Characters(site.Path() + "/" + g.path, g.line, g.column, utf16) + (before ? 1 : 0);
    EXPECT_EQ(j.path, g.path) << i;
    EXPECT_EQ(j.line, g.line) << g.message;
    EXPECT_EQ(j.column, expected) << g.path << " " << g.message;
    EXPECT_EQ(j.type, g.type) << g.message;
    EXPECT_EQ(j.message, g.message);
    // Counts the lines whose column really had to change, so that the test cannot pass on input
    // where the conversion does nothing.
    if (expected != g.column) ++moved;
    // A note has type 0 and so adds to neither sum.
    errors += g.type == 'E';
    warnings += g.type == 'W';
  }
  // The emoji: one character, two UTF-16 units; onsgmls counted characters already.
  EXPECT_GE(moved, 3u);
  EXPECT_EQ(doc["summary"]["errors"], errors);
  EXPECT_EQ(doc["summary"]["warnings"], warnings);
  EXPECT_EQ(doc["summary"]["files"], paths.size());

  const RunResult sarif = Run({"--format", "sarif", "site"}, site.Path());
  EXPECT_EQ(sarif.status, 1);
  const json log = json::parse(sarif.out);
  EXPECT_EQ(log["version"], "2.1.0");
  const json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "webval");
  // Paths relative to the current folder (the repository's root in CI), which code scanning resolves.
  const std::string folder = run["originalUriBaseIds"]["%SRCROOT%"]["uri"];
  EXPECT_EQ(folder, "file://" + site.Path() + "/");
  std::vector<Line> from_sarif;
  // Undoes the escaping of SARIF message text, where a bare "[" could begin a link: "\[a\]"
  // becomes "[a]". A backslash at the very end has nothing to escape and is kept.
  auto unescaped = [](std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) out += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
    return out;
  };
  for (const json& r : run["results"]) {
    const json& at = r["locations"][0]["physicalLocation"];
    EXPECT_EQ(at["artifactLocation"]["uriBaseId"], "%SRCROOT%");
    const std::string level = r["level"];
    // Its rule is in the driver's.
    bool listed = false;
    for (const json& rule : run["tool"]["driver"]["rules"]) listed = listed || rule["id"] == r["ruleId"];
    EXPECT_TRUE(listed) << r["ruleId"];
    std::string text = r["message"]["text"];
    // Its related locations are linked from its text: " ([start tag was here](1))".
    if (r.contains("relatedLocations")) {
      // Built without the closing parenthesis, so it also matches when another link follows the
      // first. The related location's text is still escaped here, as is the message, so the two
      // can be compared directly.
      const std::string link = " ([" + r["relatedLocations"][0]["message"]["text"].get<std::string>() + "](1)";
      // The last match is taken because the message itself might hold the same words; the cut then
      // removes everything from the link on.
      const std::size_t at_link = text.rfind(link);
      ASSERT_NE(at_link, std::string::npos) << text;
      text.resize(at_link);
    }
    // The URI can stand for the path as it is, because none of these four names needs
    // percent-encoding.
    from_sarif.push_back({at["artifactLocation"]["uri"].get<std::string>(), at["region"]["startLine"],
                          at["region"]["startColumn"], level == "error" ? 'E' : level == "warning" ? 'W' : 'I',
                          unescaped(text)});
    // A related location becomes a note of the finding pushed just before, from which it takes its
    // path. Results without any give an empty array.
    for (const json& n : r.value("relatedLocations", json::array()))
      from_sarif.push_back({from_sarif.back().path, n["physicalLocation"]["region"]["startLine"],
                            n["physicalLocation"]["region"]["startColumn"], 0, unescaped(n["message"]["text"])});
  }
  // The log gives errors first; the lines, each file's in its order.
  auto order = [](const Line& a, const Line& b) {
    return std::tie(a.path, a.line, a.column, a.type, a.message) < std::tie(b.path, b.line, b.column, b.type, b.message);
  };
  std::sort(from_sarif.begin(), from_sarif.end(), order);
  // This loses the report's own order, so the comparison with the gnu lines has to come before it.
  std::sort(from_json.begin(), from_json.end(), order);
  ASSERT_EQ(from_sarif.size(), from_json.size());
  for (std::size_t i = 0; i < from_json.size(); ++i) {
    EXPECT_EQ(from_sarif[i].path, from_json[i].path);
    EXPECT_EQ(from_sarif[i].line, from_json[i].line);
    EXPECT_EQ(from_sarif[i].column, from_json[i].column);
    EXPECT_EQ(from_sarif[i].type, from_json[i].type);
    EXPECT_EQ(from_sarif[i].message, from_json[i].message);
  }
  // The two "blink" messages of the HTML5 checker are one kind of message, one rule.
  std::map<std::string, int> rules;
  for (const json& r : run["results"]) rules[r["ruleId"]]++;
  EXPECT_LT(rules.size(), run["results"].size());

  // Each finding's rule: the same in json and SARIF, and --list-rules counts them.
  std::vector<std::string> json_rules, sarif_rules;
  // A std::map also keeps the ids sorted, and the expected --list-rules output below relies on
  // that order.
  std::map<std::string, int> counted;
  for (const json& file : doc["files"])
    for (const json& f : file["findings"]) {
      json_rules.push_back(f["rule"]);
      counted[f["rule"]]++;
    }
  for (const json& r : run["results"]) sarif_rules.push_back(r["ruleId"]);
  // These lists are compared unsorted, unlike the positions above, so the order of findings in
  // both reports must agree for these files.
  EXPECT_EQ(json_rules, sarif_rules);
  for (const char* id : {"sgml/end-tag-for-omitted", "sgml/element-undefined", "html5/the-element-is-obsolete",
                         "css/unknown-property", "css/unknown-media-type"})
    EXPECT_EQ(counted.count(id), 1u) << id << "\n" << as_json.out;
  const RunResult listed = Run({"--list-rules", "site"}, site.Path());
  EXPECT_EQ(listed.status, 1);
  // One line for each rule: id, tab, number of findings, tab, then the message of the first
  // finding of that rule in the JSON report's order.
  std::string expected_list;
  for (const auto& [id, n] : counted) {
    std::string sample;
    for (const json& file : doc["files"])
      for (const json& f : file["findings"])
        if (sample.empty() && f["rule"] == id) sample = f["message"];
    expected_list += id + "\t" + std::to_string(n) + "\t" + sample + "\n";
  }
  EXPECT_EQ(listed.out, expected_list);
}

// The same odd input goes through all three formats: a name with a space and a leading dash, a
// name that is not UTF-8, and a link that leads nowhere. Runs over an empty folder and with an
// unknown format follow.
TEST_F(FilesFormats, AwkwardPathsUnreadableFilesAndAnEmptyRun) {
  TempDir site;
  fs::create_directories(site.Path() + "/odd dir");
  site.Write("odd dir/-dash name.css", "a { colr: red }\n");
  // The Java checkers cannot open a name that is not in the locale's
  // encoding; onsgmls opens any.
  site.Write("odd dir/caf\xe9.html", ReadFile(std::string(EXAMPLES_DIR) + "/invalid.html"));
  // The link exists but its target does not, so the name is there while opening it fails.
  fs::create_symlink(site.Path() + "/nowhere.css", site.Path() + "/gone.css");
  fs::create_directories(site.Path() + "/empty");
  for (const char* format : {"gnu", "json", "sarif"}) {
    SCOPED_TRACE(format);
    const RunResult r = Run({"--format", format, "--", "odd dir", "gone.css"}, site.Path());
    // All three formats must agree on the status, even though one of the inputs cannot be opened.
    EXPECT_EQ(r.status, 1) << r.err;
    if (std::string(format) == "gnu") {
      // Column 5 is the "c" of "colr" in "a { colr: red }".
      EXPECT_NE(r.out.find("odd dir/-dash name.css:1:5:E: "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Cannot open input file: gone.css"), std::string::npos) << r.out;
      // The gnu output is plain text with raw bytes in it, so it must not reach the JSON parser
      // below.
      continue;
    }
    // Strict UTF-8 JSON, whatever the bytes of the names.
    const json doc = json::parse(r.out);
    if (std::string(format) == "json") {
      // Two and not three: the file that cannot be opened is listed under "unchecked" instead.
      ASSERT_EQ(doc.at("files").size(), 2u);
      EXPECT_EQ(doc["files"][0]["path"], "odd dir/-dash name.css");
      // The byte 0xE9 alone is not UTF-8, so the readable path carries U+FFFD in its place. That
      // loses the real name, which is why pathBytes gives the whole path in hex, with "e9" where
      // the byte was.
      EXPECT_EQ(doc["files"][1]["path"], "odd dir/caf\xef\xbf\xbd.html");
      EXPECT_EQ(doc["files"][1].value("pathBytes", ""), "6f6464206469722f636166e92e68746d6c");
      ASSERT_EQ(doc["files"][1].at("findings").size(), 4u);
      EXPECT_EQ(doc["files"][1]["findings"][0]["column"], 16);
      ASSERT_EQ(doc.at("unchecked").size(), 1u);
      EXPECT_EQ(doc["unchecked"][0]["path"], "gone.css");
      EXPECT_EQ(doc["summary"]["unchecked"], 1);
    } else {
      const json& run = doc["runs"][0];
      // One result for the style sheet and the four of the HTML page that the JSON branch also
      // expects.
      ASSERT_EQ(run.at("results").size(), 5u);
      EXPECT_EQ(run["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "odd%20dir/-dash%20name.css");
      // The URI encodes the original byte as %E9 and not the replacement character, so the real
      // name can be recovered from it.
      EXPECT_EQ(run["results"][1]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "odd%20dir/caf%E9.html");
      EXPECT_EQ(run["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file://" + site.Path() + "/");
      // A file that could not be checked makes the run unsuccessful, and the single notification
      // is for that file.
      EXPECT_EQ(run["invocations"][0]["executionSuccessful"], false);
      EXPECT_EQ(run["invocations"][0]["toolExecutionNotifications"].size(), 1u);
    }
  }
  // Nothing to check: an empty report, status 0.
  RunResult empty = Run({"--format", "json", "empty"}, site.Path());
  EXPECT_EQ(empty.status, 0);
  const json doc = json::parse(empty.out);
  // The keys must be there with an empty array, not be left out or null.
  EXPECT_EQ(doc["files"], json::array());
  EXPECT_EQ(doc["summary"]["files"], 0);
  empty = Run({"--format", "sarif", "empty"}, site.Path());
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(json::parse(empty.out)["runs"][0]["results"], json::array());
  empty = Run({"empty"}, site.Path());
  EXPECT_EQ(empty.status, 0);
  // The plain format has no frame around its lines, so an empty run prints nothing.
  EXPECT_EQ(empty.out, "");
  const RunResult bad = Run({"--format", "xml", "empty"}, site.Path());
  // Status 2 sets a run that could not be done apart from 1, which the runs above give for
  // findings.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--format takes gnu, json or sarif, not \"xml\""), std::string::npos) << bad.err;
}

// Whatever stops the output, the program has to end by itself with status 2 and a report on
// standard error. RunProgram is called directly here because the fixture's Run has no choice of
// sink.
TEST_F(FilesFormats, AReportThatCannotBeWrittenIsToldAndEndsTheRun) {
  // Enough pages for checks to be running when the first report fails.
  TempDir site;
  const std::string page = ReadFile(std::string(EXAMPLES_DIR) + "/invalid.html");
  for (int i = 0; i < 300; ++i) site.Write("p" + std::to_string(i) + ".html", page);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    Sink out;
    const char* reason;
  } cases[] = {
      {"lines to a reader that has gone", {"."}, Sink::BrokenPipe, "Broken pipe"},
      {"lines to a full disk", {"."}, Sink::DevFull, "No space left on device"},
      {"JSON to a full disk", {"--format", "json", "."}, Sink::DevFull, "No space left on device"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Files()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.cwd = site.Path();
    options.out = c.out;
    options.timeout_seconds = 240;
    const RunResult r = RunProgram(argv, options);
    // The harness starts the child with SIGPIPE at its default, which kills a process that writes
    // to a pipe without a reader. Ending unsignalled shows that the program deals with the signal
    // itself.
    EXPECT_FALSE(r.signalled) << c.label << ": " << r.err;
    EXPECT_EQ(r.status, 2) << c.label << ": " << r.err;
    // An empty string means the report fits. The expected message does not end in ": ", so the
    // first line must match it in full, with the trace lines after it.
    EXPECT_EQ(CheckFailureReport(r.err, std::string("Cannot write to standard output: ") + c.reason), "") << c.label;
  }
}

// Five names that are hard to pass on or print, each with an example that has findings, go through
// all three formats. Each must keep its findings and stay recognisable by its exact bytes.
TEST_F(FilesFormats, FilesWithAwkwardNamesAreCheckedInEveryFormat) {
  TempDir site;
  fs::create_directories(site.Path() + "/names");
  struct Case {
    std::string name;
    const char* example;
  } cases[] = {
      {"caf\xe9.html", "invalid.html"},   // Latin-1, onsgmls
      {"caf\xe9.css", "invalid.css"},     // Latin-1, the CSS checker
      {"f\xfcnf.html", "invalid5.html"},  // Latin-1, the Nu checker
      {"new\nline.html", "invalid.html"},  // a line break
      {"tab\there.css", "invalid.css"},   // a tab
  };
  for (const Case& c : cases) site.Write("names/" + c.name, ReadFile(std::string(EXAMPLES_DIR) + "/" + c.example));
  const RunResult gnu = Run({"names"}, site.Path());
  EXPECT_EQ(gnu.status, 1);
  const RunResult as_json = Run({"--format", "json", "names"}, site.Path());
  const json doc = json::parse(as_json.out);
  EXPECT_EQ(doc["unchecked"].size(), 0u) << as_json.out;
  EXPECT_EQ(doc["summary"]["unchecked"], 0);
  const json log = json::parse(Run({"--format", "sarif", "names"}, site.Path()).out);
  EXPECT_EQ(log["runs"][0]["invocations"][0]["executionSuccessful"], true);
  for (const Case& c : cases) {
    const std::string path = "names/" + c.name;
    // Each line of its report begins with its name, bytes and all.
    const RunResult alone = Run({path}, site.Path());
    std::size_t lines = 0;
    // Searches the whole output and does not split it into lines, since one of the names holds a
    // line break itself.
    for (std::size_t at = gnu.out.find(path + ":"); at != std::string::npos; at = gnu.out.find(path + ":", at + 1)) ++lines;
    EXPECT_GE(lines, 4u) << Hex(path);
    EXPECT_EQ(alone.out.compare(0, path.size() + 1, path + ":"), 0) << Hex(path) << alone.out;
    std::size_t found = 0;
    // Names that are not UTF-8 are found through pathBytes, because their readable path has
    // replacement characters in it. The names with a line break or a tab are valid UTF-8 and can
    // match as they are.
    for (const json& file : doc["files"])
      if (file.value("pathBytes", "") == Hex(path) || file["path"] == path) found = file["findings"].size();
    EXPECT_GE(found, 4u) << Hex(path);
    std::size_t results = 0;
    for (const json& r : log["runs"][0]["results"]) {
      const std::string uri = r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"];
      std::string decoded;
      for (std::size_t i = 0; i < uri.size(); ++i) {
        // Turns "%E9" back into one byte: the two digits give 233, and skipping two here plus the
        // loop's own step passes all three characters. The bound makes sure that both digits are
        // there.
        if (uri[i] == '%' && i + 2 < uri.size()) {
          decoded += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          decoded += uri[i];
        }
      }
      results += decoded == path;
    }
    EXPECT_GE(results, 4u) << Hex(path);
  }
}

// First, three ways of naming the same files must give the same root and the same relative URIs.
// Then the fingerprints must survive an edit above the findings, and last the cap on results is
// tried.
TEST_F(FilesFormats, SarifPathsResolveAndFingerprintsFollowAFindingThatMoves) {
  TempDir repo;
  fs::create_directories(repo.Path() + "/site/sub");
  fs::create_directories(repo.Path() + "/elsewhere");
  const std::string page = ReadFile(std::string(EXAMPLES_DIR) + "/invalid.html");
  repo.Write("site/a.html", page);
  repo.Write("site/sub/b.xhtml", ReadFile(std::string(EXAMPLES_DIR) + "/invalid.xhtml"));
  repo.Write("elsewhere/c.html", page);
  fs::create_symlink(repo.Path() + "/site/a.html", repo.Path() + "/site/link.html");
  // The same id twice, to get a finding that carries a pointer to an earlier place.
  repo.Write("site/dup.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>\n"
                              "<p id=\"a\">x</p>\n<p id=\"a\">y</p>\n</body></html>\n");
  // Folder and file arguments, "./" and "..", from the repository's root and from below it.
  struct Case {
    std::string cwd;
    std::vector<std::string> args;
  } cases[] = {
      {repo.Path(), {"site", "elsewhere/c.html", "site/link.html"}},
      {repo.Path(), {"./site/", "site/../elsewhere/c.html", "./site/link.html"}},
      {repo.Path() + "/site", {"--sarif-root", "..", ".", "../elsewhere/c.html", "link.html"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--format", "sarif"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Run(args, c.cwd);
    const json log = json::parse(r.out);
    const json& run = log["runs"][0];
    std::string root = run["originalUriBaseIds"]["%SRCROOT%"]["uri"];
    ASSERT_EQ(root, "file://" + repo.Path() + "/");
    std::set<std::string> files;
    for (const json& result : run["results"]) {
      const json& artifact = result["locations"][0]["physicalLocation"]["artifactLocation"];
      ASSERT_EQ(artifact["uriBaseId"], "%SRCROOT%") << artifact.dump();
      const std::string uri = artifact["uri"];
      // The URI is used as a file path without decoding, which works because none of these names
      // needs percent-encoding.
      EXPECT_TRUE(fs::exists(repo.Path() + "/" + uri)) << uri;
      files.insert(uri);
      ASSERT_TRUE(result["partialFingerprints"].contains("webvalLine/v1"));
    }
    // A set, since a file can have several results; it also leaves the order of the results out of
    // the comparison.
    EXPECT_EQ(files, (std::set<std::string>{"elsewhere/c.html", "site/a.html", "site/dup.html", "site/link.html",
                                            "site/sub/b.xhtml"}))
        << c.cwd;
    // The Nu checker's pointer is a related location of the duplicate, linked from its text.
    bool linked = false;
    for (const json& result : run["results"])
      if (result["ruleId"] == "html5/duplicate-id") {
        ASSERT_TRUE(result.contains("relatedLocations")) << result.dump();
        // The string literals are split before "a" because it is a hex digit and would otherwise
        // be read as part of the escape \x9C.
        EXPECT_EQ(result["message"]["text"],
                  "Duplicate ID \xE2\x80\x9C" "a\xE2\x80\x9D. ([The first occurrence of ID \xE2\x80\x9C" "a\xE2\x80\x9D was here.](1))");
        EXPECT_EQ(result["relatedLocations"][0]["id"], 1);
        linked = true;
      }
    // Without this the loop would also pass if no duplicate was reported at all.
    EXPECT_TRUE(linked);
    // The pointer's words may appear only inside the duplicate's own message, never as a separate
    // result. They begin at byte 24: 13 for "Duplicate ID ", 3 for the opening quote, 1 for "a", 3
    // for the closing quote, then ". ([" makes 4.
    for (const json& result : run["results"])
      EXPECT_EQ(std::string(result["message"]["text"]).find("The first occurrence"), result["ruleId"] == "html5/duplicate-id" ? 24u : std::string::npos);
  }

  // A line inserted above the findings: the same fingerprints, at other lines.
  auto prints = [&] {
    // Each call runs the program afresh and reads the file as it is then. The first result's line
    // is copied into the pair, as the log itself ends with the call.
    const json log = json::parse(Run({"--format", "sarif", "site/a.html"}, repo.Path()).out);
    std::vector<std::string> all;
    for (const json& result : log["runs"][0]["results"]) all.push_back(result["partialFingerprints"]["webvalLine/v1"]);
    return std::make_pair(all, log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"]["startLine"]);
  };
  const auto before = prints();
  // Two runs over an unchanged file must agree, or the comparison after the edit would mean
  // nothing.
  EXPECT_EQ(prints().first, before.first);
  std::string moved = page;
  // "<body>" is six characters long, so the text goes in right behind it; the page must contain
  // that tag. The inserted text has two line breaks, hence the two lines added below.
  moved.insert(moved.find("<body>") + 6, "\n<p>A new paragraph.</p>\n");
  repo.Write("site/a.html", moved);
  const auto after = prints();
  EXPECT_EQ(after.first, before.first);
  EXPECT_EQ(after.second.get<int>(), before.second.get<int>() + 2);
  // --max-results keeps the first ones, errors first, and says so.
  const json capped = json::parse(Run({"--format", "sarif", "--max-results", "2", "site"}, repo.Path()).out);
  EXPECT_EQ(capped["runs"][0]["results"].size(), 2u);
  EXPECT_EQ(capped["runs"][0]["results"][0]["level"], "error");
  const std::string note = capped["runs"][0]["invocations"][0]["toolExecutionNotifications"][0]["message"]["text"];
  EXPECT_NE(note.find("left out by --max-results 2"), std::string::npos) << note;
}

// The log is validated twice, with the default rules and with a stricter set, and then a damaged
// copy must be refused. That last step shows that the validator really reads the log.
TEST_F(FilesFormats, TheSarifLogPassesMicrosoftsValidator) {
  const std::string tool = SARIF_MULTITOOL;
  if (!fs::exists(tool)) GTEST_SKIP() << "no " << tool;
  TempDir site;
  // The space in the folder's name makes the log contain URIs that need encoding.
  fs::create_directories(site.Path() + "/site/a b");
  for (const char* page : {"invalid.html", "invalid.xhtml", "invalid5.html", "invalid.css", "valid.html"})
    fs::copy_file(std::string(EXAMPLES_DIR) + "/" + page, site.Path() + "/site/a b/" + page);
  site.Write("site/caf\xe9.html", ReadFile(std::string(EXAMPLES_DIR) + "/invalid.html"));
  fs::create_symlink(site.Path() + "/nowhere.css", site.Path() + "/gone.css");
  const RunResult sarif = Run({"--format", "sarif", "site", "gone.css"}, site.Path());
  ASSERT_EQ(sarif.status, 1) << sarif.err;
  const std::string log = site.Write("run.sarif", sarif.out);
  // The validator has no business on the network: a namespace without one when the host allows it.
  std::vector<std::string> argv = {"/usr/bin/env", "DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1",
                                   "DOTNET_CLI_TELEMETRY_OPTOUT=1"};
  // A trial run: where the host forbids new namespaces, or has no unshare, the status is not 0 and
  // the validator runs without one.
  if (RunProgram({"/usr/bin/unshare", "-rn", "/bin/true"}, {}).status == 0) {
    // Goes in front of everything, so that env and the validator both run inside the namespace.
    argv.insert(argv.begin(), {"/usr/bin/unshare", "-rn"});
  }
  // The order of these arguments matters: the log and the output file are replaced further down by
  // their distance from the end.
  argv.insert(argv.end(), {tool, "validate", log, "-o", site.Path() + "/checked.sarif"});
  RunOptions options;
  // Takes the place of the harness's HOME, which names a folder that does not exist.
  options.env = {"HOME=" + site.Path()};
  options.timeout_seconds = 240;
  // WEBVAL_TEST_WRAPPER is for the program under test, not for the validator.
  options.wrapped = false;
  const RunResult checked = RunProgram(argv, options);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out.find(": error "), std::string::npos) << checked.out;
  // GitHub's rules and the default ones, errors and warnings: the one warning
  // left is for the home page that this build names none of.
  std::vector<std::string> strict = argv;
  strict.insert(strict.end(), {"--rule-kind", "Sarif;Gh", "--level", "Error;Warning"});
  // Four arguments were just added behind the output path, so the path is now fifth from the end.
  // A separate file keeps the two validations apart.
  strict[strict.size() - 5] = site.Path() + "/strict.sarif";
  const RunResult github = RunProgram(strict, options);
  EXPECT_EQ(github.status, 0) << github.out << github.err;
  std::istringstream said(github.out);
  for (std::string line; std::getline(said, line);)
    if (line.find(": error ") != std::string::npos || line.find(": warning ") != std::string::npos) {
      // Any other error or warning fails the test and is shown.
      EXPECT_NE(line.find("warning SARIF2005:"), std::string::npos) << line;
    }
  // And it does fail a log that is not valid.
  std::string broken = sarif.out;
  const std::size_t start_line = broken.find("\"startLine\":");
  ASSERT_NE(start_line, std::string::npos);
  // Lines in SARIF count from 1, so 0 breaks the schema. Only the number is replaced, up to the
  // comma or brace after it, so the text is still well-formed JSON and it is the validation that
  // has to fail.
  broken.replace(start_line, broken.find_first_of(",}", start_line) - start_line, "\"startLine\":0");
  site.Write("broken.sarif", broken);
  // The log is third from the end, before "-o" and the output path.
  argv[argv.size() - 3] = site.Path() + "/broken.sarif";
  EXPECT_NE(RunProgram(argv, options).status, 0);
}

}  // namespace
}  // namespace webval::test
