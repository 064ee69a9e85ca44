// Fields: old value and changed test, the null test on a database that stores empty
// values, values of the wrong type, the time and bytes kinds, the description text.
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "dataschema/fieldtypes.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui;
using namespace ui_test;

namespace {

// Checks single fields over a stored row: the old value against the current one, what counts as
// null, which values are refused, and the forms of time and bytes values. Each fixture test starts
// on the open row of one person with a height of 180 and finds its fields by name. Values are set
// between Edit or Insert and Post or Cancel, and setting one outside that span raises. The null
// rule belongs to the connection, so a test can switch it under an open dataset. The last test
// needs only the schema and turns a field list into text and back.
class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    AddPerson(c_, 1, "Иванов", 180);
    ds_ = OpenTable(c_, "PERSONS");
  }
  TField& F(const char* name) { return ds_->FieldByName(name); }

  TTestConnection c_;
  std::unique_ptr<TTestDataSet> ds_;
};

TEST_F(Fields, OldValueAndChangedTestAfterAnEdit) {
  EXPECT_FALSE(F("Фамилия").FieldChanged());
  ds_->Edit();
  F("Фамилия").set_Value("Петров");
  EXPECT_EQ(F("Фамилия").AsString(), "Петров");
  EXPECT_EQ(F("Фамилия").OldValue(), core::Variant("Иванов"));
  EXPECT_TRUE(F("Фамилия").FieldChanged());
  EXPECT_FALSE(F("Рост").FieldChanged());
  F("Рост").set_Value(180);  // the same value again is no change
  EXPECT_FALSE(F("Рост").FieldChanged());
  ds_->Post();
  EXPECT_FALSE(F("Фамилия").FieldChanged());
  // Post makes the edited value the new baseline, so the old value moves on from the first name to
  // the second.
  EXPECT_EQ(F("Фамилия").OldValue(), core::Variant("Петров"));
  ds_->Insert();
  // A row being inserted has no earlier value: the old value is Null, and the key counts as
  // changed only once 2 is set.
  EXPECT_TRUE(F("ID").OldValue().IsNull());
  EXPECT_FALSE(F("ID").FieldChanged());
  F("ID").set_Value(2);
  EXPECT_TRUE(F("ID").FieldChanged());
  ds_->Cancel();
}

TEST_F(Fields, WithoutStandardNullsEmptyValuesReadAsNullButABooleanFalseDoesNot) {
  // The row was written with the empty values of the fields not set.
  EXPECT_EQ(F("ДатаРожд").AsDateTime(), core::SDateNulInDate);
  struct Case {
    const char* field;
    core::Variant value;
    bool isNull;
  };
  // Each kind has its own empty value: blanks for text, 0 for numbers, the null date for dates, a
  // lone zero byte for bytes. One significant part is enough to make a value count, as in "  x" or
  // the bytes 0, 1. A Boolean has no empty value, so false is a real answer.
  const Case cases[] = {
      {"Фамилия", " ", true},
      {"Фамилия", "", true},
      {"Фамилия", "  x", false},
      {"Рост", 0, true},
      {"Рост", 5, false},
      {"Вес", 0.0, true},
      {"Активен", false, false},
      {"Активен", true, false},
      {"ДатаРожд", core::Variant::FromDateTime(core::SDateNulInDate), true},
      {"ДатаРожд", core::Variant::FromDateTime(core::EncodeDate(2001, 2, 3)), false},
      {"Код", core::Bytes{0}, true},
      {"Код", core::Bytes{0, 1}, false},
      {"Фамилия", core::Variant::Null(), true},
  };
  ds_->Edit();
  for (const Case& c : cases) {
    F(c.field).set_Value(c.value);
    EXPECT_EQ(F(c.field).IsNull(), c.isNull) << c.field << " " << c.value.DebugString();
  }
  // Drops the values of the table above, so that the next checks read the row as it was stored.
  ds_->Cancel();
  // Stored and read back: the blank of an unset text and the 0 of a false Boolean.
  EXPECT_TRUE(F("Активен").get_Value() == core::Variant(false));
  EXPECT_FALSE(F("Активен").IsNull());
  EXPECT_TRUE(F("Вес").IsNull());
  // A connection that keeps NULLs: only Null is null.
  c_.set_UseStandartNulls(true);
  ds_->Edit();
  F("Фамилия").set_Value(" ");
  EXPECT_FALSE(F("Фамилия").IsNull());
  F("Рост").set_Value(0);
  EXPECT_FALSE(F("Рост").IsNull());
  F("Рост").Clear();
  EXPECT_TRUE(F("Рост").IsNull());
  ds_->Cancel();
}

TEST_F(Fields, AValueOfTheWrongTypeRaisesAndChangesNothing) {
  ds_->Edit();
  // The message names the field, its type and the refused text, and the height of 180 is still
  // there afterwards.
  EXPECT_EQ(MessageOf<EFieldError>([&] { F("Рост").set_Value("высокий"); }),
            "Поле \"Рост\" типа INTEGER: недопустимое значение 'высокий'");
  EXPECT_EQ(F("Рост").AsInteger(), 180);
  EXPECT_THROW(F("ДатаРожд").set_Value(core::Bytes{1, 2}), EFieldError);
  F("Рост").set_Value("175");  // a text that is a number converts
  EXPECT_EQ(F("Рост").AsInteger(), 175);
  EXPECT_EQ(MessageOf<EFieldError>([&] { (void)F("Фамилия").AsInteger(); }),
            "Поле \"Фамилия\": значение 'Иванов' не может быть прочитано как целое число");
  EXPECT_THROW((void)F("Фамилия").AsDateTime(), EFieldError);
  EXPECT_THROW((void)F("Активен").AsDateTime(), EFieldError);
  EXPECT_THROW((void)F("Фамилия").AsBytes(), EFieldError);
  // The refused values did not end the edit, so it can still be finished or cancelled.
  EXPECT_EQ(ds_->State(), dsEdit);
  ds_->Cancel();
  // Outside an edit even a valid number is refused, and with the dataset's error type instead of
  // the field's.
  EXPECT_EQ(MessageOf<EDataSetError>([&] { F("Рост").set_Value(1); }),
            "Набор данных не находится в режиме вставки или редактирования");
}

TEST_F(Fields, TimeAndBytesFieldsKeepTheirForms) {
  // The static_casts further down rely on these classes.
  EXPECT_STREQ(F("ВремяВх").ClassName(), "TDravoDB_TimeField");
  EXPECT_STREQ(F("Код").ClassName(), "TDravoDB_BytesField");
  EXPECT_STREQ(F("Фамилия").ClassName(), "TField");
  ds_->Edit();
  F("ВремяВх").set_Value(core::Variant::FromDateTime(core::EncodeDateTime({2024, 5, 6, 10, 20, 30})));
  F("Код").set_Value("0a1b");
  ds_->Post();
  // Reads the row again, so the checks below see the stored form and not what the edit left in
  // memory. The time keeps 10:20:30 but its date 2024-05-06 has become 1872-01-01, and the hex
  // text comes back in capitals.
  ds_->Requery();
  auto& time = static_cast<TDravoDB_TimeField&>(F("ВремяВх"));
  EXPECT_EQ(core::FormatStorageDateTime(time.AsDateTime()), "1872-01-01 10:20:30");
  EXPECT_EQ(time.AsText(), "10:20:30");
  EXPECT_EQ(static_cast<TDravoDB_BytesField&>(F("Код")).AsHex(), "0A1B");
}

TEST(FieldsDescription, RoundTripsAndFindsTheDictionaryEntries) {
  auto schema = TestSchema();
  dataschema::ITableSpecPtr persons;
  ASSERT_TRUE(schema->TryGetTableSpec("PERSONS", persons));
  TFieldInfoList list = FieldInfoListFromSpecs({persons->FieldByName("Фамилия"), persons->FieldByName("Код")});
  // A column that the dictionary does not know: it has a name and a type only, so its Spec must
  // still be null after the round trip.
  TFieldInfo computed;
  computed.Name = "CNT";
  computed.TypeId = "INTEGER";
  list.push_back(computed);
  const std::string text = FieldInfoListToFieldsDescription(list);
  TFieldInfoList back = FieldsDescriptionToFieldInfoList(text, schema.get());
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].Name, "Фамилия");
  EXPECT_EQ(back[0].Size, 40);
  EXPECT_EQ(back[0].Spec, persons->FieldByName("Фамилия"));
  EXPECT_EQ(back[1].TypeId, "CODE");
  EXPECT_EQ(back[2].Spec, nullptr);
  // Writing the parsed list again gives the same text, so the parse lost nothing that the text can
  // carry.
  EXPECT_EQ(FieldInfoListToFieldsDescription(back), text);
  // Among the refused texts are an object in place of a list, an entry without a type, an entry
  // with an unknown type, and a list item that is not an object.
  for (const char* bad : {"", "{}", "[{\"name\":\"A\"}]", "[{\"name\":\"A\",\"type\":\"NOSUCH\"}]", "[1]"})
    EXPECT_THROW(FieldsDescriptionToFieldInfoList(bad, schema.get()), EFieldError) << bad;
}

}  // namespace
