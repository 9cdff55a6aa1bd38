/*
 * Turns what the validators printed for each checked file into a JSON document, a SARIF log or a
 * count of findings by rule. ReadBack parses a file's report once and keeps the findings and the
 * indexed text in its CheckedFile; the report makers use these when `read` is set and call
 * FindingsOf otherwise. JsonOfFile and SarifOfFile turn one file into text that depends on no
 * other file, and JsonReport and SarifReport join such parts in order, making them first when none
 * are given. Messages and paths may hold bytes that are not UTF-8, so they are mended on the way
 * into either format.
 */
#include "files/formats.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "bridge/charset.h"
#include "bridge/prologue.h"
#include "bridge/state.h"
#include "findings/findings.h"
#include "findings/rules.h"
#include "findings/text.h"
#include "platform/platform.h"

namespace webval {

using json = nlohmann::ordered_json;

namespace {

// The largest file whose text is read to turn its columns into characters.
constexpr std::size_t kMostText = std::size_t{1} << 31;

const char* TypeName(int doc_type) { return doc_type == kCss ? "css" : doc_type == kXhtml ? "xhtml" : "html"; }
// A type other than E or W counts as info. The SARIF code does not use these words, since that
// format calls its lowest level "note".
const char* Level(char type) { return type == 'E' ? "error" : type == 'W' ? "warning" : "info"; }

// The length of the well-formed UTF-8 sequence at `at`, 0 when none is there.
std::size_t SequenceAt(const std::string& s, std::size_t at) {
  // A sequence that would run past the end counts as none: three bytes announced with two left
  // give 0. Callers can then copy and advance by the result without leaving the string.
  const std::size_t n = Utf8SequenceAt(s, at);
  return at + n <= s.size() ? n : 0;
}

bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = SequenceAt(s, i);
    // Besides giving the answer, this keeps the loop from standing still on a step of 0. An empty
    // string counts as UTF-8.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Read as unsigned, since a plain char may be negative from 0x80 up and would then index before
  // the digits. The byte 0xe9 gives "e9".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A path in JSON: its text (any byte that is not UTF-8 as U+FFFD), and its
// bytes in hex beside it when that text is not all of it.
void PutPath(json& into, const std::string& path) {
  into["path"] = path;
  if (!IsUtf8(path)) into["pathBytes"] = Hex(path);
}


// A URI reference for a path: every byte but the unreserved ones and the
// separators percent-encoded.
std::string UriPath(const std::string& path) {
  // Works byte by byte, so a character of several bytes gives one escape for each: "a b/é" in
  // UTF-8 becomes "a%20b/%C3%A9".
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    // Only where the backslash separates folders does it become a slash. Elsewhere it is an
    // ordinary character of a name and is written %5C.
    if (c == '\\' && platform::kPathSeparator == '\\') {
      out += '/';
    } else if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  // A colon in second place marks a drive only where the separator is a backslash; elsewhere "a:b"
  // is a relative name.
  return platform::kPathSeparator == '\\' && path.size() > 1 && path[1] == ':';
}

std::string FileUri(const std::string& absolute) {
  // A drive stays as RFC 8089 writes it: file:///C:/...
  const bool drive = absolute.size() > 1 && absolute[1] == ':' &&
                     ((absolute[0] >= 'A' && absolute[0] <= 'Z') || (absolute[0] >= 'a' && absolute[0] <= 'z'));
  std::string p = drive ? absolute.substr(0, 2) + UriPath(absolute.substr(2)) : UriPath(absolute);
  if (p.empty() || p[0] != '/') p = "/" + p;
  return "file://" + p;
}

std::string WithSlash(std::string path) {
  // The closing slash lets a relative path be appended directly, and makes the prefix test in
  // ArtifactText stop at a folder's edge: "/a/b/" does not match "/a/bc/x". An empty path becomes
  // "/".
  if (path.empty() || (path.back() != '/' && path.back() != platform::kPathSeparator)) path += '/';
  return path;
}

// `path` joined to `cwd` when it is relative, with "." and ".." parts
// resolved by the names alone: where the user sees the file.
std::string Normalized(const std::string& cwd, const std::string& path) {
  // `cwd` must already end in a slash, as WithSlash leaves it. With "/w/a/" and "../b/./c.html"
  // the parts become w and a, then a is dropped, b and c.html are added, and the result is
  // "/w/b/c.html".
  std::string joined = IsAbsolute(path) ? path : cwd + path;
  for (char& c : joined)
    if (c == '\\' && platform::kPathSeparator == '\\') c = '/';
  std::vector<std::string> parts;
  std::string lead;
  std::size_t at = 0;
  if (joined.size() > 1 && joined[1] == ':') {
    // The drive is kept apart from the parts so that no ".." can remove it.
    lead = joined.substr(0, 2);
    at = 2;
  }
  const bool rooted = at < joined.size() && joined[at] == '/';
  while (at < joined.size()) {
    const std::size_t end = std::min(joined.find('/', at), joined.size());
    const std::string part = joined.substr(at, end - at);
    if (part == "..") {
      // A ".." with nothing left to remove is dropped, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  // Only the parts are joined, so a slash at the end of the path is lost; SarifRoot puts it back
  // for the root folder.
  std::string out = lead + (rooted ? "/" : "");
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The sizes are compared first because the subtraction is unsigned and would wrap for a text
  // shorter than `end`.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::uint64_t Fnv1a64(const std::string& text) {
  // The product wraps modulo 2^64, which unsigned arithmetic defines. The result goes into the
  // fingerprints of the SARIF log, so it has to be the same in every run and on every platform,
  // which std::hash does not promise; another hash here would make known findings look new.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string Hex64(std::uint64_t n) {
  // Sixteen digits and the closing null. Zeros pad the number in front, so each key has the same
  // width.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

std::string Trimmed(std::string_view line) {
  // The CR is stripped as well, because LinesOf keeps it: a file changed from CRLF to LF line ends
  // keeps its fingerprints. A line of blanks alone gives an empty string.
  std::size_t from = 0, to = line.size();
  while (from < to && (line[from] == ' ' || line[from] == '\t' || line[from] == '\r')) ++from;
  while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t' || line[to - 1] == '\r')) --to;
  return std::string(line.substr(from, to - from));
}

// The lines of `text`, each up to its LF (a CR before it kept), as views of it.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  // The test allows `at` to equal the size, so that a text ending in LF has an empty last line:
  // "a\n" gives "a" and "", and an empty text gives one empty line. The views are good only while
  // the text they point into lives.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    if (end == text.size()) break;
    at = end + 1;
  }
  return lines;
}

// A message's text as SARIF holds it: its own square brackets escaped, so
// that only the links to related locations are links.
std::string EscapeBrackets(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The backslash is escaped too, or one already in the message would join with the escape put
    // after it. "a[0]" becomes "a\[0\]".
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// What the common kinds of finding mean and how they are usually mended.
const std::map<std::string, std::string>& HelpTexts() {
  // The keys have to equal the ids that findings::RuleId gives, since RuleEntry looks a finding's
  // rule up here as it stands. A rule without an entry gets a text made from its message. The map
  // is built on the first call, and the language makes that safe when several threads come at
  // once.
  static const std::map<std::string, std::string> help = {
      {"sgml/element-undefined",
       "The document type has no such element: a misspelt tag, one of another HTML version, or a browser's own (BLINK). "
       "Use an element the DTD declares, or a document type that has it."},
      {"sgml/there-is-no-attribute",
       "The element has no such attribute in this document type (TARGET in HTML 4.01 Strict, say). Remove it, or use "
       "a document type that has it (Transitional)."},
      {"sgml/end-tag-for-omitted",
       "An element was left open: its end tag is missing before the end tag of the element around it. Close it where "
       "it ends; the related location is its start tag."},
      {"sgml/end-tag-for-element-which-is-not-open",
       "An end tag closes an element that is not open here: a stray or doubled end tag, or one in the wrong order."},
      {"sgml/required-attribute-not-specified",
       "The element must have this attribute (ALT on IMG, TYPE on SCRIPT in HTML 4): add it."},
      {"sgml/value-of-attribute-cannot-be",
       "The attribute takes one of a fixed list of values, which the message names: use one of them."},
      {"sgml/document-type-does-not-allow-element-here",
       "The element cannot stand here: a block inside an inline element, or text or inline content directly in BODY "
       "in Strict. Move it, or wrap it in an element that may hold it."},
      {"sgml/non-sgml-character-number",
       "A character the document type does not allow, often a byte read in the wrong encoding: declare the page's "
       "encoding, or write the character as a reference."},
      {"html5/duplicate-id", "Two elements have the same id; an id must be unique in the page. Rename one."},
      {"html5/the-element-is-obsolete", "The element is obsolete in HTML: use CSS or the element the message names."},
      {"html5/an-element-must-have-an-attribute",
       "The element needs the attribute the message names (an img needs alt, text that says what the image shows)."},
      {"html5/bad-value-for-attribute-on-element",
       "The attribute's value is not one it may take; the message says what was expected."},
      {"html5/the-element-is-a-completely-unknown-element-that-is-not-allowed",
       "HTML has no such element: a misspelling, or an element of another language. Custom elements need a hyphen "
       "in their name."},
      {"html5/stray-end-tag", "An end tag with no open element to close: remove it or open the element first."},
      {"html5/section-lacks-heading",
       "A section element should begin with a heading; use div for a part of the page that has none."},
      {"css/unknown-property",
       "No such CSS property: a misspelling (the message says what was meant, where it knows), or a property of a "
       "vendor or of a draft that browsers do not support."},
      {"css/unknown-media-type", "No such media type: a media query that names one never matches. Use screen, print or all."},
      {"css/bad-hex-color", "A hex color has 3, 4, 6 or 8 hex digits: #abc, #abcd, #aabbcc, #aabbccdd."},
      {"css/unclosed-block", "A block opened with { is never closed: the rules after it are read into it. Add the }."},
      {"webval/network-entity",
       "The document names a DTD or entity on the network, which webval does not read (WEBVAL_NETWORK=1 lets it). "
       "Name a DTD that the catalog has, or allow the network."},
      {"webval/outside-entity",
       "The document names a file outside its project, which webval does not read (WEBVAL_FILES=any lets it)."},
      {"webval/unused-directive", "A webval-disable directive suppressed nothing: remove it."},
  };
  return help;
}

// A rule's entry in the driver: its name (the id's words, capitalized), the
// kind of message it is, what it means.
json RuleEntry(const Finding& f) {
  // "html5/duplicate-id" gives "DuplicateId". An id without a slash is used whole, because npos +
  // 1 wraps to 0.
  std::string name;
  bool up = true;
  for (char c : f.rule.substr(f.rule.find('/') + 1)) {
    if (c == '-') {
      up = true;
      continue;
    }
    name += up && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    up = false;
  }
  const std::string kind = ValidUtf8(MessageKind(f.message));
  const auto help = HelpTexts().find(f.rule);
  // Without a help text the message of this very finding stands in, so the entry then depends on
  // which finding met the rule first.
  const std::string text = help != HelpTexts().end() ? help->second : "A message of this kind: " + ValidUtf8(f.message);
  return {{"id", f.rule},
          {"name", name.empty() ? std::string("Message") : name},
          {"shortDescription", {{"text", kind}}},
          {"fullDescription", {{"text", text}}},
          {"help", {{"text", text}}},
          {"defaultConfiguration", {{"level", f.type == 'E' ? "error" : f.type == 'W' ? "warning" : "note"}}}};
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

}  // namespace

std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = SequenceAt(text, i);
    if (n == 0) {
      // One U+FFFD for each bad byte, and a step of a single byte, so that good characters right
      // after it survive. The result can be up to three times as long as the input.
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string MessageKind(const std::string& message) {
  std::string kind;
  for (std::size_t i = 0; i < message.size();) {
    const char c = message[i];
    // Quoted in ASCII or in curly quotation marks (U+201C ... U+201D).
    if (c == '"') {
      const std::size_t end = message.find('"', i + 1);
      // A quotation mark that is never closed is no quotation: it falls through and is copied as
      // an ordinary character.
      if (end != std::string::npos) {
        kind += "\"…\"";
        i = end + 1;
        continue;
      }
    }
    if (message.compare(i, 3, "\xe2\x80\x9c") == 0) {
      const std::size_t end = message.find("\xe2\x80\x9d", i + 3);
      if (end != std::string::npos) {
        kind += "“…”";
        // Each curly mark is three bytes in UTF-8, hence the steps of three here and in the
        // search.
        i = end + 3;
        continue;
      }
    }
    if (c >= '0' && c <= '9') {
      while (i < message.size() && ((message[i] >= '0' && message[i] <= '9') || message[i] == '.')) ++i;
      kind += 'N';
      continue;
    }
    kind += c;
    ++i;
  }
  return kind;
}

Route RouteOf(const CheckedFile& file, std::string_view prologue) {
  return file.fragment ? Route{file.doc_type, true} : ChooseRoute(file.doc_type, prologue);
}

std::string CheckedText(const CheckedFile& file) {
  // The order matters: ReadBack empties `text` once it has built `indexed`, so the index is asked
  // first. The disk comes last, because a file changed since its check would no longer fit the
  // columns in its report.
  if (file.indexed != nullptr) return file.indexed->Bytes();
  if (!file.text.empty()) return file.text;
  const std::string bytes = platform::ReadStartOfRegularFile(file.path, kMostText);
  // A view into `bytes`, which must outlive it. It is cut to the same kPrologueBytes that
  // FindingsOf reads, so that both choose the same route and so the same charset.
  const std::string_view prologue = std::string_view(bytes).substr(0, kPrologueBytes);
  return DecodedText(bytes, ValidatorCharset(RouteOf(file, prologue), prologue));
}

std::vector<Finding> FindingsOf(const CheckedFile& file, std::vector<std::string>& other,
                                std::vector<Finding>* suppressed) {
  // A file that was not checked has no findings. This returns before anything is written, so
  // `other` and `suppressed` keep what the caller had in them.
  if (file.unreadable || !file.failure.empty()) return {};
  const std::string prologue = platform::ReadStartOfRegularFile(file.path, kPrologueBytes);
  // The route says which validator spoke. Both the way its columns are counted and the rule ids
  // depend on it, so it has to be the one the check itself took.
  const Route route = RouteOf(file, prologue);
  // The text as the validator read it, whose characters its columns count.
  const std::shared_ptr<const findings::Text> indexed = IndexedText(file);
  // `indexed` holds the text for the whole function; this reference would dangle without it.
  const findings::Text& text = *indexed;
  const findings::Columns columns = findings::ValidatorColumns(route, prologue);
  std::vector<Finding> found =
      findings::ReadFindings(file.report, ReportName(file), text, columns, findings::Encoding::Utf32, other);
  for (Finding& f : found) f.rule = findings::RuleId(route, f.message);
  if (suppressed != nullptr) {
    suppressed->clear();
    // The kept-back lines have the same form as the report and are read the same way. The kind is
    // set on each finding and SarifOfFile writes it into the log unchanged, so these two words
    // must stay the ones SARIF knows.
    for (const auto& [lines, kind] : {std::pair<const std::string*, const char*>{&file.in_source, "inSource"},
                                      std::pair<const std::string*, const char*>{&file.external, "external"}}) {
      // Lines without a place are dropped here; `other` is filled from the report proper.
      std::vector<std::string> unplaced;
      for (Finding& f : findings::ReadFindings(*lines, ReportName(file), text, columns, findings::Encoding::Utf32, unplaced)) {
        f.rule = findings::RuleId(route, f.message);
        f.suppression = kind;
        suppressed->push_back(std::move(f));
      }
    }
  }
  return found;
}

std::shared_ptr<const findings::Text> IndexedText(const CheckedFile& file) {
  if (file.indexed != nullptr) return file.indexed;
  // Nothing is stored, as the file is const: until ReadBack has run, each call decodes and indexes
  // the text again.
  return std::make_shared<const findings::Text>(CheckedText(file));
}

void ReadBack(CheckedFile& file) {
  // Read once, and kept, indexed, for every report of it.
  std::string text = file.text.empty() ? CheckedText(file) : std::move(file.text);
  // A string that was moved from holds an unspecified value. The swap leaves it truly empty and
  // gives its memory back, so the text is not held twice.
  std::string().swap(file.text);
  // Must come before FindingsOf, which asks IndexedText for the text and would otherwise have to
  // read the file from disk, now that `text` is empty.
  file.indexed = std::make_shared<const findings::Text>(std::move(text));
  file.findings = FindingsOf(file, file.other, &file.suppressed);
  // Set last, since the report makers take `findings`, `suppressed` and `other` as complete once
  // this is true.
  file.read = true;
}

std::string RulesReport(const std::vector<CheckedFile>& files) {
  // Keyed by rule id, which gives the sorted order. Each value is the count and the first message
  // met; suppressed findings are not counted.
  std::map<std::string, std::pair<std::size_t, std::string>> rules;
  for (const CheckedFile& file : files) {
    std::vector<std::string> other;
    // The choice between the stored findings and fresh ones yields a temporary vector, which the
    // loop keeps alive until it ends.
    for (const Finding& f : file.read ? file.findings : FindingsOf(file, other)) {
      auto& rule = rules[f.rule];
      if (rule.first++ == 0) rule.second = ValidUtf8(f.message);
    }
  }
  std::string out;
  for (const auto& [id, rule] : rules)
    out += id + "\t" + std::to_string(rule.first) + "\t" + rule.second + platform::kLineBreak;
  return out;
}

JsonPart JsonOfFile(const CheckedFile& file) {
  JsonPart part;
  part.made = true;
  json entry;
  PutPath(entry, file.path);
  entry["type"] = TypeName(file.doc_type);
  if (file.unreadable || !file.failure.empty()) {
    // Tells JsonReport to put this entry in "unchecked" and to leave it out of the totals. Such an
    // entry has a reason in place of findings.
    part.unchecked = true;
    entry["reason"] = file.unreadable ? std::string("cannot open the file") : FirstLine(file.failure);
  } else {
    // Already complete when the file was read back; otherwise FindingsOf adds to it as the loop
    // below starts, so it may be written out only after that loop.
    std::vector<std::string> other = file.other;
    std::vector<Finding> suppressed;
    json findings = json::array();
    for (const Finding& f : file.read ? file.findings : FindingsOf(file, other, &suppressed)) {
      (f.type == 'E' ? part.errors : f.type == 'W' ? part.warnings : part.infos)++;
      json notes = json::array();
      for (const findings::Note& n : f.notes) notes.push_back({{"line", n.line}, {"column", n.column}, {"message", n.message}});
      json one = {{"type", Level(f.type)}, {"rule", f.rule}, {"line", f.line}, {"column", f.column}};
      // Without a known end both members are left out, so a reader never meets an end line of 0.
      if (f.end_line > 0) {
        one["endLine"] = f.end_line;
        one["endColumn"] = f.end_column;
      }
      one["message"] = f.message;
      one["notes"] = std::move(notes);
      findings.push_back(std::move(one));
    }
    entry["findings"] = std::move(findings);
    // What its directives, the config or the suppressions file kept from the report.
    part.suppressed = (file.read ? file.suppressed : suppressed).size();
    // Only the number of suppressed findings is given here; the SARIF log lists them one by one.
    entry["suppressed"] = part.suppressed;
    entry["other"] = other;
  }
  // Indented as the document's members are, for a reader.
  const std::string text = entry.dump(2, ' ', false, json::error_handler_t::replace);
  part.text = "    ";
  // Line breaks inside JSON strings are written as escapes, so each LF met here is layout and can
  // take the indent without changing a value.
  for (char c : text) {
    part.text += c;
    if (c == '\n') part.text += "    ";
  }
  return part;
}

// The parts are finished text and are joined as they are, without parsing them again, so the
// entries keep the order of the files within each of the two lists.
std::string JsonReport(const std::vector<CheckedFile>& files, const std::vector<JsonPart>* parts) {
  std::vector<JsonPart> made;
  if (parts == nullptr) {
    for (const CheckedFile& file : files) made.push_back(JsonOfFile(file));
    parts = &made;
  }
  std::size_t checked = 0, errors = 0, warnings = 0, infos = 0, suppressed = 0;
  std::string files_text, unchecked_text;
  for (const JsonPart& part : *parts) {
    std::string& into = part.unchecked ? unchecked_text : files_text;
    // The first entry of a list opens a line and later ones put a comma before it: A and B give
    // "\nA,\nB". A list that stays empty is printed as [].
    into += (into.empty() ? "\n" : ",\n") + part.text;
    if (part.unchecked) continue;
    ++checked;
    errors += part.errors, warnings += part.warnings, infos += part.infos, suppressed += part.suppressed;
  }
  const std::string nl = "\n";
  std::string out = "{" + nl + "  \"tool\": \"webval\"," + nl + "  \"version\": \"" WEBVAL_VERSION "\"," + nl;
  out += "  \"files\": [" + files_text + (files_text.empty() ? "" : nl + "  ") + "]," + nl;
  out += "  \"unchecked\": [" + unchecked_text + (unchecked_text.empty() ? "" : nl + "  ") + "]," + nl;
  // "unchecked" is the number of files less the checked parts. This holds only when there is one
  // part for each file; more checked parts than files would wrap the unsigned result.
  out += "  \"summary\": {" + nl + "    \"files\": " + std::to_string(checked) + "," + nl + "    \"errors\": " +
         std::to_string(errors) + "," + nl + "    \"warnings\": " + std::to_string(warnings) + "," + nl +
         "    \"infos\": " + std::to_string(infos) + "," + nl + "    \"suppressed\": " + std::to_string(suppressed) +
         "," + nl + "    \"unchecked\": " + std::to_string(files.size() - checked) + nl + "  }" + nl + "}";
  out += platform::kLineBreak;
  return out;
}

namespace {

// `text` (any bytes) as a JSON string: what is not UTF-8 as U+FFFD.
void PutString(std::string& out, const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  const std::string valid = ValidUtf8(text);
  out += '"';
  for (unsigned char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += digits[c >> 4];
          out += digits[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string StringOf(const std::string& text) {
  std::string out;
  PutString(out, text);
  return out;
}

// A region's members.
std::string RegionText(long line, long column, long end_line, long end_column) {
  std::string out = "{\"startLine\":" + std::to_string(line);
  if (column > 0) out += ",\"startColumn\":" + std::to_string(column);
  if (end_line > 0) out += ",\"endLine\":" + std::to_string(end_line) + ",\"endColumn\":" + std::to_string(end_column);
  return out + "}";
}

// Where the log's paths are relative to, as a folder path with its '/'.
std::string SarifRoot(const std::string& current_directory, const SarifOptions& options) {
  const std::string cwd = WithSlash(current_directory);
  // A relative root is taken from the current directory: "../r" from "/w" gives "/r/".
  return WithSlash(options.root.empty() ? cwd : Normalized(cwd, options.root));
}

std::string ArtifactText(const std::string& cwd, const std::string& root, const std::string& path) {
  // With the root "/w/", "/w/a b.html" is written as "a%20b.html" against %SRCROOT%, while
  // "/x/c.html" lies outside and gets a full file URI.
  const std::string absolute = Normalized(cwd, path);
  if (absolute.compare(0, root.size(), root) == 0)
    return "{\"uri\":" + StringOf(UriPath(absolute.substr(root.size()))) + ",\"uriBaseId\":\"%SRCROOT%\"}";
  return "{\"uri\":" + StringOf(FileUri(absolute)) + "}";
}

}  // namespace

SarifPart SarifOfFile(const CheckedFile& file, const std::string& current_directory, const SarifOptions& options) {
  SarifPart part;
  // The part stays empty with `made` false. SarifReport tells of such a file itself, as a
  // notification drawn from the list of files.
  if (file.unreadable || !file.failure.empty()) return part;
  const std::string cwd = WithSlash(current_directory);
  const std::string artifact = ArtifactText(cwd, SarifRoot(current_directory, options), file.path);
  std::vector<std::string> other;
  std::vector<Finding> suppressed;
  std::vector<Finding> reported = file.read ? file.findings : FindingsOf(file, other, &suppressed);
  // A suppressed result stays in the log, marked so, as code scanning expects.
  for (const Finding& f : file.read ? file.suppressed : suppressed) reported.push_back(f);
  // The Nu checker's pointers ("The first occurrence of ID “x” was here.")
  // are places of the finding before them, not findings of their own.
  std::vector<Finding> all;
  for (Finding& f : reported) {
    // Folding relies on a pointer standing right after its finding. The suppressed findings follow
    // the reported ones in this list, so the suppression must match too, or a suppressed pointer
    // could attach itself to the last reported finding. A pointer with nothing before it stays a
    // finding.
    if (!all.empty() && f.rule.compare(0, 6, "html5/") == 0 && EndsWith(f.message, " was here.") &&
        f.suppression == all.back().suppression) {
      all.back().notes.push_back({f.range, f.line, f.column, f.message});
      continue;
    }
    all.push_back(std::move(f));
  }
  const std::shared_ptr<const findings::Text> indexed = IndexedText(file);
  const std::vector<std::string_view> lines = LinesOf(indexed->Bytes());
  const std::string uri = ArtifactText(cwd, SarifRoot(current_directory, options), file.path);
  std::map<std::string, int> seen;  // fingerprint -> how many so far in this file
  std::map<std::string, bool> ruled;
  for (const Finding& f : all) {
    // Looking the rule up inserts false the first time, so each rule gets one entry a file;
    // SarifReport drops the repeats between files.
    if (!ruled[f.rule]) {
      ruled[f.rule] = true;
      part.rules.emplace_back(f.rule, RuleEntry(f).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    // The finding's line's text, not its number: an edit above it keeps it the same finding.
    const std::string line_text =
        f.line > 0 && static_cast<std::size_t>(f.line) <= lines.size() ? Trimmed(lines[f.line - 1]) : std::string();
    // The null characters keep the fields apart, so that "ab" with "c" and "a" with "bc" differ.
    // For a file under the root the URI is relative, and the key is the same in a checkout at
    // another place.
    const std::string key = Hex64(Fnv1a64(f.rule + '\0' + uri + '\0' + line_text));
    // Findings with the same rule on equal lines share a key. The count tells them apart: the
    // first ends in ":1", the second in ":2".
    const int n = seen[key]++;
    // Escaped before the links are added, or the links' own brackets would be escaped with it.
    // Notes "a" and "b" make the text `message ([a](1), [b](2))`, where each number is the id of a
    // related location below.
    std::string text = EscapeBrackets(ValidUtf8(f.message));
    std::string related;
    int id = 1;
    for (const findings::Note& note : f.notes) {
      const std::string said = EscapeBrackets(ValidUtf8(note.message));
      text += (id == 1 ? " (" : ", ") + std::string("[") + said + "](" + std::to_string(id) + ")";
      related += std::string(id == 1 ? "" : ",") + "{\"id\":" + std::to_string(id) + ",\"message\":{\"text\":" +
                 StringOf(said) + "},\"physicalLocation\":{\"artifactLocation\":" + artifact;
      if (note.line > 0) related += ",\"region\":" + RegionText(note.line, note.column, 0, 0);
      related += "}}";
      ++id;
    }
    if (id > 1) text += ")";
    std::string r = "{\"ruleId\":" + StringOf(f.rule) + ",\"level\":\"" +
                    (f.type == 'E' ? "error" : f.type == 'W' ? "warning" : "note") + "\",\"message\":{\"text\":" +
                    StringOf(text) + "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":" + artifact;
    if (f.line > 0) r += ",\"region\":" + RegionText(f.line, f.column, f.end_line, f.end_column);
    r += "}}],\"partialFingerprints\":{\"webvalLine/v1\":\"" + key + ":" + std::to_string(n + 1) + "\"}";
    if (!related.empty()) r += ",\"relatedLocations\":[" + related + "]";
    if (!f.suppression.empty()) r += ",\"suppressions\":[{\"kind\":\"" + f.suppression + "\"}]";
    r += "}";
    // The S takes the type's place only as a sorting key for SarifReport; the level inside the
    // text is still the finding's own.
    part.results.emplace_back(f.suppression.empty() ? f.type : 'S', std::move(r));
  }
  part.made = true;
  return part;
}

std::string SarifReport(const std::vector<CheckedFile>& files, const std::string& current_directory,
                        const SarifOptions& options, const std::vector<SarifPart>* parts) {
  const std::string cwd = WithSlash(current_directory);
  const std::string root = SarifRoot(current_directory, options);
  std::vector<SarifPart> made;
  if (parts == nullptr) {
    for (const CheckedFile& file : files) made.push_back(SarifOfFile(file, current_directory, options));
    parts = &made;
  }
  // The rules in the order they are first met.
  std::string rules;
  // Files that share a rule each bring an entry for it. The first one met is kept, along with any
  // text it took from its own finding.
  std::set<std::string> have;
  for (const SarifPart& part : *parts)
    for (const auto& [id, entry] : part.rules)
      if (have.insert(id).second) rules += (rules.empty() ? "" : ",\n") + entry;
  std::string notifications;
  for (const CheckedFile& file : files) {
    if (!file.unreadable && file.failure.empty()) continue;
    notifications += std::string(notifications.empty() ? "" : ",\n") + "{\"level\":\"error\",\"message\":{\"text\":" +
                     StringOf("cannot check " + file.path + ": " +
                              (file.unreadable ? std::string("cannot open the file") : FirstLine(file.failure))) +
                     "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":" +
                     ArtifactText(cwd, root, file.path) + "}}]}";
  }
  // Taken before the note on left-out results is added to the same string: a shortened log is not
  // a failed run.
  const bool successful = notifications.empty();
  // At most --max-results of those shown, errors first; the suppressed ones follow.
  std::string results;
  // Two bytes more for each result cover the comma and line break between them, so the string is
  // sized once.
  std::size_t total = 0;
  for (const SarifPart& part : *parts)
    for (const auto& result : part.results) total += result.second.size() + 2;
  results.reserve(total);
  std::size_t shown = 0, left_out = 0;
  // One pass over all parts for each level, so errors from the last file come before warnings from
  // the first. With a limit of 2, one E, three W and one S, the E and one W are shown, two are
  // counted as left out, and the S is still written.
  for (char level : {'E', 'W', 'I', 'S'}) {
    for (const SarifPart& part : *parts) {
      for (const auto& [type, text] : part.results) {
        if (type != level) continue;
        // A limit of 0 means none, and suppressed results neither count towards the limit nor are
        // cut by it.
        if (level != 'S' && options.max_results > 0 && shown >= options.max_results) {
          ++left_out;
          continue;
        }
        if (level != 'S') ++shown;
        results += (results.empty() ? "" : ",\n") + text;
      }
    }
  }
  if (left_out > 0)
    notifications += std::string(notifications.empty() ? "" : ",\n") + "{\"level\":\"note\",\"message\":{\"text\":" +
                     StringOf(std::to_string(left_out) + " more results left out by --max-results " +
                              std::to_string(options.max_results)) +
                     "}}";
  std::string named;
  for (const std::string& folder : options.named) named += (named.empty() ? "" : ",") + folder;
  std::string out = "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{\n";
  out += "\"tool\":{\"driver\":{\"name\":\"webval\",\"version\":\"" WEBVAL_VERSION "\",\"semanticVersion\":\"" WEBVAL_VERSION "\"";
  if (std::string(WEBVAL_HOME_URL).size() > 0) out += ",\"informationUri\":" + StringOf(WEBVAL_HOME_URL);
  out += ",\"rules\":[\n" + rules + "]}},\n";
  // The folders "a" and "b" give the id "webval/a,b/", and no named folder gives "webval/".
  out += "\"automationDetails\":{\"id\":" + StringOf("webval/" + named + (named.empty() ? "" : "/")) + "},\n";
  // The root ends in a slash, as SarifRoot leaves it. Without that, a relative URI would resolve
  // beside the folder and not inside it.
  out += "\"originalUriBaseIds\":{\"%SRCROOT%\":{\"uri\":" + StringOf(FileUri(root)) + "}},\n";
  // Has to agree with the Encoding::Utf32 that FindingsOf asks for; a change to one needs the same
  // change to the other, or viewers would mark the wrong columns.
  out += "\"columnKind\":\"unicodeCodePoints\",\n";
  out += std::string("\"invocations\":[{\"executionSuccessful\":") + (successful ? "true" : "false");
  if (!notifications.empty()) out += ",\"toolExecutionNotifications\":[\n" + notifications + "]";
  out += "}],\n\"results\":[\n" + results + "]}]}";
  out += platform::kLineBreak;
  return out;
}

}  // namespace webval
