// The executor's main window as a model (the program has no screen): its caption, the
// fixed status of the process, the status text, the progress bar and cancel button, and
// the elapsed time. A progress object announces itself with "FZ5DO9IMR"; the window binds
// its progress handler to it, and from then on the progress object's events drive the model.
//
//   bkgexec::TBkgAppMainForm form;
//   form.TakeProcess("Формирование отчета", "Справка");   // caption and fixed status
//   bkgexec::AnnounceProgress(progress, {});               // "FZ5DO9IMR"
//   bkgexec::SendProgressFraction(progress, 0.5f);         // "2YBEI7K1T": form.Position() == 50
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "core/events.h"
#include "core/wbase.h"

namespace bkgexec {

extern const char* const evProgressAnnounce;     // "FZ5DO9IMR"
extern const char* const evProgressPoll;         // "2LK0C11S1"
extern const char* const evProgressFraction;     // "2YBEI7K1T"
extern const char* const evProgressStatus;       // "3B2SOE2BL"
extern const char* const evProgressCancelShown;  // "2BHBG430H"
extern const char* const evProgressBarShown;     // "BCMJ4TFWH"
extern const char* const evProgressQuestion;     // "2HH1Q0W2I"

// The progress parameters of the progress object (the three flags the window reads).
struct TBkgProgressParams {
  bool ShowBar = true;
  bool Marquee = false;
  bool CanCancel = true;
};
struct TProgressAnnounceData {
  TBkgProgressParams Params;
  core::TWBaseClass* Progress = nullptr;
};
struct TProgressPollData {
  bool ProcessMessages = false;
  bool Cancel = false;  // out
};
struct TProgressFractionData {
  float Fraction = 0;
};
struct TProgressStatusData {
  std::string Text;
};
// A set request (Set true) or a get request (Value out).
struct TProgressShownData {
  bool Set = false;
  bool Value = false;
};
struct TProgressQuestionData {
  bool Answer = false;  // out
  std::string Question;
};

// The controls of the window.
struct TBkgProgressBar {
  int Min = 0;
  int Max = 100;
  int Position = 0;
  bool Visible = true;
  bool Marquee = false;
};

class TBkgAppMainForm;

// Answers the progress object's events on the window's controls.
class TProgressHandler : public core::TWBaseClass {
 public:
  TProgressHandler(TBkgAppMainForm& form, core::TWBaseClass& progress, const TBkgProgressParams& params);
  ~TProgressHandler() override;
  const char* ClassName() const override { return "TProgressHandler"; }

  // Installs the six handlers on another progress object.
  void Bind(core::TWBaseClass& progress);
  // The cancel button's click: counts only while the button is visible.
  void CancelClick();
  bool CancelRequested() const { return cancelRequested_; }

 private:
  void Install(core::TWBaseClass& progress, bool install);
  TBkgAppMainForm& form_;
  core::TWBaseClass* progress_ = nullptr;
  bool cancelRequested_ = false;
  core::TEventHandler onPoll_, onFraction_, onStatus_, onCancelShown_, onBarShown_, onQuestion_;
};

class TBkgAppMainForm : public core::TWBaseClass {
 public:
  // processMessages: what lets the program serve its messages during a job;
  // ask: the yes/no question (answers Yes).
  TBkgAppMainForm(std::function<void()> processMessages = {},
                  std::function<bool(const std::string& question)> ask = {});
  ~TBkgAppMainForm() override;
  const char* ClassName() const override { return "TBkgAppMainForm"; }

  // Caption from the process type name (when not empty) and the fixed status from its title.
  void TakeProcess(const std::string& typeName, const std::string& title);
  void Close() { closed_ = true; }
  // The 100 ms timer: the elapsed time.
  void TimerTick();

  const std::string& Caption() const { return caption_; }
  const std::string& FixedStatus() const { return fixedStatus_; }
  const std::string& StaticText() const { return staticText_; }
  const std::string& ProcTime() const { return procTime_; }
  bool Closed() const { return closed_; }
  TBkgProgressBar& ProgressBar() { return bar_; }
  bool CancelButtonVisible() const { return cancelVisible_; }
  TProgressHandler* Handler() const { return handler_.get(); }
  // Clicks the cancel button.
  void ClickCancel();
  // Told each status text the window shows.
  std::function<void(const std::string& text)> OnStatusShown;

 private:
  friend class TProgressHandler;
  void OnAnnounce(core::TComEvent& event);
  void UpdateProcTime();

  std::string caption_ = "Фоновый исполнитель";
  std::string fixedStatus_;
  std::string staticText_;
  std::string procTime_;
  bool closed_ = false;
  bool cancelVisible_ = false;
  TBkgProgressBar bar_;
  core::TDateTime startTime_;
  std::function<void()> processMessages_;
  std::function<bool(const std::string&)> ask_;
  std::unique_ptr<TProgressHandler> handler_;
  core::TEventHandler onAnnounce_, onStatusTime_, onPollTime_;
};

// The progress object's side: the events it sends (answers of get requests and questions
// come back in the records).
bool AnnounceProgress(core::TWBaseClass& progress, const TBkgProgressParams& params);
bool PollProgress(core::TWBaseClass& progress, bool processMessages);  // true: cancel requested
void SendProgressFraction(core::TWBaseClass& progress, float fraction);
void SendProgressStatus(core::TWBaseClass& progress, const std::string& text);

}  // namespace bkgexec
