// Person names shortened to initials, object names following a model change, and the
// house-number modifiers of an address as one text.
#include "qel/core/objectnames.h"

#include <gtest/gtest.h>

#include <memory>

#include "dataschema/fieldvalue.h"
#include "dataschema/schemabuilder.h"
#include "descriptions/housenumbermodifiers.h"
#include "testconnection.h"
#include "ui/init.h"

namespace {

using ui_test::TTestConnection;

TEST(AbbreviateFIO, GivesTheFirstWordAndUpToTwoInitials) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  const Case cases[] = {
      {"Иванов Иван Иванович", "Иванов И. И."},
      {"Иванов Иван", "Иванов И."},
      {"Иванов", "Иванов"},
      {"Иванов Иван Иванович Оглы", "Иванов И. И."},
      // initials already written with dots give the same form
      {"Иванов И. И.", "Иванов И. И."},
      {"Иванов И.И.", "Иванов И. И."},
      {"Иванов  Иван   Иванович", "Иванов И. И."},
      // a first word of one letter, or none, leaves the text unchanged
      {"И Иванов Иван", "И Иванов Иван"},
      {"И. Иванов", "И. Иванов"},
      {"", ""},
      {" . ", " . "},
  };
  for (const Case& c : cases) EXPECT_EQ(qel::AbbreviateFIO(c.Text), c.Expected) << c.Text;
}

TEST(ComposeNameWithModel, FollowsTheModelChange) {
  struct Case {
    const char* Name;
    const char* OldName;
    const char* NewName;
    const char* Expected;
  };
  const Case cases[] = {
      // the old model name and a rest: the new model name and the same rest
      {"ВАЗ седан", "ВАЗ", "Лада", "Лада седан"},
      // empty, or just the old model name: the new model name
      {"", "ВАЗ", "Лада", "Лада"},
      {"  ", "ВАЗ", "Лада", "Лада"},
      {"ВАЗ", "ВАЗ", "Лада", "Лада"},
      // already named after the new model: unchanged
      {"Лада седан", "ВАЗ", "Лада", "Лада седан"},
      {" Лада ", "ВАЗ", "Лада", " Лада "},
      // a name that does not begin with the old model keeps all of itself after the new one
      {"седан красный", "ВАЗ", "Лада", "Лада седан красный"},
      {"ВАЗовский", "ВАЗ", "Лада", "Лада ВАЗовский"},
      // a new model without a name
      {"ВАЗ седан", "ВАЗ", "", "седан"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qel::ComposeNameWithModel(c.Name, c.OldName, c.NewName), c.Expected)
        << c.Name << " | " << c.OldName << " -> " << c.NewName;
}

// Names and modifiers read from tables of a small dictionary.
class NamesFromTables : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Initialize();
    connection_ = std::make_unique<TTestConnection>(ui_test::TMode::Server, dataschema::SchemaBuilder("NAX", "1.0.0")
                                                                                .Table("O_LICO")
                                                                                .Field("КодЛица", "LARGEINT")
                                                                                .RecordId()
                                                                                .Field("Фамилия", "STRING", 40)
                                                                                .Field("Имя", "STRING", 40)
                                                                                .Field("Отчество", "STRING", 40)
                                                                                .Table("SPR057")
                                                                                .Field("КодМодели", "INTEGER")
                                                                                .RecordId()
                                                                                .Field("Название", "STRING", 40)
                                                                                .Table("MDF_ADDR")
                                                                                .Field("id", "LARGEINT")
                                                                                .RecordId()
                                                                                .Field("КодАдреса", "LARGEINT")
                                                                                .Field("ТипМодфДом", "INTEGER")
                                                                                .Field("Модификат", "STRING", 10)
                                                                                .Table("TP_MD_HS")
                                                                                .Field("ТипМодфДом", "INTEGER")
                                                                                .RecordId()
                                                                                .Field("КорНазв", "STRING", 10)
                                                                                .Build());
    connection_->Connect();
  }
  void TearDown() override {
    connection_.reset();
    ui::Finalize();
  }
  std::unique_ptr<TTestConnection> connection_;
};

TEST_F(NamesFromTables, GetPersonFullNameStopsAtTheFirstEmptyName) {
  // One row per case: surname, name, patronymic, expected.
  const char* const cases[][4] = {
      {" Иванов ", "Иван", "Петрович", "Иванов И. П."},
      {"Иванов", "Иван", "", "Иванов И."},
      {"Иванов", "", "Петрович", "Иванов"},
      {"Иванов", " ", "Петрович", "Иванов"},
      {"Ёлкин", "Ёж", "Юрьевич", "Ёлкин Ё. Ю."},
  };
  int id = 0;
  for (const auto& c : cases)
    connection_->Exec("INSERT INTO O_LICO VALUES (" + std::to_string(++id) + ", '" + c[0] + "', '" + c[1] + "', '" +
                      c[2] + "')");
  auto persons = ui_test::OpenTable(*connection_, "O_LICO");
  for (const auto& c : cases) {
    ASSERT_FALSE(persons->Eof());
    EXPECT_EQ(qel::GetPersonFullName(*persons), c[3]) << c[0] << " " << c[1] << " " << c[2];
    persons->Next();
  }
}

TEST_F(NamesFromTables, GetNameWithModelReadsTheModelNames) {
  connection_->Exec("INSERT INTO SPR057 VALUES (1, 'ВАЗ'); INSERT INTO SPR057 VALUES (2, 'Лада')");
  const auto rename = [&](const std::string& name, const core::Variant& oldCode, const core::Variant& newCode) {
    return qel::GetNameWithModel(*connection_, name, oldCode, newCode, "КодМодели", "SPR057");
  };
  EXPECT_EQ(rename("ВАЗ седан", 1, 2), "Лада седан");
  EXPECT_EQ(rename("", 1, 2), "Лада");
  EXPECT_EQ(rename("Лада седан", 1, 2), "Лада седан");
  // An old code without a row: the whole name is the rest.
  EXPECT_EQ(rename("ВАЗ седан", 9, 2), "Лада ВАЗ седан");
  // A new code without a row (or none): no new model name.
  EXPECT_EQ(rename("ВАЗ седан", 1, 9), "седан");
  EXPECT_EQ(rename("ВАЗ седан", 1, core::Variant::Null()), "седан");
}

TEST_F(NamesFromTables, HouseNumberModifiersJoinInTheOrderTheyCome) {
  connection_->Exec(
      "INSERT INTO TP_MD_HS VALUES (1, 'корп'); INSERT INTO TP_MD_HS VALUES (2, 'стр');"
      "INSERT INTO MDF_ADDR VALUES (1, 10, 1, '2');"
      "INSERT INTO MDF_ADDR VALUES (2, 11, 1, '2'); INSERT INTO MDF_ADDR VALUES (3, 11, 2, '1А');");
  const auto modifiers = [&](const core::Variant& address) {
    return qel::GetCompositeHouseNumberModifierForAddress(*connection_, dataschema::TFieldValue("LARGEINT", address));
  };
  EXPECT_EQ(modifiers(10), "корп. 2");
  EXPECT_EQ(modifiers(11), "корп. 2, стр. 1А");
  EXPECT_EQ(modifiers(12), "");
  EXPECT_EQ(modifiers(core::Variant::Null()), "");
}

}  // namespace
