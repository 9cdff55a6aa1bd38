// The pure pieces: line splitting, trimming, path parts and quoting.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/buffer.h"
#include "bridge/charset.h"
#include "bridge/prologue.h"
#include "bridge/report.h"
#include "bridge/state.h"
#include "bridge/warm.h"
#include "bridge/paths.h"
#include "platform/quoting.h"

namespace webval {
namespace {

using Lines = std::vector<std::string>;

// Copies each piece into a string of its own, so the result can be compared with a brace list and
// printed on failure without depending on the text it was cut from.
Lines Split(std::string_view text) {
  Lines lines;
  for (std::string_view line : SplitLines(text)) lines.emplace_back(line);
  return lines;
}

// A line end closes a line rather than opening one, so "a\r\nb\r\n" gives two lines and empty text
// gives none. CR and LF pair up only in that order: "a\n\rb" has an empty line in the middle, and
// in "a\r\r\nb" the first CR ends "a" while the CRLF ends the empty line after it.
TEST(SplitLines, LineEndsAreCrLfLoneCrAndLoneLf) {
  using namespace std::string_literals;
  struct Case {
    // An owned string with its length, because one case holds a zero byte. That case needs the s
    // suffix on its literals, or the text would stop at the zero.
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

// For kHtml and kXhtml the text before the path is dropped. A line without the exact path,
// compared by case, comes back whole, so a general message such as "onsgmls:I: 3 errors" is not
// lost. A kCss line stays as it is even when the path occurs in it.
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

// Needles that repeat their own beginning catch a search that skips too far after a partial match.
// Looking for "aab" in "aaab" fails on the third character at 0 and must still find 1; "ababc" in
// "abababc" is at 2 and "abcabd" in "abcabcabd" at 3.
TEST(PathFinder, AgreesWithPlainSearchOnSelfOverlappingPaths) {
  const std::vector<std::string> needles = {"a", "aa", "aab", "abab", "ababc", "aaaaab",
                                            "..\\docs\\a.html", "abcabd"};
  const std::vector<std::string> haystacks = {"",       "a",          "aaaa",      "aaab",
                                              "ababab", "abababc",    "xxababcx",  "aaaaaaaaab",
                                              "abcabcabd", "..\\docs\\..\\docs\\a.html"};
  for (const std::string& needle : needles) {
    // One finder serves all the haystacks, so a search that left state behind would spoil the next
    // one. Where the needle is absent, FindIn must return npos just as std::string::find does.
    const PathFinder finder(needle);
    for (const std::string& haystack : haystacks)
      EXPECT_EQ(finder.FindIn(haystack), haystack.find(needle)) << needle << " in " << haystack;
  }
}

TEST(ByteBuffer, GrowsWithoutLosingBytes) {
  ByteBuffer buffer;
  std::string expected;
  // The pieces run from "0," to "4999,", two to five bytes each and 23890 bytes in total, so many
  // small appends of changing length have to join without a gap.
  for (int i = 0; i < 5000; ++i) {
    std::string piece = std::to_string(i) + ",";
    // Reserve hands out room for that many bytes, the copy fills it without a terminator, and only
    // Commit makes the bytes part of View. Committing before the copy would expose bytes not yet
    // written.
    piece.copy(buffer.Reserve(piece.size()), piece.size());
    buffer.Commit(piece.size());
    expected += piece;
  }
  EXPECT_EQ(buffer.View(), expected);
  EXPECT_GE(buffer.Capacity(), buffer.Size());
}

// Large blocks live in mappings of their own: the bytes must survive the move
// from the heap into one, and from one mapping into a larger one.
TEST(ByteBuffer, KeepsEveryByteAcrossLargeGrowth) {
  // Sizes around and far below a large block: 1 MiB, 3000 bytes and 2 MiB. 3000 is no divisor of a
  // power of two, so its pieces cross block boundaries at shifting places. Each size starts with a
  // new buffer and goes through the whole growth.
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{3000}, std::size_t{2} << 20}) {
    ByteBuffer buffer;
    std::size_t written = 0;
    // The last piece may pass 40 MiB: with 3000 bytes the loop stops after 13982 pieces, at
    // 41946000 bytes. The size is therefore checked against the running count, not against 40 MiB.
    while (written < (std::size_t{40} << 20)) {
      // Asked for afresh in each round, since growth may move the bytes and leave an earlier
      // pointer behind.
      char* room = buffer.Reserve(piece);
      // The value depends on the position in the whole buffer, not in the piece. As 251 is prime,
      // the pattern does not line up with power-of-two sizes, and a block copied to a wrong offset
      // shows up as wrong bytes.
      for (std::size_t i = 0; i < piece; ++i) room[i] = static_cast<char>((written + i) % 251);
      buffer.Commit(piece);
      written += piece;
    }
    std::string_view view = buffer.View();
    // Stops here on a wrong size, as the byte comparison below would then say little.
    ASSERT_EQ(view.size(), written);
    // Mismatches are counted and checked once, so a failure gives one message instead of millions.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < view.size(); ++i)
      wrong += view[i] != static_cast<char>(i % 251);
    EXPECT_EQ(wrong, 0u) << "pieces of " << piece;
  }
}

TEST(PathParts, DirectoryKeepsItsLastSeparator) {
  struct Case {
    // The separators come from the caller, so the rules of both kinds of system are tested on any
    // one. With "/" alone, a backslash or a colon is an ordinary character of a name.
    const char* separators;
    // In each case directory and name together give back the path. A path without a separator has
    // an empty directory, and "C:webval.exe" splits after the colon, which counts as a separator
    // there.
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

// Words of plain characters stay bare; a space, a shell character, a backslash or a non-ASCII byte
// puts the word in single quotes. A single quote cannot stand inside those, so it closes them,
// adds an escaped quote and opens them again: it's becomes 'it'\''s'.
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
  // The quoter is applied to each word before joining with spaces. The empty last word must appear
  // as '' or the command would lose an argument.
  EXPECT_EQ(platform::JoinQuoted({"java", "-jar", "/a b/css.zip", ""}, platform::QuoteShellWord),
            "java -jar '/a b/css.zip' ''");
}

// Arguments are quoted even when plain. Backslashes are doubled only where a quote follows, the
// closing one included: a\b\c keeps its single ones, a trailing backslash becomes two, and a\"b
// becomes a\\\"b, two for the backslash and one to escape the quote.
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

TEST(Prologue, MetaCharsetIsFoundTheWayBrowsersLookBeforeParsing) {
  // The tag starts at byte 1107 (4 + 1100 + 3), past the 1024 bytes in which the HTML standard has
  // browsers look for a declaration, so it must not be found.
  const std::string far_away = "<!--" + std::string(1100, 'x') + "--><meta charset=utf-8>";
  struct Case {
    // The expected name is in lower case with outer blanks removed, and empty when no declaration
    // counts. An unfinished tag gives an empty name as well.
    std::string text, charset;
  } cases[] = {
      {"<meta charset=utf-8>", "utf-8"},
      {"<META CHARSET=\"UTF-8\">", "utf-8"},
      {"<meta charset=' utf8 '>", "utf8"},
      {"<meta/charset=utf-8>", "utf-8"},
      {"<meta name=x charset=\"utf-8\" />", "utf-8"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", "utf-8"},
      {"<meta content='text/html;charset=\"UTF-8\"' http-equiv='content-type'>", "utf-8"},
      {"<meta http-equiv=content-type content=\"text/html; charset = iso-8859-1\">", "iso-8859-1"},
      // A content charset counts only with the http-equiv pragma.
      {"<meta content=\"text/html; charset=utf-8\">", ""},
      {"<meta http-equiv=refresh content=\"charset=utf-8\">", ""},
      // Only the first attribute of a name counts.
      {"<meta charset=latin1 charset=utf-8>", "latin1"},
      // Comments, other tags and their attribute values are skipped.
      {"<!-- <meta charset=utf-8> --><meta charset=latin1>", "latin1"},
      {"<!--><meta charset=utf-8>", "utf-8"},
      {"<a title='<meta charset=latin1>'><meta charset=utf-8>", "utf-8"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>"
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
       "utf-8"},
      {"<metadata charset=utf-8>", ""},
      {far_away, ""},
      {"<meta charset=", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MetaCharset(c.text), c.charset) << c.text;
}

// The cases fix an order of precedence. A byte order mark beats a latin1 declaration, and a
// declaration beats the bytes: declared UTF-8 holds despite a lone E9, declared ISO-8859-1 despite
// valid UTF-8. Only without either do the bytes decide, and then pure ASCII is not taken for
// UTF-8.
TEST(Prologue, Utf8IsABomADeclarationOrNonAsciiThatIsAllUtf8) {
  // Exactly kPrologueBytes long, ending in the first two bytes of a three-byte character. The same
  // two bytes at the end of a shorter text count as an error.
  const std::string cut_at_limit =
      std::string(kPrologueBytes - 2, 'a').append("\xe2\x80");  // the rest lies beyond
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"\xef\xbb\xbf<p>x</p>", true},
      {"\xef\xbb\xbf<meta charset=latin1>", true},
      {"<meta charset=UTF-8><p>caf\xe9</p>", true},
      {"<meta charset=unicode-1-1-utf-8>", true},
      {"<meta charset=iso-8859-1><p>\xc3\xbc</p>", false},
      {"<meta charset=windows-1252>", false},
      {"<p>Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 \xe2\x82\xac \xf0\x9f\x98\x80</p>", true},
      {"<p>plain ASCII</p>", false},
      {"", false},
      {"<p>caf\xe9</p>", false},
      {"<p>\xc3\xbc and caf\xe9</p>", false},
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x80", false},          // cut short in a short file
      {cut_at_limit, true},
      {"\xff\xfe<\0p\0>\0", false},  // UTF-16
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUtf8Document(c.text), c.utf8) << testing::PrintToString(c.text);
}

TEST(Prologue, Html5DoctypeRoutesADocument) {
  // The doctype starts at byte 8208 (4 + 8200 + 3 + 1), beyond the first 8 KiB, and is expected to
  // go unnoticed even though only a comment precedes it.
  const std::string comments_8k = "<!--" + std::string(8200, '-') + "-->\n<!DOCTYPE html>";
  struct Case {
    std::string text;
    // The flag says whether the page is read as XML, and it changes the answer for the same text:
    // an XML declaration may come before the doctype when it is true, but makes the page no HTML5
    // document when it is false.
    bool xml, html5;
  } cases[] = {
      {"<!DOCTYPE html>", false, true},
      {"<!doctype HTML>\n<html>", false, true},
      {"\xef\xbb\xbf<!DOCTYPE html>", false, true},
      {"  \r\n\t<!-- a comment -->\n<!-- two --><!DOCTYPE   html  >", false, true},
      {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", false, true},
      {"<!DOCTYPE html system 'about:legacy-compat' >", true, true},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE html>", true, true},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE html>", false, false},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", false, false},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">", true, false},
      {"<!DOCTYPE html SYSTEM \"about:other\">", false, false},
      {"<!DOCTYPE htmlx>", false, false},
      {"<!DOCTYPEhtml>", false, false},
      {"<html><head>", false, false},
      {"<p>x</p><!DOCTYPE html>", false, false},
      {"<!-- unclosed <!DOCTYPE html>", false, false},
      {comments_8k, false, false},
      {"", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsHtml5Document(c.text, c.xml), c.html5) << testing::PrintToString(c.text.substr(0, 80));
}

// Writes the FF FE mark and then each character followed by a zero byte. This is correct UTF-16
// only for ASCII input, which is what the callers pass.
std::string Utf16Le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(Prologue, ThePageItselfDecidesItsRoute) {
  // The system identifier stays the same, so the public identifier alone makes the difference
  // between these pages.
  auto doctype = [](const char* public_id) {
    return std::string("<!DOCTYPE html PUBLIC \"") + public_id + "\" \"http://www.w3.org/TR/x.dtd\">\n<html>";
  };
  // The expected routes, each a document type and whether the page is HTML5.
  const Route xml{kXhtml, false}, sgml{kHtml, false}, five{kHtml, true}, xml5{kXhtml, true}, css{kCss, false};
  struct Case {
    // The type asked for. Only kHtml can turn into another type, by an XHTML public identifier in
    // a doctype that comes before any content. The system identifier does not count: an HTML 4.01
    // page that names the XHTML DTD's address stays with kHtml, and so does a doctype whose public
    // identifier is never closed.
    int type;
    std::string text;
    Route route;
  } cases[] = {
      {kHtml, doctype("-//W3C//DTD XHTML 1.0 Strict//EN"), xml},
      {kHtml, doctype("-//W3C//DTD XHTML 1.0 Transitional//EN"), xml},
      {kHtml, doctype("-//W3C//DTD XHTML 1.0 Frameset//EN"), xml},
      {kHtml, doctype("-//W3C//DTD XHTML 1.1//EN"), xml},
      {kHtml, doctype("-//W3C//DTD XHTML Basic 1.1//EN"), xml},
      {kHtml, doctype("-//W3C//DTD XHTML+RDFa 1.0//EN"), xml},
      {kHtml, doctype("-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN"), xml},
      {kHtml, doctype("-//W3C//DTD XHTML-Print 1.0//EN"), xml},
      {kHtml, doctype("-//XML-DEV//DTD XHTML RDDL 1.0//EN"), xml},
      {kHtml, doctype("-//WAPFORUM//DTD XHTML Mobile 1.2//EN"), xml},
      {kHtml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a page -->\n" + doctype("-//W3C//DTD XHTML 1.0 Strict//EN"), xml},
      {kHtml, "\xEF\xBB\xBF<!doctype html public '-//W3C//DTD XHTML 1.0 Strict//EN' 'x.dtd'>", xml},
      {kHtml, Utf16Le(doctype("-//W3C//DTD XHTML 1.1//EN")), xml},
      // Not XHTML: another DTD, a name that merely starts so, the word
      // elsewhere, a doctype after content, none at all.
      {kHtml, doctype("-//W3C//DTD HTML 4.01//EN"), sgml},
      {kHtml, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">", sgml},
      {kHtml, doctype("-//W3C//DTD XHTMLish 1.0//EN"), sgml},
      {kHtml, doctype("-//W3C//ENTITIES XHTML 1.0//EN"), sgml},
      {kHtml, doctype("XHTML 1.0"), sgml},
      {kHtml, "<!DOCTYPE html SYSTEM \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">", sgml},
      {kHtml, "<p>x</p>" + doctype("-//W3C//DTD XHTML 1.0 Strict//EN"), sgml},
      {kHtml, "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN", sgml},
      {kHtml, "<html><head>", sgml},
      {kHtml, "", sgml},
      {kHtml, "<!DOCTYPE html>\n<html>", five},
      {kHtml, Utf16Le("<!DOCTYPE html>\n<html>"), five},
      // What the user asked for stays: XHTML is XML whatever it names.
      {kXhtml, doctype("-//W3C//DTD HTML 4.01//EN"), xml},
      {kXhtml, "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n", xml5},
      {kCss, doctype("-//W3C//DTD XHTML 1.0 Strict//EN"), css},
  };
  for (const Case& c : cases) {
    // The two fields are compared apart, so a failure shows which half of the route is wrong.
    const Route got = ChooseRoute(c.type, c.text);
    EXPECT_EQ(got.doc_type, c.route.doc_type) << testing::PrintToString(c.text.substr(0, 90));
    EXPECT_EQ(got.html5, c.route.html5) << testing::PrintToString(c.text.substr(0, 90));
  }
}

TEST(Charsets, EachValidatorReadsThePageInTheEncodingItTakes) {
  const Route sgml{kHtml, false}, xml{kXhtml, false}, five{kHtml, true}, css{kCss, false};
  // Left open after "charset=", so each case adds its own encoding name and closes the tag.
  const std::string meta = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
  struct Case {
    Route route;
    std::string text;
    // What the page says and what the validator is given. They differ in one case: an HTML5 page
    // that declares iso-8859-1 is read as UTF-8. The label iso-8859-1 means windows-1252 here, and
    // utf-16 in a meta tag means UTF-8, since a tag readable as ASCII cannot be in UTF-16. An XML
    // page ignores its meta tag, and a style sheet's @charset counts only with double quotes.
    Charset declared, read;
  } cases[] = {
      {sgml, meta + "iso-8859-1\">", Charset::Windows1252, Charset::Windows1252},
      {sgml, meta + "windows-1252\">", Charset::Windows1252, Charset::Windows1252},
      {sgml, meta + "utf-8\">", Charset::Utf8, Charset::Utf8},
      {sgml, meta + "shift_jis\">", Charset::Other, Charset::Other},
      {sgml, "<p>caf\xC3\xA9", Charset::Utf8, Charset::Utf8},
      {sgml, "<p>caf\xE9", Charset::Windows1252, Charset::Windows1252},
      {five, "<!DOCTYPE html><meta charset=\"iso-8859-1\">", Charset::Windows1252, Charset::Utf8},
      {five, "<!DOCTYPE html><meta charset=\"utf-16\">", Charset::Utf8, Charset::Utf8},
      {five, Utf16Le("<!DOCTYPE html>"), Charset::Utf16Le, Charset::Utf16Le},
      {xml, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html>", Charset::Windows1252, Charset::Windows1252},
      {xml, "<?xml version='1.0' encoding = 'utf-8' ?>", Charset::Utf8, Charset::Utf8},
      {xml, "<?xml version=\"1.0\"?>" + meta + "iso-8859-1\">", Charset::Utf8, Charset::Utf8},
      {Route{kXhtml, true}, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<!DOCTYPE html>", Charset::Windows1252,
       Charset::Windows1252},
      {css, "@charset \"ISO-8859-1\";\np{}", Charset::Windows1252, Charset::Windows1252},
      {css, "@charset 'iso-8859-1';", Charset::Utf8, Charset::Utf8},
      {css, "\xFE\xFF\0p", Charset::Utf16Be, Charset::Utf16Be},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeclaredCharset(c.route, c.text), c.declared) << testing::PrintToString(c.text);
    EXPECT_EQ(ValidatorCharset(c.route, c.text), c.read) << testing::PrintToString(c.text);
  }
}

TEST(Charsets, TextGoesToBytesAndBackCharacterForCharacter) {
  // windows-1252 and Latin-1 both: "é", "€" and a C1 control each one byte.
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xC2\x85 \xC5\x91 \xF0\x9F\x98\x80.";
  std::vector<std::size_t> unwritable;
  // A character without a byte in the target becomes one "?", and its byte offset in the UTF-8
  // input is recorded: 13 and 16, though the question marks stand at 9 and 11 in the output.
  const std::string bytes = EncodedText(text, Charset::Windows1252, &unwritable);
  EXPECT_EQ(bytes, "caf\xE9 \x80 \x85 ? ?.");
  // "ő" and the emoji cannot be written: where they stood in the text.
  EXPECT_EQ(unwritable, (std::vector<std::size_t>{13, 16}));
  // Byte 81 has no character in windows-1252 and decodes to the control U+0081, so no byte is
  // lost.
  EXPECT_EQ(DecodedText("caf\xE9 \x80 \x81", Charset::Windows1252), "caf\xC3\xA9 \xE2\x82\xAC \xC2\x81");
  // Emptied first, or the two offsets from above would fail the check that UTF-8 leaves nothing
  // unwritable.
  unwritable.clear();
  EXPECT_EQ(EncodedText(text, Charset::Utf8, &unwritable), text);
  EXPECT_TRUE(unwritable.empty());
  // UTF-16: its mark kept, a pair one character, a lone half and an odd byte U+FFFD.
  EXPECT_EQ(DecodedText(std::string("\xFF\xFEh\0\x3D\xD8\x00\xDE\x00\xD8x\0!", 13), Charset::Utf16Le),
            "\xEF\xBB\xBFh\xF0\x9F\x98\x80\xEF\xBF\xBDx\xEF\xBF\xBD");
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  EXPECT_EQ(DecodedText(std::string("\xFE\xFF\0h", 4), Charset::Utf16Be), "\xEF\xBB\xBFh");
  // For an encoding it does not know, the bytes come back untouched.
  EXPECT_EQ(DecodedText("\xE9", Charset::Other), "\xE9");
}

}  // namespace
}  // namespace webval

namespace webval {
namespace {

std::string Frames(std::initializer_list<std::string> parts) {
  std::string all;
  for (const std::string& p : parts) all += p;
  return all;
}

// Four bytes, highest first, so 7 is 00 00 00 07. The brace list builds the string from the
// characters themselves, which keeps the zero bytes.
std::string Number(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// An "o" frame carries a count and that many report bytes, "k" carries nothing and adds nothing to
// the report, and "s" carries the status and ends the answer. The 18 bytes of the report come in
// frames of 7 and 11 with an empty one between, so the reader must join them and accept a count of
// zero.
TEST(AnswerReader, TakesTheFramesHoweverTheyArriveSplit) {
  const std::string report = "page.css:1:1:E: x\n";
  const std::string answer = Frames({"k", "o", Number(7), report.substr(0, 7), "kk", "o",
                                     Number(0), "o", Number(static_cast<std::uint32_t>(report.size() - 7)),
                                     report.substr(7), "s", Number(1)});
  // Every way of cutting the stream in two gives the same report.
  for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
    // A new buffer and reader for each cut, as the reader adds to the buffer it was given and
    // keeps its place between calls.
    ByteBuffer bytes;
    AnswerReader reader(bytes);
    // The state is not checked here because it depends on the cut. The cuts at both ends also feed
    // an empty piece, before the first byte and after the last, and neither may disturb the
    // result.
    reader.Feed(std::string_view(answer).substr(0, cut));
    EXPECT_EQ(reader.Feed(std::string_view(answer).substr(cut)), AnswerState::kDone) << cut;
    EXPECT_EQ(bytes.View(), report) << cut;
    EXPECT_EQ(reader.Status(), 1u);
  }
}

// Input that stops inside a count or its bytes is still pending, not broken. An unknown letter
// where a frame should start is broken, as is anything after the closing "s" or "n". In "o" with a
// count of 1 and "ax", the "a" is data and the "x" is the bad frame.
TEST(AnswerReader, TellsADeclineAPendingAnswerAndABrokenOne) {
  struct Case {
    std::string bytes;
    AnswerState state;
  } cases[] = {
      {"", AnswerState::kPending},
      {"kkk", AnswerState::kPending},
      {"o" + Number(5) + "abc", AnswerState::kPending},
      {"s" + Number(0).substr(0, 3), AnswerState::kPending},
      {"n", AnswerState::kDeclined},
      {"kn", AnswerState::kDeclined},
      {"x", AnswerState::kBroken},
      {"o" + Number(1) + "ax", AnswerState::kBroken},
      {"s" + Number(0) + "k", AnswerState::kBroken},
      {"nk", AnswerState::kBroken},
  };
  for (const Case& c : cases) {
    ByteBuffer bytes;
    AnswerReader reader(bytes);
    EXPECT_EQ(reader.Feed(c.bytes), c.state) << c.bytes;
  }
}

TEST(WarmRequest, IsTheMagicLineThenThreeCountedFields) {
  // After the magic line come the number of fields and then each field behind its length in bytes.
  // The space in "a b.css" therefore needs no quoting.
  EXPECT_EQ(WarmRequest("css", "a b.css", "/home/u"),
            "wv1\n" + Number(3) + Number(3) + "css" + Number(7) + "a b.css" + Number(7) + "/home/u");
  // An empty field is still sent, as a zero length, so the count of three holds.
  EXPECT_EQ(WarmRequest("html", "/abs.html", ""),
            "wv1\n" + Number(3) + Number(4) + "html" + Number(9) + "/abs.html" + Number(0));
}

}  // namespace
}  // namespace webval
