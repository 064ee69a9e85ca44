// The triggers of the smaller tables: an appeal's court decision ends its case record,
// the brought person of a bringing-in and the detention register, a discipline record's
// detention movement, a convoy placement's crew.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataschema/codevalue.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/openqelconnection.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;

// Runs the session with application triggers on and checks what a post on one table does to
// another. Seed rows go in as plain SQL through Exec. The row under test goes through a client
// dataset, by Insert or by Row with Edit and Post, and the outcome is read back with SQL by Value
// and Count, past the client's buffers. Where a trigger refuses, the post throws, and the tests
// look for the refusal constant in the message and then check that the stored rows are unchanged.
class CaseTriggers : public qel_test::QelSession {
 protected:
  // The tests below expect a post to change or refuse rows of other tables, and this feature is
  // what they ask of the session for that.
  std::string ServerDBFeatures() const override { return qel::kFeatureApplicationTriggers; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::AdmPracticeRows()) Exec(sql);
  }
  // The lookup is set through a free function, outside the fixture object, so it would outlive the
  // test that set it. It is cleared before the base class takes the session down, also after tests
  // that set none.
  void TearDown() override {
    qel::SetCourtDecisionDescriptionLookup(nullptr);
    qel_test::QelSession::TearDown();
  }

  // A client dataset on the row of table whose key is value, or empty to append.
  std::unique_ptr<ui::TDataSet> Row(const std::string& table, const std::string& key, const core::Variant& value) {
    // A null key value matches no stored row, which gives Insert an empty dataset to append to; a
    // real key gives the one row to edit.
    return ui::CreateDataSetSelector(Connection(), table, {}, {{key, value}});
  }
  void Insert(const std::string& table, const std::string& key,
              std::initializer_list<std::pair<const char*, core::Variant>> values) {
    std::unique_ptr<ui::TDataSet> row = Row(table, key, core::Variant::Null());
    // Values are set in the order of the list, so a field that depends on another must come after
    // it.
    row->Append();
    for (const auto& [field, value] : values) row->FieldByName(field).set_Value(value);
    row->Post();
  }
  std::string Value(const std::string& table, const std::string& field, const std::string& key,
                    const std::string& keyValue) {
    // The key value goes into the statement as it stands, so numbers work and a text key would
    // have to bring its own quotes. The result is compared as text, a date as "2020-02-02
    // 00:00:00".
    return Scalar("SELECT \"" + NativeField(table, field) + "\" FROM \"" + NativeTable(table) + "\" WHERE \"" +
                  NativeField(table, key) + "\" = " + keyValue);
  }
  std::string Count(const std::string& table, const std::string& where = "1 = 1") {
    // The condition is raw SQL and must use native column names, which is why callers wrap field
    // names in NativeField. Without a condition the whole table is counted.
    return Scalar("SELECT COUNT(*) FROM \"" + NativeTable(table) + "\" WHERE " + where);
  }
};

// The appeal names a court record and a case record; the court record's decision is looked up in
// GRSPR041, and group 273 makes the post write the end of the case. Decision 0104 is in that group
// and 0105 is not, so the two court records give one case that ends and one that stays open.
TEST_F(CaseTriggers, ACourtDecisionOfGroup273EndsTheCaseRecord) {
  for (const std::string& sql :
       {InsertSql("KND", {{"id_KND", "1"}, {"КодСотрудн", "501"}}),
        InsertSql("KND", {{"id_KND", "2"}, {"КодСотрудн", "502"}}),
        InsertSql("GRSPR041", {{"РешСуда", qel_test::SqlCode("0104")}, {"ГруппаЗап", "273"}}),
        InsertSql("LC_P_SUD", {{"КодСудим.", "1"},
                               {"РешСуда", qel_test::SqlCode("0104")},
                               {"ДатаРешен", qel_test::SqlDate("2020-02-02")}}),
        InsertSql("LC_P_SUD", {{"КодСудим.", "2"},
                               {"РешСуда", qel_test::SqlCode("0105")},
                               {"ДатаРешен", qel_test::SqlDate("2020-02-03")}})})
    Exec(sql);
  // Stands in for the description source: 0104 gets a text and other decisions an empty one. The
  // same text is expected below as the reason of the ended case, which shows that the trigger asks
  // this lookup.
  qel::SetCourtDecisionDescriptionLookup([](ui::TDravoConnection&, const core::Variant& decision) {
    return dataschema::TCodeValue::FromVariant(decision).AsStorageHex() == "0104" ? std::string("Прекращено судом")
                                                                                  : std::string();
  });
  Insert("APPEAL_SUD", "id_APPEAL",
         {{"id_APPEAL", std::int64_t{1}}, {"КодСудим.", std::int64_t{1}}, {"id_KND", std::int64_t{1}}});
  // The date is the decision's own from court record 1, not the day of the post.
  EXPECT_EQ(Value("KND", "ДатаПрекр.", "id_KND", "1"), "2020-02-02 00:00:00");
  // The employee who ends the case is the one already on the case record, 501; the appeal itself
  // names none.
  EXPECT_EQ(Value("KND", "Прекратил", "id_KND", "1"), "501");
  EXPECT_EQ(Value("KND", "ПричинаПрекращ", "id_KND", "1"), "Прекращено судом");

  // A decision of another group leaves the case alone.
  Insert("APPEAL_SUD", "id_APPEAL",
         {{"id_APPEAL", std::int64_t{2}}, {"КодСудим.", std::int64_t{2}}, {"id_KND", std::int64_t{2}}});
  // Decision 0105 is in no group row, so case 2 keeps 0 here although its own employee is 502.
  EXPECT_EQ(Value("KND", "Прекратил", "id_KND", "2"), "0");

  // The case record is missing: the appeal is not written.
  try {
    // Court record 1 is used again because its decision is of group 273: the trigger then has to
    // reach the case, and there is no case 55.
    Insert("APPEAL_SUD", "id_APPEAL",
           {{"id_APPEAL", std::int64_t{3}}, {"КодСудим.", std::int64_t{1}}, {"id_KND", std::int64_t{55}}});
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(qel::kAppealKNDMissing), std::string::npos) << e.what();
  }
  // Appeals 1 and 2 remain. A count of 3 would mean that the refusal came after the third row was
  // kept.
  EXPECT_EQ(Count("APPEAL_SUD"), "2");
}

// A refused save rolls back on both routes: in process, and over the websocket to nax_appserver.
class CaseTriggersOnRoute : public CaseTriggers, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  // Hands the test parameter to the session, so a TEST_P of this suite runs once for each route in
  // kBothRoutes.
  qel_test::TRoute Route() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Routes, CaseTriggersOnRoute, qel_test::kBothRoutes, qel_test::RouteName);

TEST_P(CaseTriggersOnRoute, TheBroughtPersonFollowsIntoTheDetentionRegister) {
  // Persons 1 and 2 exist and person 9 does not. Bringing-in 10 names person 1 and has register
  // row 1; bringing-in 11 names the absent person 9 and has rows 2 and 3. The two cases differ in
  // whether the old person is still in O_LICO.
  for (const std::string& sql : {InsertSql("O_LICO", {{"КодЛица", "1"}}), InsertSql("O_LICO", {{"КодЛица", "2"}}),
                                 InsertSql("SU_DOST", {{"КодДоставл", "10"}, {"КодЛица", "1"}}),
                                 InsertSql("SU_DOST", {{"КодДоставл", "11"}, {"КодЛица", "9"}}),
                                 InsertSql("DETENREG", {{"id_DETENREG", "1"}, {"КодДоставл", "10"}, {"КодЛица", "1"}}),
                                 InsertSql("DETENREG", {{"id_DETENREG", "2"}, {"КодДоставл", "11"}, {"КодЛица", "9"}}),
                                 InsertSql("DETENREG", {{"id_DETENREG", "3"}, {"КодДоставл", "11"}, {"КодЛица", "9"}})})
    Exec(sql);
  // The old person exists and the register has rows: refused, nothing changes.
  std::unique_ptr<ui::TDataSet> bringing = Row("SU_DOST", "КодДоставл", std::int64_t{10});
  bringing->Edit();
  bringing->FieldByName("КодЛица").set_Value(std::int64_t{2});
  try {
    bringing->Post();
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(qel::kBroughtPersonLocked), std::string::npos) << e.what();
  }
  // The failed post leaves the edit pending, so it is dropped before the stored values are read.
  bringing->Cancel();
  EXPECT_EQ(Value("SU_DOST", "КодЛица", "КодДоставл", "10"), "1");
  // The register is checked as well as the bringing-in, since a partial save could have changed
  // one without the other.
  EXPECT_EQ(Value("DETENREG", "КодЛица", "id_DETENREG", "1"), "1");

  // The old person is gone: the register's rows take the new one.
  std::unique_ptr<ui::TDataSet> other = Row("SU_DOST", "КодДоставл", std::int64_t{11});
  other->Edit();
  other->FieldByName("КодЛица").set_Value(std::int64_t{2});
  other->Post();
  // Rows 2 and 3 now name person 2. Row 1 belongs to bringing-in 10 and keeps person 1; a count of
  // 3 would mean the change reached past its own bringing-in.
  EXPECT_EQ(Count("DETENREG", "\"" + NativeField("DETENREG", "КодЛица") + "\" = 2"), "2");
}

TEST_F(CaseTriggers, OnlyMeasure2KeepsItsDetentionMovement) {
  // Each record names a movement of its own: one placement is the measure of one record only.
  struct Case {
    std::int64_t key, measure, movement;
    const char* kept;
  };
  // Both records are posted with a movement filled in. Measure 2 keeps its 77, while measure 3 has
  // its 78 replaced by 0 during the post.
  for (const Case& c : {Case{1, 2, 77, "77"}, Case{2, 3, 78, "0"}}) {
    Insert("DSCP_REC", "id_DSCPREC", {{"id_DSCPREC", c.key}, {"КодМерВзск", c.measure}, {"id_IVS_MOV", c.movement}});
    EXPECT_EQ(Value("DSCP_REC", "id_IVS_MOV", "id_DSCPREC", std::to_string(c.key)), c.kept) << c.measure;
  }
}

TEST_F(CaseTriggers, APlacementTakesItsConvoysCrewOnce) {
  // Convoy 5 has a crew of two, 101 and 102, and convoy 6 a crew of one, 103. The different sizes
  // let the totals below tell which crew was copied.
  for (const std::string& sql :
       {InsertSql("CNVY_CNS", {{"id_CNVYCNS", "1"}, {"КодКонвоя", "5"}, {"КодСотрудн", "101"}}),
        InsertSql("CNVY_CNS", {{"id_CNVYCNS", "2"}, {"КодКонвоя", "5"}, {"КодСотрудн", "102"}}),
        InsertSql("CNVY_CNS", {{"id_CNVYCNS", "3"}, {"КодКонвоя", "6"}, {"КодСотрудн", "103"}})})
    Exec(sql);
  Insert("CNVY_PLC", "КодКонвоир", {{"КодКонвоир", std::int64_t{1}}, {"КодКонвоя", std::int64_t{5}}});
  EXPECT_EQ(Count("CNVY_EMP"), "2");
  // Repeats the count with both keys, so that the two copied rows are shown to carry the convoy
  // and the placement they came from.
  EXPECT_EQ(Count("CNVY_EMP", "\"" + NativeField("CNVY_EMP", "КодКонвоя") + "\" = 5 AND \"" +
                                  NativeField("CNVY_EMP", "КодКонвоир") + "\" = 1"),
            "2");
  std::unique_ptr<ui::TDataSet> placement = Row("CNVY_PLC", "КодКонвоир", std::int64_t{1});
  // The placement moves to convoy 6 and back to 5, with a post after each change. The first post
  // adds 103 and makes 2 + 1 = 3 rows; the second finds the crew of convoy 5 already there.
  // Copying it again would give 5.
  for (std::int64_t convoy : {6, 5}) {
    placement->Edit();
    placement->FieldByName("КодКонвоя").set_Value(convoy);
    placement->Post();
  }
  EXPECT_EQ(Count("CNVY_EMP"), "3") << "the second crew joins; the first one is not copied again";
}

}  // namespace
