/*
 * Carries an executor's question to the person and the answer back, both as JSON. The executor's
 * question is read with BkgQuestionFromJson, put by AskBkgQuestion and answered as one integer,
 * whose meaning depends on the kind of question.
 */
#include "qel/background/bkgquestion.h"

#include <nlohmann/json.hpp>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "ui/interaction.h"

namespace qel {

const char* const kBkgQuestionConfirm = "confirm";
const char* const kBkgQuestionLimit = "limit";

namespace {

const char* const SBkgBadQuestion = "Неверный вопрос фонового исполнителя";
const char* const SBkgBadAnswer = "Неверный ответ на вопрос фонового исполнителя";
// The texts of the limit dialog of the graph-map export.
const char* const SBkgLimitCountInfo = "Для экспорта графического представления отобрано %d объект(а/ов)";
const char* const SBkgLimitTextInfo =
    "Это число превышает указанное ограничение.\rВы можете изменить ограничение или просмотреть все найденные объекты.";

}  // namespace

// A limit question with 500 found and a limit of 100 becomes
// {"count":500,"kind":"limit","limit":100}; other kinds carry a text instead.
std::string BkgQuestionToJson(const TBkgQuestion& question) {
  nlohmann::json json{{"kind", question.Kind}};
  if (question.Kind == kBkgQuestionLimit) {
    json["count"] = question.Count;
    json["limit"] = question.Limit;
  } else {
    json["text"] = question.Text;
  }
  return json.dump();
}

// The kind is required, and so are both numbers of a limit question, while a missing text is
// accepted. The library's exceptions for bad syntax, an absent key or a wrong type all become one
// EError.
TBkgQuestion BkgQuestionFromJson(const std::string& text) {
  try {
    const nlohmann::json json = nlohmann::json::parse(text);
    TBkgQuestion question;
    question.Kind = json.at("kind").get<std::string>();
    if (question.Kind == kBkgQuestionLimit) {
      question.Count = json.at("count").get<int>();
      question.Limit = json.at("limit").get<int>();
    } else if (json.contains("text")) {
      question.Text = json.at("text").get<std::string>();
    }
    return question;
  } catch (const nlohmann::json::exception&) {
    throw core::EError(SBkgBadQuestion);
  }
}

std::string BkgAnswerToJson(int answer) { return nlohmann::json{{"answer", answer}}.dump(); }

int BkgAnswerFromJson(const std::string& text) {
  try {
    return nlohmann::json::parse(text).at("answer").get<int>();
  } catch (const nlohmann::json::exception&) {
    throw core::EError(SBkgBadAnswer);
  }
}

// The answer given without asking anyone: refusal for either kind. It also serves kinds that
// AskBkgQuestion does not know.
int BkgQuestionPolicyAnswer(const TBkgQuestion& question) {
  return question.Kind == kBkgQuestionLimit ? kBkgLimitCancelled : ui::mrNo;
}

// A confirmation gives mrYes or mrNo, and closing it in some other way counts as mrNo. A limit
// question gives the number of objects to take, where 0 means all of them.
int AskBkgQuestion(const TBkgQuestion& question) {
  if (question.Kind == kBkgQuestionConfirm)
    return ui::MessageDlg(ui::mtConfirmation, question.Text, {ui::mrYes, ui::mrNo}, ui::mrNo) == ui::mrYes ? ui::mrYes
                                                                                                           : ui::mrNo;
  if (question.Kind != kBkgQuestionLimit) return BkgQuestionPolicyAnswer(question);
  ui::TMessageBoxPrompt prompt;
  prompt.Kind = ui::mtConfirmation;
  prompt.Caption = "Ограничение";
  prompt.Text = core::Format(SBkgLimitCountInfo, {static_cast<long long>(question.Count)}) + "\r\n" + SBkgLimitTextInfo;
  prompt.Buttons = {ui::mrAll, ui::mrOk, ui::mrCancel};
  prompt.ButtonCaptions = {"Просмотреть все найденные объекты",
                           core::Format("Просмотреть %d найденных объектов", {static_cast<long long>(question.Limit)}),
                           ui::ModalResultCaption(ui::mrCancel)};
  prompt.DefaultButton = ui::mrAll;
  // With 500 found and a limit of 100, the first button gives 0, the second 100, and anything else
  // kBkgLimitCancelled.
  switch (ui::InteractionPort().MessageBox(prompt)) {
    case ui::mrAll:
      return 0;
    case ui::mrOk:
      return question.Limit;
    default:
      return kBkgLimitCancelled;
  }
}

}  // namespace qel
