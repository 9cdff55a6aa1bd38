/*
 * Builds one self-contained HTML page from the checked files. The work has two stages:
 * ReportOfFile turns one CheckedFile into a ReportPart with its counts, its messages grouped by
 * kind and its ready HTML section, and SiteReport adds the parts up and joins them into the page.
 * The first stage touches only its own file, so main.cpp runs it on the worker threads, while the
 * file's text is still held for the source excerpts. A part's index ties the stages together: it
 * is the section's anchor and the target of the links to it. Text taken from files, paths and
 * messages goes through Escape before it joins the markup.
 */
#include "files/site_report.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "bridge/paths.h"
#include "findings/text.h"
#include "platform/platform.h"

namespace webval {

namespace {

// A source line is shown at most this many characters wide, around the mark.
constexpr std::size_t kShownCharacters = 160;
// The most frequent messages the summary lists.
constexpr std::size_t kTopMessages = 20;

const char kStyle[] = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 2em auto; max-width: 70em; padding: 0 1em; color: #1d2329; }
h1 { font-size: 1.5em; margin-bottom: .2em; }
.counts { display: flex; flex-wrap: wrap; gap: .8em 1.5em; margin: 1em 0; }
.counts div { border: 1px solid #ccd3da; border-radius: 6px; padding: .5em 1em; }
.counts b { display: block; font-size: 1.6em; }
table { border-collapse: collapse; width: 100%; }
td, th { border-bottom: 1px solid #e3e7eb; padding: .25em .5em; text-align: left; vertical-align: top; }
td.n { text-align: right; width: 4em; font-variant-numeric: tabular-nums; }
td.in { font-size: .9em; overflow-wrap: anywhere; }
td { overflow-wrap: anywhere; }
.by-name .path, .by-name a { font-family: ui-monospace, monospace; overflow-wrap: anywhere; }
.clean { margin-top: 1em; }
details { border: 1px solid #d5dbe1; border-radius: 6px; margin: .4em 0; }
details > summary { cursor: pointer; padding: .4em .7em; }
details[open] > summary { border-bottom: 1px solid #d5dbe1; }
summary .path { font-family: ui-monospace, monospace; word-break: break-all; }
.badge { display: inline-block; min-width: 2.2em; text-align: center; border-radius: 4px; padding: 0 .3em; margin-right: .3em; font-size: .85em; }
.E { background: #fbe3e4; color: #8a1117; }
.W { background: #fff3cd; color: #6b4e00; }
.I { background: #e2eefb; color: #12406e; }
.finding { padding: .5em .8em; border-top: 1px solid #eef1f4; }
.finding:first-of-type { border-top: none; }
.where { font-family: ui-monospace, monospace; color: #56616b; }
pre { background: #f6f8fa; border-radius: 4px; padding: .4em .6em; margin: .35em 0; overflow-x: auto; font-size: 13px; line-height: 1.35; }
pre .at { background: #fff0b3; }
pre .mark { color: #c01c28; font-weight: bold; }
.notes { margin: .2em 0 0 1.5em; color: #3d4852; }
.other { font-family: ui-monospace, monospace; white-space: pre-wrap; }
@media (max-width: 36em) {
  /* On a phone a message's files go under it, the width of the page, not in a column a word wide. */
  tr { display: grid; grid-template-columns: 3.5em 1fr; }
  tr > th:last-child { display: none; }
  td.n { width: auto; border-bottom: none; }
  td.n + td { border-bottom: none; }
  td.in { grid-column: 2; }
}
)";

// Appends whole runs of plain characters rather than one at a time: for a<b it appends "a" at the
// "<", then the entity, and "b" after the loop. Both kinds of quote are replaced too, so the
// result also fits inside a quoted attribute.
void Escape(std::string_view text, std::string& into) {
  std::size_t plain = 0;  // where the run of characters that stand for themselves began
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    into.append(text.data() + plain, i - plain);
    into += entity;
    plain = i + 1;
  }
  into.append(text.data() + plain, text.size() - plain);
}

// ValidUtf8 comes first because the page declares itself UTF-8, while paths and messages may hold
// other bytes.
std::string Text(const std::string& text) {
  std::string out;
  Escape(ValidUtf8(text), out);
  return out;
}

// The bytes of the UTF-8 character that starts with `lead`.
std::size_t CharacterBytes(char lead) {
  // Right only for a lead byte: a continuation byte such as 0x80 would count as 2. Callers must
  // therefore step from character to character through text that ValidUtf8 has been over.
  const unsigned char c = static_cast<unsigned char>(lead);
  return c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
}

// Lines `line` - 1 to `line` + 1 of `text`, the finding's own marked under
// `column` (characters from 1; 0: none), each cut to a window around it.
void Source(const findings::Text& text, long line, long column, std::string& into) {
  // A finding without a line, or with one past the end of the text, gets no excerpt at all.
  if (line <= 0 || line > text.LineCount()) return;
  const long first = std::max(1L, line - 1), last = std::min<long>(text.LineCount(), line + 1);
  std::size_t from = 0;
  const std::size_t at = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
  // Column 200 gives `at` 199 and `from` 119, so characters 119 to 278, counted from 0, are shown,
  // with the marked one 80 places in. All the lines shown share this window, which keeps their
  // columns aligned.
  if (at > kShownCharacters / 2) from = at - kShownCharacters / 2;
  into += "<pre>";
  for (long l = first; l <= last; ++l) {
    // Only the window's characters are looked at: a line may be megabytes long.
    const std::string valid = ValidUtf8(std::string(text.Line(static_cast<int>(l - 1))));
    std::string shown, under;
    std::size_t byte = 0, index = 0;
    // A neighbouring line shorter than `from` runs out here and is shown empty, without an
    // ellipsis.
    for (; byte < valid.size() && index < from; ++index) byte += CharacterBytes(valid[byte]);
    if (from > 0 && byte < valid.size()) shown += "…";
    for (; byte < valid.size() && index < from + kShownCharacters; ++index) {
      const std::string_view character =
          std::string_view(valid).substr(byte, std::min(CharacterBytes(valid[byte]), valid.size() - byte));
      Escape(character, shown);
      // A tab is repeated as a tab so that the caret stays under its character. When the column
      // lies past the end of the line, the padding stops with the line and the caret stands just
      // after its last character.
      if (l == line && index < at) under += character == "\t" ? "\t" : " ";
      byte += character.size();
    }
    if (byte < valid.size()) shown += "…";
    char number[24];
    // Six places and two spaces make eight columns for numbers up to 999999; the mark's line below
    // starts with eight spaces to match. The buffer holds any positive 64-bit number with its two
    // spaces and the final null.
    std::snprintf(number, sizeof number, "%6ld  ", l);
    into += l == line ? "<span class=\"at\">" : "<span>";
    into += number;
    into += shown;
    into += "</span>\n";
    if (l == line && column > 0) {
      into += "        ";
      // Stands under the ellipsis that opens a line cut on the left.
      if (from > 0) into += " ";
      into += "<span class=\"mark\">" + under + "^</span>\n";
    }
  }
  into += "</pre>";
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Gives code outside this file the same escaping, since Text itself is local to it.
std::string HtmlText(const std::string& text) { return Text(text); }

// Needs the file's text for the excerpts, so it must run before the caller lets go of that text.
// The section stays empty for a file that was not checked or has nothing to show, and SiteReport
// relies on that.
ReportPart ReportOfFile(const CheckedFile& file, std::size_t index) {
  ReportPart part;
  part.made = true;
  part.index = index;
  part.path = file.path;
  if (file.unreadable || !file.failure.empty()) {
    part.unchecked = true;
    return part;
  }
  // Copies, because the file is const and the findings are sorted below. Findings already read
  // back are used as they are; otherwise they are worked out here.
  std::vector<std::string> other = file.other;
  std::vector<Finding> findings = file.read ? file.findings : FindingsOf(file, other);
  // Counted before the early return below, so a file whose findings are all suppressed still adds
  // to the page's "not shown" numbers.
  for (const Finding& f : file.suppressed) (f.suppression == "inSource" ? part.in_source : part.external)++;
  if (findings.empty() && other.empty()) return part;
  // What to mend first comes first: errors, then warnings, then information.
  auto rank = [](char t) { return t == 'E' ? 0 : t == 'W' ? 1 : 2; };
  // Stable, so findings of one type keep their order: W, E, I, E becomes E, E, W, I.
  std::stable_sort(findings.begin(), findings.end(),
                   [&](const Finding& a, const Finding& b) { return rank(a.type) < rank(b.type); });
  for (const Finding& f : findings) {
    (f.type == 'E' ? part.e : f.type == 'W' ? part.w : part.i)++;
    auto& kind = part.kinds[MessageKind(f.message)];
    ++kind.first;
    // The last finding of a kind decides the type shown for it.
    kind.second = f.type;
  }
  // The shared pointer is kept in a local so that the text behind the reference lives until the
  // function returns.
  const std::shared_ptr<const findings::Text> indexed = IndexedText(file);
  const findings::Text& text = *indexed;
  std::string& body = part.section;
  // The anchor is "f" and the index, "f3" for the third file; both lists of links in SiteReport
  // build the same name.
  body += "<details id=\"f" + std::to_string(index) + "\"><summary>";
  if (part.e) body += "<span class=\"badge E\">" + Count(part.e, "error", "errors") + "</span>";
  if (part.w) body += "<span class=\"badge W\">" + Count(part.w, "warning", "warnings") + "</span>";
  if (part.i) body += "<span class=\"badge I\">" + std::to_string(part.i) + " info</span>";
  body += "<span class=\"path\">" + Text(file.path) + "</span></summary>\n";
  for (const Finding& f : findings) {
    body += "<div class=\"finding\"><span class=\"badge " + std::string(1, f.type) + "\">" +
            (f.type == 'E' ? "error" : f.type == 'W' ? "warning" : "info") + "</span> <span class=\"where\">" +
            std::to_string(f.line) + ":" + std::to_string(f.column) + "</span> " + Text(f.message);
    Source(text, f.line, f.column, body);
    if (!f.notes.empty()) {
      body += "<ul class=\"notes\">";
      for (const findings::Note& n : f.notes)
        body += "<li><span class=\"where\">" + std::to_string(n.line) + ":" + std::to_string(n.column) +
                "</span> " + Text(n.message) + "</li>";
      body += "</ul>";
    }
    body += "</div>\n";
  }
  for (const std::string& line : other) body += "<div class=\"finding other\">" + Text(line) + "</div>\n";
  body += "</details>\n";
  return part;
}

// With `given`, there must be one part for each file, in the order of `files`, as the two are read
// by the same position. Without it, the parts are made here.
std::string SiteReport(const std::vector<CheckedFile>& files, const std::vector<ReportPart>* given) {
  std::vector<ReportPart> made;
  // All parts are made before any pointer to one is taken below, because a growing vector would
  // move them.
  if (given == nullptr) {
    for (std::size_t i = 0; i < files.size(); ++i) made.push_back(ReportOfFile(files[i], i + 1));
    given = &made;
  }
  std::size_t checked = 0, errors = 0, warnings = 0, infos = 0, in_source = 0, external = 0;
  struct Kind {
    std::size_t count = 0;
    char type = 'I';
    std::vector<const ReportPart*> files;
  };
  std::map<std::string, Kind> kinds;
  std::vector<const ReportPart*> entries;  // files with something to show
  std::vector<std::string> clean;          // checked, nothing to show
  std::string unchecked;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const CheckedFile& file = files[n];
    const ReportPart& part = (*given)[n];
    if (part.unchecked) {
      // Only the first line of a failure is shown; a text without a line break is taken whole.
      unchecked += "<li><span class=\"path\">" + Text(file.path) + "</span>: " +
                   Text(file.unreadable ? std::string("cannot open the file")
                                        : file.failure.substr(0, file.failure.find_first_of("\r\n"))) +
                   "</li>\n";
      continue;
    }
    ++checked;
    in_source += part.in_source;
    external += part.external;
    // The suppressed counts are already added above, so they include files that end up in the
    // clean list.
    if (part.section.empty()) {
      clean.push_back(file.path);
      continue;
    }
    errors += part.e, warnings += part.w, infos += part.i;
    // A part holds each kind once, so a file is listed once under a message however often it has
    // it, while the count takes in every occurrence.
    for (const auto& [kind, counted] : part.kinds) {
      Kind& k = kinds[kind];
      k.count += counted.first;
      k.type = counted.second;
      k.files.push_back(&part);
    }
    entries.push_back(&part);
  }

  std::vector<std::pair<std::string, Kind>> top(kinds.begin(), kinds.end());
  // The map hands the kinds over sorted by their text, and the stable sort keeps that order among
  // equal counts.
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  if (top.size() > kTopMessages) top.resize(kTopMessages);
  // The worst files first: most errors, then most warnings, then most information.
  std::vector<const ReportPart*> ranked = entries;
  // The operands are swapped to sort downwards: 2 errors come before 1 error with 50 warnings.
  // `entries` itself keeps the order of `files` for the list by name.
  std::stable_sort(ranked.begin(), ranked.end(), [](const ReportPart* a, const ReportPart* b) {
    return std::tie(b->e, b->w, b->i) < std::tie(a->e, a->w, a->i);
  });

  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // Nothing from outside the file: no script, no request, whatever a page's text holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<title>webval report</title>\n<style>";
  // The policy above allows inline style only, so the sheet has to be in the page; a linked one
  // would not load.
  page += kStyle;
  page += "</style></head><body>\n<h1>webval report</h1>\n<div class=\"counts\">";
  page += "<div><b>" + std::to_string(checked) + "</b>" + (checked == 1 ? "file checked" : "files checked") + "</div>";
  page += "<div><b>" + std::to_string(errors) + "</b>" + (errors == 1 ? "error" : "errors") + "</div>";
  page += "<div><b>" + std::to_string(warnings) + "</b>" + (warnings == 1 ? "warning" : "warnings") + "</div>";
  page += "<div><b>" + std::to_string(infos) + "</b>info</div>";
  page += "</div>\n";
  if (in_source + external > 0)
    page += "<p class=\"suppressed\">" + std::to_string(in_source + external) + " not shown: " +
            std::to_string(in_source) + " suppressed by directives in the pages, " + std::to_string(external) +
            " by the config or the suppressions file.</p>\n";
  if (!unchecked.empty()) page += "<h2>Not checked</h2>\n<ul>\n" + unchecked + "</ul>\n";
  if (!top.empty()) {
    page += "<h2>Most frequent messages</h2>\n<table><tr><th>count</th><th>message</th><th>in</th></tr>\n";
    for (const auto& [kind, k] : top) {
      page += "<tr><td class=\"n\">" + std::to_string(k.count) + "</td><td><span class=\"badge " +
              std::string(1, k.type) + "\">" + (k.type == 'E' ? "error" : k.type == 'W' ? "warning" : "info") +
              "</span>" + Text(kind) + "</td><td class=\"in\">";
      // The files it is in, each a link to its findings.
      constexpr std::size_t kMostLinks = 12;
      // A message found in 15 files gets 12 links and "and 3 more".
      for (std::size_t n = 0; n < k.files.size() && n < kMostLinks; ++n)
        page += (n ? ", " : "") + std::string("<a href=\"#f") + std::to_string(k.files[n]->index) + "\">" +
                Text(FileNamePart(k.files[n]->path, "/\\")) + "</a>";
      if (k.files.size() > kMostLinks) page += " and " + std::to_string(k.files.size() - kMostLinks) + " more";
      page += "</td></tr>\n";
    }
    page += "</table>\n";
  }
  page += "<h2 id=\"files\">Files, the most errors first</h2>\n";
  // This link and the list it leads to depend on the same condition; change them together.
  if (entries.size() > 1) page += "<p class=\"order\">In the order of their names: <a href=\"#by-name\">the list</a>.</p>\n";
  if (entries.empty()) page += "<p>No findings.</p>\n";
  std::size_t sections = 0;
  for (const ReportPart* e : ranked) sections += e->section.size();
  // An estimate that saves copying a large page as it grows: the sections exactly, 64 bytes for
  // each entry of the list and 4096 for the rest. If it falls short, the string still grows by
  // itself.
  page.reserve(page.size() + sections + 64 * entries.size() + 4096);
  for (const ReportPart* e : ranked) page += e->section;
  if (entries.size() > 1) {
    page += "<h2 id=\"by-name\">Files by name</h2>\n<ul class=\"by-name\">\n";
    for (const ReportPart* e : entries) {
      page += "<li><a href=\"#f" + std::to_string(e->index) + "\">" + Text(e->path) + "</a> ";
      if (e->e) page += "<span class=\"badge E\">" + Count(e->e, "error", "errors") + "</span>";
      if (e->w) page += "<span class=\"badge W\">" + Count(e->w, "warning", "warnings") + "</span>";
      if (e->i) page += "<span class=\"badge I\">" + std::to_string(e->i) + " info</span>";
      page += "</li>\n";
    }
    page += "</ul>\n<p><a href=\"#files\">Back to the ranking</a>.</p>\n";
  }
  if (!clean.empty()) {
    page += "<details class=\"clean\"><summary>" + Count(clean.size(), "file", "files") +
            " with no finding</summary>\n<ul>\n";
    for (const std::string& path : clean) page += "<li><span class=\"path\">" + Text(path) + "</span></li>\n";
    page += "</ul></details>\n";
  }
  page += "<p>" + Count(files.size(), "file", "files") + ", by webval " WEBVAL_VERSION ".</p>\n</body></html>\n";
  return page;
}

}  // namespace webval
