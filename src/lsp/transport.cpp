#include "lsp/transport.h"

#include <algorithm>
#include <cctype>

namespace webval::lsp {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Where the next message may start after bad bytes: the next "Content-Length"
// after the first byte, or `otherwise` when none has come yet.
std::size_t Resume(const std::string& pending, std::size_t otherwise) {
  // Starting at 1 passes over a header at the very front, so the one just refused is not found
  // again.
  for (std::size_t at = 1; at + 14 <= pending.size(); ++at)
    if (EqualsIgnoringCase(std::string_view(pending).substr(at, 14), "content-length")) return at;
  return otherwise;
}

}  // namespace

MessageReader::Got MessageReader::Next(std::string& body, std::string& fault) {
  if (hunting_) {
    // What may be the start of a header split across two reads is kept.
    constexpr std::size_t kKept = 13;
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i + 14 <= pending_.size(); ++i)
      if (EqualsIgnoringCase(std::string_view(pending_).substr(i, 14), "content-length")) {
        at = i;
        break;
      }
    if (at == std::string::npos) {
      if (pending_.size() > kKept) pending_.erase(0, pending_.size() - kKept);
      return Got::NeedMore;
    }
    pending_.erase(0, at);
    hunting_ = false;
  }
  // Blank lines between messages are no header.
  std::size_t lead = 0;
  while (lead < pending_.size() && (pending_[lead] == '\r' || pending_[lead] == '\n')) ++lead;
  if (lead > 0) pending_.erase(0, lead);
  // The first blank line ends the headers; some clients end their lines with LF alone.
  std::size_t end = pending_.find("\r\n\r\n");
  std::size_t after = end == std::string::npos ? end : end + 4;
  const std::size_t lf = pending_.find("\n\n");
  if (lf != std::string::npos && (end == std::string::npos || lf < end)) {
    end = lf;
    after = lf + 2;
  }
  if (end == std::string::npos) {
    if (pending_.size() > 64 * 1024) {
      fault = "a header of more than 64 KiB, with no end";
      pending_.erase(0, Resume(pending_, pending_.size()));
      return Got::Fault;
    }
    return Got::NeedMore;
  }
  std::string_view headers = std::string_view(pending_).substr(0, end);
  long long length = -1;
  bool bad = false;
  while (!headers.empty()) {
    std::size_t stop = headers.find('\n');
    std::string_view line = Trim(headers.substr(0, stop));
    headers = stop == std::string_view::npos ? std::string_view() : headers.substr(stop + 1);
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      bad = true;
      continue;
    }
    if (!EqualsIgnoringCase(Trim(line.substr(0, colon)), "content-length")) continue;
    std::string_view value = Trim(line.substr(colon + 1));
    long long n = 0;
    if (value.empty() || value.size() > 12) {
      bad = true;
      continue;
    }
    for (char c : value) {
      if (c < '0' || c > '9') {
        bad = true;
        break;
      }
      n = n * 10 + (c - '0');
    }
    if (!bad) length = n;
  }
  if (bad || length < 0) {
    fault = length < 0 ? "a header without a Content-Length" : "a header that cannot be read";
    pending_.erase(0, std::min(after, Resume(pending_, after)));
    return Got::Fault;
  }
  if (static_cast<unsigned long long>(length) > kLargest) {
    // Its body is not waited for (a length of a terabyte would take all
    // that follows): reading goes on at the next header.
    fault = "a message of " + std::to_string(length) + " bytes, larger than the server takes";
    pending_.erase(0, after);
    hunting_ = true;
    return Got::Fault;
  }
  const std::size_t size = static_cast<std::size_t>(length);
  if (pending_.size() - after < size) return Got::NeedMore;
  body.assign(pending_, after, size);
  pending_.erase(0, after + size);
  return Got::Message;
}

// The length counts bytes, not characters.
std::string Frame(std::string_view body) {
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame.append(body.data(), body.size());
  return frame;
}

}  // namespace webval::lsp
