// webval from the build tree, which links Debian's onsgmls and the W3C DTD
// library beside it, on the examples.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "route_pages.h"

namespace fs = std::filesystem;

namespace webval::test {
namespace {

// The findings are kept without a path, as line, column, severity and message, so that At can put
// in front whatever spelling of the path a test passes to webval.
const char kInvalidHtml[] =
    "8:16:E: element \"BLINK\" undefined\n"
    "9:29:E: there is no attribute \"TARGET\"\n"
    "10:7:E: element \"CENTER\" undefined\n"
    "11:5:E: end tag for element \"DIV\" which is not open\n";

// The second line has no severity letter: it belongs to the finding above it and points back to
// where the unclosed "b" was opened.
const char kInvalidXhtml[] =
    "9:39:E: end tag for \"b\" omitted, but OMITTAG NO was specified\n"
    "9:20: start tag was here\n"
    "10:24:E: required attribute \"alt\" not specified\n"
    "11:7:E: element \"CENTER\" undefined\n";

const char kInvalidCss[] =
    "2:24:E: unknown property \"colr\"; did you mean \"color\"?\n"
    "3:8:W: unknown media type \"screan\"; did you mean \"screen\"? (it matches nothing)\n"
    "4:4:E: unclosed block: this \"{\" has no \"}\"\n"
    "5:1:E: missing \";\" or \"}\" before \"h2\": the declaration \"font-size:\" runs into this rule\n"
    "6:12:E: color: bad hex color \"#12345\": it takes 3, 4, 6 or 8 hex digits (0-9, a-f)\n";

// Puts `path` in front of every line of `findings`.
std::string At(const std::string& path, const std::string& findings) {
  // Each line in findings must end in a newline, since the position after it is where the next
  // line starts. Empty findings give an empty text, which is how a valid page is expected.
  // At("a.html", "3:1:E: x\n") gives "a.html:3:1:E: x\n".
  std::string text;
  std::size_t at = 0;
  while (at < findings.size()) {
    std::size_t end = findings.find('\n', at);
    text += path + ":" + findings.substr(at, end + 1 - at);
    at = end + 1;
  }
  return text;
}

TEST(RealValidators, ExamplesFromTheirOwnFolderWithRelativePaths) {
  struct Case {
    const char *type, *file;
    // The whole expected standard output, compared exactly, so an extra or reordered finding fails
    // the test as well.
    std::string out;
  } cases[] = {
      {"html", "valid.html", ""},
      {"html", "invalid.html", At("invalid.html", kInvalidHtml)},
      {"xhtml", "valid.xhtml", ""},
      {"xhtml", "invalid.xhtml", At("invalid.xhtml", kInvalidXhtml)},
      {"css", "valid.css", ""},
      {"css", "invalid.css", At("invalid.css", kInvalidCss)},
  };
  RunOptions options;
  options.cwd = EXAMPLES_DIR;
  for (const Case& c : cases) {
    RunResult r = RunProgram({WebvalBinary(), c.type, c.file}, options);
    EXPECT_EQ(r.out, c.out) << c.file;
    EXPECT_EQ(r.err, "") << c.file;
    // The status is 0 for the invalid examples too: findings show in the output, not in the exit
    // status.
    EXPECT_EQ(r.status, 0) << c.file;
  }
}

TEST(RealValidators, DocumentInAFolderWithBlanksFromAnotherDirectory) {
  TempDir scratch;
  fs::create_directories(scratch.Path() + "/my pages");
  const std::string page = scratch.Path() + "/my pages/invalid page.xhtml";
  fs::copy_file(std::string(EXAMPLES_DIR) + "/invalid.xhtml", page);
  RunOptions options;
  // From the root folder the page can be reached only by its absolute path, which must come back
  // complete, blanks included, in front of each finding.
  options.cwd = "/";
  RunResult r = RunProgram({WebvalBinary(), "xhtml", page}, options);
  EXPECT_EQ(r.out, At(page, kInvalidXhtml));

  // Relative, with "..", and a name that looks like an option.
  const std::string odd = scratch.Path() + "/my pages/-v.html";
  fs::copy_file(std::string(EXAMPLES_DIR) + "/invalid.html", odd);
  options.cwd = scratch.Path() + "/my pages";
  // The path climbs out of the folder and back in. It must be printed as typed, not in a shortened
  // or absolute form.
  r = RunProgram({WebvalBinary(), "html", "../my pages/-v.html"}, options);
  EXPECT_EQ(r.out, At("../my pages/-v.html", kInvalidHtml));
  EXPECT_EQ(r.err, "");

  const std::string sheet = scratch.Path() + "/my pages/-style sheet.css";
  fs::copy_file(std::string(EXAMPLES_DIR) + "/invalid.css", sheet);
  // Here the argument itself starts with a dash and holds a blank, yet it has to arrive at the
  // checker as one file name.
  r = RunProgram({WebvalBinary(), "css", "-style sheet.css"}, options);
  EXPECT_EQ(r.out, At("-style sheet.css", kInvalidCss));
  EXPECT_EQ(r.err, "");
}

TEST(RealValidators, NamesInUtf8AreCheckedInALocaleOfAsciiAlone) {
  // The suite runs in LC_ALL=C, as many containers and CI runners do. The
  // Java checkers must still open these documents and print their names as
  // typed; onsgmls always could.
  TempDir scratch;
  fs::create_directories(scratch.Path() + "/\xE6\x97\xA5\xE6\x9C\xAC");
  const std::string examples = EXAMPLES_DIR;
  fs::copy_file(examples + "/invalid.css", scratch.Path() + "/caf\xC3\xA9.css");
  fs::copy_file(examples + "/invalid5.html", scratch.Path() + "/\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA9t\xC3\xA9.html");
  fs::copy_file(examples + "/invalid5.xhtml", scratch.Path() + "/\xE6\x97\xA5\xE6\x9C\xAC/p\xC3\xA1gina.xhtml");
  fs::copy_file(examples + "/invalid.html", scratch.Path() + "/\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xBC.html");
  // The CSS sheet and the two HTML5 pages are for the Java checkers; the last page is the HTML 4
  // example, which goes to onsgmls. The non-ASCII part is in the file name, the folder given, or
  // the working directory, so each of these places is covered.
  struct Case {
    const char *type, *cwd, *path;
  } cases[] = {
      {"css", "", "caf\xC3\xA9.css"},
      {"html", "", "\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA9t\xC3\xA9.html"},
      {"xhtml", "/\xE6\x97\xA5\xE6\x9C\xAC", "p\xC3\xA1gina.xhtml"},
      {"html", "/\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xBC.html"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.cwd = scratch.Path() + c.cwd;
    const RunResult ascii = RunProgram({WebvalBinary(), c.type, c.path}, options);
    // The same run where the runtime's own locale spells the name.
    options.env = {"LC_ALL=C.UTF-8"};
    const RunResult utf8 = RunProgram({WebvalBinary(), c.type, c.path}, options);
    // Equal outputs alone would also pass if both runs failed in the same way, so the checks below
    // also rule out a read error and require findings.
    EXPECT_EQ(ascii.out, utf8.out) << c.path;
    EXPECT_EQ(ascii.err, "") << c.path;
    EXPECT_EQ(ascii.status, 0) << c.path;
    EXPECT_EQ(ascii.out.find("cannot read"), std::string::npos) << ascii.out;
    // The output must begin with the path as typed and a colon. This fails on empty output too, so
    // it also proves that the checker found the mistakes in the file.
    EXPECT_EQ(ascii.out.compare(0, std::string(c.path).size() + 1, std::string(c.path) + ":"), 0) << ascii.out;
  }
  RunOptions options;
  options.cwd = scratch.Path();
  // The loop compares two webval runs with each other; this run is held against the fixed list of
  // findings.
  EXPECT_EQ(RunProgram({WebvalBinary(), "css", "caf\xC3\xA9.css"}, options).out,
            At("caf\xC3\xA9.css", kInvalidCss));
}

// An HTML 4.01 Strict page: `meta` in the head, `body` as the one body line.
std::string Html401(const std::string& meta, const std::string& body) {
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
         "\"http://www.w3.org/TR/html4/strict.dtd\">\n"
         "<html><head>" + meta + "<title>Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac</title></head>\n"
         "<body>" + body + "</body></html>\n";
}

TEST(RealValidators, Utf8Html4PagesGetTheirRealFindingsOnly) {
  const std::string equiv = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
  // HTML 4 has no charset attribute: that page's own finding is real.
  const std::string charset_findings =
      "2:26:E: there is no attribute \"CHARSET\"\n"
      "2:33:E: required attribute \"CONTENT\" not specified\n";
  // Japanese text and an ellipsis before the mistake: columns count characters.
  const std::string mistake = "<p>\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86"
                              "\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\xe2\x80\xa6 <blink>x</blink></p>";
  // onsgmls counts columns from 0. "<body><p>" takes 9, the nine characters of text and a blank
  // take 10, so "<blink>" covers columns 19 to 25 and the finding is at its closing bracket. The
  // nine characters are 27 bytes, so counting bytes would give 43 instead.
  const std::string blink = "3:25:E: element \"BLINK\" undefined\n";
  struct Case {
    const char* name;
    std::string page, findings;
  } cases[] = {
      {"equiv.html", Html401(equiv, "<p>\xe2\x80\xa6</p>"), ""},
      {"equiv-mistake.html", Html401(equiv, mistake), blink},
      {"charset.html", Html401("<meta charset=\"utf-8\">", "<p>\xe2\x80\xa6</p>"), charset_findings},
      {"charset-mistake.html", Html401("<meta charset=\"utf-8\">", mistake), charset_findings + blink},
      {"bare.html", Html401("", "<p>\xe2\x80\xa6</p>"), ""},
      {"bare-mistake.html", Html401("", mistake), blink},
      {"bom.html", "\xef\xbb\xbf" + Html401("", "<p>\xe2\x80\xa6</p>"), ""},
      {"bom-mistake.html", "\xef\xbb\xbf" + Html401("", mistake), blink},
      // Characters beyond the 16-bit range, as references and as bytes; one beyond Unicode is wrong.
      {"astral.html", Html401(equiv, "<p>&#x1F600; &#128512; \xf0\x9f\x98\x80 &#x10FFFF;</p>"), ""},
      {"astral-mistake.html", Html401(equiv, "<p>&#x1F600; &#x110000;</p>"),
       "3:22:E: \"110000\" is not a character number in the document character set\n"},
  };
  TempDir folder;
  RunOptions options;
  options.cwd = folder.Path();
  // Each kind of page appears once without a mistake and once with one. The first shows that the
  // encoding causes no false findings, the second that real ones are still reported at the right
  // column.
  for (const Case& c : cases) {
    folder.Write(c.name, c.page);
    RunResult r = RunProgram({WebvalBinary(), "html", c.name}, options);
    EXPECT_EQ(r.out, At(c.name, c.findings)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(RealValidators, Latin1Html4PagesAreCheckedAsBefore) {
  // The literal is broken before "d" because a hex escape takes in every hex digit that follows
  // it.
  const std::string latin1_title = "<title>Caf\xe9 \xab\xa0" "d\xe9j\xe0 vu\xa0\xbb</title>";
  const std::string head = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                           "\"http://www.w3.org/TR/html4/strict.dtd\">\n<html><head>";
  struct Case {
    const char* name;
    std::string page;
  } cases[] = {
      {"declared.html", head +
                            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">" +
                            latin1_title + "</head>\n<body><p>\xe9t\xe9 <blink>x</blink></p></body></html>\n"},
      {"undeclared.html",
       head + latin1_title + "</head>\n<body><p>\xe9t\xe9 <blink>x</blink></p></body></html>\n"},
      // Declared Latin-1 but holding UTF-8 bytes: taken at its word, as before.
      {"mislabelled.html",
       head + "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">" +
           "<title>\xe2\x80\x9cx\xe2\x80\x9d</title></head>\n<body><p>x</p></body></html>\n"},
  };
  TempDir folder;
  RunOptions options;
  options.cwd = folder.Path();
  // The reference run is given this catalog directly, so the expected findings come from onsgmls
  // itself and not from a list kept here.
  const std::string catalog = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";
  for (const Case& c : cases) {
    folder.Write(c.name, c.page);
    RunOptions reference = options;
    reference.wrapped = false;
    RunResult direct = RunProgram({"/usr/bin/onsgmls", "-s", "-c", catalog, "--", c.name}, reference);
    std::string expected;
    // Rebuilds what webval should print from the standard error of onsgmls. Text before the
    // document's name is cut, so "onsgmls:declared.html:3:1:E: x" becomes "declared.html:3:1:E:
    // x"; a line that does not name the document is kept whole.
    for (std::size_t at = 0; at < direct.err.size();) {
      std::size_t end = direct.err.find('\n', at);
      std::string line = direct.err.substr(at, end + 1 - at);
      std::size_t path = line.find(c.name);
      expected += path != std::string::npos ? line.substr(path) : line;
      at = end + 1;
    }
    // Without this, a reference run that failed silently would match a webval that prints nothing.
    ASSERT_NE(expected, "") << c.name;
    RunResult r = RunProgram({WebvalBinary(), "html", c.name}, options);
    EXPECT_EQ(r.out, expected) << c.name;
  }
}

// What onsgmls itself prints for `name` with the catalog `catalog`, each line
// from the document's name on, as webval prints it.
std::string OnsgmlsOwn(const std::string& name, const std::string& catalog, const RunOptions& options) {
  RunOptions reference = options;
  reference.wrapped = false;
  const RunResult direct = RunProgram({"/usr/bin/onsgmls", "-s", "-c", catalog, "--", name}, reference);
  std::string expected;
  for (std::size_t at = 0; at < direct.err.size();) {
    const std::size_t end = direct.err.find('\n', at);
    const std::string line = direct.err.substr(at, end + 1 - at);
    const std::size_t path = line.find(name);
    expected += path != std::string::npos ? line.substr(path) : line;
    at = end + 1;
  }
  return expected;
}

TEST(RealValidators, AnHtmlPageThatNamesAnXhtmlDtdIsReadAsXml) {
  TempDir folder;
  RunOptions options;
  options.cwd = folder.Path();
  options.timeout_seconds = 120;
  const std::string xml = "/usr/share/xml/w3c-sgml-lib/schema/dtd/xml.soc";
  const std::string sgml = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";
  std::string all_lines;
  for (const RoutePage& page : RoutePages()) {
    folder.Write(page.name, page.text);
    const RunResult r = RunProgram({WebvalBinary(), "html", page.name}, options);
    EXPECT_EQ(r.err, "") << page.name;
    EXPECT_EQ(r.status, 0) << page.name;
    all_lines += r.out;
    if (page.valid) {
      EXPECT_EQ(r.out, "") << page.name;
    } else {
      EXPECT_NE(r.out, "") << page.name;
    }
    if (page.xhtml) {
      // Exactly what onsgmls says with the XML catalog, and what `webval xhtml` says.
      EXPECT_EQ(r.out, OnsgmlsOwn(page.name, xml, options)) << page.name;
      EXPECT_EQ(r.out, RunProgram({WebvalBinary(), "xhtml", page.name}, options).out) << page.name;
    } else if (std::string(page.name) != "html5.html") {
      EXPECT_EQ(r.out, OnsgmlsOwn(page.name, sgml, options)) << page.name;
    } else {
      EXPECT_NE(r.out.find("\xE2\x80\x9C"), std::string::npos) << "the Nu checker's own words: " << r.out;
    }
  }
  // webval-files reads every page the same way, and finds nothing in the valid ones.
  RunOptions files = options;
  files.timeout_seconds = 240;
  const RunResult site = RunProgram({WEBVAL_FILES_BINARY, "--warnings", "."}, files);
  std::vector<std::string> ours, theirs;
  for (std::istringstream in(all_lines); std::getline(in, ours.emplace_back());) {
  }
  for (std::istringstream in(site.out); std::getline(in, theirs.emplace_back());) {
  }
  for (std::string& line : theirs)
    if (line.compare(0, 2, "./") == 0) line.erase(0, 2);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(theirs, ours) << site.out << site.err;
}

TEST(RealValidators, AUsersOwnEncodingSettingWins) {
  TempDir folder;
  folder.Write("page.html", Html401("", "<p>\xe2\x80\xa6</p>"));
  RunOptions options;
  options.cwd = folder.Path();
  // These settings contradict the page, which is UTF-8 without a declaration. Column 10 below is
  // the second byte of the ellipsis: "<body><p>" fills columns 0 to 8, 0xE2 is at 9 and 0x80,
  // which is 128, at 10.
  options.env = {"SP_CHARSET_FIXED=YES", "SP_ENCODING=ISO-8859-1"};
  RunResult r = RunProgram({WebvalBinary(), "html", "page.html"}, options);
  // Read byte by byte, as the user asked: the UTF-8 bytes 0x80 to 0x9F are
  // not SGML characters then.
  EXPECT_NE(r.out.find("page.html:3:10:E: non SGML character number 128\n"), std::string::npos)
      << r.out;
}

// The Nu Html Checker's own command line on `page`, its GNU lines turned into
// webval's form the way html5.zip turns them: path, first line and column, E,
// W or I, the message.
std::string VnuOwnFindings(const std::string& page, bool xml, RunOptions options) {
  options.wrapped = false;
  // Its language guesser seeded as ours is: unseeded, it guesses at random near its bounds.
  RunResult r = RunProgram({"/usr/bin/java", "-Dnu.validator.checker.langDetectionSeed=0", "-jar", VNU_JAR,
                            "--format", "gnu", "--stdout", xml ? "--xml" : "--html", page},
                           options);
  std::string ours;
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end - at);
    at = end + 1;
    std::size_t close = line.find('"', 1);
    std::string rest = line.substr(close + 2);
    std::string position = "1:1";
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) {
      std::string head = rest.substr(0, rest.find(": "));
      head = head.substr(0, head.find('-'));
      std::size_t dot = head.find('.');
      position = head.substr(0, dot) + ":" + (dot == std::string::npos ? "1" : head.substr(dot + 1));
      rest = rest.substr(rest.find(": ") + 2);
    } else if (rest.rfind(": ", 0) == 0) {
      rest = rest.substr(2);
    }
    std::string type = rest.substr(0, rest.find(": "));
    std::string message = rest.substr(rest.find(": ") + 2);
    char t = type == "info warning" ? 'W' : type == "info" ? 'I' : 'E';
    ours += page + ":" + position + ":" + t + ": " + message + "\n";
  }
  return ours;
}

TEST(RealValidators, Html5PagesGetTheNuCheckersOwnFindings) {
  struct Case {
    const char *type, *dir, *page;
  } cases[] = {
      {"html", EXAMPLES_DIR, "valid5.html"},
      {"html", EXAMPLES_DIR, "invalid5.html"},
      {"xhtml", EXAMPLES_DIR, "valid5.xhtml"},
      {"xhtml", EXAMPLES_DIR, "invalid5.xhtml"},
      // Real pages from Debian's documentation.
      {"html", "/usr/share/doc/gcc-12-base", "NEWS.html"},
      {"html", "/usr/share/doc/node-normalize.css/examples", "test.html"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.cwd = c.dir;
    options.timeout_seconds = 100;
    // Both runs share the working directory and the relative page name, so their lines can be
    // compared without adjusting paths.
    const std::string expected = VnuOwnFindings(c.page, std::string(c.type) == "xhtml", options);
    RunResult r = RunProgram({WebvalBinary(), c.type, c.page}, options);
    // The checker itself does not always give its heading advice in the same
    // order from one run to the next: the lines are compared as a set.
    EXPECT_EQ(SortedLines(r.out), SortedLines(expected)) << c.page;
    EXPECT_EQ(r.err, "") << c.page;
    EXPECT_EQ(r.status, 0) << c.page;
  }
  // The examples say what they are: clean, or each kind of finding.
  RunOptions here;
  here.cwd = EXAMPLES_DIR;
  EXPECT_EQ(RunProgram({WebvalBinary(), "html", "valid5.html"}, here).out, "");
  const std::string invalid = RunProgram({WebvalBinary(), "html", "invalid5.html"}, here).out;
  // Makes sure the example still yields an error, a warning and an info line; otherwise the
  // comparison above could pass without testing one of the three letters.
  for (const char* kind : {":E: ", ":W: ", ":I: "}) EXPECT_NE(invalid.find(kind), std::string::npos) << kind;
}

// A tree with a copy of webval and, as asked, the HTML5 checker's files.
std::string Html5Tree(const TempDir& dir, bool with_html5_zip, bool with_vnu) {
  // A real copy is needed: webval looks for its validators beside its real file, so through a
  // symbolic link it would find those of the build tree and no file would be absent.
  fs::copy_file(WebvalBinary(), dir.Path() + "/webval");
  fs::permissions(dir.Path() + "/webval", fs::perms::owner_all);
  if (with_html5_zip) fs::copy_file(HTML5_ZIP, dir.Path() + "/html5.zip");
  if (with_vnu) fs::create_symlink(VNU_JAR, dir.Path() + "/vnu.jar");
  return dir.Path() + "/webval";
}

TEST(RealValidators, Html5BadInstallsAndBadDocuments) {
  TempDir pages;
  const std::string page = pages.Write("page.html", "<!DOCTYPE html>\n<title>x</title><blink>x</blink>\n");
  RunOptions options;
  options.cwd = pages.Path();

  TempDir no_zip;
  RunResult r = RunProgram({Html5Tree(no_zip, false, false), "html", "page.html"}, options);
  // This is Java's own message. It arrives on standard output because webval joins both streams of
  // the validator.
  EXPECT_EQ(r.out, "Error: Unable to access jarfile " + no_zip.Path() + "/html5.zip\n");

  TempDir no_vnu;
  r = RunProgram({Html5Tree(no_vnu, true, false), "html", "page.html"}, options);
  // Here Java and html5.zip do start, and the absent checker is reported in the form of a finding,
  // with position 0:0 as there is no place in the page to point to.
  EXPECT_EQ(r.out, "page.html:0:0:E: cannot check: vnu.jar, the Nu Html Checker, is not beside html5.zip\n");
  EXPECT_EQ(r.err, "");

  TempDir no_java;
  RunOptions without_java = options;
  // The search path is a folder without a java program, so the checker cannot be started although
  // both of its files are in place.
  without_java.path = no_java.Path();
  r = RunProgram({Html5Tree(no_java, true, true), "html", "page.html"}, without_java);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(CheckFailureReport(r.err, "Failed to execute java -jar " + no_java.Path() +
                                          "/html5.zip html page.html : 2"),
            "");

  // A document named like one of the checker's options is still the document.
  pages.Write("--version", "<!DOCTYPE html>\n<title>x</title><blink>x</blink>\n");
  r = RunProgram({WebvalBinary(), "html", "--version"}, options);
  EXPECT_EQ(r.out.rfind("--version:2:", 0), 0u) << r.out;

  // Binary bytes behind the doctype, and a page in a legacy encoding: findings, no hang.
  std::string binary = "<!DOCTYPE html>\n";
  // The multiplier is odd, so its low byte runs through all 256 values before repeating: 0, 239,
  // 222 and so on, 16 rounds in 4096 bytes. The bytes are the same in each run, which keeps a
  // failure repeatable.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xff);
  pages.Write("binary.html", binary);
  pages.Write("latin1.html", "<!DOCTYPE html>\n<meta charset=\"windows-1252\"><title>caf\xe9</title>\n");
  for (const char* doc : {"binary.html", "latin1.html"}) {
    r = RunProgram({WebvalBinary(), "html", doc}, options);
    EXPECT_FALSE(r.timed_out) << doc;
    // Which findings come up is left open; the output only has to start with the document's name
    // and contain an error.
    EXPECT_EQ(r.out.rfind(std::string(doc) + ":", 0), 0u) << doc << ": " << r.out;
    EXPECT_NE(r.out.find(":E: "), std::string::npos) << doc;
  }
}

TEST(RealValidators, AFiftyMegabyteHtml5PageIsCheckedToTheEnd) {
  TempDir pages;
  std::string big = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>big</title></head><body>\n";
  const std::string paragraph = "<p>A paragraph with <em>some text</em> and <a href=\"#top\">a link</a>.</p>\n";
  while (big.size() < 50u * 1024 * 1024) big += paragraph;
  // The deliberate mistake is the last element of the page, so its finding appears only if the
  // checker got through everything before it.
  big += "<blink>at the end</blink></body></html>\n";
  pages.Write("big.html", big);
  RunOptions options;
  options.cwd = pages.Path();
  // Minutes on a machine busy with the rest of the suite.
  options.timeout_seconds = 240;
  RunResult r = RunProgram({WebvalBinary(), "html", "big.html"}, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.out.find("big.html:"), std::string::npos);
  // The message is matched with its curly quotes, so its UTF-8 bytes must pass through webval
  // unchanged. On failure only the first 400 bytes are shown, as the output may be long.
  EXPECT_NE(r.out.find("“blink” element is obsolete"), std::string::npos) << r.out.substr(0, 400);
}

}  // namespace
}  // namespace webval::test
