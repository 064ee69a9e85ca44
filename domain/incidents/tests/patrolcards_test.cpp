// Card rules of patrols and prosecutor referrals: the patrol-kind choice of a disposition
// by the card it was opened from, the patrol choice of an event's patrol, the
// prosecutor-decision choice and the execution fields of a referral.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "qel/incidents/patrolcards.h"
#include "choice_offers.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/datasetcontext.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;

// Opens cards for new records on a seeded database and checks what they offer, enable or fill in
// as their fields change. The seeding gives rows that differ in group, department or end date, so
// that a choice has something to keep and something to drop. A test gets its card from Card,
// writes fields through the card's dataset and reads the outcome through Offered, the record
// controller or a component of the card. The fixture owns datasets and cards until TearDown, so
// the references handed to a test hold for its whole body.
class PatrolCards : public qel_test::QelSession {
 protected:
  // Kind 1 is put in group 198 and kinds 2 and 3 in group 197, which gives the disposition test
  // its two separate answers. Changing a key or a group here changes the expected sets in the
  // tests.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode("02")}, {"Терр.орган", SqlCode("02")}, {"СетевАдрес", SqlInt(1602)}}));
    for (int kind : {1, 2, 3}) Exec(InsertSql("S_SOG", {{"СОГ/ГНР", SqlInt(kind)}}));
    Exec(InsertSql("GR_SOG", {{"СОГ/ГНР", SqlInt(1)}, {"ГруппаЗап", SqlInt(198)}}));
    for (int kind : {2, 3}) Exec(InsertSql("GR_SOG", {{"СОГ/ГНР", SqlInt(kind)}, {"ГруппаЗап", SqlInt(197)}}));
    // A null end date leaves "Дата по" out of the insert, which makes a patrol without an end.
    // Patrols 31 and 32 end on either side of the day boundary of 2026-02-05, and 34 differs from
    // 33 by its department alone.
    auto patrol = [&](int key, const char* depart, const char* until) {
      qel_test::TFixtureValues values{{"КодПатруля", SqlInt(key)}, {"КодОМ", SqlCode(depart)}};
      if (until) values.push_back({"Дата по", SqlDate(until)});
      Exec(InsertSql("SO_PATRL", values));
    };
    patrol(31, "0101", "2026-02-05");
    patrol(32, "0101", "2026-02-04");
    patrol(33, "0101", nullptr);
    patrol(34, "02", nullptr);
    // Events: 8001 registered on 2026-02-05 with decision kind 7 (prosecutor group 40), 8002
    // without a decision.
    Exec(InsertSql("S_RESH", {{"КодРешения", SqlInt(7)}, {"ГруппаЗап", SqlInt(40)}}));
    for (std::int64_t event : {8001, 8002}) {
      qel_test::TFixtureValues values{{"КодСобытия", SqlInt(event)}, {"КодОбъекта", SqlInt(event)},
                                      {"КодОМ", SqlCode("0101")}, {"Журнал", SqlInt(2)},
                                      {"ДатаРегист", SqlDate("2026-02-05")}};
      if (event == 8001) values.push_back({"КодРешения", SqlInt(7)});
      Exec(InsertSql("O_SOBIT", values));
    }
    Exec(InsertSql("S_KOLVAR4", {{"КодRidozi", SqlInt(12)}, {"SPR_Kolvar4", qel_test::SqlText("KOLVAR_4")},
                                 {"ВидВзаимод", SqlInt(3)}}));
    // Decisions 1 and 2 share group 56 and decision 3 has group 40, the group of decision kind 7.
    // Algorithm 24 belongs to 1 and 3, so the group and the algorithm split the three decisions
    // differently and cannot be mistaken for each other. The first element names std::tuple
    // because the list's type is deduced from it.
    for (auto [decision, algorithm, group] : {std::tuple{1, 24, 56}, {2, 5, 56}, {3, 24, 40}}) {
      Exec(InsertSql("S_P_RESH", {{"КодРешПрок", SqlInt(decision)}, {"КодАлг.", SqlInt(algorithm)}}));
      Exec(InsertSql("RSH_P_GR", {{"КодРешПрок", SqlInt(decision)}, {"ГруппаЗап", SqlInt(group)}}));
    }
  }
  // The cards go first because they were created over the datasets, and both go before the session
  // they were opened on is taken down.
  void TearDown() override {
    cards_.clear();
    datasets_.clear();
    qel_test::QelSession::TearDown();
  }

  // The order matters: the context is added before Open, the controller exists before Insert, and
  // the record is already in insert state when the form is created over it. The card is returned
  // by reference; later calls may grow the vectors, but that moves the owning pointers and not the
  // forms.
  ui::tCommonViewEditForm& Card(const std::string& table, ui::TRowCommand command, const char* context = nullptr) {
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), table);
    if (context) data->AddContext(std::make_unique<ui::TDataSetContext>(context, ""));
    data->Open();
    ui::CreateRecordController(*data);
    if (command == ui::rcInsert) data->Insert();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data, data.get(), {}, command);
    EXPECT_NE(card, nullptr);
    datasets_.push_back(std::move(data));
    cards_.push_back(std::move(card));
    return *cards_.back();
  }
  std::set<std::int64_t> Offered(ui::tCommonViewEditForm& card, const char* choiceName) {
    return qel_test::OfferedKeys(Connection(), card, choiceName);
  }

  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
  std::vector<std::unique_ptr<ui::tCommonViewEditForm>> cards_;
};

TEST_F(PatrolCards, TheDispositionOffersThePatrolKindsOfTheCardItWasOpenedFrom) {
  struct {
    const char* context;
    std::set<std::int64_t> kinds;
  } const cases[] = {{"J81IZCDM4", {1}}, {"JKSX5IVVW", {2, 3}}, {nullptr, {1, 2, 3}}};
  // Each case opens a card of its own, since the context is given before the dataset is opened.
  // The null context is the plain directory, where no kind is dropped.
  for (const auto& c : cases)
    EXPECT_EQ(Offered(Card("DISLOCAT", ui::rcInsert, c.context), "DBEditFrame_PatrolType"), c.kinds)
        << (c.context ? c.context : "directory");
}

// Patrol 34 is missing from both answers because its department is "02" and not "0101". With event
// 8001 the registration date 2026-02-05 comes into play: 32 ended on 2026-02-04 and drops out,
// while 33 has no end and stays.
TEST_F(PatrolCards, AnEventsPatrolIsOneOfTheOrgansStillValidOnTheRegistrationDate) {
  ui::tCommonViewEditForm& card = Card("SB_PATRL", ui::rcInsert);
  EXPECT_EQ(Offered(card, "DBEditFrame_Patrol"), (std::set<std::int64_t>{31, 32, 33}));
  card.DataSet()->FieldByName("КодСобытия").set_Value(core::Variant(std::int64_t{8001}));
  // Valid until the registration day itself is offered; ended the day before, not.
  EXPECT_EQ(Offered(card, "DBEditFrame_Patrol"), (std::set<std::int64_t>{31, 33}));
}

// Without an event the choice is unrestricted. Event 8002 has no decision and gets group 56,
// decisions 1 and 2; event 8001 has decision kind 7 of group 40 and gets decision 3. Setting the
// event back to null must lift the restriction again.
TEST_F(PatrolCards, TheProsecutorsDecisionsFollowTheEventAndTheExecutionFieldsTheDecision) {
  ui::tCommonViewEditForm& card = Card("SB_PASS", ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  EXPECT_EQ(Offered(card, "DBEditFrame_Prok_Resh"), (std::set<std::int64_t>{1, 2, 3}));
  data.FieldByName("КодСобытия").set_Value(core::Variant(std::int64_t{8002}));
  EXPECT_EQ(Offered(card, "DBEditFrame_Prok_Resh"), (std::set<std::int64_t>{1, 2}));
  data.FieldByName("КодСобытия").set_Value(core::Variant(std::int64_t{8001}));
  EXPECT_EQ(Offered(card, "DBEditFrame_Prok_Resh"), (std::set<std::int64_t>{3}));
  data.FieldByName("КодСобытия").set_Value(core::Variant::Null());
  EXPECT_EQ(Offered(card, "DBEditFrame_Prok_Resh"), (std::set<std::int64_t>{1, 2, 3}));
  // The expected state follows algorithm 24: decisions 1 and 3 have it, 2 has algorithm 5. A
  // decision of 0 stands for an empty field, which closes the execution fields too.
  struct {
    std::int64_t decision;
    bool enabled;
  } const cases[] = {{1, true}, {2, false}, {0, false}, {3, true}};
  for (const auto& c : cases) {
    data.FieldByName("КодРешПрок").set_Value(c.decision ? core::Variant(c.decision) : core::Variant::Null());
    for (const char* field : {"СрокИсполн", "Поручено", "Исполнено"})
      EXPECT_EQ(controller.IsFieldEnabled(field), c.enabled) << c.decision << " " << field;
  }
}

// The card's memory dataset is filled from the S_KOLVAR4 row with the chosen key. Key 12 is seeded
// with kind 3 and directory KOLVAR_4; key 99 is not seeded.
TEST_F(PatrolCards, TheChosenDirectoryItemGivesTheMemoryItsKindAndDirectory) {
  ui::tCommonViewEditForm& card = Card("S_ADST4", ui::rcInsert);
  auto* memory = card.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet");
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(memory->DataSet(), nullptr);
  // An item the directory lacks leaves the memory as it is.
  card.DataSet()->FieldByName("КодRidozi").set_Value(core::Variant(std::int64_t{99}));
  // Either no record or a record with an empty kind counts as untouched. IsEmpty is asked first,
  // so the field is read only when there is a record.
  EXPECT_TRUE(memory->DataSet()->IsEmpty() || memory->DataSet()->FieldByName("ВидВзаимод").IsNull());
  card.DataSet()->FieldByName("КодRidozi").set_Value(core::Variant(std::int64_t{12}));
  EXPECT_EQ(memory->DataSet()->FieldByName("ВидВзаимод").AsInteger(), 3);
  EXPECT_EQ(memory->DataSet()->FieldByName("SPR_Kolvar4").AsString(), "KOLVAR_4");
}

}  // namespace
