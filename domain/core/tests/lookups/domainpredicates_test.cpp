// The shared predicates and lookups on a logged-in connection (fixed clock 2026-03-10),
// and the dataset handler that keeps a field optional across reopens.
#include "qel/core/domainpredicates.h"

#include <gtest/gtest.h>

#include "qel/core/fieldnotrequired.h"
#include "core/exceptions.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/form.h"
#include "ui/selector.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;

// Checks yes/no predicates and small lookups against seeded rows, mostly in pairs where one row
// meets the condition and its neighbour just misses it. Predicates that take a field or a record
// get it from memory datasets built by OneValue and Protocol, which carry the connection the
// predicate then queries. The remaining tests work on datasets selected from the database, for
// field flags that must survive a reopen and for cards opened on event records. TearDown clears
// the one global hook a test installs.
class DomainPredicates : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::DecidingOrganRows()) Exec(sql);
    // Persons: 1 born on this day 18 years ago, 2 the day before, 3 without a birth date.
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(1)}, {"ДатаРожден", SqlDate("2008-03-10")}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(2)}, {"ДатаРожден", SqlDate("2008-03-09")}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(3)}}));
    // Person 4 turns 18 on 2026-03-11, one day after the fixed clock, and so is still under age.
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(4)}, {"ДатаРожден", SqlDate("2008-03-11")}}));
    // Each grouping table gets one code in the group the predicate asks for and one in a
    // neighbouring group. Status 7 in group 155 answers yes and status 8 in 154 answers no, which
    // shows that the group number is compared and not just the presence of a row.
    Exec(InsertSql("GRDOCSTS", {{"ГруппаЗап", SqlInt(155)}, {"КодСостоян", SqlInt(7)}}));
    Exec(InsertSql("GRDOCSTS", {{"ГруппаЗап", SqlInt(154)}, {"КодСостоян", SqlInt(8)}}));
    Exec(InsertSql("GR_DOC", {{"ТипДокум", SqlInt(3)}, {"КодГрупДок", SqlInt(46)}}));
    Exec(InsertSql("GR_DOC", {{"ТипДокум", SqlInt(4)}, {"КодГрупДок", SqlInt(45)}}));
    Exec(InsertSql("S_APPLIC", {{"КодКтгЗаяв", SqlInt(5)}, {"КодАлг.", SqlInt(2)}}));
    Exec(InsertSql("GR_SP084", {{"ГруппаЗап", SqlInt(202)}, {"КодПричЗап", SqlInt(9)}}));
    Exec(InsertSql("GR_SP084", {{"ГруппаЗап", SqlInt(201)}, {"КодПричЗап", SqlInt(10)}}));
    // The two events differ only in the decision code: 26 marks the event as added to another
    // register record, 25 does not.
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(1)}, {"КодРешения", SqlInt(26)}}));
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(2)}, {"КодРешения", SqlInt(25)}}));
  }
  void TearDown() override {
    // The hook installed by the card test captures a local variable by reference. It must not stay
    // in place after the test body, when that variable is gone.
    qel::SetRecordChoiceCardTest({});
    QelSession::TearDown();
  }

  // A one-field record bound to the connection holding value.
  std::unique_ptr<ui::TDataSet> OneValue(const std::string& name, const std::string& type, const core::Variant& value) {
    ui::TFieldInfo info;
    info.Name = name;
    info.TypeId = type;
    auto dataSet = ui::MakeMemoryDataSet({info});
    // The predicates receive only a field or a record, so the dataset has to bring the connection
    // along for their queries.
    dataSet->SetDBConnection(&Connection());
    dataSet->Open();
    dataSet->Append();
    // An empty or Null value is not assigned, which leaves the field of the appended record Null.
    if (!value.IsEmptyOrNull()) dataSet->FieldByName(name).set_Value(value);
    dataSet->Post();
    return dataSet;
  }

  // A protocol record that no database holds: whatever it asks goes to the connection.
  std::unique_ptr<ui::TDataSet> Protocol(const core::Variant& punishment, const core::Variant& ruling, int organ,
                                         ui::TDravoConnection* connection) {
    ui::TFieldInfoList fields;
    for (const char* name : {"Наказание", "Определен.", "КодОргРеш."}) {
      ui::TFieldInfo info;
      info.Name = name;
      info.TypeId = "INTEGER";
      fields.push_back(info);
    }
    auto dataSet = ui::MakeMemoryDataSet(fields);
    dataSet->SetDBConnection(connection);
    dataSet->Open();
    dataSet->Append();
    if (!punishment.IsEmptyOrNull()) dataSet->FieldByName("Наказание").set_Value(punishment);
    if (!ruling.IsEmptyOrNull()) dataSet->FieldByName("Определен.").set_Value(ruling);
    // The organ is always set, while the punishment and the ruling may stay Null, because the
    // cases tell a missing value from a given one.
    dataSet->FieldByName("КодОргРеш.").set_Value(core::Variant(organ));
    dataSet->Post();
    return dataSet;
  }
};

// The birthday itself does not count yet: with the clock at 2026-03-10, a birth on 2008-03-10
// gives false and one on 2008-03-09 gives true. A missing birth date lies far enough back as the
// zero date to count as full age.
TEST_F(DomainPredicates, PersonIsOfFullAgeFromTheDayAfterThe18thBirthday) {
  const struct {
    int person;
    bool major;
  } cases[] = {{1, false}, {2, true}, {4, false}, {3, true}};  // 3: no birth date reads as the zero date
  for (const auto& c : cases) {
    auto person = OneValue("КодЛица", "LARGEINT", core::Variant(c.person));
    EXPECT_EQ(qel::IsPersonMajorAge(person->FieldByName("КодЛица")), c.major) << "person " << c.person;
  }
}

// Two conditions have to hold for a fine (punishment 6). The organ's code must equal or lie below
// one of the deciding codes, and the ruling must not be an excluded one. Organs 1 and 2 pass
// without a ruling but fail with 144, 145 or 11, while ruling 5 does not stop organ 3.
TEST_F(DomainPredicates, FineAdministeredByTheImposingOrgan) {
  const struct {
    int punishment;
    core::Variant ruling;
    int organ;
    bool expected;
  } cases[] = {
      {6, core::Variant::Null(), 1, true},   // "03.00" itself
      {6, core::Variant::Null(), 2, true},   // "03.01" below it
      {6, core::Variant(5), 3, true},        // "01.02" below "01"
      {6, core::Variant::Null(), 4, false},  // "02.00"
      {6, core::Variant(144), 1, false},     // the ruling 144, whatever the organ
      {6, core::Variant(144), 3, false},    {6, core::Variant(11), 2, false}, {6, core::Variant(145), 1, false},
  };
  for (const auto& c : cases) {
    auto protocol = Protocol(core::Variant(c.punishment), c.ruling, c.organ, &Connection());
    EXPECT_EQ(qel::AdmProtocol_IsFineAdministratedByTerrOrganInflicted(*protocol), c.expected)
        << "organ " << c.organ << " ruling " << c.ruling.DebugString();
  }
}

TEST_F(DomainPredicates, PunishmentOtherThanAFineAnswersWithoutAQuery) {
  // With the organs' table gone any query fails: the answer comes from the record alone.
  Exec("ALTER TABLE \"" + qel_test::NativeTable("S_ORGDCS") + "\" RENAME TO gone");
  for (const core::Variant& punishment : {core::Variant(5), core::Variant::Null()}) {
    auto protocol = Protocol(punishment, core::Variant::Null(), 1, &Connection());
    EXPECT_FALSE(qel::AdmProtocol_IsFineAdministratedByTerrOrganInflicted(*protocol));
  }
  // The counter-check: a fine does need the organs' table, so this call has to throw. Without it
  // the two answers above would prove nothing if the rename had no effect.
  auto fine = Protocol(core::Variant(6), core::Variant::Null(), 1, &Connection());
  EXPECT_ANY_THROW(qel::AdmProtocol_IsFineAdministratedByTerrOrganInflicted(*fine));
}

TEST_F(DomainPredicates, GroupAndCategoryLookups) {
  ui::TDravoConnection& connection = Connection();
  EXPECT_TRUE(qel::isDocumentStatusForbiddenForEdit(connection, 7));
  EXPECT_FALSE(qel::isDocumentStatusForbiddenForEdit(connection, 8));  // in another group
  EXPECT_TRUE(qel::isDocumentNeedSubDiv(connection, 3));
  EXPECT_FALSE(qel::isDocumentNeedSubDiv(connection, 4));
  EXPECT_EQ(qel::GetDeclarerCategoryAlg(connection, core::Variant(5)), 2);
  // Zero covers both a category without a row and a Null category, so a caller cannot tell these
  // two apart from the result.
  EXPECT_EQ(qel::GetDeclarerCategoryAlg(connection, core::Variant(6)), 0);
  EXPECT_EQ(qel::GetDeclarerCategoryAlg(connection, core::Variant::Null()), 0);
  auto anonymous = OneValue("КодПричЗап", "INTEGER", core::Variant(9));
  auto other = OneValue("КодПричЗап", "INTEGER", core::Variant(10));
  EXPECT_TRUE(qel::IsFillCauseInGroupAnonymous(anonymous->FieldByName("КодПричЗап")));
  EXPECT_FALSE(qel::IsFillCauseInGroupAnonymous(other->FieldByName("КодПричЗап")));
}

TEST_F(DomainPredicates, DataChangeRightStatusOfTheSignedInUser) {
  ui::TDravoConnection& connection = Connection();
  EXPECT_EQ(qel::GetDchRightStatus(connection), 0);  // no row for the user
  const std::string personal = connection.DBSession()->UserRecord()->FieldByName("ЛичныйКод").AsString();
  // The code is parsed as a number and put into the SQL text as it stands, so an empty one would
  // break both inserts below.
  ASSERT_FALSE(personal.empty());
  // Adding one to the user's own code gives a row that surely belongs to someone else, with a
  // status different from the one expected later.
  Exec(InsertSql("DCH_RIGH", {{"ЛичныйКод", SqlInt(std::stoll(personal) + 1)}, {"Статус", SqlInt(2)}}));
  EXPECT_EQ(qel::GetDchRightStatus(connection), 0);  // another user's row
  Exec(InsertSql("DCH_RIGH", {{"ЛичныйКод", personal}, {"Статус", SqlInt(3)}}));
  // The row was inserted after two calls that returned 0, so the status is read afresh and an
  // earlier answer is not kept.
  EXPECT_EQ(qel::GetDchRightStatus(connection), 3);
}

TEST_F(DomainPredicates, LastContextIsTheFirstNamedOneInListOrder) {
  auto dataSet = OneValue("КодЛица", "LARGEINT", core::Variant(1));
  for (const char* id : {"ARCHIVE", "Region", "EVENT"})
    dataSet->AddContext(std::make_unique<ui::TDataSetContext>(id, "1"));
  // The order of the dataset's contexts decides, not the order of the names asked: Region was
  // added before EVENT and wins although "event" is named first. Names match in any letter case,
  // and the id comes back as it was stored.
  EXPECT_EQ(qel::GetLastContextId(*dataSet, {"event", "region"}), "Region");
  EXPECT_EQ(qel::GetLastContextId(*dataSet, {"Event"}), "EVENT");
  EXPECT_EQ(qel::GetLastContext(*dataSet, {"other"}), nullptr);
  EXPECT_EQ(qel::GetLastContextId(*dataSet, {"other"}), "");
}

TEST_F(DomainPredicates, FieldStaysOptionalAfterAReopen) {
  auto rights = ui::CreateDataSetSelector(Connection(), "DCH_RIGH", {}, {});
  // The later checks mean something only if the dictionary sets the flag, since otherwise the
  // field would be optional without any handler.
  ASSERT_TRUE(rights->FieldByName("ЛичныйКод").Info().Required);  // the dictionary requires it
  // The dataset is already open here, so the handler has to clear the flag at once as well as
  // after each later opening.
  auto* handler = new qel::TDSHFieldNotRequired(*rights, "ЛичныйКод");
  EXPECT_EQ(handler->DataSet(), rights.get());
  EXPECT_FALSE(rights->FieldByName("ЛичныйКод").Info().Required);
  rights->Close();
  rights->Open();
  EXPECT_FALSE(rights->FieldByName("ЛичныйКод").Info().Required);

  // A reopen without the handler takes the flag from the dictionary again.
  auto plain = ui::CreateDataSetSelector(Connection(), "DCH_RIGH", {}, {});
  plain->FieldByName("ЛичныйКод").SetRequired(false);
  plain->Close();
  plain->Open();
  EXPECT_TRUE(plain->FieldByName("ЛичныйКод").Info().Required);

  // A field the dataset lacks is passed over; the handler goes with its dataset.
  new qel::TDSHFieldNotRequired(*plain, "НетТакого");
  plain->Close();
  plain->Open();
  plain.reset();
  rights.reset();
}

TEST_F(DomainPredicates, EventCardAddedToAnotherRegisterRecord) {
  auto added = ui::CreateDataSetSelector(Connection(), "O_SOBIT", {}, {{"КодСобытия", core::Variant(1)}});
  auto other = ui::CreateDataSetSelector(Connection(), "O_SOBIT", {}, {{"КодСобытия", core::Variant(2)}});
  EXPECT_TRUE(qel::IsEventAddedToAnotherKUSP(*added));
  EXPECT_FALSE(qel::IsEventAddedToAnotherKUSP(*other));
  // The first predicate looks at the event record itself, this one at the card through which the
  // record is shown, so the same record answers no until a form exists for it.
  EXPECT_FALSE(qel::IsDataSetInContextOfEventAddedToAnotherKUSP(*added));  // no card shows it

  auto addedCard = ui::CreateForm(*added, ui::rcView);
  // The second card shows that an open card is not enough: its event has decision 25 and still
  // answers no.
  auto otherCard = ui::CreateForm(*other, ui::rcView);
  ASSERT_NE(addedCard, nullptr);
  ASSERT_NE(otherCard, nullptr);
  EXPECT_TRUE(qel::IsDataSetInContextOfEventAddedToAnotherKUSP(*added));
  EXPECT_FALSE(qel::IsDataSetInContextOfEventAddedToAnotherKUSP(*other));
  // Reached through a record choice, the card does not count.
  qel::SetRecordChoiceCardTest([&](ui::tCommonViewEditForm& card) { return &card == addedCard.get(); });
  EXPECT_FALSE(qel::IsDataSetInContextOfEventAddedToAnotherKUSP(*added));
}

}  // namespace
