// The pure pieces: line splitting, trimming, path parts and quoting.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/buffer.h"
#include "bridge/report.h"
#include "bridge/state.h"
#include "frontend/paths.h"
#include "platform/quoting.h"

namespace webval {
namespace {

using Lines = std::vector<std::string>;

Lines Split(std::string_view text) {
  Lines lines;
  for (std::string_view line : SplitLines(text)) lines.emplace_back(line);
  return lines;
}

TEST(SplitLines, LineEndsAreCrLfLoneCrAndLoneLf) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"\n", {""}},
      {"\r", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"no end", {"no end"}},
      {"x\n\n", {"x", ""}},
      {"  blanks kept \t\n", {"  blanks kept \t"}},
      {"nul\0inside\nbytes \xff\xfe\n"s, {"nul\0inside"s, "bytes \xff\xfe"}},
      {"\r\r\r", {"", "", ""}},
      {"\n\n\n", {"", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(TrimLine, OnsgmlsLinesStartAtTheFirstOccurrenceOfThePath) {
  const PathFinder path("page.html");
  struct Case {
    int doc_type;
    std::string line, printed;
  } cases[] = {
      {kHtml, "onsgmls:page.html:3:21:E: element \"BLINK\" undefined",
       "page.html:3:21:E: element \"BLINK\" undefined"},
      {kXhtml, "x page.html:1 and page.html:2", "page.html:1 and page.html:2"},
      {kHtml, "onsgmls:I: 3 errors", "onsgmls:I: 3 errors"},
      {kHtml, "other.html:1:1:E: x", "other.html:1:1:E: x"},
      {kHtml, "PAGE.HTML:1:1:E: x", "PAGE.HTML:1:1:E: x"},
      {kHtml, "./page.htm", "./page.htm"},
      {kHtml, "", ""},
      {kCss, "css: page.html:1:1: x", "css: page.html:1:1: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimLine(c.line, c.doc_type, path), c.printed) << c.line;
}

TEST(PathFinder, AgreesWithPlainSearchOnSelfOverlappingPaths) {
  const std::vector<std::string> needles = {"a", "aa", "aab", "abab", "ababc", "aaaaab",
                                            "..\\docs\\a.html", "abcabd"};
  const std::vector<std::string> haystacks = {"",       "a",          "aaaa",      "aaab",
                                              "ababab", "abababc",    "xxababcx",  "aaaaaaaaab",
                                              "abcabcabd", "..\\docs\\..\\docs\\a.html"};
  for (const std::string& needle : needles) {
    const PathFinder finder(needle);
    for (const std::string& haystack : haystacks)
      EXPECT_EQ(finder.FindIn(haystack), haystack.find(needle)) << needle << " in " << haystack;
  }
}

TEST(ByteBuffer, GrowsWithoutLosingBytes) {
  ByteBuffer buffer;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string piece = std::to_string(i) + ",";
    piece.copy(buffer.Reserve(piece.size()), piece.size());
    buffer.Commit(piece.size());
    expected += piece;
  }
  EXPECT_EQ(buffer.View(), expected);
  EXPECT_GE(buffer.Capacity(), buffer.Size());
}

TEST(PathParts, DirectoryKeepsItsLastSeparator) {
  struct Case {
    const char* separators;
    std::string path, directory, name;
  } cases[] = {
      {"/", "/usr/lib/webval/webval", "/usr/lib/webval/", "webval"},
      {"/", "webval", "", "webval"},
      {"/", "", "", ""},
      {"/", "/opt/tools:x/web\\val", "/opt/tools:x/", "web\\val"},
      {"\\/:", "C:\\Program Files\\webval\\check.exe", "C:\\Program Files\\webval\\", "check.exe"},
      {"\\/:", "C:webval.exe", "C:", "webval.exe"},
      {"\\/:", "D:/tools\\mixed/webval.exe", "D:/tools\\mixed/", "webval.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path, c.separators), c.directory) << c.path;
    EXPECT_EQ(FileNamePart(c.path, c.separators), c.name) << c.path;
  }
}

TEST(Quoting, ShellWordsReadBackUnchanged) {
  struct Case {
    std::string word, quoted;
  } cases[] = {
      {"/usr/lib/webval/opensp/onsgmls", "/usr/lib/webval/opensp/onsgmls"},
      {"-s", "-s"},
      {"", "''"},
      {"my page.html", "'my page.html'"},
      {"it's", R"('it'\''s')"},
      {"$HOME;*", "'$HOME;*'"},
      {R"(a\b)", R"('a\b')"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::QuoteShellWord(c.word), c.quoted) << c.word;
  EXPECT_EQ(platform::JoinQuoted({"java", "-jar", "/a b/css.zip", ""}, platform::QuoteShellWord),
            "java -jar '/a b/css.zip' ''");
}

TEST(Quoting, WindowsArgumentsFollowTheSplitterRules) {
  struct Case {
    std::string argument, quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a b", R"("a b")"},
      {R"(C:\Program Files\webval\)", R"("C:\Program Files\webval\\")"},
      {R"(a\b\c)", R"("a\b\c")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(\\server\share\)", R"("\\server\share\\")"},
      {R"(end\\)", R"("end\\\\")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

}  // namespace
}  // namespace webval
