// Pages whose prologue decides how they are read, for the tests of each
// program: XHTML 1 pages of every DTD (valid and not, named .html), and
// pages of the other kinds, whose route a name or a language must not change.
#pragma once

#include <string>
#include <vector>

#include "harness.h"

namespace webval::test {

struct RoutePage {
  const char* name;
  std::string text;
  bool xhtml;  // read as XML, as `webval xhtml` reads it
  bool valid;
};

inline std::string XhtmlPage(const char* public_id, const char* system_id, const std::string& body,
                             const char* html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">") {
  return std::string("<!DOCTYPE html PUBLIC \"") + public_id + "\" \"" + system_id + "\">\n" + html +
         "\n<head><title>t</title></head>\n" + body + "\n</html>\n";
}

inline std::vector<RoutePage> RoutePages() {
  const std::string body = "<body><p>x <em>y</em></p></body>";
  const std::string bad = "<body><p>x <blink>y</blink><img src=\"a.png\" /></p></body>";
  const char* strict = "-//W3C//DTD XHTML 1.0 Strict//EN";
  const char* strict_dtd = "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd";
  return {
      {"strict.html", ReadFile(std::string(EXAMPLES_DIR) + "/valid.xhtml"), true, true},
      {"strict-bad.html", ReadFile(std::string(EXAMPLES_DIR) + "/invalid.xhtml"), true, false},
      {"transitional.html",
       XhtmlPage("-//W3C//DTD XHTML 1.0 Transitional//EN", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd",
                 "<body><center>x</center></body>"),
       true, true},
      {"frameset.html",
       XhtmlPage("-//W3C//DTD XHTML 1.0 Frameset//EN", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd",
                 "<frameset cols=\"50%,50%\"><frame src=\"a.html\" /><frame src=\"b.html\" /></frameset>"),
       true, true},
      {"xhtml11.html", XhtmlPage("-//W3C//DTD XHTML 1.1//EN", "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd", body),
       true, true},
      {"xhtml11-bad.html", XhtmlPage("-//W3C//DTD XHTML 1.1//EN", "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd", bad),
       true, false},
      {"basic.html",
       XhtmlPage("-//W3C//DTD XHTML Basic 1.1//EN", "http://www.w3.org/TR/xhtml-basic/xhtml-basic11.dtd", body), true,
       true},
      {"math.html",
       XhtmlPage("-//W3C//DTD XHTML 1.1 plus MathML 2.0//EN", "http://www.w3.org/Math/DTD/mathml2/xhtml-math11-f.dtd",
                 body),
       true, true},
      {"declared.html", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n" +
                            XhtmlPage(strict, strict_dtd, body), true, true},
      // A keyword in another case: XML says what it thinks of that.
      {"lower.html",
       std::string("<!doctype html PUBLIC \"") + strict + "\" \"" + strict_dtd +
           "\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>" + body + "</html>\n",
       true, false},
      {"html4.html", ReadFile(std::string(EXAMPLES_DIR) + "/invalid.html"), false, false},
      {"html4-valid.html", ReadFile(std::string(EXAMPLES_DIR) + "/valid.html"), false, true},
      {"html5.html", ReadFile(std::string(EXAMPLES_DIR) + "/invalid5.html"), false, false},
      {"none.html", "<html><head><title>t</title></head><body><p>x</p></body></html>\n", false, false},
  };
}

}  // namespace webval::test
