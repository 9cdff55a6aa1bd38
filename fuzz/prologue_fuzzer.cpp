// A document's start from outside bytes: the route it takes, the encoding it
// declares, and its text decoded and written back. Every decoding is valid
// UTF-8; windows-1252 text written back is the bytes it came from; what the
// writer could not write is at a character of the text.
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/charset.h"
#include "bridge/prologue.h"
#include "bridge/state.h"

namespace {
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = webval::Utf8SequenceAt(text, i);
    if (n == 0 || i + n > text.size()) return false;
    i += n;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace webval;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int type : {kXhtml, kHtml, kCss}) {
    const Route route = ChooseRoute(type, bytes);
    if (type == kCss && (route.doc_type != kCss || route.html5)) std::abort();
    if (type == kXhtml && route.doc_type != kXhtml) std::abort();
    DeclaredCharset(route, bytes);
    ValidatorCharset(route, bytes);
  }
  for (Charset charset : {Charset::Windows1252, Charset::Utf16Le, Charset::Utf16Be}) {
    const std::string text = DecodedText(bytes, charset);
    if (!ValidUtf8(text)) std::abort();
    std::vector<std::size_t> unwritable;
    const std::string back = EncodedText(text, Charset::Windows1252, &unwritable);
    if (charset == Charset::Windows1252 && (back != bytes || !unwritable.empty())) std::abort();
    for (std::size_t at : unwritable)
      if (at >= text.size() || Utf8SequenceAt(text, at) < 2) std::abort();
  }
  return 0;
}
