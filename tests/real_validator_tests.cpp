// webval from the build tree, which links Debian's onsgmls and the W3C DTD
// library beside it, on the examples.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace webval::test {
namespace {

const char kInvalidHtml[] =
    "8:16:E: element \"BLINK\" undefined\n"
    "9:29:E: there is no attribute \"TARGET\"\n"
    "10:7:E: element \"CENTER\" undefined\n"
    "11:5:E: end tag for element \"DIV\" which is not open\n";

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
    EXPECT_EQ(r.status, 0) << c.file;
  }
}

TEST(RealValidators, DocumentInAFolderWithBlanksFromAnotherDirectory) {
  TempDir scratch;
  fs::create_directories(scratch.Path() + "/my pages");
  const std::string page = scratch.Path() + "/my pages/invalid page.xhtml";
  fs::copy_file(std::string(EXAMPLES_DIR) + "/invalid.xhtml", page);
  RunOptions options;
  options.cwd = "/";
  RunResult r = RunProgram({WebvalBinary(), "xhtml", page}, options);
  EXPECT_EQ(r.out, At(page, kInvalidXhtml));

  // Relative, with "..", and a name that looks like an option.
  const std::string odd = scratch.Path() + "/my pages/-v.html";
  fs::copy_file(std::string(EXAMPLES_DIR) + "/invalid.html", odd);
  options.cwd = scratch.Path() + "/my pages";
  r = RunProgram({WebvalBinary(), "html", "../my pages/-v.html"}, options);
  EXPECT_EQ(r.out, At("../my pages/-v.html", kInvalidHtml));
  EXPECT_EQ(r.err, "");

  const std::string sheet = scratch.Path() + "/my pages/-style sheet.css";
  fs::copy_file(std::string(EXAMPLES_DIR) + "/invalid.css", sheet);
  r = RunProgram({WebvalBinary(), "css", "-style sheet.css"}, options);
  EXPECT_EQ(r.out, At("-style sheet.css", kInvalidCss));
  EXPECT_EQ(r.err, "");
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
  };
  TempDir folder;
  RunOptions options;
  options.cwd = folder.Path();
  for (const Case& c : cases) {
    folder.Write(c.name, c.page);
    RunResult r = RunProgram({WebvalBinary(), "html", c.name}, options);
    EXPECT_EQ(r.out, At(c.name, c.findings)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(RealValidators, Latin1Html4PagesAreCheckedAsBefore) {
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
  const std::string catalog = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";
  for (const Case& c : cases) {
    folder.Write(c.name, c.page);
    RunResult direct = RunProgram({"/usr/bin/onsgmls", "-s", "-c", catalog, "--", c.name}, options);
    std::string expected;
    for (std::size_t at = 0; at < direct.err.size();) {
      std::size_t end = direct.err.find('\n', at);
      std::string line = direct.err.substr(at, end + 1 - at);
      std::size_t path = line.find(c.name);
      expected += path != std::string::npos ? line.substr(path) : line;
      at = end + 1;
    }
    ASSERT_NE(expected, "") << c.name;
    RunResult r = RunProgram({WebvalBinary(), "html", c.name}, options);
    EXPECT_EQ(r.out, expected) << c.name;
  }
}

TEST(RealValidators, AUsersOwnEncodingSettingWins) {
  TempDir folder;
  folder.Write("page.html", Html401("", "<p>\xe2\x80\xa6</p>"));
  RunOptions options;
  options.cwd = folder.Path();
  options.env = {"SP_CHARSET_FIXED=YES", "SP_ENCODING=ISO-8859-1"};
  RunResult r = RunProgram({WebvalBinary(), "html", "page.html"}, options);
  // Read byte by byte, as the user asked: the UTF-8 bytes 0x80 to 0x9F are
  // not SGML characters then.
  EXPECT_NE(r.out.find("page.html:3:10:E: non SGML character number 128\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace webval::test
