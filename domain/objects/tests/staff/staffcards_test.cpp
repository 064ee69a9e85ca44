// The staff cards, opened through the prepare-form dispatcher: the employee card's codes and
// locks, the subdivision's parent choice, the user's name and employee choice, and the
// department chief's declined name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "object_card_session.h"
#include "python/engine.h"
#include "qel/objects/namedeclension.h"
#include "qel/objects/staffcards.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// Used both to create the accounts through Dbinit and to log in with them, so the two uses must
// agree.
constexpr const char* kStaffPassword = "секрет";
// The accounts of access levels 9 and 10.
std::string StaffLogin(int level) { return level == 9 ? "0909" : "0A0A"; }

// Opens real staff cards on a seeded database. Open leaves the dataset in rows_ and the form in
// card_; a test then writes fields through Field, which sets off the card's rules, and reads back
// values, locks or offered choices.
class StaffCards : public qel_test::ObjectCardSession {
 protected:
  // The decliner is set through a free function and would outlive the test that replaced it, so it
  // is cleared here before the session is torn down.
  void TearDown() override {
    qel::SetNameDecliner(nullptr);
    ObjectCardSession::TearDown();
  }
  void SeedDatabase() override {
    // The region rows go in first: departments 01 and 0101, used below, are not inserted here.
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Subdivisions: 31 and 33 of activity line 1, 32 and 34 of line 2; 33 has no department
    // (so the choices, which keep to the user's territorial organ, never offer it).
    Exec(InsertSql("SO_OTDEL", {{"КодОтдПодр", SqlInt(31)}, {"КодПодразд", SqlInt(1)}, {"КодОМ", SqlCode("0101")}}));
    // The department is the one-byte code 01, above 0101, so choosing this office visibly changes
    // an employee's department.
    Exec(InsertSql("SO_OTDEL", {{"КодОтдПодр", SqlInt(32)}, {"КодПодразд", SqlInt(2)}, {"КодОМ", SqlCode("01")}}));
    Exec(InsertSql("SO_OTDEL", {{"КодОтдПодр", SqlInt(33)}, {"КодПодразд", SqlInt(1)}}));
    Exec(InsertSql("SO_OTDEL", {{"КодОтдПодр", SqlInt(34)}, {"КодПодразд", SqlInt(2)}, {"КодОМ", SqlCode("0101")}}));
    // A department beside the user's, of the same territorial organ.
    Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode("0102")}, {"Терр.орган", SqlCode("01")}, {"СетевАдрес", SqlInt(1602)},
                             {"ОтдМилиции", SqlText("Отдел полиции № 2")}}));
    Exec(InsertSql("S_ZVAN", {{"КодЗвания", SqlInt(3)}, {"Название", SqlText("майор полиции")}}));
    Exec(InsertSql("S_DOLJN", {{"КодДолжн.", SqlInt(7)}, {"Название", SqlText("начальник отдела")}}));
    // The employees differ on purpose: 201 sits above department 0101 and 203 beside it, 202 alone
    // has an office and a line, 204 keeps initials in the surname, 205 has mixed letter case, a
    // rank and a position, and 206 has a patronymic that gives no gender.
    Employee(201, "Петров", "", "", "01");
    Employee(202, "Сидоров", "", "", "0101", 31, 1);
    Employee(203, "Орлов", "", "", "0102");
    Employee(204, "кузнецов И. П.", "", "", "0101");
    Employee(205, "ИВАНОВ", "пётр", "Ильич", "0101", 0, 0, 3, 7);
    Employee(206, "Петров", "Саша", "Оглы", "0101");
  }
  // An empty string or a zero means the column is left out of the INSERT, so the card meets an
  // empty field and not "" or 0. Pass "" for a missing name, not a null pointer, since the first
  // character is read.
  void Employee(int code, const char* surname, const char* name, const char* patronymic, const char* depart,
                int office = 0, int subdiv = 0, int rank = 0, int position = 0) {
    qel_test::TFixtureValues values = {{"КодСотрудн", SqlInt(code)}, {"ФИО опера", SqlText(surname)},
                                       {"КодОМ", SqlCode(depart)}};
    if (*name) values.push_back({"Имя", SqlText(name)});
    if (*patronymic) values.push_back({"Отчество", SqlText(patronymic)});
    if (office) values.push_back({"КодОтдПодр", SqlInt(office)});
    if (subdiv) values.push_back({"КодПодразд", SqlInt(subdiv)});
    if (rank) values.push_back({"КодЗвания", SqlInt(rank)});
    if (position) values.push_back({"КодДолжн.", SqlInt(position)});
    Exec(InsertSql("SO_OPER", values));
  }
  // The card of table's row whose keyField is key, opened for command (rcInsert: a new row).
  ui::tCommonViewEditForm& Open(const char* table, const char* keyField, std::int64_t key, ui::TRowCommand command) {
    // This replaces the dataset of the former card, so a test that opens a second card resets
    // card_ first.
    rows_ = ui::CreateDataSet(Connection(), table);
    rows_->Open();
    if (command == ui::rcInsert) {
      rows_->Insert();
    } else {
      // The scan stops with the cursor on the matching row; reaching the end means the key was not
      // seeded, which the check below reports.
      for (rows_->First(); !rows_->Eof(); rows_->Next())
        if (rows_->FieldByName(keyField).AsInteger() == key) break;
      EXPECT_FALSE(rows_->Eof()) << table << " " << key;
      // The row is put into editing before the form is created, so the card starts on a record it
      // can already change.
      if (command == ui::rcModify) rows_->Edit();
    }
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", command);
    EXPECT_NE(card_, nullptr);
    return *card_;
  }
  ui::TField& Field(const char* name) { return rows_->FieldByName(name); }
  bool Enabled(const char* name) { return ui::GetRecordController(rows_.get())->IsFieldEnabled(name); }

};

TEST_F(StaffCards, AnEmployeesOfficeSubdivisionGivesTheDepartmentAndAForeignSubdivisionDropsBoth) {
  Open("SO_OPER", "КодСотрудн", 202, ui::rcModify);
  // Employee 202 starts in office 31 with department 0101; office 32 belongs to 01, so the
  // department must change.
  Field("КодОтдПодр").set_Value(core::Variant(32));
  EXPECT_EQ(Field("КодОМ").get_Value().AsBytes(), (core::Bytes{0x01}));
  // An office without a department leaves the department as it is.
  Field("КодОтдПодр").set_Value(core::Variant(33));
  EXPECT_EQ(Field("КодОМ").get_Value().AsBytes(), (core::Bytes{0x01}));
  // Line 1 holds office 33: kept; line 2 does not.
  Field("КодПодразд").set_Value(core::Variant(1));
  EXPECT_EQ(Field("КодОтдПодр").AsInteger(), 33);
  // The department dropped here is 01, left over from office 32, since office 33 never supplied
  // one.
  Field("КодПодразд").set_Value(core::Variant(2));
  EXPECT_TRUE(Field("КодОтдПодр").IsNull());
  EXPECT_TRUE(Field("КодОМ").IsNull());
}

TEST_F(StaffCards, ALockedOfficeSubdivisionLocksTheSubdivisionAndTheDepartment) {
  Open("SO_OPER", "КодСотрудн", 202, ui::rcModify);
  EXPECT_TRUE(Enabled("КодПодразд"));
  ui::TDataSetRecordController& controller = *ui::GetRecordController(rows_.get());
  controller.SetFieldEnabled(nullptr, "TESTLOCK", "КодОтдПодр", false);
  // The lock was set past the card's own rules; preparing the record runs them again, and they
  // carry it over to the two dependent fields.
  controller.PrepareRecord();
  EXPECT_FALSE(Enabled("КодПодразд"));
  EXPECT_FALSE(Enabled("КодОМ"));
}

class StaffCardsByLevel : public StaffCards, public ::testing::WithParamInterface<int> {
 protected:
  // The account depends on the test parameter and is created during seeding, so the test logs in
  // itself afterwards.
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    StaffCards::SeedDatabase();
    Dbinit("--add-account " + StaffLogin(GetParam()) + " --level " + std::to_string(GetParam()),
           std::string(kStaffPassword) + "\n");
    qel_test::TRegionFixture user;
    user.UserLogin = StaffLogin(GetParam());
    // The first of the user rows is enough, as the base seeding has already inserted the region.
    Exec(qel_test::UserRows(user)[0]);
  }
};

TEST_P(StaffCardsByLevel, FromLevelTenFilledEmployeeFieldsAreLockedExceptDismissalNoteAndRank) {
  const int level = GetParam();
  Login(StaffLogin(level), kStaffPassword);
  Open("SO_OPER", "КодСотрудн", 205, ui::rcModify);
  // Dismissal and note are filled first; left empty, they would be enabled at level 10 anyway and
  // prove nothing about the exception.
  Field("ДатаУвольн").set_Value(core::Variant(std::string("2026-01-01")));
  Field("Примечание").set_Value(core::Variant(std::string("в отпуске")));
  ui::GetRecordController(rows_.get())->PrepareRecord();
  const bool locked = level >= 10;
  struct Case { const char* field; bool enabledWhenLocked; };
  // Employee 205 has no office, so that field stays enabled for being empty, while the rank is
  // filled and stays enabled as an exception.
  for (const Case& c : {Case{"ФИО опера", false}, Case{"Имя", false}, Case{"КодОМ", false}, Case{"КодОтдПодр", true},
                        Case{"ДатаУвольн", true}, Case{"Примечание", true}, Case{"КодЗвания", true}})
    EXPECT_EQ(Enabled(c.field), locked ? c.enabledWhenLocked : true) << c.field;
}

// The two levels lie on either side of the limit: 9 locks nothing, 10 does.
INSTANTIATE_TEST_SUITE_P(Levels, StaffCardsByLevel, ::testing::Values(9, 10));

TEST_F(StaffCards, OnlyASubdivisionBeingModifiedIsKeptFromChoosingItselfAsParent) {
  Open("SO_OTDEL", "КодОтдПодр", 31, ui::rcModify);
  // Office 31 is the row being modified and 33 has no department, which leaves 32 and 34.
  EXPECT_EQ(Offered(qel::kParentSubDivFrame), (std::vector<std::int64_t>{32, 34}));
  card_.reset();
  Open("SO_OTDEL", "КодОтдПодр", 0, ui::rcInsert);
  // Even with the code of an existing subdivision typed in, a new row must put no restriction on
  // the parent choice.
  Field("КодОтдПодр").set_Value(core::Variant(31));
  auto* choice = card_->FindComponentAs<ui::TDBObjectChoice>(qel::kParentSubDivFrame);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->GetRequest(qel::kParentSubDivRequest), nullptr);
}

TEST_F(StaffCards, AUserTakesItsNameFromTheChosenEmployee) {
  struct Case { std::int64_t employee; const char* name; };
  // Initials keep the letter case as typed, so "пётр" gives "п."; with no name or patronymic the
  // surname field is taken whole.
  for (const Case& c : {Case{205, "ИВАНОВ п. И."}, Case{204, "кузнецов И. П."}, Case{201, "Петров"}}) {
    Open("USERS", "КодПольз.", 0, ui::rcInsert);
    Field("КодСотрудн").set_Value(core::Variant(c.employee));
    EXPECT_EQ(Field("ИмяПольз.").AsString(), c.name) << c.employee;
    card_.reset();
  }
  // Spaces around the name are trimmed before the initial is taken, and an empty patronymic adds
  // nothing.
  EXPECT_EQ(qel::UserNameOfEmployee("Ли", "  ян ", ""), "Ли я.");
}

TEST_F(StaffCards, AUsersEmployeeIsChosenInItsDepartmentOrAboveAndWithoutOneAmongAll) {
  Open("USERS", "КодПольз.", 0, ui::rcInsert);
  Field("КодОМ").set_Value(core::Variant(core::Bytes{0x01, 0x01}));
  // Employee 203 of the neighbouring 0102 is left out, 201 of the higher 01 is kept, and 501 comes
  // with the region rows.
  EXPECT_EQ(Offered(qel::kSoOperFrame), (std::vector<std::int64_t>{201, 202, 204, 205, 206, 501}));
  Field("КодОМ").Clear();
  EXPECT_EQ(Offered(qel::kSoOperFrame), (std::vector<std::int64_t>{201, 202, 203, 204, 205, 206, 501}));
}

TEST_F(StaffCards, TheChiefsNameIsWrittenAndDeclinedIntoGenitiveAndDative) {
  struct Case {
    std::int64_t employee;
    const char *chief, *genitive, *dative, *rank, *position;
  };
  // Employee 204 has no patronymic, hence no gender, so the surname is not declined and the
  // initials are missing from both declined forms.
  const Case cases[] = {
      {205, "Иванов Пётр Ильич", "Иванова Петра Ильича", "Иванову Петру Ильичу", "майор полиции", "начальник отдела"},
      // Initials in the surname field: the declension works on the surname alone.
      {204, "Кузнецов И. П.", "Кузнецов", "Кузнецов", "", ""},
      // A patronymic without a known ending gives no gender: the surname stays as a man's
      // would not ("Петрова").
      {206, "Петров Саша Оглы", "Петров Сашы Оглы", "Петров Саше Оглы", "", ""},
  };
  // One card serves all the cases, so they also show that the rank and position of 205 are emptied
  // when 204 is chosen next.
  Open("REKV_OVD", "КодОМ", 0, ui::rcInsert);
  for (const Case& c : cases) {
    Field("КодСотрудн").set_Value(core::Variant(c.employee));
    EXPECT_EQ(Field("Начальник").AsString(), c.chief) << c.employee;
    EXPECT_EQ(Field("НачРодПадж").AsString(), c.genitive) << c.employee;
    EXPECT_EQ(Field("НачДатПадж").AsString(), c.dative) << c.employee;
    EXPECT_EQ(Field("Звание").AsString(), c.rank) << c.employee;
    EXPECT_EQ(Field("Должность").AsString(), c.position) << c.employee;
  }
  Field("КодСотрудн").Clear();
  for (const char* field : {"Начальник", "Звание", "Должность", "НачРодПадж", "НачДатПадж"})
    EXPECT_TRUE(Field(field).IsNull()) << field;
}

TEST_F(StaffCards, AFailingInterpreterLeavesTheChiefUndeclinedAndTheCardSaves) {
  // The replacement throws for either case, so both declined fields have to fall back to the
  // undeclined name.
  qel::SetNameDecliner([](const std::string&, const std::string&, const std::string&, int) -> qel::TDeclinedName {
    throw pyengine::EPythonError("No module named 'petrovich'", "ModuleNotFoundError");
  });
  Open("REKV_OVD", "КодОМ", 0, ui::rcInsert);
  Field("КодОМ").set_Value(core::Variant(core::Bytes{0x02}));
  Field("КодСотрудн").set_Value(core::Variant(205));
  EXPECT_EQ(Field("НачРодПадж").AsString(), "Иванов Пётр Ильич");
  EXPECT_EQ(Field("НачДатПадж").AsString(), "Иванов Пётр Ильич");
  rows_->Post();
  // The name is read back with SQL to show that it reached the table and not just the dataset.
  EXPECT_EQ(Scalar("SELECT \"" + qel_test::NativeField("REKV_OVD", "Начальник") + "\" FROM \"" +
                   qel_test::NativeTable("REKV_OVD") + "\" WHERE \"" + qel_test::NativeField("REKV_OVD", "КодСотрудн") +
                   "\" = 205"),
            "Иванов Пётр Ильич");
}

TEST_F(StaffCards, TheDeclinedNamesOfARequisitesRowCanBeLockedForTheProgram) {
  auto requisites = ui::CreateDataSet(Connection(), "REKV_OVD");
  requisites->Open();
  // No card is opened here: the lock is put on the bare dataset, and the controller obtained
  // afterwards must honour it.
  qel::Disable_REKV_OVD_Fields(*requisites);
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*requisites);
  EXPECT_FALSE(controller.IsFieldEnabled("НачРодПадж"));
  EXPECT_FALSE(controller.IsFieldEnabled("НачДатПадж"));
  EXPECT_TRUE(controller.IsFieldEnabled("Начальник"));
}

}  // namespace
