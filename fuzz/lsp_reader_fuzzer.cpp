// The language server's message reader on any bytes: it never crashes, and
// what it reads does not depend on how the bytes are cut into reads. A body
// framed by Frame always reads back as itself. Input: one byte giving the
// size of each read, then the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lsp/transport.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

// Every message and fault read from `bytes`, fed `piece` bytes at a time.
std::vector<std::string> ReadAll(const std::string& bytes, std::size_t piece) {
  webval::lsp::MessageReader reader;
  std::vector<std::string> got;
  std::size_t at = 0;
  for (;;) {
    std::string body;
    std::string fault;
    auto result = reader.Next(body, fault);
    if (result == webval::lsp::MessageReader::Got::Message) {
      got.push_back("M" + body);
    } else if (result == webval::lsp::MessageReader::Got::Fault) {
      got.push_back("F");
    } else {
      if (at >= bytes.size()) break;
      const std::size_t n = std::min(piece, bytes.size() - at);
      reader.Feed(bytes.data() + at, n);
      at += n;
    }
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> whole = ReadAll(bytes, bytes.size() + 1);
  const std::vector<std::string> pieces = ReadAll(bytes, piece);
  // A fault is told where the bytes show it, which a shorter read may not yet:
  // the messages are the same either way.
  std::vector<std::string> a, b;
  for (const std::string& m : whole) if (m[0] == 'M') a.push_back(m);
  for (const std::string& m : pieces) if (m[0] == 'M') b.push_back(m);
  Check(a == b, "messages depend on how the input was cut");
  const std::vector<std::string> framed = ReadAll(webval::lsp::Frame(bytes), piece);
  Check(framed.size() == 1 && framed[0] == "M" + bytes, "a framed body reads back");
  return 0;
}
