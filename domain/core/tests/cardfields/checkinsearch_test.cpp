// The wanted-object check on cards and record choices, logged in through the middleware
// client: the warnings a person sees at the idle moments after a card shows or saves a
// record and after a choice settles, the "ОН ЖЕ" persons answered by the test's own
// handler of "4A1NY3FDN", and the tables that take part.
#include "cardfields/checkinsearch.h"

#include <gtest/gtest.h>

#include "cardfields_session.h"
#include "core/idle.h"
#include "core/log.h"
#include "qel/core/qeldbmsspec.h"
#include "ui/objectchoice.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;
using qel_test::TFrameField;

// Persons: 111 wanted; 112 not wanted, "ОН ЖЕ" of 113 and 114, both wanted; 115 not wanted
// and linked to nobody wanted. The vehicle 103 is wanted; organisation 121 is wanted in a
// category that takes no part.
constexpr std::int64_t kWantedPerson = 111;
constexpr std::int64_t kLinkedPerson = 112;
constexpr std::int64_t kQuietPerson = 115;
constexpr std::int64_t kWantedOrganization = 121;
constexpr const char* kOrganizationFrame = "{76BB7CDA-FE09-4CCC-A8E2-C9CFB6F26846}";

class WantedCheck : public qel_test::CardFieldSession {
 protected:
  void MoreRows() override {
    auto person = [this](std::int64_t code, bool wanted) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(code)}, {"КатгОбъект", "1"}, {"Розыск", wanted ? "1" : "0"}}));
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(code)}, {"КодОбъекта", SqlInt(code)}}));
      Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(code)}}));
    };
    person(kWantedPerson, true);
    person(kLinkedPerson, false);
    person(113, true);
    person(114, true);
    person(kQuietPerson, false);
    Exec(qel_test::UpdateSql("A_OBJEKT", {{"Розыск", "1"}}, "КодОбъекта", SqlInt(qel_test::kVehicleObject)));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kWantedOrganization)}, {"КатгОбъект", "4"}, {"Розыск", "1"}}));
    Exec(InsertSql("O_ORGANZ",
                   {{"КодОрганиз", SqlInt(kWantedOrganization)}, {"КодОбъекта", SqlInt(kWantedOrganization)}}));
  }
  void SetUp() override {
    CardFieldSession::SetUp();
    RegisterEmptyFrame(qel_test::kPersonCardFrame);
    RegisterEmptyFrame(kOrganizationFrame);
  }
  // Answers "4A1NY3FDN" with the persons linked to 112 (none for the others).
  void AnswerSamePersons() {
    OnApp(qel::evQelDBMSSpec_TryGetRelatedSamePersons, [this](core::TComEvent& event) {
      auto* data = event.DataAs<qel::TEvent_QelDBMSSpec_TryGetRelatedSamePersons>();
      const std::int64_t person = data->DataSet->FieldByName("КодЛица").AsInteger();
      data->Answered = true;
      event.Handled = true;
      ++asked_;
      if (person != kLinkedPerson) return;
      data->OutDataSet = Connection().CreateDataSet();
      data->OutDataSet->SetTableName("O_LICO");
      data->OutDataSet->SetRequest(stmtree::Cursor()->SetSelect(
          stmtree::QuerySelect()
              ->Column(stmtree::SAsterisk("p"))
              ->From("O_LICO", "p")
              ->Where(stmtree::QRName("p", "КодЛица")
                          ->In({stmtree::Value(core::Variant(113)), stmtree::Value(core::Variant(114))}))));
      data->Result = true;
    });
  }
  void ExpectWarning(const std::string& subject) {
    port_->Expect(ui::TPromptKind::MessageBox, "В Н И М А Н И Е !  " + subject + " представляет интерес.",
                  ui::TScriptedAnswer::Button(ui::mrOk));
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) core::IdlePump();
  }
  int asked_ = 0;
};

TEST_F(WantedCheck, AWantedPersonsCardWarnsOnceAndAgainAfterASave) {
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", kWantedPerson);
  auto card = Card(*persons, ui::rcModify);
  EXPECT_EQ(port_->Problems(), "");  // nothing before the idle moment
  ExpectWarning("Лицо");
  Pump();
  EXPECT_EQ(port_->Problems(), "");
  persons->Edit();
  persons->FieldByName("Отчество").set_Value(core::Variant(std::string("Петрович")));
  persons->Post();
  ExpectWarning("Лицо");
  Pump();
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(WantedCheck, APersonLinkedToTwoWantedPersonsWarnsOnceAboutTheLink) {
  AnswerSamePersons();
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", kLinkedPerson);
  auto card = Card(*persons, ui::rcView);
  ExpectWarning("Лицо, связанное с данным лицом связью \"ОН ЖЕ\",");
  Pump();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(asked_, 1);
}

TEST_F(WantedCheck, APersonNeitherWantedNorLinkedWarnsOfNothing) {
  AnswerSamePersons();
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", kQuietPerson);
  auto card = Card(*persons, ui::rcView);
  Pump();
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(asked_, 1);
}

// The library answers the same-person question itself from A_RELAT: the quiet person linked
// by "ОН ЖЕ" to a wanted one warns about the link, and nothing reports it unsupported.
TEST_F(WantedCheck, TheLibrarysOwnSamePersonsAnswerFindsAWantedLinkedPerson) {
  Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(109)}, {"НазвСвязи", SqlText("ОН ЖЕ")}, {"Откуда", "1"}, {"Куда", "1"}}));
  Exec(InsertSql("A_RELAT", {{"id_RELAT", "1"}, {"ТипСвязи", SqlInt(109)}, {"Связь от", SqlInt(kQuietPerson)},
                             {"Связь к", SqlInt(kWantedPerson)}}));
  std::vector<std::string> lines;
  core::LogSink previous = core::SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", kQuietPerson);
  auto card = Card(*persons, ui::rcView);
  ExpectWarning("Лицо, связанное с данным лицом связью \"ОН ЖЕ\",");
  Pump();
  core::SetLogSink(previous);
  for (const std::string& line : lines) EXPECT_EQ(line.find("Функция не поддерживается."), std::string::npos) << line;
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(WantedCheck, ACategoryThatTakesNoPartGetsNoCheck) {
  std::unique_ptr<ui::TDataSet> organizations = OpenOn("OBJECT_ORGANIZATION", kWantedOrganization);
  auto card = Card(*organizations, ui::rcView);
  Pump();
  EXPECT_EQ(port_->Problems(), "");
  // Checked directly, the same record is wanted: only the card's handler is missing.
  ExpectWarning("Организация");
  EXPECT_TRUE(qel::CheckInSearch(*organizations));
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(WantedCheck, TheTablesThatTakePart) {
  struct Case {
    const char* Name;
    bool Needed;
  };
  for (const Case& c :
       {Case{"O_LICO", true}, Case{"OBJECT_PERSON", true}, Case{"O_AVTO", true}, Case{"OBJECT_TRANSPORT", true},
        Case{"O_ORGANZ", false}, Case{"OBJECT_ORGANIZATION", false}, Case{"O_ORUJ", false}, Case{"SU_ADM", true},
        Case{"su_dost", true}, Case{"SO_OPER", false}, Case{"A_OBJEKT", false}})
    EXPECT_EQ(qel::NeedCheckInSearch(Connection(), c.Name), c.Needed) << c.Name;
}

TEST_F(WantedCheck, AChosenWantedVehicleWarnsOnceTheChoiceHasSettled) {
  CardFrame(qel_test::kSuAdmFrame, {TFrameField{"DBEditFrame_Object", "КодОбъекта", "A_OBJEKT", "КодОбъекта"}});
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  auto card = Card(*protocols, ui::rcModify);
  Pump();  // the protocol names no object yet
  EXPECT_EQ(port_->Problems(), "");
  auto* choice = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Object");
  choice->EnterKeyValue(core::Variant(qel_test::kVehicleObject));
  EXPECT_EQ(port_->Problems(), "");  // not while the choice is being made
  ExpectWarning("Транспорт");
  Pump();
  EXPECT_EQ(port_->Problems(), "");
  // A thing that is not wanted changes nothing.
  choice->EnterKeyValue(core::Variant(qel_test::kThingObject));
  Pump();
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(WantedCheck, AnAbstractObjectWithoutACategoryNameWarnsWithAnEmptySubject) {
  Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", "131"}, {"КатгОбъект", "33"}, {"Розыск", "1"}}));
  std::unique_ptr<ui::TDataSet> objects = OpenOn("A_OBJEKT", 131);
  ExpectWarning("");
  EXPECT_TRUE(qel::CheckInSearch(*objects));
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
