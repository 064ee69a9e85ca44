// The decision fields an event mirrors, read from the connection's dictionary, and their
// copy from a decision onto its event.
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "decision_session.h"
#include "qel/incidents/decisionfields.h"

namespace {

class DecisionFields : public incidents_test::DecisionSession {
 protected:
  std::vector<incidents_test::TKindRow> Kinds() const override { return {{5, false, false, false, {}}}; }
  void SeedDecisions() override {
    AddDecision(401, 5);
    Exec(qel_test::UpdateSql("SB_RESH",
                             {{"ДатаРешен", qel_test::SqlDate("2026-03-05")},
                              {"КемПринят", qel_test::SqlText("Петров")},
                              {"N решения", qel_test::SqlText("12/1234")}},
                             "id_SB_RESH", "401"));
  }
};

TEST_F(DecisionFields, TheEventMirrorsTheDecisionFieldsBothTablesHave) {
  // In the dictionary's order; the record id, the event's key and fields O_SOBIT lacks
  // ("N решения", the procedure-code article, the unified number...) are not among them.
  const std::vector<std::string> expected = {"УведомДата", "УвИсходN",  "КодСпУвед",  "N рег.прин", "ДатаПрин.",
                                             "КемПринят",  "КодРешения", "ДатаРешен", "КодСтатьи",  "Часть",
                                             "КодОМКуда"};
  EXPECT_EQ(qel::GetDecisionFieldList(Connection()), expected);
}

TEST_F(DecisionFields, ACopyPutsTheDecisionOntoTheEvent) {
  auto decision = ui::CreateDataSet(Connection(), "SB_RESH");
  decision->Open();
  auto event = ui::CreateDataSet(Connection(), "O_SOBIT");
  event->Open();
  event->Edit();
  qel::CopyDecisionFields(*decision, *event);
  EXPECT_EQ(event->FieldByName("КодРешения").AsInteger(), 5);
  EXPECT_EQ(event->FieldByName("ДатаРешен").AsDateTime(), core::EncodeDate(2026, 3, 5));
  EXPECT_EQ(event->FieldByName("КемПринят").AsString(), "Петров");
  EXPECT_EQ(event->FieldByName("КодСобытия").AsInteger(), incidents_test::kEvent);
}

}  // namespace
