// Running the validator for the checked arguments and printing its report.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/platform.h"
#include "state.h"

namespace webval {

// A validator that was killed, crashed, ran out of memory or past its time
// limit: its report may be cut short, so the check is not one to trust.
// `report` holds what it printed before it ended, as CheckReport gives it.
class ValidatorEnded : public Failure {
 public:
  explicit ValidatorEnded(std::string message) : Failure(std::move(message), 1) {}
  std::string report;
};

// Lets another thread end a check's validator: a caller whose text has
// changed, or that is closing, has no use for the check.
class CheckCancel {
 public:
  // Ends the validator of the check, now or as soon as it starts.
  void Cancel();
  bool Cancelled() const;

  // For the check: the child it runs, until Detach; one attached to a check
  // cancelled already is ended at once.
  void Attach(platform::ChildProcess* child);
  void Detach();

 private:
  mutable std::mutex mutex_;
  platform::ChildProcess* child_ = nullptr;
  bool cancelled_ = false;
};

// Runs the validator chosen by DocType on InputFile, collects everything it
// writes until it ends and prints the report. A failure to start, collect or
// print is reported on standard error and the call returns normally; only a
// failure to write that report escapes (as WriteFailure).
void RunValidator();

// The report of `document`, each line as webval prints it and ended by the
// host's line break, for a caller that checks documents of its own (the
// language server; any number at once). Throws Failure when the validator
// cannot be started or read, ValidatorEnded when it ended badly.
std::string CheckReport(const Document& document);

// An onsgmls check started before its document's text is due, for a caller
// that checks the same document again and again (the language server):
// onsgmls reads a pipe at the document's path and is given the text's start,
// up to its document type declaration, at once, so that its own start, the
// catalogs and the DTD are behind it when the text comes. The command, the
// environment and so the report are those of CheckReport on a file of the
// whole text. Only hosts with pipe files have it.
class ReadyCheck {
 public:
  // Whether one can check a document of `doc_type` whose text is `text`:
  // one that goes to onsgmls, on a host with pipe files.
  static bool Serves(int doc_type, std::string_view text);
  // Starts one at `path` (a free name in a folder of the user's own), for a
  // text that starts as `text` does; null when it cannot start or its
  // validator ends before it reads. Its validator is killed when the calling
  // thread ends: a thread that lives as long as the process starts them.
  // Throws Failure when the validator cannot be started.
  // `project`: the folder whose files the document may have onsgmls read.
  // `search`: as Document's search_folder.
  static std::unique_ptr<ReadyCheck> Start(int doc_type, const std::string& app_dir, const std::string& path,
                                           std::string_view text, const std::string& project = std::string(),
                                           const std::string& search = std::string());
  // One that is never finished ends its validator, and waits for its end.
  ~ReadyCheck();
  ReadyCheck(const ReadyCheck&) = delete;
  ReadyCheck& operator=(const ReadyCheck&) = delete;

  // Whether `text` is one this check can take: it starts with what was given
  // already and goes to the same validator with the same environment.
  bool Fits(int doc_type, std::string_view text) const;
  // The file name its report gives the document.
  const std::string& Path() const { return path_; }
  // The report of `text`, which fits, as CheckReport gives it; false when
  // the validator stopped reading before the text's end, which CheckReport
  // would give another way (it ended early, or was ended). Once only.
  bool Finish(std::string_view text, std::string& report, CheckCancel* cancel = nullptr);

 private:
  ReadyCheck() = default;

  int doc_type_ = 0;
  std::string path_;
  std::string given_;
  std::vector<std::string> environment_;
  std::vector<std::string> argv_;
  platform::ChildLimits limits_;
  platform::ChildProcess child_;
  platform::PipeFile pipe_;
  bool connected_ = false;
  bool finished_ = false;
};

// A failure's message and trace lines, as webval writes them.
std::string FailureReport(const std::exception& failure);
// Writes them to `stream`.
void WriteFailureReport(Stream stream, const std::exception& failure);

}  // namespace webval
