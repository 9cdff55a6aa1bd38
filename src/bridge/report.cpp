#include "report.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "command.h"
#include "platform/platform.h"
#include "project.h"
#include "state.h"

namespace webval {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&lines](std::string_view line) { lines.push_back(line); });
  return lines;
}

PathFinder::PathFinder(std::string_view path) : path_(path), border_(path.size(), 0) {
  for (std::size_t i = 1, k = 0; i < path_.size(); ++i) {
    while (k > 0 && path_[i] != path_[k]) k = border_[k - 1];
    if (path_[i] == path_[k]) ++k;
    border_[i] = k;
  }
}

std::size_t PathFinder::FindIn(std::string_view line) const {
  const std::size_t m = path_.size();
  if (m == 0) return 0;
  const char first = path_[0];
  std::size_t matched = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (matched == 0) {
      // Nothing matched yet: jump straight to the next candidate start.
      const void* hit = std::memchr(line.data() + i, first, line.size() - i);
      if (hit == nullptr) return std::string_view::npos;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    }
    while (matched > 0 && line[i] != path_[matched]) matched = border_[matched - 1];
    if (line[i] == path_[matched]) ++matched;
    if (matched == m) return i + 1 - m;
  }
  return std::string_view::npos;
}

std::string_view TrimLine(std::string_view line, int doc_type, const PathFinder& path) {
  if (doc_type != kXhtml && doc_type != kHtml) return line;
  std::size_t at = path.FindIn(line);
  return at == std::string_view::npos ? line : line.substr(at);
}

namespace {

// Prints lines as pieces of the collected text itself: where the text already
// holds the host's line break after a line, line and break go out as one piece
// with their neighbours, so a report is written without being copied. A write
// error surfaces from Line or Flush, never later.
class ReportWriter {
 public:
  ReportWriter(std::string_view text, std::string* into) : end_(text.data() + text.size()), into_(into) {}

  // `line` must end where its line ends in the text.
  void Line(std::string_view line) {
    Append(line.data(), line.size());
    const char* after = line.data() + line.size();
    if (static_cast<std::size_t>(end_ - after) >= kBreakSize &&
        std::memcmp(after, platform::kLineBreak, kBreakSize) == 0)
      Append(after, kBreakSize);
    else
      Append(platform::kLineBreak, kBreakSize);
  }

  // A line of webval's own making, kept until it is written.
  void OwnLine(std::string line) {
    // A batch that is full is written first: writing it lets go of the lines
    // it kept, and this one must outlive the batch it goes in.
    if (pieces_.size() + 2 > kMaxPieces) Flush();
    owned_.push_back(std::move(line));
    Append(owned_.back().data(), owned_.back().size());
    Append(platform::kLineBreak, kBreakSize);
  }

  // Bytes of the text that go out as they stand.
  void Text(const char* data, std::size_t size) { Append(data, size); }

  void Flush() {
    if (into_ != nullptr) {
      for (const platform::OutputPiece& piece : pieces_) into_->append(piece.data, piece.size);
    } else {
      platform::WriteAll(Stream::Output, pieces_.data(), pieces_.size());
    }
    pieces_.clear();
    owned_.clear();
  }

 private:
  void Append(const char* data, std::size_t size) {
    if (size == 0) return;
    if (!pieces_.empty() && pieces_.back().data + pieces_.back().size == data) {
      pieces_.back().size += size;
      return;
    }
    if (pieces_.size() == kMaxPieces) Flush();
    pieces_.push_back({data, size});
  }

  static constexpr std::size_t kMaxPieces = 1024;
  const std::size_t kBreakSize = std::strlen(platform::kLineBreak);
  const char* const end_;
  std::string* const into_;
  std::vector<platform::OutputPiece> pieces_;
  std::deque<std::string> owned_;
};

// Prints an onsgmls line, or in its place webval's finding for a DTD or
// entity that only the network could give, when the network is closed. The
// line starts with the document's path, `path_size` bytes, which may itself
// hold ":E: ": the message's type is looked for after it.
void PrintLine(ReportWriter& writer, std::string_view line, bool offline, std::size_t path_size) {
  if (offline) {
    const std::size_t at = line.rfind(":E: ");
    if (at != std::string_view::npos && at >= path_size) {
      const std::string_view ours = OfflineMessage(line.substr(at + 4));
      if (!ours.empty()) {
        writer.OwnLine(std::string(line.substr(0, at + 4)) + std::string(ours));
        return;
      }
    }
  }
  writer.Line(line);
}

void AppendEscape(std::string& out, unsigned code) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
}

// Where `text` first holds `quoted` (a system identifier), as onsgmls counts
// lines and columns: "L:C", or empty when it is not there.
std::string PlaceOf(std::string_view text, std::string_view quoted, bool utf8) {
  const std::size_t at = text.find(quoted);
  if (quoted.empty() || at == std::string_view::npos) return std::string();
  unsigned long line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c == '\r' && (i + 1 >= at || text[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (c != '\r' && !(utf8 && (c & 0xC0) == 0x80)) {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// With the network closed, onsgmls's word about a URL it cannot even read
// (an IPv6 address: http://[::1]/), which it gives no place: the network
// finding, at the place where the document names the URL.
std::string PlacedOffline(std::string_view message, const std::string& path, const ProgramName& name) {
  constexpr std::string_view kUnplaced = ":(invalid location):E: invalid port number in HTTP URL \"";
  if (message.substr(0, kUnplaced.size()) != kUnplaced || message.back() != '"') return std::string();
  const std::string_view url = message.substr(kUnplaced.size(), message.size() - kUnplaced.size() - 1);
  if (url.find('[') == std::string_view::npos) return std::string();
  const std::string place = PlaceOf(name.text, url, name.utf8);
  if (place.empty()) return std::string();
  return path + ":" + place + ":E: " + std::string(OfflineMessage("URL not supported by this version"));
}

// onsgmls's report, message by message; see WriteReport.
void WriteMessages(std::string_view captured, int doc_type, const PathFinder& path, const ProgramName& name,
                   ReportWriter& writer) {
  const bool offline = !NetworkAllowed();
  const bool confined = !AnyFilesAllowed();
  const std::string prefix = std::string(name.shown) + ":";
  const char* message = nullptr;  // where the open message starts in `captured`
  const char* message_end = nullptr;
  auto flush = [&] {
    if (message == nullptr) return;
    const std::string_view raw(message, static_cast<std::size_t>(message_end - message));
    message = nullptr;
    const std::size_t at = path.FindIn(raw);
    std::string line;
    if (at != std::string_view::npos) {
      // From the path on, as any onsgmls line; the path itself stays as
      // typed, even where it holds such characters.
      const std::string_view from = raw.substr(at);
      line.assign(from.substr(0, path.Size()));
      line += EscapeControls(from.substr(path.Size()));
      const std::size_t error = line.rfind(":E: ");
      if (error != std::string::npos && error >= path.Size()) {
        const std::string_view said = std::string_view(line).substr(error + 4);
        std::string_view ours = offline ? OfflineMessage(said) : std::string_view();
        if (ours.empty() && confined) ours = OutsideMessage(said);
        if (!ours.empty()) line = line.substr(0, error + 4) + std::string(ours);
      }
      writer.OwnLine(std::move(line));
    } else {
      const std::string placed = offline ? PlacedOffline(raw.substr(name.shown.size()), path.Text(), name)
                                         : std::string();
      if (!placed.empty()) {
        line = placed;
      } else {
        line.assign(name.real);
        line += EscapeControls(raw.substr(name.shown.size()));
      }
      writer.OwnLine(std::move(line));
    }
  };
  const char* const end = captured.data() + captured.size();
  // OpenSP's last word when it could not get memory, which no message begins.
  auto last_word = [&](std::string_view line) {
    if (line != "SP library: out of memory") return false;
    for (const char* p = line.data() + line.size(); p < end; ++p)
      if (*p != '\n' && *p != '\r') return false;
    return true;
  };
  ForEachLine(captured, [&](std::string_view line) {
    const bool starts = line.substr(0, prefix.size()) == prefix;
    if (starts || (message != nullptr && last_word(line))) {
      flush();
      if (!starts) {
        writer.Line(line);
        return;
      }
      message = line.data();
      message_end = line.data() + line.size();
    } else if (message != nullptr) {
      // Document text that held a line break: the message goes on.
      message_end = line.data() + line.size();
    } else {
      const std::string_view trimmed = TrimLine(line, doc_type, path);
      PrintLine(writer, trimmed, offline && path.FindIn(line) != std::string_view::npos, path.Size());
    }
  });
  flush();
}

}  // namespace

namespace {

// Where `from` and what follows hold the path first, or `end`.
const char* NextPath(const PathFinder& path, const char* from, const char* end) {
  std::size_t at = path.FindIn(std::string_view(from, static_cast<std::size_t>(end - from)));
  return at == std::string_view::npos ? end : from + at;
}

// The last LF in [from, end), or null.
const char* LastLineFeed(const char* from, const char* end) {
#ifdef __GLIBC__
  return static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(end - from)));
#else
  while (end > from) {
    if (*--end == '\n') return end;
  }
  return nullptr;
#endif
}

const char* NextByte(const char* from, const char* end, char c) {
  const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      AppendEscape(out, c);
    } else if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendEscape(out, static_cast<unsigned char>(text[++i]));
    } else if (c == 0xE2 && i + 2 < n && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      AppendEscape(out, text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintReport(std::string_view captured) { WriteReport(captured, DocType, InputFile, nullptr); }

void WriteReport(std::string_view captured, int doc_type, const std::string& input_file, std::string* into,
                 const ProgramName* name) {
  // Nothing to print; an empty report may have no storage at all.
  if (captured.empty()) return;
  const PathFinder path(input_file);
  ReportWriter writer(captured, into);
  if (name != nullptr && !name->shown.empty() && (doc_type == kXhtml || doc_type == kHtml)) {
    WriteMessages(captured, doc_type, path, *name, writer);
    writer.Flush();
    return;
  }
  const bool trims = doc_type == kXhtml || doc_type == kHtml;
  // Lines that end in LF, hold no CR and do not hold the path (or any line,
  // for a type that is not trimmed) print as they stand, so a run of them goes
  // out whole without being looked at line by line. That holds only where a
  // line break is LF, and for a path that no line break can split.
  const bool runs = std::strcmp(platform::kLineBreak, "\n") == 0 &&
                    (!trims || input_file.find_first_of("\r\n") == std::string::npos);
  const bool offline = trims && !NetworkAllowed();
  if (!runs) {
    // As below: only a line that holds the path is onsgmls's word about the document.
    ForEachLine(captured, [&](std::string_view line) {
      const std::string_view trimmed = TrimLine(line, doc_type, path);
      PrintLine(writer, trimmed, offline && path.FindIn(line) != std::string_view::npos, path.Size());
    });
    writer.Flush();
    return;
  }
  const char* p = captured.data();
  const char* const end = p + captured.size();
  const char* next_cr = NextByte(p, end, '\r');
  auto path_from = [&](const char* from) { return trims ? NextPath(path, from, end) : end; };
  const char* next_path = path_from(p);
  while (p < end) {
    if (next_cr < p) next_cr = NextByte(p, end, '\r');
    if (next_path < p) next_path = path_from(p);
    const char* limit = next_cr < next_path ? next_cr : next_path;
    const char* last_lf = LastLineFeed(p, limit);
    if (last_lf != nullptr) {
      const char* after = last_lf + 1;
      writer.Text(p, static_cast<std::size_t>(after - p));
      p = after;
      continue;
    }
    // One line the careful way: it holds the path or ends in CR. The path's
    // first place at or after p is known, so the line is trimmed there.
    const char* next_lf = NextByte(p, end, '\n');
    const char* stop = next_cr < next_lf ? next_cr : next_lf;
    const char* from = next_path < stop ? next_path : p;
    PrintLine(writer, std::string_view(from, static_cast<std::size_t>(stop - from)), offline && next_path < stop,
              path.Size());
    if (stop == end) break;
    p = stop + (stop == next_cr && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
  }
  writer.Flush();
}

}  // namespace webval
