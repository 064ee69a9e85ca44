// The validators of the user, staff and requisites cards, attached by the field-validator
// chain to controllers of the system's database, and the database's own guard of unblocked
// logins (its unique index, the trigger that words its violation, the upgrade of a
// database that already breaks it).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dataschema/codevalue.h"
#include "dataschema/programdictionary.h"
#include "dataschema/schematext.h"
#include "dataschema/schemaupgrade.h"
#include "offencevalidators/departrequisitesvalidators.h"
#include "offencevalidators/uservalidators.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "validation_refusal.h"
#include "validator_cards.h"

namespace {

using qel_test::InsertSql;
using qel_test::Refusal;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// Fixture whose seed gives the tests below a small department tree and three users. Department
// codes nest by prefix: 01 holds 0101 and 0102, and 0101 holds 010101. The expected refusals
// depend on these exact rows, so changing a seeded code, employee or blocked flag means going
// through the case tables again.
class AdministrationCards : public qel_test::ValidatorCards {
 protected:
  AdministrationCards() { serverFeatures_ = "DWDLZQQHQ"; }

  void SeedDatabase() override {
    auto depart = [](const char* code, const char* name) {
      return InsertSql("S_OVD", {{"КодОМ", SqlCode(code)}, {"ОтдМилиции", SqlText(name)}});
    };
    auto user = [](int key, const char* login, const char* code, int employee, bool blocked) {
      return InsertSql("USERS", {{"ЛичныйКод", SqlInt(key)},
                                 {"КодПольз.", SqlCode(login)},
                                 {"КодОМ", SqlCode(code)},
                                 {"КодСотрудн", SqlInt(employee)},
                                 {"Заблокиров", SqlInt(blocked ? 1 : 0)}});
    };
    // The rows go in as plain SQL, past the field validators, which lets the seed hold a state
    // they refuse. User 902 sits in 0102 while its employee 502 belongs to 0101, and the staff
    // test relies on that mismatch. Login 0201 is shared by 900 and 901, which the unique index
    // accepts because 901 is blocked.
    for (const std::string& sql : {depart("01", "МВД по региону"), depart("0101", "Отдел полиции № 1"),
                                   depart("010101", "Участок 1"), depart("0102", "Отдел полиции № 2"),
                                   InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(501)}, {"КодОМ", SqlCode("0101")}}),
                                   InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(502)}, {"КодОМ", SqlCode("0101")}}),
                                   user(900, "0201", "010101", 501, false), user(901, "0201", "0101", 501, true),
                                   user(902, "0301", "0102", 502, false)})
      Exec(sql);
  }

  // Walks the dataset from its first row and leaves the cursor on the match, so the caller can
  // edit that row straight away. FAIL needs a function returning void, and it ends this function
  // but not the test that called it.
  static void Find(ui::TDataSet& data, const char* key, std::int64_t value) {
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName(key).AsInteger() == value) return;
    FAIL() << key << " " << value;
  }
  // Calls the validator directly, without posting, and returns the text of its refusal; an empty
  // string means the value passed. Pass false for inserting when the row already exists, as with a
  // record under Edit.
  static std::string FieldRefusal(ui::TFieldValidator& validator, ui::TField& field, bool inserting = true) {
    return Refusal([&] { validator.DoValidateField(field, inserting, false); });
  }
  // The record-level counterpart of FieldRefusal, for rules checked over the whole record, such as
  // one of two fields having to be filled.
  static std::string RecordRefusal(ui::TFieldValidator& validator, ui::TDataSet& data) {
    return Refusal([&] { validator.DoValidateRecord(data); });
  }
  // Builds the expected text with the field's display name, taken from the first dataset the
  // fixture holds. A test must therefore open USERS before any other dataset and before calling
  // this.
  std::string LoginTaken() {
    return "Изменения записи не будут сохранены, поскольку в списке пользователей системы уже существует "
           "незаблокированный пользователь с указанным значением поля \"" +
           ui::FieldDisplayName(datasets_.front()->FieldByName("КодПольз.")) + "\".";
  }
};

TEST_F(AdministrationCards, AUsersDepartmentLiesAtOrBelowItsEmployees) {
  ui::TDataSet& users = NewRecord("USERS");
  ui::TFieldValidator& validator = ValidatorOf(users, "TUsersFieldsValidator");
  ui::TField& depart = users.FieldByName("КодОМ");
  // The two department names come from the seed: 0102 is the one chosen for the user, 0101 the one
  // of employee 501. The parts are separated by carriage returns, and the comparison is exact.
  const std::string refused =
      "Данные пользователя не будут сохранены, поскольку не выполняется условие:\rОП пользователя подчинен или равен "
      "ОП сотрудника, соответствующего пользователю:\rОП пользователя: Отдел полиции № 2\rОП сотрудника, "
      "соответствующего пользователю:\rОтдел полиции № 1";
  // Employee 501 belongs to 0101, so 010101 passes as lying below it and 0101 as equal to it,
  // while the sibling 0102 is refused. The same 0102 passes for employee 777, since there is no
  // department to compare with.
  const struct {
    int Employee;
    const char* Depart;
    std::string Refusal;
  } cases[] = {
      {501, "010101", ""}, {501, "0101", ""}, {501, "0102", refused}, {777, "0102", ""},  // no such employee
  };
  for (const auto& c : cases) {
    // The employee has to be set before the check: the validator is handed the department field
    // alone and takes the employee from the same record.
    users.FieldByName("КодСотрудн").set_Value(c.Employee);
    depart.set_Value(dataschema::TCodeValue::FromHex(c.Depart).AsVariant());
    EXPECT_EQ(FieldRefusal(validator, depart), c.Refusal) << c.Depart;
  }
}

TEST_F(AdministrationCards, OneUnblockedUserPerLogin) {
  ui::TDataSet& users = Open("USERS");
  ui::TFieldValidator& validator = ValidatorOf(users, "TUsersFieldsValidator");
  // Editing the unblocked holder itself passes; the blocked namesake passes while blocked.
  Find(users, "ЛичныйКод", 900);
  users.Edit();
  EXPECT_EQ(FieldRefusal(validator, users.FieldByName("КодПольз."), false), "");
  users.Cancel();
  Find(users, "ЛичныйКод", 901);
  users.Edit();
  EXPECT_EQ(FieldRefusal(validator, users.FieldByName("КодПольз."), false), "");
  // The flag changes in the edited record alone and is not posted. That is enough for the login
  // check to fail, because it reads the current flag of 901 and finds 900 unblocked with the same
  // login 0201.
  users.FieldByName("Заблокиров").set_Value(false);
  EXPECT_EQ(FieldRefusal(validator, users.FieldByName("КодПольз."), false), LoginTaken());
  users.Cancel();

  // A blocked new user with a taken login saves; unblocking it is refused, and nothing changes.
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&users);
  // User 910 takes login 0201, held by the unblocked 900, but is blocked from the start, so the
  // full save through the controller succeeds.
  users.Insert();
  users.FieldByName("ЛичныйКод").set_Value(910);
  users.FieldByName("КодПольз.").set_Value(dataschema::TCodeValue::FromHex("0201").AsVariant());
  users.FieldByName("Заблокиров").set_Value(true);
  ASSERT_TRUE(controller.Post());
  users.Edit();
  users.FieldByName("Заблокиров").set_Value(false);
  try {
    controller.Post();
    ADD_FAILURE() << "unblocked";
  } catch (const std::exception& e) {
    // The exception text is searched, not compared whole, so wording around the refusal does not
    // matter.
    EXPECT_NE(std::string(e.what()).find(LoginTaken()), std::string::npos) << e.what();
  }
  // Drops the refused edit, so the count below looks at what is stored.
  users.Cancel();
  // Three rows now carry login 0201: 900, 901 and 910. The last two are still blocked, so one
  // unblocked row remains; a count of 2 would mean the refused unblocking had been written.
  EXPECT_EQ(Scalar("SELECT count(*) FROM " + qel_test::NativeTable("USERS") + " WHERE " +
                   qel_test::NativeField("USERS", "Заблокиров") + " = 0 AND " +
                   qel_test::NativeField("USERS", "КодПольз.") + " = '0201'"),
            "1");

  // A new unblocked user is refused by the validator before anything is written.
  ui::TDataSet& fresh = NewRecord("USERS");
  // The blocked flag is left unset here, and the refusal shows that such a record is treated as
  // unblocked.
  fresh.FieldByName("КодПольз.").set_Value(dataschema::TCodeValue::FromHex("0201").AsVariant());
  EXPECT_EQ(FieldRefusal(ValidatorOf(fresh, "TUsersFieldsValidator"), fresh.FieldByName("КодПольз.")), LoginTaken());
  // No seeded user has login 0401, so the same record passes once its login is changed.
  fresh.FieldByName("КодПольз.").set_Value(dataschema::TCodeValue::FromHex("0401").AsVariant());
  EXPECT_EQ(FieldRefusal(ValidatorOf(fresh, "TUsersFieldsValidator"), fresh.FieldByName("КодПольз.")), "");
}

// A save that no validator checked (as when two saves pass their checks at once) meets
// the database's index, whose violation reads as the validator's refusal.
TEST_F(AdministrationCards, TheLoginIndexHoldsWithoutTheValidator) {
  // Opened for LoginTaken, which takes the field's display name from the fixture's first dataset;
  // the writing is done through the separate dataset below.
  ui::TDataSet& users = Open("USERS");
  std::unique_ptr<ui::TDataSet> plain = ui::CreateDataSet(Connection(), "USERS");
  plain->Open();
  plain->Insert();
  plain->FieldByName("ЛичныйКод").set_Value(920);
  // Login 0301 belongs to the unblocked user 902. The new row does not set the blocked flag, so it
  // falls under the index and clashes.
  plain->FieldByName("КодПольз.").set_Value(dataschema::TCodeValue::FromHex("0301").AsVariant());
  try {
    plain->Post();
    ADD_FAILURE() << "written";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(LoginTaken()), std::string::npos) << e.what();
  }
  plain->Cancel();
  (void)users;
  // Straight into the database as well.
  EXPECT_THROW(Exec(InsertSql("USERS", {{"ЛичныйКод", SqlInt(921)}, {"КодПольз.", SqlCode("0301")}})),
               std::runtime_error);
  // The same login is accepted with the flag set to 1, since the index covers unblocked users
  // alone. Together with the insert above, this shows that a row leaving the flag out counts as
  // unblocked.
  EXPECT_NO_THROW(Exec(
      InsertSql("USERS", {{"ЛичныйКод", SqlInt(922)}, {"КодПольз.", SqlCode("0301")}, {"Заблокиров", SqlInt(1)}})));
}

TEST_F(AdministrationCards, AnUpgradeOverTwoUnblockedUsersOfOneLoginIsRefused) {
  const dataschema::TProgramDictionary& program = dataschema::BuiltinProgramDictionary();
  // The upgrade steps leading from 1.6.0 to the built-in schema's version. They are undone below
  // to get the older schema, so an empty path would leave nothing to test.
  const std::vector<dataschema::TSchemaUpgrade> path =
      dataschema::FindUpgradePath(program.Upgrades, "1.6.0", program.Schema->Version());
  ASSERT_FALSE(path.empty());
  const std::string older = dir_ + "/older.json";
  // Writes the current schema with those upgrades taken back. The stream is a temporary, destroyed
  // at the end of this statement, so the file is flushed and closed before the program is started
  // on it.
  std::ofstream(older) << dataschema::SchemaSpecToText(*dataschema::SchemaSpecBeforeUpgrades(*program.Schema, path));
  // Runs the database program through the shell and returns its exit code, with its error output
  // placed in err. Standard output is discarded. The error file is overwritten on each run, so err
  // holds the messages of the latest run alone.
  auto dbinit = [&](const std::string& args, std::string& err) {
    const std::string errFile = dir_ + "/err.txt";
    const std::string command = std::string("'") + NAX_DBINIT_PATH + "' " + args + " >/dev/null 2>'" + errFile + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errFile);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WEXITSTATUS(status);
  };
  const std::string users = qel_test::NativeTable("USERS");
  const std::string columns = " (" + qel_test::NativeField("USERS", "ЛичныйКод") + ", " +
                              qel_test::NativeField("USERS", "КодПольз.") + ", " +
                              qel_test::NativeField("USERS", "Заблокиров") + ") VALUES ";
  std::string err;
  // Both databases are created from the older dictionary, before the login index exists, which is
  // what allows two unblocked users of one login to be inserted below.
  for (const char* name : {"/pair.db", "/blocked.db"})
    ASSERT_EQ(dbinit("--dict '" + older + "' '" + dir_ + name + "'", err), 0) << err;
  // The two databases differ in a single value: in pair.db both users of login 0501 are unblocked,
  // in blocked.db the second one is blocked.
  apsbridge_test::ExecOn(dir_ + "/pair.db", "INSERT INTO " + users + columns + "(1, '0501', 0), (2, '0501', 0)");
  apsbridge_test::ExecOn(dir_ + "/blocked.db", "INSERT INTO " + users + columns + "(1, '0501', 0), (2, '0501', 1)");

  // Without --dict the program brings the existing database up to its built-in schema. Creating
  // the unique index fails on the two equal keys, and the exit code is 1.
  EXPECT_EQ(dbinit("'" + dir_ + "/pair.db'", err), 1);
  EXPECT_NE(
      err.find("уникальный индекс \"USERS_UNBLOCKED_LOGIN\" таблицы \"USERS\" не создан: в таблице уже есть строки "
               "с одинаковым значением его ключа"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("база данных не изменена"), std::string::npos) << err;
  // Here the blocked row stays out of the index, so login 0501 occurs in it once and the upgrade
  // goes through.
  EXPECT_EQ(dbinit("'" + dir_ + "/blocked.db'", err), 0) << err;
}

// The reverse of the rule for users: here the employee's department moves, and the stored users
// must still lie at or below it. The validator checks this over the record, not when the field is
// set.
TEST_F(AdministrationCards, AnEmployeesUsersLieAtOrBelowTheEmployeesDepartment) {
  ui::TDataSet& staff = Open("SO_OPER");
  ui::TFieldValidator& validator = ValidatorOf(staff, "TSoOperFieldsValidator");
  const std::string refused =
      "Данные сотрудника не будут сохранены, поскольку среди ОП пользователей, под которыми сотрудник входит в "
      "программу, присутствуют ОП, не подчиненные ОП сотрудника. Обратитесь к администратору.";
  // Employee 501 has users in 010101 and 0101, so 0101 and 01 cover both, while 010101 leaves out
  // 901. That user is blocked, so blocked users count as well. Employee 502 is refused even with
  // the stored 0101, because user 902 sits in 0102; moving up to 01 covers it.
  const struct {
    int Employee;
    const char* Depart;
    std::string Refusal;
  } cases[] = {{501, "0101", ""}, {501, "01", ""}, {501, "010101", refused}, {502, "0101", refused}, {502, "01", ""}};
  for (const auto& c : cases) {
    Find(staff, "КодСотрудн", c.Employee);
    staff.Edit();
    staff.FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex(c.Depart).AsVariant());
    EXPECT_EQ(RecordRefusal(validator, staff), c.Refusal) << c.Employee << " " << c.Depart;
    // Nothing is posted, so the next case starts again from the seeded department.
    staff.Cancel();
  }
}

TEST_F(AdministrationCards, TheExternalUpdateDirectoryIsNotTheGlobalOne) {
  ui::TDataSet& dirs = NewRecord("OVD_UPD");
  ui::TFieldValidator& validator = ValidatorOf(dirs, "TDepartUpdateDirValidator");
  ui::TField& external = dirs.FieldByName("ВнешнКтлг");
  const std::string global =
      "Запрещено указывать глобальный каталог обновлений на центральном сервере в качестве внешнего каталога "
      "обновлений!";
  // Without the setting nothing is the global directory, an empty one neither.
  EXPECT_EQ(FieldRefusal(validator, external), "");
  external.set_Value("\\\\central\\upd");
  EXPECT_EQ(FieldRefusal(validator, external), "");
  // The validator has already run twice without the setting, and the same object must now refuse
  // the unchanged value, so the setting has to be looked up at the time of the check.
  Exec(qel_test::SettingSql(qel::kSettingUpdateSourceAddress, "\\\\central\\upd"));
  EXPECT_EQ(FieldRefusal(validator, external), global);
  external.set_Value("\\\\depart\\upd");
  EXPECT_EQ(FieldRefusal(validator, external), "");

  const std::string none = "Должен быть указан хотя бы один из каталогов обновлений!";
  // With the external directory cleared and the local one not yet filled, the record names no
  // directory at all. Filling either one would do; the local one is used below.
  external.Clear();
  EXPECT_EQ(RecordRefusal(validator, dirs), none);
  dirs.FieldByName("ЛокКаталог").set_Value("C:\\upd");
  EXPECT_EQ(RecordRefusal(validator, dirs), "");
}

TEST_F(AdministrationCards, RequisitesCodesAndLimits) {
  ui::TDataSet& depart = NewRecord("REK_OVDR");
  ui::TDataSet& region = NewRecord("REK_REG");
  const std::string participantLength = "Код участника ГИС ГМП должен состоять из 6 символов.";
  const std::string participantLetters =
      "Код участника ГИС ГМП должен состоять только из цифр и букв латинского алфавита.";
  const std::string organ = "Код территориального органа (11-13 разряды УИН) должен состоять из 3 цифр.";
  const std::string regionCode = "Код региона должен состоять из 2 цифр.";
  const std::string limit =
      "Максимальное количество записей для добавления отметки о выдаче информации должно быть не меньше 5 и не "
      "больше 100.";
  // Null is judged field by field: the participant code may be empty, while the region code and
  // the record limit may not. The limit includes both ends, so 5 and 100 pass and 4 and 101 do
  // not. A Cyrillic letter as the sixth character must give the message about letters, not the one
  // about length.
  const struct {
    ui::TDataSet* Data;
    const char* Validator;
    const char* Field;
    core::Variant Value;
    std::string Refusal;
  } cases[] = {
      {&depart, "TREK_OVDRFieldsValidator", "ГМП_Участн", "AB12cd", ""},
      {&depart, "TREK_OVDRFieldsValidator", "ГМП_Участн", core::Variant::Null(), ""},
      {&depart, "TREK_OVDRFieldsValidator", "ГМП_Участн", "AB12c", participantLength},
      {&depart, "TREK_OVDRFieldsValidator", "ГМП_Участн", "AB12cЖ", participantLetters},
      {&depart, "TREK_OVDRFieldsValidator", "ГМП_Участн", "AB-12c", participantLetters},
      {&depart, "TREK_OVDRFieldsValidator", "УИН_ТерОрг", "123", ""},
      {&depart, "TREK_OVDRFieldsValidator", "УИН_ТерОрг", "12a", organ},
      {&depart, "TREK_OVDRFieldsValidator", "УИН_ТерОрг", "1234", organ},
      {&region, "TREK_REGFieldsValidator", "ГМП_Регион", "52", ""},
      {&region, "TREK_REGFieldsValidator", "ГМП_Регион", "5", regionCode},
      {&region, "TREK_REGFieldsValidator", "ГМП_Регион", "5a", regionCode},
      {&region, "TREK_REGFieldsValidator", "ГМП_Регион", core::Variant::Null(), regionCode},
      {&region, "TREK_REGFieldsValidator", "МаксКолЗап", 4, limit},
      {&region, "TREK_REGFieldsValidator", "МаксКолЗап", 5, ""},
      {&region, "TREK_REGFieldsValidator", "МаксКолЗап", 100, ""},
      {&region, "TREK_REGFieldsValidator", "МаксКолЗап", 101, limit},
      {&region, "TREK_REGFieldsValidator", "МаксКолЗап", core::Variant::Null(), limit},
  };
  for (const auto& c : cases) {
    ui::TField& field = c.Data->FieldByName(c.Field);
    // Each case overwrites its field in one of the two shared new records, which are not posted,
    // so no case depends on the value left by the one before.
    field.set_Value(c.Value);
    EXPECT_EQ(FieldRefusal(ValidatorOf(*c.Data, c.Validator), field), c.Refusal)
        << c.Field << " " << c.Value.AsString();
  }
}

}  // namespace
