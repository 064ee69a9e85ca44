// The executor's questions as they travel (JSON both ways), the policy answers, and the
// customer's side asking its person.
#include "qel/background/bkgquestion.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/exceptions.h"
#include "ui/scriptedinteraction.h"

namespace {

TEST(BkgQuestionTest, QuestionsAndAnswersCrossUnchanged) {
  const qel::TBkgQuestion confirm = qel::BkgQuestionFromJson(qel::BkgQuestionToJson({"confirm", "Продолжить \"да\"?"}));
  EXPECT_EQ(confirm.Kind, "confirm");
  EXPECT_EQ(confirm.Text, "Продолжить \"да\"?");
  const qel::TBkgQuestion limit = qel::BkgQuestionFromJson(qel::BkgQuestionToJson({"limit", "", 1200, 500}));
  EXPECT_EQ(limit.Kind, "limit");
  EXPECT_EQ(limit.Count, 1200);
  EXPECT_EQ(limit.Limit, 500);
  // Keys come in alphabetical order and the empty text is left out, so a limit question carries
  // only its numbers.
  EXPECT_EQ(qel::BkgQuestionToJson({"limit", "", 1200, 500}), R"({"count":1200,"kind":"limit","limit":500})");
  EXPECT_EQ(qel::BkgAnswerFromJson(qel::BkgAnswerToJson(-1)), -1);

  // Each text has to fail in both readers: no JSON at all, an object without the needed members, a
  // count that is not a number, and an array where an object belongs.
  for (const char* bad : {"", "не json", "{}", R"({"kind":"limit","count":"много","limit":1})", "[1]"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(qel::BkgQuestionFromJson(bad), core::EError);
    EXPECT_THROW(qel::BkgAnswerFromJson(bad), core::EError);
  }
}

// These are the answers given without asking a person. They decline or cancel, and an unknown kind
// is treated as a refused confirmation.
TEST(BkgQuestionTest, PolicyIsNoAndCancelForTheLimit) {
  EXPECT_EQ(qel::BkgQuestionPolicyAnswer({"confirm", "?"}), ui::mrNo);
  EXPECT_EQ(qel::BkgQuestionPolicyAnswer({"limit", "", 10, 5}), qel::kBkgLimitCancelled);
  EXPECT_EQ(qel::BkgQuestionPolicyAnswer({"colour", "?"}), ui::mrNo) << "a kind nobody knows";
}

TEST(BkgQuestionTest, CustomersPersonAnswers) {
  auto port = std::make_shared<ui::TScriptedInteraction>();
  std::shared_ptr<ui::IInteractionPort> previous = ui::SetInteractionPort(port);
  // The 1200 repeats the Count of the limit cases below, so the two have to change together; the
  // limit of 500 is not part of the text.
  const std::string limitText =
      "Для экспорта графического представления отобрано 1200 объект(а/ов)\r\nЭто число превышает указанное "
      "ограничение.\rВы можете изменить ограничение или просмотреть все найденные объекты.";
  struct TCase {
    qel::TBkgQuestion Question;
    int Button;
    int Answer;
  };
  // A confirmation returns the button itself. For a limit, OK keeps the given 500, All returns 0,
  // and Cancel returns its own constant.
  const TCase cases[] = {
      {{"confirm", "Продолжить?"}, ui::mrYes, ui::mrYes},
      {{"confirm", "Продолжить?"}, ui::mrNo, ui::mrNo},
      {{"limit", "", 1200, 500}, ui::mrOk, 500},
      {{"limit", "", 1200, 500}, ui::mrAll, 0},
      {{"limit", "", 1200, 500}, ui::mrCancel, qel::kBkgLimitCancelled},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Question.Kind + " " + std::to_string(c.Button));
    port->Expect(ui::TPromptKind::MessageBox, c.Question.Kind == "limit" ? limitText : c.Question.Text,
                 ui::TScriptedAnswer::Button(c.Button));
    EXPECT_EQ(qel::AskBkgQuestion(c.Question), c.Answer);
  }
  EXPECT_EQ(qel::AskBkgQuestion({"colour", "?"}), ui::mrNo) << "not asked: the policy";
  EXPECT_EQ(port->Problems(), "");
  // The port is shared by the process, so the earlier one goes back for the tests that follow.
  ui::SetInteractionPort(previous);
}

}  // namespace
