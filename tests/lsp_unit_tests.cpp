// The language server's pieces that need no process: positions in every
// encoding, incremental edits, findings read back from webval's lines, and
// the framing of messages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "findings/findings.h"
#include "findings/patterns.h"
#include "findings/rules.h"
#include "lsp/server.h"
#include "findings/text.h"
#include "lsp/transport.h"

namespace webval::lsp {
namespace {

// "é" is two bytes, one UTF-16 unit; "😀" four bytes, two units, one code point.
const std::string kLine = "a\xC3\xA9\xF0\x9F\x98\x80x";

// Each row is checked in both directions, so a row may only name a place where a character begins.
// UTF-16 character 3, inside the emoji's pair, is left out because it has no byte of its own. In
// the line, "a" is byte 0, "é" bytes 1 and 2, the emoji bytes 3 to 6 and "x" byte 7.
TEST(LspText, PositionsInEachEncodingMeetTheSameByte) {
  const Text text("first\r\n" + kLine + "\nlast");
  struct Case {
    Encoding encoding;
    int character;
    std::size_t byte;  // within the line
  } cases[] = {
      {Encoding::Utf16, 0, 0}, {Encoding::Utf16, 1, 1}, {Encoding::Utf16, 2, 3}, {Encoding::Utf16, 4, 7},
      {Encoding::Utf16, 5, 8}, {Encoding::Utf8, 3, 3},  {Encoding::Utf8, 7, 7},  {Encoding::Utf32, 2, 3},
      {Encoding::Utf32, 3, 7}, {Encoding::Utf32, 4, 8},
  };
  const std::size_t start = 7;  // after "first\r\n"
  for (const Case& c : cases) {
    EXPECT_EQ(text.Offset(Position{1, c.character}, c.encoding), start + c.byte) << c.character;
    EXPECT_EQ(text.At(start + c.byte, c.encoding), (Position{1, c.character})) << c.character;
  }
  // Past the end of a line or of the text: held to that end, and said.
  bool clamped = false;
  // The end of a line is the place before its line break: 7 + 8 = 15, where the "\n" stands.
  EXPECT_EQ(text.Offset(Position{1, 99}, Encoding::Utf16, &clamped), start + kLine.size());
  EXPECT_TRUE(clamped);
  // A line past the last one gives the end of the whole text, byte 20, whatever the character.
  EXPECT_EQ(text.Offset(Position{9, 0}, Encoding::Utf16, &clamped), text.Bytes().size());
  EXPECT_TRUE(clamped);
  EXPECT_EQ(text.LineCount(), 3);
  EXPECT_EQ(text.Line(0), "first");
}

TEST(LspText, ValidatorColumnsInTheirOwnUnits) {
  // A finding at the "x": column 5 in UTF-16 units, 4 in characters, 8 in bytes.
  const Text text("top\n" + kLine + "\n");
  // Four bytes of "top\n", then the seven bytes before the "x".
  const std::size_t x = 4 + 7;
  EXPECT_EQ(text.ValidatorOffset(2, 5, Columns::Utf16), x);
  EXPECT_EQ(text.ValidatorOffset(2, 4, Columns::CodePoints), x);
  EXPECT_EQ(text.ValidatorOffset(2, 8, Columns::Bytes), x);
  // Column 0: the line's start; line 0: the text's.
  EXPECT_EQ(text.ValidatorOffset(2, 0, Columns::Utf16), 4u);
  EXPECT_EQ(text.ValidatorOffset(0, 0, Columns::Utf16), 0u);
  // A line past the end is held to the end of the text, so a report that doesn't fit the text
  // still gives a usable offset.
  EXPECT_EQ(text.ValidatorOffset(99, 1, Columns::Utf16), text.Bytes().size());
}

// Each edit is given in the positions of the text as the edits before it left it, so their order
// matters. A range's end is exclusive: characters 4 to 8 of the first line are the four letters of
// "colr", and the ":" at 8 stays.
TEST(LspText, IncrementalEditsInUtf16) {
  Text text("p { colr: red }\n" + kLine + "\n");
  text.Replace(Range{{0, 4}, {0, 8}}, Encoding::Utf16, "color");
  EXPECT_EQ(text.Line(0), "p { color: red }");
  // After the emoji: UTF-16 character 4 is the "x".
  text.Replace(Range{{1, 4}, {1, 5}}, Encoding::Utf16, "y\nz");
  EXPECT_EQ(text.Line(1), "a\xC3\xA9\xF0\x9F\x98\x80y");
  EXPECT_EQ(text.Line(2), "z");
  bool clamped = false;
  // Both ends lie past the text, so the range shrinks to an empty one at the end, and the edit
  // becomes an append.
  text.Replace(Range{{7, 0}, {8, 3}}, Encoding::Utf16, "!", &clamped);
  EXPECT_TRUE(clamped);
  EXPECT_EQ(text.Bytes().back(), '!');
}

// A report line with a severity letter starts a finding. One with a place but no letter becomes a
// note of the finding before it, so the order of the lines carries meaning. A line that doesn't
// begin with the path is handed back in "other". The six lines thus give four findings, one note
// and one leftover.
TEST(LspFindings, LinesBecomeFindingsWithRangesNotesAndFixes) {
  const std::string path = "/tmp/d/page.html";
  const Text text("<p>We are <blink>open</blink>\n\xC3\xA9<b foo=1>x</b>\np { colr: red }\n");
  const std::string report = path + ":1:16:E: element \"BLINK\" undefined\n" +
                             path + ":1:4: start tag was here\n" +
                             path + ":2:2:E: Attribute foo not allowed\n" +
                             path + ":3:5:E: unknown property \"colr\"; did you mean \"color\"?\n" +
                             path + ":0:0:W: the whole document\n" +
                             "onsgmls:E: something else\n";
  std::vector<std::string> other;
  const std::vector<Finding> found = ReadFindings(report, path, text, Columns::Utf16, Encoding::Utf16, other);
  ASSERT_EQ(found.size(), 4u);
  // The word at or just before onsgmls's column.
  EXPECT_EQ(found[0].range.start, (Position{0, 11}));
  // Column 16 is character 15, the "k" of "blink". The range grows to the whole word, characters
  // 11 to 16, with the end exclusive.
  EXPECT_EQ(found[0].range.end, (Position{0, 16}));
  ASSERT_EQ(found[0].notes.size(), 1u);
  EXPECT_EQ(found[0].notes[0].message, "start tag was here");
  // A note keeps its own place: column 4 is character 3, just after "<p>".
  EXPECT_EQ(found[0].notes[0].range.start, (Position{0, 3}));
  // A tag from its '<', after an "é".
  EXPECT_EQ(found[1].range.start, (Position{1, 1}));
  // The nine characters of the start tag, from character 1. The "é" before it counts as one unit
  // though it is two bytes.
  EXPECT_EQ(found[1].range.end, (Position{1, 10}));
  // The replacement is the quoted word after "did you mean", and the fix covers just the "colr" in
  // the text.
  EXPECT_EQ(found[2].replacement, "color");
  EXPECT_EQ(found[2].fix.start, (Position{2, 4}));
  EXPECT_EQ(found[2].fix.end, (Position{2, 8}));
  // The type is the report's severity letter as it stands, and place 0:0 falls to the start of the
  // document.
  EXPECT_EQ(found[3].type, 'W');
  EXPECT_EQ(found[3].range.start, (Position{0, 0}));
  EXPECT_EQ(other, std::vector<std::string>{"onsgmls:E: something else"});
}

// A checker's range counts from one and includes its last column; an editor's counts from zero and
// excludes its end. So 2:10, the ">" at character 9, becomes end 10: minus one for the count, plus
// one to step past the character. That step must cross a whole character, which is why an end on
// either half of the emoji gives 6.
TEST(LspFindings, TheCheckersOwnRangeIsUnderlinedToItsLastCharacter) {
  const std::string path = "/d/page.html";
  // "é" one UTF-16 unit and two bytes, "😀" two units and four bytes.
  const Text text("<div\n  foo=\"1\">y</div>\n<p>\xC3\xA9\xF0\x9F\x98\x80</p>\n");
  struct Case {
    const char* place;  // as the checker gives it, in UTF-16 columns
    // The encoding of the answer only; the place is read in UTF-16 columns in each row. On the
    // third line the emoji ends at 6 in UTF-16, 9 in UTF-8 and 5 in UTF-32.
    Encoding encoding;
    Range range;
  } cases[] = {
      // A start tag over two lines, whole.
      {"1:1-2:10", Encoding::Utf16, {{0, 0}, {1, 10}}},
      // Ending at the emoji, named by either of its units: after it, in each encoding.
      {"3:4-3:5", Encoding::Utf16, {{2, 3}, {2, 6}}},
      {"3:4-3:6", Encoding::Utf16, {{2, 3}, {2, 6}}},
      {"3:4-3:5", Encoding::Utf8, {{2, 3}, {2, 9}}},
      {"3:4-3:6", Encoding::Utf32, {{2, 3}, {2, 5}}},
      // Past the line's end: held to it.
      {"3:1-3:99", Encoding::Utf16, {{2, 0}, {2, 10}}},
      // Ending before it starts: the tag at its start instead.
      {"3:7-3:1", Encoding::Utf16, {{2, 6}, {2, 10}}},
      // No range: the tag at the place.
      {"3:7", Encoding::Utf16, {{2, 6}, {2, 10}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> other;
    const std::vector<Finding> found =
        ReadFindings(path + ":" + c.place + ":E: a finding\n", path, text, Columns::Utf16, c.encoding, other);
    ASSERT_EQ(found.size(), 1u) << c.place;
    EXPECT_EQ(found[0].message, "a finding") << c.place;
    EXPECT_EQ(found[0].range.start, c.range.start) << c.place;
    EXPECT_EQ(found[0].range.end, c.range.end) << c.place;
    EXPECT_TRUE(other.empty()) << c.place;
  }
  // Half a range is no place at all.
  std::vector<std::string> other;
  // The line is not lost: it yields no finding, but goes to "other" whole.
  EXPECT_TRUE(ReadFindings(path + ":3:4-3:E: x\n", path, text, Columns::Utf16, Encoding::Utf16, other).empty());
  EXPECT_EQ(other.size(), 1u);
}

// A fix is offered only if the word the message quotes is found in the text at the reported place,
// so an edit can't overwrite something else when the text and the report differ.
TEST(LspFindings, ASuggestionIsOfferedOnlyWhereItsWordStands) {
  const std::string path = "/d/a.css";
  const Text text("a:hovr { color: bleu }\nb { x: 1 }\nc { width: 10pxx; transform: rotat(1deg) }\n");
  const std::string report = path + ":1:2:E: unknown pseudo-class \":hovr\"; did you mean \":hover\"?\n" +
                             path + ":1:17:E: color: unknown value \"bleu\"; did you mean \"blue\"?\n" +
                             path + ":2:5:E: unknown property \"y\"; did you mean \"z\"?\n" +
                             path + ":3:12:E: width: unknown unit \"pxx\" in \"10pxx\"; did you mean \"px\"?\n" +
                             path + ":3:30:E: transform: unknown function \"rotat()\"; did you mean \"rotate()\"?\n";
  std::vector<std::string> other;
  const std::vector<Finding> found = ReadFindings(report, path, text, Columns::Utf16, Encoding::Utf8, other);
  ASSERT_EQ(found.size(), 5u);
  // A unit inside its dimension; a function's name before its arguments.
  EXPECT_EQ(found[3].replacement, "px");
  // The report points at the "1" of "10pxx", character 11, but the fix skips the number and covers
  // only "pxx", 13 to 16.
  EXPECT_EQ(found[3].fix.start, (Position{2, 13}));
  EXPECT_EQ(found[3].fix.end, (Position{2, 16}));
  // The "()" of the message is dropped from the replacement, so the arguments in the text stay as
  // they are.
  EXPECT_EQ(found[4].replacement, "rotate");
  EXPECT_EQ(found[4].fix.start, (Position{2, 29}));
  EXPECT_EQ(found[0].replacement, ":hover");
  EXPECT_EQ(found[0].fix.start, (Position{0, 1}));
  EXPECT_EQ(found[1].replacement, "blue");
  EXPECT_EQ(found[1].fix.start, (Position{0, 16}));
  // The page says "x", not "y": no edit to make.
  EXPECT_EQ(found[2].replacement, "");
}

// An id is a prefix for the source and the message's fixed words, in lower case and joined by
// hyphens. Quoted names, numbers and values fall out, so the same fault on different elements
// shares one id. Explanations after the main clause fall out too, as does a property name before a
// colon. When no word is left, the id ends in "message".
TEST(Rules, EachKindOfMessageHasOneReadableId) {
  // The route picks the prefix: the true flag gives "html5", type 3 gives "css", and the others
  // "sgml". The message can overrule it, as the "CSS:" and network rows show.
  const Route sgml{2, false}, xml{1, false}, five{2, true}, css{3, false};
  struct Case {
    Route route;
    const char* message;
    const char* id;
  } cases[] = {
      {sgml, "element \"BLINK\" undefined", "sgml/element-undefined"},
      {xml, "element \"blink\" undefined", "sgml/element-undefined"},
      {sgml, "there is no attribute \"TARGET\"", "sgml/there-is-no-attribute"},
      {sgml, "end tag for \"B\" omitted, but its declaration does not permit this", "sgml/end-tag-for-omitted"},
      {sgml, "value of attribute \"DIR\" cannot be \"BLEU\"; must be one of \"LTR\", \"RTL\"",
       "sgml/value-of-attribute-cannot-be"},
      {sgml, "non SGML character number 147", "sgml/non-sgml-character-number"},
      {sgml, "start tag was here", "sgml/start-tag-was-here"},
      {five, "Duplicate ID \xE2\x80\x9Cx\xE2\x80\x9D.", "html5/duplicate-id"},
      {five, "Duplicate ID \xE2\x80\x9Cother, longer. id\xE2\x80\x9D.", "html5/duplicate-id"},
      {five, "The \xE2\x80\x9C" "blink\xE2\x80\x9D element is obsolete. Use CSS instead.",
       "html5/the-element-is-obsolete"},
      {five,
       "Bad value \xE2\x80\x9Cx\xE2\x80\x9D for attribute \xE2\x80\x9Ctabindex\xE2\x80\x9D on element "
       "\xE2\x80\x9Cp\xE2\x80\x9D: Expected a minus sign or a digit but saw \xE2\x80\x9Cx\xE2\x80\x9D instead.",
       "html5/bad-value-for-attribute-on-element"},
      {five, "Saw U+0000 in stream.", "html5/saw-u-in-stream"},
      {five, "CSS: unknown property \"colr\"; did you mean \"color\"?", "css/unknown-property"},
      {css, "unknown property \"colr\"; did you mean \"color\"?", "css/unknown-property"},
      {css, "unknown property \"zz\"", "css/unknown-property"},
      {css, "color: bad hex color \"#12345\": it takes 3, 4, 6 or 8 hex digits (0-9, a-f)", "css/bad-hex-color"},
      {css, "margin: 10pxx is not a length", "css/is-not-a-length"},
      {css, "unclosed block: this \"{\" has no \"}\"", "css/unclosed-block"},
      {sgml,
       "this DTD or entity is on the network, and webval does not read from the network (WEBVAL_NETWORK=1 lets it)",
       "webval/network-entity"},
      {five, "\"\"", "html5/message"},
  };
  for (const Case& c : cases) EXPECT_EQ(findings::RuleId(c.route, c.message), c.id) << c.message;
  // Never longer than a name one can read, and cut at a word.
  const std::string id = findings::RuleId(five, std::string(40, 'w') + " " + std::string(40, 'x'));
  // The second word would bring the name to 81 characters, so it is left out whole, not cut in the
  // middle.
  EXPECT_EQ(id, "html5/" + std::string(40, 'w'));
}

TEST(Patterns, GlobsMatchWholePartsAndWildcardsWholeTexts) {
  struct Case {
    const char* glob;
    const char* path;
    bool match;
  } globs[] = {
      {"*.html", "a.html", true},         {"*.html", "d/a.html", false},     {"**/*.html", "a.html", true},
      {"**/*.html", "d/e/a.html", true},  {"d/**", "d/e/a.html", true},      {"d/**", "d", false},
      {"d/**/a.html", "d/a.html", true},  {"d/**/a.html", "d/x/y/a.html", true},
      {"d/**/a.html", "dx/a.html", false}, {"?.css", "a.css", true},          {"?.css", "/.css", false},
      {"vendor/*", "vendor/x/y.css", false}, {"a.html", "a.html", true},     {"a.html", "b/a.html", false},
      {"**", "anything/at/all", true},    {"*", "", true},                   {"x*y*z", "xaaybbz", true},
  };
  for (const Case& c : globs) EXPECT_EQ(findings::GlobMatches(c.glob, c.path), c.match) << c.glob << " " << c.path;
  // Time bounded by the lengths, not their powers.
  EXPECT_FALSE(findings::GlobMatches("*a*a*a*a*a*a*a*a*a*a*a*b", std::string(4000, 'a')));
  // The text has no "b", so the match must fail. A matcher that retried each split for each star
  // would take practically forever to find that out.
  EXPECT_FALSE(findings::WildcardMatches("*a*a*a*a*a*a*a*a*a*a*a*b", std::string(100000, 'a')));
  struct Wild {
    const char* pattern;
    const char* text;
    bool match;
  } wild[] = {
      {"sgml/*", "sgml/element-undefined", true}, {"*undefined", "sgml/element-undefined", true},
      {"there is no attribute *", "there is no attribute \"X\"", true}, {"there is", "there is no", false},
      {"*", "", true}, {"a*b*c", "abc", true}, {"a*b*c", "acb", false},
  };
  for (const Wild& w : wild) EXPECT_EQ(findings::WildcardMatches(w.pattern, w.text), w.match) << w.pattern;
  // An empty answer means the glob can be used; otherwise the answer is not empty. Refused are
  // "**" that isn't a whole part, a leading "/", an empty part and an empty glob.
  EXPECT_EQ(findings::GlobProblem("a/**/b"), "");
  EXPECT_NE(findings::GlobProblem("a**"), "");
  EXPECT_NE(findings::GlobProblem("/abs/*.html"), "");
  EXPECT_NE(findings::GlobProblem("a//b"), "");
  EXPECT_NE(findings::GlobProblem(""), "");
}

// The results are 1 for XHTML, 2 for HTML, 3 for CSS and 0 for a document of no known type. A
// known language wins over the name, so "html" with a ".txt" name is still 2.
TEST(LspDocuments, TheTypeComesFromTheLanguageElseTheName) {
  EXPECT_EQ(DocumentType("html", "file:///a.txt"), 2);
  EXPECT_EQ(DocumentType("xhtml", "file:///a"), 1);
  EXPECT_EQ(DocumentType("css", "untitled:1"), 3);
  // An unknown language falls back to the extension, which is compared without regard to case.
  EXPECT_EQ(DocumentType("plaintext", "file:///a/B.HTM"), 2);
  // The query is cut off before the extension is read.
  EXPECT_EQ(DocumentType("", "file:///a/b.xht?x=1"), 1);
  // Only the last part of the path counts; the ".css" of a directory says nothing about the file.
  EXPECT_EQ(DocumentType("", "file:///a.css/readme"), 0);
  EXPECT_EQ(DocumentType("javascript", "file:///a.js"), 0);
}

// The stream mixes good messages with a header that has no length and one whose length is no
// number. After each fault the reader must find the next header again, so the messages behind it
// still arrive. The bare "\n" line ends of the third header are accepted too.
TEST(LspTransport, MessagesComeWholeAndFaultsAreSkipped) {
  MessageReader reader;
  const std::string bytes = Frame("{\"a\":1}") + "Content-Type: x\r\n\r\n" + "Content-Length: x\r\n\r\n{}" +
                            "Content-Length: 2\n\n{}" + Frame("\xC3\xA9");
  std::vector<std::string> messages;
  int faults = 0;
  // Three bytes at a time split headers, bodies and line ends across calls, so the reader must
  // keep what it has until the rest comes.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    reader.Feed(bytes.data() + i, std::min<std::size_t>(3, bytes.size() - i));
    // One feed may complete more than one result, so the reader is asked until it needs more
    // bytes.
    for (;;) {
      std::string body;
      std::string fault;
      MessageReader::Got got = reader.Next(body, fault);
      if (got == MessageReader::Got::NeedMore) break;
      if (got == MessageReader::Got::Message) messages.push_back(body);
      else ++faults;
    }
  }
  // The length counts bytes, not characters: "é" is framed as 2 and comes back with both its
  // bytes.
  EXPECT_EQ(messages, (std::vector<std::string>{"{\"a\":1}", "{}", "\xC3\xA9"}));
  // The bad length's body is no header either: three faults in all.
  EXPECT_EQ(faults, 3);
}

}  // namespace
}  // namespace webval::lsp
