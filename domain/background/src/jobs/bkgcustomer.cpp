/*
 * Orders a background job from an executor process and brings its outcome to the person. The
 * customer turns the parameters and the job into bytes and gives them to a broker, whose thread
 * finds or starts the executor, sends the order and collects the result bytes. The customer polls
 * the broker from idle clients, so reading the result, showing messages and asking questions
 * happen in idle passes, not on the broker's thread. A question travels through a one-place slot
 * under a mutex, and its answer goes back through the broker's window pointer, under another. The
 * customer is allocated with new and deletes itself when its work ends.
 */
#include "qel/background/bkgcustomer.h"

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "qel/background/bkgquestion.h"
#include "ui/application.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/idleblocker.h"
#include "ui/interaction.h"
#include "ui/longprocesses.h"
#include "ui/messageservice.h"

namespace qel {

const char* const evBkgShowResult = "4E01843Y8";
const char* const SBkgResultEmpty = "Результат пуст";
const char* const SBkgMessageListText = "Для просмотра дважды щелкните по сообщению в списке.";
const char* const SBkgMessagePopupText =
    "Для просмотра щелкните по этому сообщению, либо перейдите в службу сообщений (конверт в нижнем правом углу).";

namespace {

const char* const SBkgProcTitle = "%s \"%s\" %s.";
const char* const SBkgProcDone = "выполнен";
const char* const SBkgProcNotDone = "не выполнен";
const char* const SBkgProcReason = "Причина: %s";
const char* const SBkgProcFailed = "%s \"%s\" не выполнен. Причина: %s";
const char* const SBkgLogTitleDopInfo = "\"%s\" (%s)";
constexpr std::uint32_t kPopupMs = 10000;

// An idle client of the customer whose run may free the customer, and the client with it.
class TCustomerIdleClient : public core::tIdleClient {
 public:
  // The base gets an empty callback because DoIdle is overridden and calls the customer's method
  // directly.
  TCustomerIdleClient(TBkgProcCustomer* customer, void (TBkgProcCustomer::*method)(), bool enabled)
      : core::tIdleClient({}, enabled), customer_(customer), method_(method) {}
  const char* ClassName() const override { return "TCustomerIdleClient"; }
  void DoIdle() override { (customer_->*method_)(); }  // touches nothing of this afterwards

 private:
  TBkgProcCustomer* customer_;
  void (TBkgProcCustomer::*method_)();
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The broker

TBkgProcBroker::TBkgProcBroker(std::string executable, std::string typeName, std::string title,
                               std::string paramsBytes, std::string processBytes, TBkgAttachMode attachMode)
    : executable_(std::move(executable)),
      typeName_(std::move(typeName)),
      title_(std::move(title)),
      paramsBytes_(std::move(paramsBytes)),
      processBytes_(std::move(processBytes)),
      attachMode_(attachMode) {}

// In bamNoAttach mode the job belongs to this broker alone, so an unfinished one is aborted and
// the thread is left to end by itself before Terminate. In the other modes the abort is skipped:
// Terminate breaks off the broker's own part, and Execute can then detach from the executor. The
// last WaitFor does nothing if the thread was joined above.
TBkgProcBroker::~TBkgProcBroker() {
  if (attachMode_ == bamNoAttach && started_ && !finished_) {
    {
      // The flag and the window are handled under one lock: with no window yet, MakeWindow or
      // RunFullOrder finds the flag later.
      std::lock_guard<std::mutex> lock(windowMutex_);
      abortRequested_ = true;
      if (window_) window_->QueueAbort();
    }
    WaitFor();
  }
  Terminate();
  WaitFor();
}

void TBkgProcBroker::Start() {
  // A second start would assign over a joinable std::thread, which ends the program.
  core::Contract(!started_, "TBkgProcBroker: поток уже запущен");
  started_ = true;
  thread_ = std::thread([this] { ThreadMain(); });
}

void TBkgProcBroker::Terminate() {
  // Set before the lock is taken, so a window made at the same moment is not missed: either
  // window_ is already visible below, or MakeWindow takes the lock later and sees the flag.
  terminated_ = true;
  std::lock_guard<std::mutex> lock(windowMutex_);
  if (window_) window_->Terminate();
}

void TBkgProcBroker::WaitFor() {
  // The joinable test lets this be called repeatedly, and on a broker that was never started.
  if (thread_.joinable()) thread_.join();
}

void TBkgProcBroker::AnswerQuestion(const std::string& payload) {
  std::lock_guard<std::mutex> lock(windowMutex_);
  if (window_) window_->QueueAnswer(payload);
}

// Publishes the window to the other thread, after passing on a Terminate or an abort that came
// while there was none. The caller owns the window; window_ is only a borrowed pointer and must be
// cleared with DropWindow before the window dies.
std::unique_ptr<TBkgCustomerWindow> TBkgProcBroker::MakeWindow(os::TChannel& executor) {
  auto window = std::make_unique<TBkgCustomerWindow>(executor);
  window->SetQuestionHandler([this](const std::string& payload) {
    if (!questionSink_) return false;
    questionSink_(payload);
    return true;
  });
  std::lock_guard<std::mutex> lock(windowMutex_);
  if (terminated_) window->Terminate();
  if (abortRequested_) window->QueueAbort();
  window_ = window.get();
  return window;
}

void TBkgProcBroker::DropWindow() {
  std::lock_guard<std::mutex> lock(windowMutex_);
  window_ = nullptr;
}

// An exception leaving a thread function would end the program, so it is logged here. The finished
// flag is set last and on both paths, since EndCheck reads the outcome only after seeing it.
void TBkgProcBroker::ThreadMain() {
  try {
    Execute();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  finished_ = true;
}

std::string TBkgProcBroker::FormatExceptionMessage(const std::string& message) const {
  return core::Format(SBkgProcFailed, {typeName_, title_, message});
}

// The order for an executor that has no job yet: the customer introduces itself, sends the
// parameters and the job, and only then asks for the run. An executor that was joined already has
// its job and gets WM_BKG_SETCUSTOMER alone.
void TBkgProcBroker::RunFullOrder(TBkgCustomerWindow& window) {
  window.Call(WM_BKG_SETCUSTOMER);
  window.CopyData(BKG_CD_PARAMS, paramsBytes_);
  window.CopyData(BKG_CD_PROCESS, processBytes_);
  {
    // An abort that came before the job started would be lost on an executor with no job.
    std::lock_guard<std::mutex> lock(windowMutex_);
    if (abortRequested_) throw EBkgCustomerException(SBkgAbortedByCustomer);
  }
  window.Call(WM_BKG_EXECUTE);
}

// Runs on the broker's thread. An executor is either joined or given the full order, then asked
// for the result, and in the end sent a parting message. Failures become aborted_ and errorText_
// for the customer to read after the join; finding nothing to attach to sets notFound_ and is not
// a failure.
void TBkgProcBroker::Execute() {
  startTime_ = core::Now();
  // The program is not locked or logged out while its job runs.
  ui::StartLongRunningProcess(ui::kSessionOperationKind0);
  ui::StartLongRunningProcess(ui::kSessionOperationKind1);
  std::unique_ptr<TBkgExecutorLink> link;
  std::unique_ptr<TBkgCustomerWindow> window;
  bool detach = false;
  try {
    bool joined = false;
    if (attachMode_ == bamOnlyAttach) {
      if (std::unique_ptr<os::TChannel> running = CheckAlreadyRunningProcess(executable_)) {
        link = std::make_unique<TBkgExecutorLink>();
        link->Window = std::move(running);
        joined = true;
      } else {
        notFound_ = true;
      }
    } else {
      link = RunBkgExecutorProcess(executable_, attachMode_ == bamCanAttach, joined);
    }
    if (link) {
      window = MakeWindow(*link->Window);
      if (!joined) {
        RunFullOrder(*window);
      } else {
        try {
          window->Call(WM_BKG_SETCUSTOMER);
        } catch (const EBkgAppIsClosedException&) {
          // The executor found has gone meanwhile.
          DropWindow();
          // The window was built on the channel that the link owns, so it goes before the link,
          // here and at the end of the method.
          window.reset();
          link.reset();
          if (attachMode_ == bamOnlyAttach) {
            notFound_ = true;
          } else {
            // The second try passes false for attaching, so the new executor gets the full order
            // instead of another join.
            link = RunBkgExecutorProcess(executable_, false, joined);
            window = MakeWindow(*link->Window);
            RunFullOrder(*window);
          }
        }
      }
      if (window) {
        // Terminated in an attaching mode, the broker leaves without asking for the result, and
        // the parting message becomes WM_BKG_DETACH instead of WM_CLOSE.
        if (terminated_ && attachMode_ != bamNoAttach) {
          detach = true;
        } else {
          window->Call(WM_BKG_GETRESULT);
          resultBytes_ = window->ResultBytes();
        }
      }
    }
  } catch (const std::exception& e) {
    aborted_ = true;
    errorText_ = e.what();
    core::LogPrintLn(FormatExceptionMessage(errorText_));
  }
  // From here Terminate and AnswerQuestion, called on the other thread, find no window and cannot
  // reach one that is being destroyed.
  DropWindow();
  if (link && link->Window && link->Window->IsOpen()) {
    try {
      link->Window->Post(detach ? WM_BKG_DETACH : WM_CLOSE, 0, 0);
    } catch (const os::EChannelError&) {
      // The executor has gone already.
    }
  }
  window.reset();
  link.reset();
  ui::StopLongRunningProcess(ui::kSessionOperationKind1);
  ui::StopLongRunningProcess(ui::kSessionOperationKind0);
  finishTime_ = core::Now();
}

// ---------------------------------------------------------------------------------------
// The customer

TBkgProcCustomer::TBkgProcCustomer(ui::TDravoConnection* connection, IBkgProcessTicketPtr ticket,
                                   std::unique_ptr<TBkgParams> params, std::unique_ptr<TABkgProcess> process,
                                   const TBrokerFactory& brokerClass, TBkgAttachMode attachMode)
    : ticket_(std::move(ticket)), connection_(connection), params_(std::move(params)), process_(std::move(process)) {
  core::Contract(params_ != nullptr && process_ != nullptr, "TBkgProcCustomer: не заданы параметры или задание");
  // Filled in before the parameters are turned into bytes, so that the executor receives the
  // default too. Title Sales and type name Report give "Sales" (Report).
  if (params_->BkgLogTitleDopInfo.empty())
    params_->BkgLogTitleDopInfo = core::Format(SBkgLogTitleDopInfo, {process_->BkgProcTitle, process_->BkgProcTypeName});
  const std::string paramsBytes = GetBinaryFormOfComponent(params_.get());
  const std::string processBytes = GetBinaryFormOfComponent(process_.get());
  if (brokerClass)
    broker_ = brokerClass(params_->ExeName, process_->BkgProcTypeName, process_->BkgProcTitle, paramsBytes,
                          processBytes, attachMode);
  else
    broker_ = std::make_unique<TBkgProcBroker>(params_->ExeName, process_->BkgProcTypeName, process_->BkgProcTitle,
                                               paramsBytes, processBytes, attachMode);
  // Called while the broker's thread runs, so it only stores the payload; AskQuestion picks it up
  // in an idle pass. The slot holds one question, and a newer one replaces one not yet taken.
  broker_->SetQuestionSink([this](const std::string& payload) {
    std::lock_guard<std::mutex> lock(questionMutex_);
    question_ = payload;
  });

  // Freed with the application, and when the person logs out.
  core::CloseSelf(this, &ui::Application());
  onLogOut_ = core::TEventHandler([this](core::TComEvent&) { delete this; });
  core::InstallAppEventHandler(ui::evAfterLogOut, onLogOut_);
  waitClient_ = std::make_unique<TCustomerIdleClient>(this, &TBkgProcCustomer::EndCheck, true);
  showClient_ = std::make_unique<TCustomerIdleClient>(this, &TBkgProcCustomer::ShowResult, false);
  questionClient_ = std::make_unique<TCustomerIdleClient>(this, &TBkgProcCustomer::AskQuestion, true);
  if (connection_) {
    ui::BlockWhileAsyncRequest(*waitClient_, *connection_);
    ui::BlockWhileAsyncRequest(*questionClient_, *connection_);
  }
  // Started last, when the sink and the idle clients are in place.
  broker_->Start();
}

// Handlers and idle clients go first because they hold a bare pointer to this object.
TBkgProcCustomer::~TBkgProcCustomer() {
  core::RemoveAppEventHandler(ui::evAfterLogOut, onLogOut_);
  if (clickHooked_) core::RemoveAppEventHandler(ui::evMessageServiceMessageClick, onClick_);
  waitClient_.reset();
  showClient_.reset();
  questionClient_.reset();
  result_.reset();
  if (broker_ && broker_->Finished() && !broker_->Aborted() && messageId_) {
    try {
      ui::DeleteMessageFromService(*messageId_);
    } catch (const std::exception&) {
      // The person may have deleted it already.
    }
  }
  // Joins the thread, so it must happen while the question slot and its mutex, which the sink
  // uses, still exist.
  broker_.reset();
  process_.reset();
  params_.reset();
}

// failure_ is set when the broker's run went well but its result could not be read or accepted, so
// it takes precedence.
std::string TBkgProcCustomer::ErrorText() const { return failure_.empty() ? broker_->ErrorText() : failure_; }

// Runs in idle passes until the broker has finished, then once more to settle the outcome. The
// object may be deleted by the calls at the end, so nothing may follow them.
void TBkgProcCustomer::EndCheck() {
  if (!broker_->Finished()) return;
  waitClient_->SetEnabled(false);
  questionClient_->SetEnabled(false);
  // The finished flag is set just before the thread ends; the join makes sure that it is over
  // before its outcome is used.
  broker_->WaitFor();
  // With nothing to attach to there is nothing to report, and the customer goes without a message.
  if (broker_->AttachMode() == bamOnlyAttach && broker_->NotFound()) {
    delete this;
    return;
  }
  if (broker_->Aborted())
    OnProcAborted();
  else
    OnProcSuccess();
}

void TBkgProcCustomer::AskQuestion() {
  std::optional<std::string> payload;
  {
    // The question is moved out under the lock and asked without it, so an open dialog does not
    // hold up the sink.
    std::lock_guard<std::mutex> lock(questionMutex_);
    payload.swap(question_);
  }
  if (!payload) return;
  TBkgQuestion question;
  int answer = ui::mrNo;
  try {
    question = BkgQuestionFromJson(*payload);
    // The policy answer is kept as a fallback: if the dialog throws, the executor gets this one.
    // If the payload itself cannot be read, mrNo is sent.
    answer = BkgQuestionPolicyAnswer(question);
    answer = AskBkgQuestion(question);
  } catch (...) {
    // The executor waits for an answer whatever happened here.
    broker_->AnswerQuestion(BkgAnswerToJson(answer));
    throw;
  }
  broker_->AnswerQuestion(BkgAnswerToJson(answer));
}

void TBkgProcCustomer::OnProcSuccess() {
  try {
    std::unique_ptr<dataschema::TPersistentComponent> read = GetComponentFromBinaryForm(broker_->ResultBytes());
    // The class is checked before the static_cast below, which checks nothing itself. An empty
    // result is allowed and is later shown as SBkgResultEmpty.
    if (read && !read->InheritsFrom(TABkgResult::StaticClass()))
      throw core::EError(std::string("Неверный класс результата задания: ") + read->ClassName());
    result_.reset(static_cast<TABkgResult*>(read.release()));
    if (result_ && connection_) result_->AcceptBkgResult(*connection_);
  } catch (const std::exception& e) {
    failure_ = e.what();
    core::LogPrintLn(core::Format(SBkgProcFailed, {process_->BkgProcTypeName, process_->BkgProcTitle, failure_}));
    OnProcAborted();
    return;
  }
  std::string title = result_ ? result_->BkgResultMessageTitle : std::string();
  if (title.empty())
    title = core::Format(SBkgProcTitle, {process_->BkgProcTypeName, process_->BkgProcTitle, std::string(SBkgProcDone)});
  messageId_ = ui::ShowPopupMessage(title, SBkgMessageListText, SBkgMessagePopupText, 0, kPopupMs);
  onClick_ = core::EventMethod(this, &TBkgProcCustomer::OnMessageClick);
  core::InstallAppEventHandler(ui::evMessageServiceMessageClick, onClick_);
  clickHooked_ = true;
  if (ticket_) ticket_->GameOver();
}

// Only switches the show client on. ShowResult deletes the customer, and its destructor would
// remove this very handler while it is still running.
void TBkgProcCustomer::OnMessageClick(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TMessageServiceEvent>();
  if (!messageId_ || data->MessageId != *messageId_) return;
  data->Handled = true;
  event.Handled = true;
  showClient_->SetEnabled(true);
}

void TBkgProcCustomer::ShowResult() {
  // Switched off first, so that an idle pass during the dialog cannot enter here again and delete
  // the customer twice.
  showClient_->SetEnabled(false);
  // The event carries a bare pointer; the result still belongs to the customer and dies with it
  // below.
  TBkgShowResultEvent data{result_.get()};
  const std::string text = result_ ? result_->BkgResultTextInfo : std::string(SBkgResultEmpty);
  try {
    core::SendEventEx(this, evBkgShowResult, &data,
                      [&text](core::TComEvent&) { ui::MessageDlg(ui::mtInformation, text, {ui::mrOk}); });
  } catch (...) {
    delete this;
    throw;
  }
  delete this;
}

// Type name Report, title Sales and error E give the title: Report "Sales" не выполнен. The text
// is: Причина: E
void TBkgProcCustomer::FormatErrorMessage(const std::string& errorText, std::string& title, std::string& text) const {
  title = core::Format(SBkgProcTitle, {process_->BkgProcTypeName, process_->BkgProcTitle, std::string(SBkgProcNotDone)});
  text = core::Format(SBkgProcReason, {errorText});
}

void TBkgProcCustomer::OnProcAborted() {
  std::string title;
  std::string text;
  FormatErrorMessage(ErrorText(), title, text);
  messageId_ = ui::ShowPopupMessage(title, text, "", 1, kPopupMs);
  delete this;
}

// The returned pointer is not for the caller to delete: the customer frees itself after the
// outcome, at logout or with the application, so the pointer can go stale.
TBkgProcCustomer* CreateBkgOrder(ui::TDravoConnection* connection, IBkgProcessTicketPtr ticket,
                                 std::unique_ptr<TBkgParams> params, std::unique_ptr<TABkgProcess> process) {
  return new TBkgProcCustomer(connection, std::move(ticket), std::move(params), std::move(process), {}, bamNoAttach);
}

}  // namespace qel
