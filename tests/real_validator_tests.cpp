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
    "4:3:E: Error in style rule. (Invalid token \" {\".)\n"
    "4:3:W: Ignoring the following declarations in this rule.\n"
    "5:12:E: Invalid color \"#12345\".\n";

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

}  // namespace
}  // namespace webval::test
