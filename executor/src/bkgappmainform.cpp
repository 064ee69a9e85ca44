/*
 * Connects the progress of a running job to the state of one main form by way of events. The free
 * functions at the end pack their arguments into a record on the stack and send it, and an answer
 * comes back in the same record. AnnounceProgress addresses the application and makes the form
 * create or rebind its handler; the later calls address the progress object itself, so they reach
 * the form once that object has been announced.
 */
#include "bkgexecutor/bkgappmainform.h"

#include <cmath>
#include <cstdio>

#include "core/clock.h"

namespace bkgexec {

const char* const evProgressAnnounce = "FZ5DO9IMR";
const char* const evProgressPoll = "2LK0C11S1";
const char* const evProgressFraction = "2YBEI7K1T";
const char* const evProgressStatus = "3B2SOE2BL";
const char* const evProgressCancelShown = "2BHBG430H";
const char* const evProgressBarShown = "BCMJ4TFWH";
const char* const evProgressQuestion = "2HH1Q0W2I";

namespace {

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The long time format: hh:nn:ss (hours past a day go on counting).
std::string LongTime(core::TDateTime days) {
  // Rounding to whole seconds comes first, so the parts carry correctly: 1.5 days is 129600
  // seconds and gives "36:00:00". Hours are not padded, so 61 seconds gives "0:01:01", and a
  // negative span is shown by its size.
  const long long seconds = std::llround(std::fabs(days) * 86400.0);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

}  // namespace

TProgressHandler::TProgressHandler(TBkgAppMainForm& form, core::TWBaseClass& progress,
                                   const TBkgProgressParams& params)
    : form_(form) {
  onPoll_ = core::TEventHandler([this](core::TComEvent& event) {
    auto* data = event.DataAs<TProgressPollData>();
    // Messages are pumped before the flag is read, so a click handled by the pump is reported by
    // this same poll. The flag is then cleared, so one click cancels once.
    if (data->ProcessMessages && form_.processMessages_) form_.processMessages_();
    data->Cancel = cancelRequested_;
    cancelRequested_ = false;
    core::PassEvent(event);
  });
  onFraction_ = core::TEventHandler([this](core::TComEvent& event) {
    const float fraction = event.DataAs<TProgressFractionData>()->Fraction;
    TBkgProgressBar& bar = form_.bar_;
    // Halves go to the even neighbour (the default rounding mode).
    bar.Visible = true;
    // With a span of 100, 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and so 38.
    bar.Position = static_cast<int>(std::nearbyint(static_cast<double>(bar.Max - bar.Min) * fraction));
    core::PassEvent(event);
  });
  onStatus_ = core::TEventHandler([this](core::TComEvent& event) {
    const std::string& text = event.DataAs<TProgressStatusData>()->Text;
    const std::string shown = IsBlank(text) ? "Обработка..." : text;
    // Repeating the text already shown does not call OnStatusShown again.
    if (shown != form_.staticText_) {
      form_.staticText_ = shown;
      if (form_.OnStatusShown) form_.OnStatusShown(shown);
    }
    core::PassEvent(event);
  });
  onCancelShown_ = core::TEventHandler([this](core::TComEvent& event) {
    auto* data = event.DataAs<TProgressShownData>();
    // Set chooses the direction: true writes the form's state from the record, false reads it back
    // into the record.
    if (data->Set)
      form_.cancelVisible_ = data->Value;
    else
      data->Value = form_.cancelVisible_;
  });
  onBarShown_ = core::TEventHandler([this](core::TComEvent& event) {
    auto* data = event.DataAs<TProgressShownData>();
    if (data->Set)
      form_.bar_.Visible = data->Value;
    else
      data->Value = form_.bar_.Visible;
  });
  onQuestion_ = core::TEventHandler([this](core::TComEvent& event) {
    auto* data = event.DataAs<TProgressQuestionData>();
    // Without an ask_ function the answer is "no".
    data->Answer = form_.ask_ ? form_.ask_(data->Question) : false;
    event.Handled = true;
  });
  Bind(progress);
  form_.cancelVisible_ = true;
  form_.bar_.Visible = params.ShowBar;
  // A false Marquee leaves the bar's mode as it was.
  if (params.Marquee) form_.bar_.Marquee = true;
  form_.cancelVisible_ = params.CanCancel;
}

TProgressHandler::~TProgressHandler() {
  // The handlers come off first, because their lambdas hold this object; only then is the form's
  // display cleared.
  if (progress_) Install(*progress_, false);
  form_.bar_.Position = 0;
  form_.staticText_.clear();
}

void TProgressHandler::Install(core::TWBaseClass& progress, bool install) {
  core::SetupEventHandler(&progress, evProgressPoll, onPoll_, install);
  core::SetupEventHandler(&progress, evProgressFraction, onFraction_, install);
  core::SetupEventHandler(&progress, evProgressStatus, onStatus_, install);
  core::SetupEventHandler(&progress, evProgressCancelShown, onCancelShown_, install);
  core::SetupEventHandler(&progress, evProgressBarShown, onBarShown_, install);
  core::SetupEventHandler(&progress, evProgressQuestion, onQuestion_, install);
}

void TProgressHandler::Bind(core::TWBaseClass& progress) {
  // A second announcement of the same object changes nothing, so its handlers are not installed
  // twice.
  if (progress_ == &progress) return;
  if (progress_) Install(*progress_, false);
  progress_ = &progress;
  Install(progress, true);
}

void TProgressHandler::CancelClick() {
  // A click counts only while the button is shown, and then waits for the next poll.
  if (form_.cancelVisible_) cancelRequested_ = true;
}

TBkgAppMainForm::TBkgAppMainForm(std::function<void()> processMessages, std::function<bool(const std::string&)> ask)
    : startTime_(core::Now()), processMessages_(std::move(processMessages)), ask_(std::move(ask)) {
  onAnnounce_ = core::TEventHandler([this](core::TComEvent& event) { OnAnnounce(event); });
  onStatusTime_ = core::TEventHandler([this](core::TComEvent& event) {
    UpdateProcTime();
    core::PassEvent(event);
  });
  // Polls refresh the elapsed time too, so it moves on while a job polls without changing its
  // status.
  onPollTime_ = onStatusTime_;
  core::InstallAppEventHandler(evProgressAnnounce, onAnnounce_);
  UpdateProcTime();
}

TBkgAppMainForm::~TBkgAppMainForm() {
  core::RemoveAppEventHandler(evProgressAnnounce, onAnnounce_);
  // The handler's destructor writes to the form's bar and text, so it is dropped here while those
  // fields still exist, and after no further announcement can create another.
  handler_.reset();
}

void TBkgAppMainForm::OnAnnounce(core::TComEvent& event) {
  auto* data = event.DataAs<TProgressAnnounceData>();
  // Only the first announcement's Params are applied; later ones just move the handler to the new
  // object.
  if (!handler_)
    handler_ = std::make_unique<TProgressHandler>(*this, *data->Progress, data->Params);
  else
    handler_->Bind(*data->Progress);
  core::InstallEventHandler(data->Progress, evProgressStatus, onStatusTime_);
  core::InstallEventHandler(data->Progress, evProgressPoll, onPollTime_);
  event.Handled = true;
}

void TBkgAppMainForm::TakeProcess(const std::string& typeName, const std::string& title) {
  if (!typeName.empty()) caption_ = typeName;
  // The closing line break matters: the executor appends the text of the current step directly
  // after it.
  fixedStatus_ = "Выполнение процесса: \"" + title + "\"\r\n";
}

void TBkgAppMainForm::TimerTick() { UpdateProcTime(); }

void TBkgAppMainForm::UpdateProcTime() { procTime_ = "Время выполнения: " + LongTime(core::Now() - startTime_); }

void TBkgAppMainForm::ClickCancel() {
  if (handler_) handler_->CancelClick();
}

bool AnnounceProgress(core::TWBaseClass& progress, const TBkgProgressParams& params) {
  // The null target addresses the application, where the form's constructor installed its handler.
  TProgressAnnounceData data{params, &progress};
  return core::SendEvent(nullptr, evProgressAnnounce, &data);
}

bool PollProgress(core::TWBaseClass& progress, bool processMessages) {
  // Cancel starts as false, so a poll that nobody handles means "go on".
  TProgressPollData data{processMessages, false};
  core::SendEvent(&progress, evProgressPoll, &data);
  return data.Cancel;
}

void SendProgressFraction(core::TWBaseClass& progress, float fraction) {
  TProgressFractionData data{fraction};
  core::SendEvent(&progress, evProgressFraction, &data);
}

void SendProgressStatus(core::TWBaseClass& progress, const std::string& text) {
  TProgressStatusData data{text};
  core::SendEvent(&progress, evProgressStatus, &data);
}

}  // namespace bkgexec
