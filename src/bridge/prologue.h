// What the first bytes of a document say about it, read before a validator
// is chosen or told how to read the document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webval {

// How much of a document's start is looked at.
constexpr std::size_t kPrologueBytes = 64 * 1024;

// Up to kPrologueBytes from the start of `path` when it is a regular file;
// empty for anything else (a FIFO or a device is never read) or on any error.
std::string ReadPrologue(const std::string& path);

// The charset label of the first <meta charset> or <meta http-equiv=
// "Content-Type" content="...; charset=..."> within the first 1024 bytes,
// trimmed; empty when there is none. Comments and other markup are skipped.
std::string MetaCharset(std::string_view prologue);

// The length of the UTF-8 sequence that starts at `at` when its bytes are
// well formed (no overlong form, no surrogate, nothing above U+10FFFF), even
// if `text` ends before its last byte; 0 when they are not.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// True when a browser would read the document as UTF-8: a UTF-8 byte order
// mark; else a meta charset naming UTF-8; else, with no declaration at all,
// non-ASCII bytes that all form valid UTF-8.
bool IsUtf8Document(std::string_view prologue);

// True when the document opens, within its first 8 KiB and after an optional
// UTF-8 byte order mark, white space and comments (and, for XML, an XML
// declaration), with <!DOCTYPE html> or <!DOCTYPE html SYSTEM
// "about:legacy-compat">, keywords in any case: an HTML5 document.
bool IsHtml5Document(std::string_view prologue, bool xml);

// True when the document type declaration that opens the document (after
// what IsHtml5Document skips, an XML declaration included) names a public
// identifier of an XHTML DTD: "-//W3C//DTD XHTML 1.0 Strict//EN", XHTML 1.1,
// Basic, +RDFa, plus MathML, RDDL, Mobile, and the like (its text class DTD,
// its description "XHTML" and a version or variant). Keywords in any case.
bool IsXhtml1Document(std::string_view prologue);

// How a document is checked: which of webval's types it is read as (the
// user's, or XHTML for a page whose prologue names an XHTML DTD) and
// whether the HTML5 checker reads it. The one decision every program makes.
struct Route {
  int doc_type = 0;
  bool html5 = false;
  bool operator==(const Route& o) const { return doc_type == o.doc_type && html5 == o.html5; }
};
Route ChooseRoute(int doc_type, std::string_view prologue);

// The length of `text` through the '>' after its first "<!DOCTYPE" (any
// case); 0 when it has none, or none that ends.
std::size_t DoctypeEnd(std::string_view text);

}  // namespace webval
