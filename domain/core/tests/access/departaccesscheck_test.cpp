/*
 * Tests the department lock in three places: the check called directly, the fields of an open
 * card, and the server's answer to a post, a delete or a command. Fixtures seed departments,
 * records and an S_TABLES row whose КодАлгИзм picks the rule, and the tests then act through
 * client datasets. Helpers return the exception text, or an empty string on success, which the
 * tests search for the expected refusal; several also read the stored rows back with SQL.
 * Ownership of desk storage and the status needed for duty-control writes are tested in the same
 * way.
 */
#include "qel/core/departaccesscheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card_session.h"
#include "core/idle.h"
#include "qel/core/qelformcreate.h"
#include "qel/core/serverdepartchecks.h"
#include "departlock_tables.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// A table of the test under the lock: "Примеч" is exempt.
const char* const kLocked = "TST_LOCK";
const char* const kLockedTable = qel_test::kDepartLockTable;

// Joins the S_TABLES row of the locked table to the EDIT_RTS row that GrantEditRight adds;
// SetAlgorithm finds its row by the same code.
constexpr std::int64_t kTableCode = 901;

// The user works in "0101", whose territorial organ is "01". "0102" lies below "01" as an
// organ of its own; "02" is a sibling organ.
class DepartLock : public qel_test::QelSession {
 protected:
  std::vector<std::string> ExtraTables() const override { return {kLockedTable}; }
  // Record 1 is in the user's department, record 2 in the organ below and record 3 in the sibling
  // organ. The S_TABLES row is seeded without КодАлгИзм, so a test that expects a refusal has to
  // call SetAlgorithm first.
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode("0102")}, {"Терр.орган", SqlCode("0102")}}));
    Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode("02")}, {"Терр.орган", SqlCode("02")}}));
    Exec(InsertSql(kLocked, {{"Код", SqlInt(1)}, {"КодОМ", SqlCode("0101")}, {"Текст", SqlText("свой")}}));
    Exec(InsertSql(kLocked, {{"Код", SqlInt(2)}, {"КодОМ", SqlCode("0102")}, {"Текст", SqlText("ниже")}}));
    Exec(InsertSql(kLocked, {{"Код", SqlInt(3)}, {"КодОМ", SqlCode("02")}, {"Текст", SqlText("чужой")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(kTableCode)}, {"Таблица", SqlText(kLocked)}}));
  }
  void SetAlgorithm(const char* algorithm) {
    Exec(qel_test::UpdateSql("S_TABLES", {{"КодАлгИзм", algorithm}}, "КодТаблицы", SqlInt(kTableCode)));
  }
  void GrantEditRight() {
    Exec(InsertSql("EDIT_RTS", {{"КодТаблицы", SqlInt(kTableCode)}, {"ЛичныйКод", PersonalCode()}}));
  }
  // Has no WHERE, so the answer is definite only while USERS holds a single row.
  std::string PersonalCode() {
    return Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " + qel_test::NativeTable("USERS"));
  }
  // Opens a new dataset on each call, so attributes or edit state set on an earlier one do not
  // carry over.
  std::unique_ptr<ui::TDataSet> Row(std::int64_t key) {
    return ui::CreateDataSetSelector(Connection(), kLocked, {}, {{"Код", core::Variant(key)}});
  }
  // Reads the table with SQL instead of through a client dataset, so it shows what was stored and
  // not what a failed post left in the row buffer.
  std::string StoredText(std::int64_t key) {
    return Scalar("SELECT " + qel_test::NativeField(kLocked, "Текст") + " FROM " + qel_test::NativeTable(kLocked) +
                  " WHERE " + qel_test::NativeField(kLocked, "Код") + " = " + std::to_string(key));
  }
  // The text of the failure of a cardless update of the row through the client ("" none).
  std::string UpdateFailure(std::int64_t key, const std::string& field, const std::string& value) {
    std::unique_ptr<ui::TDataSet> row = Row(key);
    row->Edit();
    row->FieldByName(field).set_Value(core::Variant(value));
    // Only the post is guarded. An exception from Edit or from setting the field escapes and fails
    // the test, so it cannot be mistaken for a refusal by the server.
    try {
      row->Post();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(DepartLock, TheAlgorithmDecidesByTheRecordsTerritorialOrgan) {
  struct Case {
    const char* Algorithm;  // "0": none given
    std::int64_t Key;
    bool Allowed;
  };
  // Algorithms 0 and 2 let even the foreign record 3 pass. Algorithm 1 wants the record's organ to
  // be the user's "01", so record 2 with organ "0102" is refused. Algorithm 3 also takes organs
  // below "01": record 2 now passes, while record 3 with organ "02" is still refused.
  const Case cases[] = {
      {"0", 3, true},  {"2", 3, true}, {"1", 1, true}, {"1", 2, false},
      {"1", 3, false}, {"3", 1, true}, {"3", 2, true}, {"3", 3, false},
  };
  for (const Case& c : cases) {
    SetAlgorithm(c.Algorithm);
    EXPECT_EQ(qel::IsRecordChangeAllowedByDepart(*Row(c.Key)), c.Allowed)
        << "algorithm " << c.Algorithm << ", record " << c.Key;
  }
  // A table without its S_TABLES row is not locked.
  Exec("DELETE FROM " + qel_test::NativeTable("S_TABLES") + " WHERE " +
       qel_test::NativeField("S_TABLES", "КодТаблицы") + " = " + std::to_string(kTableCode));
  // The last case left algorithm 3 in force, under which record 3 was refused, so this pass comes
  // from the deleted row.
  EXPECT_TRUE(qel::IsRecordChangeAllowedByDepart(*Row(3)));
}

// Each way of lifting the lock is tried on a separate dataset of the same foreign record, so that
// one cannot hide the failure of another. The edit right comes last because it is stored in the
// database and would open the record for the steps before it.
TEST_F(DepartLock, AnEditRightTheAttributeAndInputModeLiftTheLock) {
  SetAlgorithm("1");
  std::unique_ptr<ui::TDataSet> foreign = Row(3);
  EXPECT_FALSE(qel::IsRecordChangeAllowedByDepart(*foreign));
  // The attribute belongs to this dataset alone; the check that failed a line earlier now passes
  // with nothing changed in the database.
  foreign->set_Attr(qel::kAttrDepartLockOff, core::Variant(true));
  EXPECT_TRUE(qel::IsRecordChangeAllowedByDepart(*foreign));
  std::unique_ptr<ui::TDataSet> edited = Row(3);
  edited->Edit();
  EXPECT_TRUE(qel::IsRecordChangeAllowedByDepart(*edited));
  edited->Cancel();
  GrantEditRight();
  EXPECT_TRUE(qel::IsRecordChangeAllowedByDepart(*Row(3)));
}

TEST_F(DepartLock, ALockedRecordKeepsItsExemptFieldsEditable) {
  std::unique_ptr<ui::TDataSet> row = Row(3);
  // The disabler is driven directly, so no algorithm is set and the department of record 3 plays
  // no part. The controller is obtained after the lock is applied and must still follow the later
  // unlock.
  qel::TDepartRecordChangeDisabler::SetChangeEnabled(*row, false);
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*row);
  EXPECT_FALSE(controller.IsFieldEnabled("Текст"));
  EXPECT_FALSE(controller.IsFieldEnabled("КодОМ"));
  EXPECT_TRUE(controller.IsFieldEnabled("Примеч"));
  qel::TDepartRecordChangeDisabler::SetChangeEnabled(*row, true);
  EXPECT_TRUE(controller.IsFieldEnabled("Текст"));
}

TEST_F(DepartLock, TheServerRefusesAClientsUpdateOfAnotherDepartmentsRecord) {
  SetAlgorithm("1");
  // A successful update returns an empty string, in which the text is not found, so this
  // expectation also fails when the server lets the change through.
  EXPECT_NE(UpdateFailure(3, "Текст", "подмена").find(qel::kNoRightsForOperationText), std::string::npos);
  EXPECT_EQ(StoredText(3), "чужой");
  // Moving the record into the user's department does not help: the stored row decides.
  EXPECT_NE(UpdateFailure(3, "КодОМ", "0101").find(qel::kNoRightsForOperationText), std::string::npos);
  // Exempt fields and the user's own records pass.
  EXPECT_EQ(UpdateFailure(3, "Примеч", "пометка"), "");
  EXPECT_EQ(UpdateFailure(1, "Текст", "правка"), "");
  EXPECT_EQ(StoredText(1), "правка");
  // Granted last, since from here on the foreign record is open to the user. The update refused at
  // the start of the test now goes through.
  GrantEditRight();
  EXPECT_EQ(UpdateFailure(3, "Текст", "с правом"), "");
  EXPECT_EQ(StoredText(3), "с правом");
}

TEST_F(DepartLock, TheServerRefusesAClientsDeleteOfAnotherDepartmentsRecord) {
  SetAlgorithm("1");
  std::unique_ptr<ui::TDataSet> foreign = Row(3);
  try {
    foreign->Delete();
    // Reached only if Delete does not throw. ADD_FAILURE records the failure without leaving the
    // test, so the checks below still run.
    ADD_FAILURE() << "the delete of another department's record passed";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(qel::kNoRightsForOperationText), std::string::npos) << e.what();
  }
  std::unique_ptr<ui::TDataSet> own = Row(1);
  EXPECT_NO_THROW(own->Delete());
  // Three records were seeded and only the user's own was deleted, which leaves two; the text of
  // record 3 shows that the foreign one is among them.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + qel_test::NativeTable(kLocked)), "2");
  EXPECT_EQ(StoredText(3), "чужой");
}

// A protocol of another department with a forged acceptance mark.
class DepartLockProtocol : public DepartLock {
 protected:
  void SeedDatabase() override {
    DepartLock::SeedDatabase();
    // A movement leads to its protocol in two steps: КодАдмОт 9070 names the ADM_REG row, whose
    // КодАдмНар. names protocol 70. The protocol is in department "02", so under algorithm 1 the
    // user's organ "01" does not match it.
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(70)}, {"КодОМ", SqlCode("02")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(902)}, {"Таблица", SqlText("SU_ADM")}, {"КодАлгИзм", "1"}}));
    // Open movements of the protocol's registration: one to the user's organ, one to another
    // organ (the engine takes only a movement of that protocol).
    Exec(InsertSql("ADM_REG", {{"id_ADMREG", SqlInt(9070)}, {"КодАдмНар.", SqlInt(70)}, {"КодОМ", SqlCode("02")}}));
    Exec(InsertSql("ADM_TRANS", {{"id_ADMTRANS", SqlInt(5)}, {"КодАдмОт", SqlInt(9070)}, {"КодОМКуда", SqlCode("01")}}));
    Exec(InsertSql("ADM_TRANS", {{"id_ADMTRANS", SqlInt(6)}, {"КодАдмОт", SqlInt(9070)}, {"КодОМКуда", SqlCode("02")}}));
  }
  std::string AcceptFailure(const core::Variant& movement) {
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(Connection(), "SU_ADM", {}, {{"КодАдмНар.", core::Variant(70)}});
    // Set for each attempt, including those the test expects to be refused: switching the lock off
    // on the client is not enough for the server. An empty movement leaves the second attribute
    // unset.
    row->set_Attr(qel::kAttrDepartLockOff, core::Variant(true));
    if (!movement.IsEmptyOrNull()) row->set_Attr("78Z2A7FKW", movement);
    row->Edit();
    row->FieldByName("КодПодразд").set_Value(core::Variant(4));
    try {
      row->Post();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// The refused attempts are no movement at all, movement 6 that goes to organ "02", and number 99
// that has no row. Movement 5 goes to the user's organ "01" and is tried last, because its post
// really changes the protocol.
TEST_F(DepartLockProtocol, TheAcceptanceMarkCountsOnlyWithAnOpenMovementToTheUsersOrgan) {
  EXPECT_NE(AcceptFailure(core::Variant()).find(qel::kNoRightsForOperationText), std::string::npos);
  EXPECT_NE(AcceptFailure(core::Variant(6)).find(qel::kNoRightsForOperationText), std::string::npos);
  EXPECT_NE(AcceptFailure(core::Variant(99)).find(qel::kNoRightsForOperationText), std::string::npos);
  EXPECT_EQ(AcceptFailure(core::Variant(5)), "");
}

// The engine's own condition, past the bridge's early check: an open movement to the user's
// organ lets its own protocol be changed, never another protocol of that department.
TEST_F(DepartLockProtocol, TheEngineTakesTheAcceptedMovementOnlyForItsOwnProtocol) {
  // Protocol 71 is in the same department as 70 but has no registration or movement, so a
  // condition that looked only at the department would treat both alike.
  Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(71)}, {"КодОМ", SqlCode("02")}}));
  auto commandFailure = [&](std::int64_t protocol) -> std::string {
    using namespace stmtree;
    // The command is built and run without a dataset, so no attribute can be set and no movement
    // is named. Protocol 70 still passes on the strength of the open movement 5 found in the
    // tables.
    std::unique_ptr<ui::ISQLCommand> command = Connection().CreateSQLCommand();
    command->SetCommand(QueryUpdate("SU_ADM")
                            ->SetR("КодПодразд", Value(core::Variant(4), "INTEGER"))
                            ->Where(Compare(QRName("", "КодАдмНар."), coEqual, Value(core::Variant(protocol), "LARGEINT")))
                            ->Build());
    try {
      command->Execute();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_NE(commandFailure(71).find(qel::kNoRightsForOperationText), std::string::npos);
  EXPECT_EQ(commandFailure(70), "");
}

TEST_F(DepartLockProtocol, AHandMadeCollectedFineOnAnotherDepartmentsProtocolIsRefused) {
  // COALESCE turns an unset fine into '-', so the values before and after can be compared as plain
  // text. The query has no WHERE and relies on protocol 70 being the single row of SU_ADM in this
  // test.
  auto storedFine = [&] {
    return Scalar("SELECT COALESCE(" + qel_test::NativeField("SU_ADM", "ШтрВзыскЮК") + ", '-') FROM " +
                  qel_test::NativeTable("SU_ADM"));
  };
  const std::string before = storedFine();
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(Connection(), "SU_ADM", {}, {{"КодАдмНар.", core::Variant(70)}});
  // Movement 5 to the user's organ is open here too, but this post does not name it, and the fine
  // is refused.
  row->Edit();
  row->FieldByName("ШтрВзыскЮК").set_Value(core::Variant(1500.0));
  std::string failure;
  try {
    row->Post();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  EXPECT_NE(failure.find(qel::kNoRightsForOperationText), std::string::npos) << failure;
  EXPECT_EQ(storedFine(), before);
  // Holds independently of the comparison above: the amount must not be stored, whatever the field
  // contained before.
  EXPECT_EQ(storedFine().find("1500"), std::string::npos);
}

// Stored desk-menu resources: 1 of the level-5 user, 2 of another user, 3 of nobody.
class DeskStorageOwner : public qel_test::QelSession {
 protected:
  // The second account is created while seeding, so each test signs in itself and thereby chooses
  // the level it runs with.
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Dbinit("--add-account 0102 --level 5", std::string(qel_test::kQelPassword) + "\n");
    Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("0101")}}, "КодПольз.", SqlCode("0102")));
    // Read back because the seeding does not choose the personal code of the new account. The
    // filter is needed here, as USERS now holds more than one user.
    const std::string owner =
        Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " + qel_test::NativeTable("USERS") +
               " WHERE " + qel_test::NativeField("USERS", "КодПольз.") + " = '0102'");
    Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(1)}, {"КодТипРес", SqlInt(1)}, {"Ответств.", owner}}));
    Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(2)}, {"КодТипРес", SqlInt(1)}, {"Ответств.", SqlInt(424242)}}));
    Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(3)}, {"КодТипРес", SqlInt(1)}}));
    ownerCode_ = owner;
  }
  // The failure of an update (field and value) or, without a field, a delete ("" none).
  std::string Change(std::int64_t key, const char* field = nullptr, const core::Variant& value = {}) {
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(Connection(), "DSKSTRG", {}, {{"КодХран", core::Variant(key)}});
    // Edit and the assignment are inside the try as well, so a refusal raised before the post is
    // also returned as text.
    try {
      if (field) {
        row->Edit();
        row->FieldByName(field).set_Value(value);
        row->Post();
      } else {
        row->Delete();
      }
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::string Count() { return Scalar("SELECT COUNT(*) FROM " + qel_test::NativeTable("DSKSTRG")); }
  // Filled by SeedDatabase and kept as text; the test converts it to a number before writing it
  // into a record.
  std::string ownerCode_;
};

// Resource 1 is changed first and deleted last, with the refused attempts in between. The count of
// 3 shows that none of the refused deletes removed a row, and the count of 2 that the owner's
// delete did.
TEST_F(DeskStorageOwner, OnlyTheResponsibleUserChangesOrDeletesBelowLevel0) {
  SignIn("0102");
  EXPECT_EQ(Change(1, "КодТипРес", core::Variant(2)), "");
  for (std::int64_t foreign : {2, 3}) {
    EXPECT_NE(Change(foreign, "КодТипРес", core::Variant(2)).find(qel::kNoRightsForOperationText), std::string::npos)
        << foreign;
    EXPECT_NE(Change(foreign).find(qel::kNoRightsForOperationText), std::string::npos) << foreign;
  }
  // Naming oneself responsible does not help: the stored row decides.
  EXPECT_NE(Change(2, "Ответств.", core::Variant(std::stoll(ownerCode_))).find(qel::kNoRightsForOperationText),
            std::string::npos);
  EXPECT_EQ(Count(), "3");
  EXPECT_EQ(Change(1), "");
  EXPECT_EQ(Count(), "2");
}

// The same operations that are refused to the level-5 user on resources 2 and 3 succeed here.
// Deleting resource 3 leaves two of the three rows.
TEST_F(DeskStorageOwner, Level0ChangesAnyResource) {
  SignIn();
  EXPECT_EQ(Change(2, "КодТипРес", core::Variant(2)), "");
  EXPECT_EQ(Change(3), "");
  EXPECT_EQ(Count(), "2");
}

// Writes to the duty-control tables need the user's data-change right status: a row of
// SB_RAION with DCH_RIGH "Статус" 5 is refused, with 3 stored.
template <class Session>
class DutyControlWrites : public Session {
 protected:
  // Session is a template parameter, so its inherited members are reached through this->; without
  // it the compiler would not look for them in the base. The dataset is opened with a null key
  // because the row is appended, not looked up.
  std::string Insert(std::int64_t key) {
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(this->Connection(), "SB_RAION", {}, {{"КодПровер", core::Variant::Null()}});
    row->Append();
    row->FieldByName("КодПровер").set_Value(core::Variant(key));
    try {
      row->Post();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The two inserts use different keys, so the final count of 1 cannot come from a clash: it means
  // the insert under status 5 stored nothing and the one under status 3 did. Session must provide
  // PersonalCode, since the right is stored for that user.
  void ExpectStatus3Needed() {
    this->Exec(InsertSql("DCH_RIGH", {{"ЛичныйКод", this->PersonalCode()}, {"Статус", SqlInt(5)}}));
    EXPECT_NE(Insert(1).find("ORA-01031: insufficient privileges"), std::string::npos);
    this->Exec(qel_test::UpdateSql("DCH_RIGH", {{"Статус", SqlInt(3)}}, "ЛичныйКод", this->PersonalCode()));
    EXPECT_EQ(Insert(2), "");
    EXPECT_EQ(this->Scalar("SELECT COUNT(*) FROM " + qel_test::NativeTable("SB_RAION")), "1");
  }
};

class DutyControlRights : public DutyControlWrites<DepartLock> {};

TEST_F(DutyControlRights, AWriteToSB_RAIONNeedsStatus3) { ExpectStatus3Needed(); }

// The rule is the application server's own: it holds in nax_appserver too.
class LinkSession : public qel_test::QelSession {
 protected:
  // The only deliberate difference from the direct run is the route; the shared template supplies
  // the same steps and expectations.
  qel_test::TRoute Route() const override { return qel_test::TRoute::WebSocket; }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
  }
  std::string PersonalCode() {
    return Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " + qel_test::NativeTable("USERS"));
  }
};

class DutyControlRightsOverTheLink : public DutyControlWrites<LinkSession> {};

TEST_F(DutyControlRightsOverTheLink, AWriteToSB_RAIONNeedsStatus3) { ExpectStatus3Needed(); }

// A card of another department's site shows it read-only from its first idle moment.
class DepartLockCard : public qel_test::CardSession {
 protected:
  void SeedDatabase() override {
    CardSession::SeedDatabase();
    Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode("02")}, {"Терр.орган", SqlCode("02")}}));
    // Site 7 is in department "02" and site 8 in the user's "0101". The algorithm is seeded
    // together with the table's row, so card tests need no further setup of the lock.
    Exec(InsertSql("SO_ADM", {{"АдмУчасток", SqlInt(7)}, {"Название", SqlText("чужой")}, {"КодОМ", SqlCode("02")}}));
    Exec(InsertSql("SO_ADM", {{"АдмУчасток", SqlInt(8)}, {"Название", SqlText("свой")}, {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(903)}, {"Таблица", SqlText("SO_ADM")}, {"КодАлгИзм", "1"}}));
  }
  // Whether the field is open on the card of the record after the idle moments.
  bool FieldEnabledOnCard(const char* table, const char* keyField, std::int64_t key, const char* field) {
    // Declared before the card, which receives a pointer to it, so the card is destroyed first.
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(Connection(), table, {}, {{keyField, core::Variant(key)}});
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, rows.get(), {}, ui::rcModify);
    EXPECT_NE(card, nullptr);
    // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used in one that returns a
    // value, so the null card is handled here. The test has already failed by then, even where the
    // caller expects false.
    if (!card) return false;
    // The lock is applied from idle processing, so asking the controller before these rounds could
    // still find the field open.
    for (int i = 0; i < 3; ++i) core::IdlePump();
    ui::TDataSetRecordController* controller = ui::GetRecordController(card->DataSet());
    EXPECT_NE(controller, nullptr);
    return controller && controller->IsFieldEnabled(field);
  }
  bool NameEnabledOnCard(std::int64_t site) { return FieldEnabledOnCard("SO_ADM", "АдмУчасток", site, "Название"); }
};

TEST_F(DepartLockCard, AnotherDepartmentsRecordIsShownReadOnly) {
  // An empty frame is enough, because the test asks the record controller and never looks at
  // controls.
  RegisterEmptyFrame("{46C15880-2803-5F18-98D1-D9A05A021446}");
  EXPECT_FALSE(NameEnabledOnCard(7));
  EXPECT_TRUE(NameEnabledOnCard(8));
}

// A record with no department of its own, reached through its property-reference key, is
// shown read-only on its card when the record it belongs to is another department's.
class DepartLockPropertyCard : public DepartLockCard {
 protected:
  // Both tables are needed: a TST_PROP row has no department and refers through КодЗаписи to a
  // TST_LOCK row that has one.
  std::vector<std::string> ExtraTables() const override {
    return {qel_test::kDepartLockTable, qel_test::kDepartPropertyTable};
  }
  void SeedDatabase() override {
    DepartLockCard::SeedDatabase();
    Exec(InsertSql(kLocked, {{"Код", SqlInt(1)}, {"КодОМ", SqlCode("0101")}, {"Текст", SqlText("свой")}}));
    Exec(InsertSql(kLocked, {{"Код", SqlInt(3)}, {"КодОМ", SqlCode("02")}, {"Текст", SqlText("чужой")}}));
    Exec(InsertSql("TST_PROP", {{"Код", SqlInt(11)}, {"КодЗаписи", SqlInt(1)}, {"Текст", SqlText("свой")}}));
    Exec(InsertSql("TST_PROP", {{"Код", SqlInt(13)}, {"КодЗаписи", SqlInt(3)}, {"Текст", SqlText("чужой")}}));
    // Refers to record 99, which is not seeded, to cover a property row whose owner cannot be
    // found.
    Exec(InsertSql("TST_PROP", {{"Код", SqlInt(14)}, {"КодЗаписи", SqlInt(99)}, {"Текст", SqlText("сирота")}}));
    // TST_LOCK gets no S_TABLES row in this fixture, so the refusals come from the algorithm of
    // TST_PROP itself.
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(904)}, {"Таблица", SqlText("TST_PROP")}, {"КодАлгИзм", "1"}}));
  }
  bool TextEnabledOnCard(std::int64_t key) { return FieldEnabledOnCard("TST_PROP", "Код", key, "Текст"); }
};

TEST_F(DepartLockPropertyCard, APropertyRecordFollowsTheDepartmentOfTheRecordItBelongsTo) {
  const char* const frame = "{6E0C1F3A-0B7D-4C55-9F2E-3D1A7B9C0E41}";
  RegisterEmptyFrame(frame);
  // Must be in place before the first card is opened. Requests for other tables return with
  // Handled unset and are left to other handlers. Capturing the pointer by value is enough, as it
  // points to a string literal.
  OnApp(qel::evGetFrameIdByTableName, [frame](core::TComEvent& e) {
    auto* ask = e.DataAs<qel::TGetFrameIdByTableNameEvent>();
    if (ask->TableName != "TST_PROP") return;
    ask->FrameId = frame;
    e.Handled = true;
  });
  // Row 11 leads to record 1 in "0101" and stays open; row 13 leads to record 3 in "02" and is
  // locked.
  EXPECT_TRUE(TextEnabledOnCard(11));
  EXPECT_FALSE(TextEnabledOnCard(13));
  EXPECT_FALSE(TextEnabledOnCard(14)) << "an owner that is not found gives no department, which does not pass";
}

}  // namespace
