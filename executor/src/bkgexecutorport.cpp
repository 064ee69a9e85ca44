/*
 * Answers the user-interface calls of a job that has no user in front of it. Questions go to
 * asker_ when one is set, and otherwise get a fixed policy answer. Progress calls become the main
 * form's events: a window is announced once, and each update then sends its status, its fraction
 * if it has a range, and a poll whose result is the cancel answer.
 */
#include "bkgexecutor/bkgexecutorport.h"

#include <algorithm>

#include "bkgexecutor/bkgappmainform.h"
#include "core/log.h"
#include "ui/progress.h"

namespace bkgexec {

const char* const SBkgQuestionPolicy = "Нет ответа на вопрос фонового исполнителя, принят ответ \"Нет\": ";

namespace {
core::TWBaseClass& Object(const ui::TProgressWindow& window) { return const_cast<ui::TProgressWindow&>(window); }
}  // namespace

int TBkgExecutorPort::MessageBox(const ui::TMessageBoxPrompt& prompt) {
  const auto has = [&prompt](int button) {
    return std::find(prompt.Buttons.begin(), prompt.Buttons.end(), button) != prompt.Buttons.end();
  };
  // Only a plain Yes/No pair can be passed on. Other sets are settled below in the order No,
  // Cancel, first button: Yes/No/Cancel gives mrNo, OK/Cancel gives mrCancel.
  if (asker_ && prompt.Buttons.size() == 2 && has(ui::mrYes) && has(ui::mrNo))
    return asker_({qel::kBkgQuestionConfirm, prompt.Text});
  core::LogPrintLn(SBkgQuestionPolicy + prompt.Text);
  for (int button : prompt.Buttons)
    if (button == ui::mrNo) return ui::mrNo;
  for (int button : prompt.Buttons)
    if (button == ui::mrCancel) return ui::mrCancel;
  return prompt.Buttons.empty() ? ui::mrNone : prompt.Buttons.front();
}

int TBkgExecutorPort::AskLimit(int count, int limit) {
  const qel::TBkgQuestion question{qel::kBkgQuestionLimit, "", count, limit};
  return asker_ ? asker_(question) : qel::BkgQuestionPolicyAnswer(question);
}

int AskBkgLimit(int count, int limit) {
  // A port of another kind cannot carry a limit question, so it gets the policy answer as if there
  // were no port.
  if (ui::HasInteractionPort())
    if (auto* port = dynamic_cast<TBkgExecutorPort*>(&ui::InteractionPort())) return port->AskLimit(count, limit);
  return qel::BkgQuestionPolicyAnswer({qel::kBkgQuestionLimit, "", count, limit});
}

void TBkgExecutorPort::ProgressShown(const ui::TProgressWindow& window) {
  // A window already in the set is not announced again. ProgressClosed takes it out, so a later
  // window at the same address is announced anew.
  if (!announced_.insert(&window).second) return;
  AnnounceProgress(Object(window), TBkgProgressParams{true, false, window.CanCancel()});
}

bool TBkgExecutorPort::ProgressUpdated(const ui::TProgressWindow& window) {
  ProgressShown(window);
  SendProgressStatus(Object(window), window.Text());
  // A zero maximum sends no fraction, which also avoids the division; position 30 of 120 sends
  // 0.25.
  if (window.Maximum() > 0)
    SendProgressFraction(Object(window), static_cast<float>(window.Position()) / static_cast<float>(window.Maximum()));
  return PollProgress(Object(window), true);
}

void TBkgExecutorPort::ProgressClosed(const ui::TProgressWindow& window) { announced_.erase(&window); }

void TBkgExecutorPort::ShowError(const std::string& text) { core::LogPrintLn(text); }

}  // namespace bkgexec
