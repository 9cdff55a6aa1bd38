// Pages whose CSS webval checks with the CSS checker, each with the findings
// expected at their places: the place is given as the text it starts at, and
// found in the page here, so that the table says where in words.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace webval::test {

struct Expected {
  std::string at;         // the page text the finding points at
  int occurrence;         // which occurrence of `at`, from 0
  std::string finding;    // "E: CSS: ..." as webval prints it after the column
};

struct PageCase {
  std::string name;  // the file name
  std::string type;  // "html" or "xhtml"
  std::string page;
  std::vector<Expected> expected;
};

// Line and column of byte `offset` of `page`, counted as the Nu checker
// counts: lines end at CR LF, CR or LF; columns are UTF-16 units from 1.
inline std::string PlaceOf(const std::string& page, std::size_t offset) {
  int line = 1;
  int column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const unsigned char c = static_cast<unsigned char>(page[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < page.size() && page[i + 1] == '\n') ++i;
      ++line;
      column = 1;
    } else if (c < 0x80 || c >= 0xC0) {
      // A lead byte: four-byte sequences are two UTF-16 units.
      column += c >= 0xF0 ? 2 : 1;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// The CSS findings `c` expects, each line "LINE:COL:E: CSS: ...".
inline std::vector<std::string> ExpectedLines(const PageCase& c) {
  std::vector<std::string> lines;
  for (const Expected& e : c.expected) {
    std::size_t at = c.page.find(e.at);
    for (int k = 0; k < e.occurrence && at != std::string::npos; ++k) at = c.page.find(e.at, at + 1);
    lines.push_back(at == std::string::npos ? "(not in the page: " + e.at + ")"
                                            : PlaceOf(c.page, at) + ":" + e.finding);
  }
  return lines;
}

inline std::vector<PageCase> PageCssCases() {
  const std::string head = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title>";
  const std::string colr = "E: CSS: unknown property \"colr\"; did you mean \"color\"?";
  const std::string xhtml_head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><title>x</title>";
  return {
      {"start-of-line.html", "html", head + "<style>\np { colr: red }\n</style></head><body><p>x</p></body></html>\n",
       {{"colr", 0, colr}}},
      {"mid-line.html", "html", head + "<style>p { margin: 0 0 0 0 0 }</style></head><body><p>x</p></body></html>\n",
       {{"0 }", 0,
         "E: CSS: margin: too many values: \"0\" and what follows are not part of a valid margin"}}},
      {"quotes.html", "html",
       head + "</head><body>\n<p style=\"colr: red\">1</p><p style='colr: red'>2</p><p style=colr:red>3</p>\n"
              "<p STYLE=\"colr: blue\" style=\"x: 1\">4</p></body></html>\n",
       // The first of two style attributes is the one that counts.
       {{"colr", 0, colr}, {"colr", 1, colr}, {"colr", 2, colr}, {"colr", 3, colr}}},
      {"spans-lines.html", "html",
       head + "</head><body><p style=\"color:\n   bleu;\n\tmargin: 1px\n  colr: 1\">x</p></body></html>\n",
       {{"bleu", 0, "E: CSS: color: unknown value \"bleu\"; did you mean \"blue\"?"},
        {"colr: 1", 0, "E: CSS: margin: missing \";\" before \"colr\""}}},
      {"references.html", "html",
       head + "</head><body><p style=\"font-family: &quot;A&quot;, &#x27;B&#39;; content: &#x22;&amp;&#x22;; "
              "colr: red\">x</p><p style=\"&#99;olr: 1; c&#x6f;lr: 2\">y</p></body></html>\n",
       {{"colr", 0, colr}, {"&#99;", 0, colr}, {"c&#x6f;", 0, colr}}},
      {"crlf.html", "html",
       "<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title>\r\n<style>\r\n"
       "a { color: red }\r\n\r\nb { colr: red }\r\n</style></head>\r\n<body><p style=\"\r\ncolr: 1\">x</p></body></html>\r\n",
       {{"colr", 0, colr}, {"colr", 1, colr}}},
      {"wide.html", "html",
       head + "</head><body>\n<p>\t\xC3\xA9\xF0\x9F\x98\x80<b style=\"colr: red\">x</b>\xF0\x9F\x98\x80</p>"
              "<style>\xC3\xA9 { colr: 1 } p::after { content: \"\xF0\x9F\x98\x80\"; colr: 2 }</style>\n</body></html>\n",
       {{"colr", 0, colr}, {"colr", 1, colr}, {"colr", 2, colr}}},
      {"svg.html", "html",
       head + "</head><body>\n<svg><style><![CDATA[ a > b { colr: 1 } ]]></style><style>a &gt; b { colr: 2 }"
              "<!-- c { colr: 3 } --></style><foreignObject><style>a &gt; b { colr: 4 }</style></foreignObject>"
              "<g style=\"colr: 5\"/></svg>\n</body></html>\n",
       {{"colr", 0, colr},
        {"colr", 1, colr},
        // Inside foreignObject a style element is HTML's, its text raw: "&gt;" is not ">".
        {"gt; b { colr: 4", 0, "E: CSS: unexpected \"gt\" in a selector"},
        {"colr: 4", 0, colr},
        {"colr: 5", 0, colr}}},
      {"not-css.html", "html",
       head + "<style type=\"text/plain\">a { colr: 1 }</style><script>var s = '<style>a { colr: 2 }</style>';</script>"
              "<!-- <style>a { colr: 3 }</style> --><title>t</title><textarea><p style=\"colr: 4\"></textarea>"
              "<noscript><p style=\"colr: 5\">n</p></noscript></head><body><p>x</p></body></html>\n",
       {{"colr: 5", 0, colr}}},
      {"cdata.xhtml", "xhtml",
       xhtml_head + "<style><![CDATA[\np > a { colr: red }\n]]></style><style>p &gt; a { colr: red }"
                    "<!-- q { colr: x } --></style></head>\n<body><p style=\"&#99;olr: red; margin: 1px &amp; 2px\">x</p>"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>a { colr: 1 }</style></svg>"
                    "<x:p xmlns:x=\"http://www.w3.org/1999/xhtml\" style=\"colr: 2\">y</x:p></body></html>\n",
       {{"colr", 0, colr},
        {"colr", 1, colr},
        {"&#99;", 0, colr},
        {"&amp;", 0, "E: CSS: margin: \"&\" is not valid here; expected <length-percentage>, \"anchor-size()\" or auto"},
        {"colr: 1", 0, colr},
        {"colr: 2", 0, colr}}},
      {"first-attribute-counts.html", "html",
       head + "<style type=\"text/plain\" TYPE=\"text/css\">a { colr: 1 }</style></head><body>\n<math>"
              "<annotation-xml Encoding=\"text/html\" encoding=\"x\"><style>a { colr: 2 }</style></annotation-xml>"
              "<annotation-xml encoding=\"x\" ENCODING=\"text/html\"><style>a { colr: 3 }</style></annotation-xml>"
              "</math>\n<svg><font><style>a &gt; b { colr: 4 }</style></font><font size=2 Color=\"red\">"
              "<style>a &gt; b { colr: 5 }</style></font></svg></body></html>\n",
       // The first type, encoding or style of a tag is the one that counts; a font with a color
       // leaves SVG, and its style element is HTML's, its text raw.
       {{"colr: 2", 0, colr},
        {"colr: 4", 0, colr},
        {"gt; b { colr: 5", 0, "E: CSS: unexpected \"gt\" in a selector"},
        {"colr: 5", 0, colr}}},
      {"draft-once.html", "html",
       head + "<style>a { wrap-inside: auto }</style></head><body><p style=\"wrap-inside: auto\">x</p></body></html>\n",
       {{"wrap-inside", 0,
         "W: CSS: \"wrap-inside\" is only in a draft of CSS; browsers may not support it yet"}}},
  };
}

}  // namespace webval::test
