// The warm checkers: servers that keep a Java checker loaded between runs,
// asked before a one-shot run of it is started.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "platform/platform.h"
#include "state.h"

namespace webval {

// A server that this run starts. One that the run does not wait for is
// started when the object goes, after the one-shot check; the lock, held
// until then, keeps other runs from starting another.
class WarmStart {
 public:
  WarmStart() = default;
  ~WarmStart();
  WarmStart(const WarmStart&) = delete;
  WarmStart& operator=(const WarmStart&) = delete;

  platform::FileLock lock;
  platform::DetachedProcess server;
  std::vector<std::string> command;  // to start when the object goes; empty: none
};

// Asks the warm checker for the document's type about it, starting one if none
// answers. True when it answered: `answer` holds exactly what the one-shot
// command writes. False when the warm path is off or anything failed on the
// way; nothing has been printed then, and the one-shot command gives the
// answer. `html5`: the document goes to the HTML5 checker. A CSS server is
// not waited for: a fresh one takes as long to set up its socket as the
// one-shot check takes, so the run checks one-shot and `start` starts it.
// `late`, when given: set when the document's time limit passed before the
// answer came (the server stops that check).
bool AskWarmChecker(const Document& document, bool html5, ByteBuffer& answer, WarmStart& start,
                    bool* late = nullptr);

// A place for one one-shot run of a Java checker while the warm path is on:
// a runtime takes hundreds of megabytes, so when a server is gone with many
// checks waiting on it, only so many start at once (as many as there are
// cores, and no more than a gigabyte of the machine's memory each; two at
// least), the user's runs all counted, and the others wait for the
// restarted server or a free place. Where the warm path is off, or has no
// folder, there is no bound.
class OneShotPlace {
 public:
  // Takes a free place, or says there is none; never waits.
  bool Take();

 private:
  std::unique_ptr<platform::FileLock> lock_;
};

// How many OneShotPlace there are on this machine.
int OneShotPlaces();

// What an answer's frames told so far.
enum class AnswerState { kPending, kDone, kDeclined, kBroken };

// Reads a warm checker's answer as it arrives: the report's bytes go to the
// buffer, keep-alive bytes and framing are dropped.
class AnswerReader {
 public:
  explicit AnswerReader(ByteBuffer& report) : report_(report) {}
  // Takes the next received bytes. Bytes after the last frame break it.
  AnswerState Feed(std::string_view bytes);
  AnswerState State() const { return state_; }
  std::uint32_t Status() const { return status_; }

 private:
  ByteBuffer& report_;
  AnswerState state_ = AnswerState::kPending;
  char tag_ = 0;              // the frame being read; 0 between frames
  std::uint32_t number_ = 0;  // a frame's length or status, as it comes in
  int number_bytes_ = 0;
  std::uint32_t left_ = 0;    // output bytes still to come in this frame
  std::uint32_t status_ = 0;
};

// The request for one document: the check ("css", "html" or "xhtml"), the
// path as typed and the directory a relative one is read from.
std::string WarmRequest(std::string_view check, std::string_view typed, std::string_view directory);

}  // namespace webval
