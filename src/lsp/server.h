// The language server: the protocol's methods over the transport, the open
// documents, and a scheduler that checks each document once the editor
// pauses, at most one check a document at a time, documents in parallel.
// The checks are the bridge's, exactly as webval runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/validator.h"
#include "findings/config.h"
#include "findings/findings.h"
#include "findings/text.h"

namespace webval::lsp {

using findings::Columns;
using findings::Encoding;
using findings::Finding;
using findings::Note;
using findings::Position;
using findings::Range;
using findings::ReadFindings;
using findings::Text;
using findings::TokenAt;
using findings::ValidatorColumns;

class Server {
 public:
  // `app_dir`: the install the checks use (webval-lsp's own folder).
  explicit Server(std::string app_dir);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reads messages from standard input until `exit` or its end; returns the
  // process's exit status.
  int Run();

  // One message's body, as read; never throws.
  void Handle(const std::string& body);
  // Removes the private folder of the documents' text; checks still running
  // are not waited for past a moment.
  void Finish();
  // Removes that folder at once, from any thread: for a process told to end.
  void RemoveText();
  bool Exited() const { return exited_; }
  int ExitStatus() const { return exit_status_; }

 private:
  struct Document {
    std::string uri;
    int type = 0;  // webval's document type
    int version = 0;
    Text text;
    unsigned long edits = 0;
    int number = 0;    // its folder under the private one
    std::string name;  // its file name there
    bool running = false;
    bool again = false;
    bool scheduled = false;
    std::chrono::steady_clock::time_point due;
    std::vector<Finding> findings;  // what was last published
    std::string project;  // the folder whose files its text may have onsgmls read
    std::string folder;   // the real folder of its file, where its relative DTDs are
    std::shared_ptr<CheckCancel> cancel;  // of the check running, if one is
  };

  void Request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
  void Notification(const std::string& method, const nlohmann::json& params);
  nlohmann::json Initialize(const nlohmann::json& params);
  nlohmann::json CodeActions(const nlohmann::json& params);
  void Open(const nlohmann::json& params);
  void Change(const nlohmann::json& params);
  void Saved(const nlohmann::json& params);
  void Close(const nlohmann::json& params);
  // Whether a file: URI names a config or a suppressions file; under mutex_.
  bool NamesAdoptionFile(const std::string& uri);
  // Every open document checked again; under mutex_.
  void AllAgain();
  void Configure(const nlohmann::json& settings);

  void Send(const nlohmann::json& message);
  void Reply(const nlohmann::json& id, const nlohmann::json& result);
  void Fail(const nlohmann::json& id, int code, const std::string& message);
  void Log(int type, const std::string& message);
  void Show(int type, const std::string& message);

  // Scheduling, under mutex_.
  void Schedule(Document& doc, int delay_ms);
  void StartCheck(Document& doc);  // under mutex_
  void Scheduler();
  void Check(std::string uri, std::string text_bytes, unsigned long edits, int type, int number, std::string name,
             std::string project, std::string search, std::shared_ptr<CheckCancel> cancel);
  // Ends the validator of the document's running check, whose answer is of no more use.
  static void CancelCheck(Document& doc);
  // The ready check for document `number`, if there is one (waiting for
  // one on its way), and the next one on its way; one of another document
  // goes to `unused`.
  void TakeReady(int number, const std::string& name, int type, const std::string& bytes,
                 const std::string& project, const std::string& search, std::unique_ptr<ReadyCheck>& ready,
                 std::unique_ptr<ReadyCheck>& unused);
  void Preparer();
  // The one held for document `number`, if any, and any on its way, are let go.
  std::unique_ptr<ReadyCheck> DropReady(int number);
  void Publish(const Document& doc);
  // The faults of a config that cannot be used, as diagnostics of the config file.
  void PublishConfigProblems(const findings::Config& config);
  nlohmann::json Diagnostic(const Document& doc, const Finding& f) const;
  void WarmUp();
  void StopThreads();

  const std::string app_dir_;
  std::string folder_;  // private, for the text being checked
  Encoding encoding_ = Encoding::Utf16;
  bool related_ = false;
  int debounce_ms_ = 200;
  std::string config_setting_;  // webval.config: the config file for every document
  std::string level_setting_;   // webval.level: "E", "W", "I", or empty for the config's
  bool on_type_ = true;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  int exit_status_ = 1;

  std::mutex mutex_;  // the documents and the scheduler's state
  std::condition_variable wake_;
  std::map<std::string, Document> documents_;
  int next_number_ = 0;
  // Stamps every text a document is given, across documents: a check knows its text's.
  unsigned long edits_ = 0;
  int checks_running_ = 0;
  bool stopping_ = false;
  bool scheduler_started_ = false;
  std::set<int> told_;  // document types whose validator could not run, told once
  // One onsgmls started ahead for the document last checked with it, so
  // that its next check finds the validator's start and the DTD behind it.
  // One at most, and one on its way at most: typing is in one document.
  struct Spare {
    int number = 0;
    bool preparing = false;  // asked for, or being started
    bool job = false;        // asked for, not yet taken up
    std::string name;
    int type = 0;
    std::string start;             // the text it is to be given the start of
    std::string project, search;   // as the document's check has them
    unsigned long generation = 0;  // a spare made for an older one is let go
    bool preparer_started = false;
    std::unique_ptr<ReadyCheck> check;
  };
  Spare spare_;
  std::condition_variable spare_changed_;

  std::mutex out_;  // standard output
};

// webval's document type for a document the editor names so (its
// languageId, else its file name's extension, as webval-files decides it); 0
// for one webval does not check.
int DocumentType(const std::string& language, const std::string& uri);

}  // namespace webval::lsp
