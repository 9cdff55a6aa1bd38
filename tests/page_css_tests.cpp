// The CSS inside HTML5 pages, checked by the CSS checker and reported at its
// place in the page; the Nu checker's own findings about the rest stay.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "page_css_fixtures.h"

namespace webval::test {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `out` (webval's for `path`) about CSS, without the path.
std::vector<std::string> CssLines(const std::string& out, const std::string& path) {
  std::vector<std::string> css;
  for (const std::string& line : SplitLines(out))
    if (line.find(":CSS: ") != std::string::npos || line.find(": CSS: ") != std::string::npos)
      css.push_back(line.rfind(path + ":", 0) == 0 ? line.substr(path.size() + 1) : "(no path) " + line);
  return css;
}

TEST(PageCss, EachFindingStandsWhereItsCharacterStandsInThePage) {
  TempDir pages;
  RunOptions options;
  options.cwd = pages.Path();
  options.timeout_seconds = 100;
  for (const PageCase& c : PageCssCases()) {
    pages.Write(c.name, c.page);
    RunResult r = RunProgram({WebvalBinary(), c.type, c.name}, options);
    EXPECT_EQ(CssLines(r.out, c.name), ExpectedLines(c)) << c.name << "\n" << r.out;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

// A sheet's findings from `webval css`, each moved down `lines` lines and
// right `columns` columns and marked as CSS: what a page holding the sheet
// at that place must say.
std::vector<std::string> Moved(const std::string& out, const std::string& path, int lines, int columns) {
  std::vector<std::string> moved;
  for (const std::string& line : SplitLines(out)) {
    std::size_t l = path.size() + 1;
    std::size_t c = line.find(':', l) + 1;
    std::size_t t = line.find(':', c) + 1;
    moved.push_back(std::to_string(std::stoi(line.substr(l)) + lines) + ":" +
                    std::to_string(std::stoi(line.substr(c)) + columns) + ":" + line.substr(t, 2) + " CSS: " +
                    line.substr(t + 3));
  }
  return moved;
}

TEST(PageCss, ASheetSaysTheSameInAFileInAStyleElementAndInStyleAttributes) {
  TempDir pages;
  RunOptions options;
  options.cwd = pages.Path();
  options.timeout_seconds = 100;
  // Real framework sheets, clean to the CSS checker, and one with a mistake of each kind.
  std::vector<std::string> sheets = {
      "/usr/share/javascript/bootstrap4/css/bootstrap.css",
      "/usr/share/javascript/bootstrap5/css/bootstrap.css",
      "/usr/share/javascript/jquery-ui/themes/base/jquery-ui.css",
      std::string(EXAMPLES_DIR) + "/invalid.css",
      pages.Write("planted.css",
                  "a { colr: red }\nb { color: bleu; width: 10 }\nc { margin: 0 auto\n  padding: 1px }\n"
                  "@medai screen { d { color: red } }\ne:hovr { color: red }\nf { color: red;; }\n"),
  };
  for (const std::string& sheet : sheets) {
    const std::string css = RunProgram({WebvalBinary(), "css", sheet}, options).out;
    const std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title>\n<style>\n" +
                             ReadFile(sheet) + "</style></head><body><p>x</p></body></html>\n";
    pages.Write("page.html", page);
    RunResult r = RunProgram({WebvalBinary(), "html", "page.html"}, options);
    EXPECT_EQ(CssLines(r.out, "page.html"), Moved(css, sheet, 3, 0)) << sheet;
    // A valid page: nothing but what the sheet has.
    EXPECT_EQ(SplitLines(r.out).size(), CssLines(r.out, "page.html").size()) << sheet << "\n" << r.out;
  }

  // Declarations, one rule a line, "p { ... }": in a page, "<p style=\"...\">" on
  // the same line, six columns to the right.
  const std::string rules =
      "p { colr: red; margin: 0 0 0 0 0 }\np { color: bleu !importnt; width: calc(1px + ) }\n"
      "p { font: 12px; -webkti-transition: none }\np { color: red; color: red }\n";
  const std::string sheet = pages.Write("rules.css", rules);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title></head><body>\n";
  for (const std::string& rule : SplitLines(rules))
    page += "<p style=\"" + rule.substr(4, rule.size() - 6) + "\">x</p>\n";
  page += "</body></html>\n";
  pages.Write("attributes.html", page);
  const std::string css = RunProgram({WebvalBinary(), "css", "rules.css"}, options).out;
  ASSERT_GE(SplitLines(css).size(), 6u) << css;
  RunResult r = RunProgram({WebvalBinary(), "html", "attributes.html"}, options);
  EXPECT_EQ(CssLines(r.out, "attributes.html"), Moved(css, "rules.css", 2, 6)) << r.out;
}

// The Nu checker's own command line on `page`: its lines as they come.
std::vector<std::string> VnuLines(const std::string& page, const RunOptions& from) {
  RunOptions options = from;
  options.wrapped = false;
  return SplitLines(RunProgram({"/usr/bin/java", "-jar", VNU_JAR, "--format", "gnu", "--stdout", page}, options).out);
}

TEST(PageCss, TheNuCheckersCssFindingsAreGoneAndItsOthersStay) {
  TempDir pages;
  RunOptions options;
  options.cwd = pages.Path();
  options.timeout_seconds = 100;
  const std::string page =
              "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title>\n"
              "<style type=\"text/css\" media=\"screen and (\">\n.card { container-type: inline-size }\n"
              "@container (min-width: 30em) { .card h2 { font-size: clamp(1rem, 2vw + 1rem, 2rem) } }\n"
              "</style></head><body><p style=\"--x: 1; width: calc(100% - var(--x))\">x</p>\n"
              "<div><style>h1 { color: red }</style></div><span><style scoped>b { colr: red }</style></span>\n"
              "</body></html>\n";
  pages.Write("style.html", page);
  const std::vector<std::string> vnu = VnuLines("style.html", options);
  RunResult r = RunProgram({WebvalBinary(), "html", "style.html"}, options);
  // The Nu checker's CSS checker reports valid CSS here; those lines are gone.
  int its_css = 0;
  int its_other = 0;
  for (const std::string& line : vnu) {
    const std::string message = line.substr(line.find(": ", line.find("\":") + 2) + 2);
    const std::string text = message.substr(message.find(": ") + 2);
    if (text.rfind("CSS: ", 0) == 0) {
      ++its_css;
      EXPECT_EQ(r.out.find(text), std::string::npos) << text;
    } else {
      ++its_other;
      EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
  }
  EXPECT_GE(its_css, 2);
  // The type attribute's advice, the media query, scoped.
  EXPECT_GE(its_other, 3);
  EXPECT_EQ(CssLines(r.out, "style.html"),
            (std::vector<std::string>{PlaceOf(page, page.find("colr")) +
                                      ":E: CSS: unknown property \"colr\"; did you mean \"color\"?"}));
}

}  // namespace
}  // namespace webval::test
