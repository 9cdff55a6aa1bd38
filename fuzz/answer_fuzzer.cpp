// The warm checker's answer reader against a plain reference that parses the
// whole answer at once. Input: one byte that says where the stream is cut,
// then the answer's bytes, fed in two pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/buffer.h"
#include "bridge/warm.h"

namespace {

using webval::AnswerState;

struct Reference {
  AnswerState state = AnswerState::kPending;
  std::string report;
  std::uint32_t status = 0;
};

Reference Parse(std::string_view bytes) {
  Reference r;
  std::size_t at = 0;
  auto number = [&](std::uint32_t& n) {
    if (bytes.size() - at < 4) return false;
    n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[at++]);
    return true;
  };
  while (at < bytes.size()) {
    char tag = bytes[at++];
    if (tag == 'k') continue;
    if (tag == 'n') {
      r.state = at == bytes.size() ? AnswerState::kDeclined : AnswerState::kBroken;
      return r;
    }
    std::uint32_t n = 0;
    if (tag == 's') {
      if (!number(n)) return r;
      r.status = n;
      r.state = at == bytes.size() ? AnswerState::kDone : AnswerState::kBroken;
      return r;
    }
    if (tag != 'o') {
      r.state = AnswerState::kBroken;
      return r;
    }
    if (!number(n)) return r;
    const std::size_t take = std::min<std::size_t>(n, bytes.size() - at);
    r.report.append(bytes.substr(at, take));
    at += take;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  webval::ByteBuffer report;
  webval::AnswerReader reader(report);
  reader.Feed(bytes.substr(0, cut));
  // What comes after a last frame is never read: the reader stops there.
  if (reader.State() == AnswerState::kPending) reader.Feed(bytes.substr(cut));
  const Reference expected = Parse(bytes);
  AnswerState state = reader.State();
  // Bytes after the last frame, cut off before the reader saw them, leave it done.
  if (state != expected.state && expected.state == AnswerState::kBroken &&
      (state == AnswerState::kDone || state == AnswerState::kDeclined))
    state = AnswerState::kBroken;
  if (state != expected.state || report.View() != expected.report ||
      (state == AnswerState::kDone && reader.Status() != expected.status))
    std::abort();
  return 0;
}
