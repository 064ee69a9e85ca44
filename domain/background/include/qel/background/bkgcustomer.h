// The customer side of one background job in the ordering program. CreateBkgOrder hands
// the job to a broker thread that starts (or joins) the executor and runs the exchange;
// the customer waits in idle time for the thread to end and shows the outcome as a message
// of the message service (ui/messageservice.h). A click on the success message asks the
// job kind's handler to show the result:
//
//   qel::TBkgProcCustomer* customer = qel::CreateBkgOrder(&connection, ticket, std::move(params), std::move(process));
//   core::InstallEventHandler(customer, qel::evBkgShowResult, showMyResult);   // payload TBkgShowResultEvent
//   // ... and forget it: the customer frees itself.
//
// The broker thread does all the talking to the executor; the customer lives on the main
// thread and reads the broker only once the thread has finished. A question the executor
// asks (code 10) is put to the person on the main thread, and the broker sends the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/datetime.h"
#include "core/events.h"
#include "core/idle.h"
#include "core/wbase.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcomponents.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

enum TBkgAttachMode : std::uint8_t {
  bamNoAttach = 0,    // always a new executor; freeing the customer aborts the job
  bamCanAttach = 1,   // join the executor running for the program, else start one
  bamOnlyAttach = 2,  // only join a running executor; without one the order ends silently
};

// Object event on the customer: show this result (payload TBkgShowResultEvent); a handler
// that shows results of its class marks the event handled.
extern const char* const evBkgShowResult;  // "4E01843Y8"
struct TBkgShowResultEvent {
  TABkgResult* Result = nullptr;  // may be null
};

extern const char* const SBkgResultEmpty;        // "Результат пуст"
extern const char* const SBkgMessageListText;    // "Для просмотра дважды щелкните по сообщению в списке."
extern const char* const SBkgMessagePopupText;   // "Для просмотра щелкните по этому сообщению, ..."

class TBkgProcBroker {
 public:
  TBkgProcBroker(std::string executable, std::string typeName, std::string title, std::string paramsBytes,
                 std::string processBytes, TBkgAttachMode attachMode);
  // With bamNoAttach a running exchange is aborted first (WM_BKG_ABORT) and awaited; then
  // the thread is told to terminate and awaited.
  virtual ~TBkgProcBroker();
  TBkgProcBroker(const TBkgProcBroker&) = delete;
  TBkgProcBroker& operator=(const TBkgProcBroker&) = delete;

  // Starts the thread (once the object is whole, so that Execute may be overridden).
  void Start();
  // Tells the thread to terminate: a wait in progress ends as answered.
  void Terminate();
  bool Finished() const { return finished_; }
  void WaitFor();

  // Where the executor's questions go (called on the broker thread); without one the
  // executor's question is refused. Set before Start.
  void SetQuestionSink(std::function<void(const std::string& payload)> sink) { questionSink_ = std::move(sink); }
  // From the main thread: the answer to the open question, sent by the broker thread.
  void AnswerQuestion(const std::string& payload);

  // Read once Finished().
  bool Aborted() const { return aborted_; }
  bool NotFound() const { return notFound_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& ResultBytes() const { return resultBytes_; }
  core::TDateTime StartTime() const { return startTime_; }
  core::TDateTime FinishTime() const { return finishTime_; }
  TBkgAttachMode AttachMode() const { return attachMode_; }
  const std::string& TypeName() const { return typeName_; }
  const std::string& Title() const { return title_; }

 protected:
  // The thread's work: start or join the executor and run the exchange.
  virtual void Execute();
  // "%s \"%s\" не выполнен. Причина: %s" with the type name, the title and the message.
  virtual std::string FormatExceptionMessage(const std::string& message) const;

 private:
  void ThreadMain();
  // The customer window of a link, registered for Terminate and the abort.
  std::unique_ptr<TBkgCustomerWindow> MakeWindow(os::TChannel& executor);
  void DropWindow();
  void RunFullOrder(TBkgCustomerWindow& window);

  std::string executable_;
  std::string typeName_;
  std::string title_;
  std::string paramsBytes_;
  std::string processBytes_;
  TBkgAttachMode attachMode_;
  std::function<void(const std::string&)> questionSink_;

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> aborted_{false};
  bool abortRequested_ = false;  // under windowMutex_
  std::mutex windowMutex_;
  TBkgCustomerWindow* window_ = nullptr;

  bool notFound_ = false;
  std::string errorText_;
  std::string resultBytes_;
  core::TDateTime startTime_ = 0;
  core::TDateTime finishTime_ = 0;
};

class TBkgProcCustomer : public core::TWBaseClass {
 public:
  // Makes the broker (a subclass for tests or special job kinds; default TBkgProcBroker).
  using TBrokerFactory = std::function<std::unique_ptr<TBkgProcBroker>(
      const std::string& executable, const std::string& typeName, const std::string& title,
      const std::string& paramsBytes, const std::string& processBytes, TBkgAttachMode attachMode)>;

  // connection may be null (no idle blocker, no AcceptBkgResult); parameters and process
  // must be given. The broker starts at once.
  TBkgProcCustomer(ui::TDravoConnection* connection, IBkgProcessTicketPtr ticket, std::unique_ptr<TBkgParams> params,
                   std::unique_ptr<TABkgProcess> process, const TBrokerFactory& brokerClass = {},
                   TBkgAttachMode attachMode = bamNoAttach);
  ~TBkgProcCustomer() override;
  const char* ClassName() const override { return "TBkgProcCustomer"; }

  // The title "%s \"%s\" не выполнен." and the text "Причина: %s".
  virtual void FormatErrorMessage(const std::string& errorText, std::string& title, std::string& text) const;
  virtual void OnProcSuccess();
  virtual void OnProcAborted();

  // The end check (the wait client, in idle time).
  void EndCheck();
  // The show client: sends evBkgShowResult (default: an information box), then frees the customer.
  void ShowResult();

  TBkgProcBroker* Broker() const { return broker_.get(); }
  TABkgResult* Result() const { return result_.get(); }
  std::optional<int> MessageId() const { return messageId_; }
  TBkgParams* Params() const { return params_.get(); }
  TABkgProcess* Process() const { return process_.get(); }

 private:
  void OnMessageClick(core::TComEvent& event);
  void AskQuestion();
  std::string ErrorText() const;

  IBkgProcessTicketPtr ticket_;  // first member: dropped last
  ui::TDravoConnection* connection_;
  std::unique_ptr<TBkgParams> params_;
  std::unique_ptr<TABkgProcess> process_;
  std::unique_ptr<TBkgProcBroker> broker_;
  std::unique_ptr<core::tIdleClient> waitClient_;
  std::unique_ptr<core::tIdleClient> showClient_;
  std::unique_ptr<core::tIdleClient> questionClient_;
  std::optional<int> messageId_;
  std::unique_ptr<TABkgResult> result_;
  std::string failure_;  // a result that could not be read
  core::TEventHandler onLogOut_;
  core::TEventHandler onClick_;
  bool clickHooked_ = false;

  std::mutex questionMutex_;
  std::optional<std::string> question_;
};

// The customer of a job with the default broker and bamNoAttach; it frees itself.
TBkgProcCustomer* CreateBkgOrder(ui::TDravoConnection* connection, IBkgProcessTicketPtr ticket,
                                 std::unique_ptr<TBkgParams> params, std::unique_ptr<TABkgProcess> process);

}  // namespace qel
