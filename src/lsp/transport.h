// JSON-RPC messages framed by Content-Length headers, as the language server
// protocol frames them: the framing alone, no JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webval::lsp {

// Takes the bytes of the input as they come and gives back whole messages.
// A header block that is not one (no Content-Length, a length that is no
// number or too large) is reported and skipped up to the next header; so is
// the body of a message too large.
class MessageReader {
 public:
  // The largest body taken; a larger one is skipped.
  static constexpr std::size_t kLargest = std::size_t(512) << 20;

  void Feed(const char* data, std::size_t size) { pending_.append(data, size); }

  enum class Got { Message, Fault, NeedMore };
  // The next message's body, or what was wrong with the bytes before it.
  Got Next(std::string& body, std::string& fault);
  // Bytes that a message has begun with but not yet completed.
  bool Partial() const { return !pending_.empty(); }

 private:
  std::string pending_;
  bool hunting_ = false;  // after a message too large: dropping bytes up to the next header
};

// The frame for `body`.
std::string Frame(std::string_view body);

}  // namespace webval::lsp
