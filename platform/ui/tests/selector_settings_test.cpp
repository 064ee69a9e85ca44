// The dataset selector binds its values (a quote finds its row) and checks its names;
// the SETTINGS reader tells an absent key from an empty value.
#include <gtest/gtest.h>

#include "test_main_env.h"
#include "testconnection.h"
#include "ui/selector.h"
#include "ui/settings.h"

using namespace ui;
using namespace ui_test;

namespace {

// Checks that condition values reach the database as data, that field and table names are
// verified, and that settings readers report a missing key apart from a blank one. Each selector
// test gets its own connection with three persons, and the IDs in the expectations tell which row
// came back. The settings test writes its rows through a dataset, changes one by direct SQL, and
// then reads them back as text and as bytes.
class Selector : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    AddPerson(c_, 1, "О'Брайен", 180);
    AddPerson(c_, 2, "Иванов", 170);
    AddPerson(c_, 3, "' OR '1'='1", 160);
  }
  TTestConnection c_;
};

TEST_F(Selector, EqualityValuesAreBound) {
  auto ds = CreateDataSetSelector(c_, "PERSONS", {"ID", "Рост"}, {{"Фамилия", "О'Брайен"}});
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldCount(), 2);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  // The table name is accepted in lower case and the conditions are joined by AND: 170 matches
  // Иванов, while 171 in the next query leaves no row.
  auto both = CreateDataSetSelector(c_, "persons", {}, {{"Фамилия", "Иванов"}, {"Рост", 170}});
  ASSERT_EQ(both->RecordCount(), 1);
  EXPECT_EQ(both->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(CreateDataSetSelector(c_, "PERSONS", {}, {{"Фамилия", "Иванов"}, {"Рост", 171}})->RecordCount(), 0);
  // Spliced into the statement text, this value would close the literal and match every row;
  // bound, it equals one surname.
  auto injection = CreateDataSetSelector(c_, "PERSONS", {"ID"}, {{"Фамилия", "' OR '1'='1"}});
  ASSERT_EQ(injection->RecordCount(), 1);
  EXPECT_EQ(injection->FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(CreateDataSetSelector(c_, "PERSONS", {"ID"}, {})->RecordCount(), 3);
}

TEST_F(Selector, UnknownNamesAreRefusedBeforeAnythingRuns) {
  EXPECT_EQ(MessageOf<core::EError>([&] {
              CreateDataSetSelector(c_, "PERSONS", {"ID"}, {{"Нет", 1}});
            }),
            "Поле \"Нет\" не найдено в таблице \"PERSONS\"");
  EXPECT_EQ(MessageOf<core::EError>([&] { CreateDataSetSelector(c_, "PERSONS", {"Нет"}, {}); }),
            "Поле \"Нет\" не найдено в таблице \"PERSONS\"");
  EXPECT_EQ(MessageOf<core::EError>([&] { CreateDataSetSelector(c_, "NOSUCH", {}, {}); }),
            "Таблица \"NOSUCH\" не найдена в описании базы данных");
}

TEST(Settings, AnAbsentKeyIsToldFromAnEmptyValue) {
  TTestConnection c;
  c.Connect();
  auto settings = OpenTable(c, "SETTINGS");
  auto add = [&](const std::string& key, const core::Variant& text) {
    settings->Append();
    settings->FieldByName("КлючНастр").set_Value(key);
    settings->FieldByName("ЗначТекст").set_Value(text);
    settings->Post();
  };
  add("nax.region_id", "77");
  add("nax.empty", core::Variant::Null());  // stored as the blank
  add("nax.csv", "");
  add("nax.it's", "кавычка");
  // Written by SQL under the physical column names; the three bytes are the 'a', ';', 'b' expected
  // below.
  c.Exec("UPDATE SETTINGS SET BINDATA = x'613B62' WHERE KLYUCHNASTR = 'nax.csv'");
  EXPECT_EQ(c.Scalar("SELECT ZNACHTEKST FROM SETTINGS WHERE KLYUCHNASTR = 'nax.empty'"), " ");
  // The starting text shows that a miss leaves the output argument untouched.
  std::string text = "unchanged";
  EXPECT_FALSE(TryReadSettingText(c, "nax.absent", text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(TryReadSettingText(c, "nax.region_id", text));
  EXPECT_EQ(text, "77");
  EXPECT_TRUE(TryReadSettingText(c, "nax.empty", text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(TryReadSettingText(c, "nax.it's", text));
  EXPECT_EQ(text, "кавычка");
  EXPECT_EQ(ReadSettingText(c, "nax.absent", "по умолчанию"), "по умолчанию");
  // The default replaces an absent key, not a key whose value is empty.
  EXPECT_EQ(ReadSettingText(c, "nax.empty", "по умолчанию"), "");
  core::Bytes blob{9};
  EXPECT_FALSE(TryReadSettingBlob(c, "nax.absent", blob));
  EXPECT_EQ(blob, core::Bytes{9});
  EXPECT_TRUE(TryReadSettingBlob(c, "nax.csv", blob));
  EXPECT_EQ(blob, (core::Bytes{'a', ';', 'b'}));
  // A row without a blob still counts as found, and the bytes left from the previous read are
  // cleared.
  EXPECT_TRUE(TryReadSettingBlob(c, "nax.region_id", blob));
  EXPECT_TRUE(blob.empty());
}

}  // namespace
