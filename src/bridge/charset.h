// The character encodings a document's bytes are read in: which one each
// validator reads a document in, and the conversions between its bytes and
// the UTF-8 text that the reports, the site report and the editors show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "prologue.h"

namespace webval {

// Windows1252 stands for every label a browser reads as windows-1252
// (iso-8859-1, latin1, us-ascii, ...): one byte, one character. Other: an
// encoding webval does not convert (its bytes are shown as they are).
enum class Charset { Utf8, Windows1252, Utf16Le, Utf16Be, Other };

// What the document says it is written in, as an editor that saves it reads
// that: a byte order mark; else for XML (XHTML) the XML declaration's
// encoding, for CSS the @charset rule, for HTML a meta charset in the first
// 1024 bytes; else UTF-8, or for an HTML page whose bytes are not UTF-8,
// windows-1252.
Charset DeclaredCharset(const Route& route, std::string_view prologue);

// What the validator of `route` reads the document as: the declared one,
// but UTF-8 (or UTF-16 by its byte order mark) for the HTML5 checker's HTML
// parser, which reads nothing else.
Charset ValidatorCharset(const Route& route, std::string_view prologue);

// The UTF-8 text of `bytes` in `charset`: a byte order mark is kept as
// U+FEFF, a byte or unit that is not a character becomes U+FFFD, one for
// one. UTF-8 and Other are given back as they are.
std::string DecodedText(std::string_view bytes, Charset charset);

// `text` (UTF-8) as `charset` writes it. A character it cannot write is
// written as '?', and its byte offset in `text` added to `unwritable`.
// UTF-8, UTF-16 (no byte order mark is added) and Other give UTF-8.
std::string EncodedText(std::string_view text, Charset charset, std::vector<std::size_t>* unwritable);

// The name a finding gives the encoding: "windows-1252", "UTF-8", ...
const char* CharsetName(Charset charset);

}  // namespace webval
