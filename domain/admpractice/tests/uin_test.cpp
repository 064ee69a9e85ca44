// The payment identifier on a protocol dataset of a logged-in connection: the dictionaries
// read through the connection (REK_REG by the configuration default "РегТерОрган",
// REK_OVDR, SPR038, S_ORGDCS and GRSPR043 by the protocol's codes), a missing row counted
// as an empty value, the new scheme's start date from the region row, and a new record
// being inserted.
#include "uin/uin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "dataschema/schematext.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace {

class UinOnConnection : public qel_test::QelSession {
 protected:
  void SetUp() override {
    schema_ = dataschema::LoadSchemaSpecFromText(dataschema::BuiltinSchemaText());
    qel_test::QelSession::SetUp();
    dataschema::SetConfigDefault("РегТерОрган", dataschema::TCodeValue::FromHex("520000000000").AsVariant());
  }
  void TearDown() override {
    dataschema::ClearConfigDefault("РегТерОрган");
    qel_test::QelSession::TearDown();
  }
  void SeedDatabase() override { Seed(); }

  // A row written with the native names of the dictionary; values are SQL literals (codes
  // as their stored hex text, dates as 'YYYY-MM-DD 00:00:00').
  void Insert(const std::string& table, const qel_test::TFixtureValues& values) {
    Exec(qel_test::InsertSql(table, values));
  }

  // Region 52 (territorial organ 52), department 52.01 with territorial-body code 123,
  // subdivision 7 with code 45 and subdivision 8 without one; deciding bodies 1 (03.01) and
  // 2 (04.00); ruling kinds 11 (group 241) and 12 (group 240).
  void Seed() {
    Insert("REK_REG", {{"КодОМ", "'52'"}, {"ГМП_Регион", "'52'"}});
    Insert("REK_OVDR", {{"КодОМ", "'5201'"}, {"УИН_ТерОрг", "'123'"}});
    Insert("SPR038", {{"КодПодразд", "7"}, {"УИН_Подр", "'45'"}});
    Insert("SPR038", {{"КодПодразд", "8"}});
    Insert("S_ORGDCS", {{"КодОргРеш.", "1"}, {"КодифОрг", "'0301'"}});
    Insert("S_ORGDCS", {{"КодОргРеш.", "2"}, {"КодифОрг", "'04'"}});
    Insert("GRSPR043", {{"Наказание", "11"}, {"ГруппаЗап", "241"}});
    Insert("GRSPR043", {{"Наказание", "12"}, {"ГруппаЗап", "240"}});
    // 1: drawn up 2019-09-03, registered 2019-05-20 (the new-scheme example), number 45.
    Protocol(1, "'2019-09-03 00:00:00'", "'2019-05-20 00:00:00'", "'5201'", 7, 45);
    // 2: subdivision 8 has no code; 3: department 52.02 has no requisites row.
    Protocol(2, "'2019-09-03 00:00:00'", "'2019-05-20 00:00:00'", "'5201'", 8, 45);
    Protocol(3, "'2019-09-03 00:00:00'", "'2019-05-20 00:00:00'", "'5202'", 7, 45);
  }
  void Protocol(int key, const std::string& drawnUp, const std::string& registered, const std::string& depart,
                int subdivision, int number) {
    Insert("SU_ADM", {{"КодАдмНар.", std::to_string(key)},
                      {"ДатаСостав", drawnUp},
                      {"ДатаРегист", registered},
                      {"КодОМ", depart},
                      {"КодПодразд", std::to_string(subdivision)},
                      {"N протокол", std::to_string(number)}});
  }

  // The protocol row with the key, every field.
  std::unique_ptr<ui::TDataSet> OpenProtocol(std::int64_t key) {
    return ui::CreateDataSetSelector(*connection_, "SU_ADM", {}, {{"КодАдмНар.", core::Variant(key)}});
  }
  std::string Uin(std::int64_t key) {
    std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(key);
    return qel::CalcUIN(protocol.get(), qel::CalcUINFirstPart(protocol.get()));
  }
  // The region row's start date of the new scheme; read once per login, at the first use.
  void StartNewSchemeOn(const std::string& date) {
    Exec("UPDATE \"" + qel_test::NativeTable("REK_REG") + "\" SET \"" + qel_test::NativeField("REK_REG", "НачНовУИН") +
         "\" = '" + date + " 00:00:00'");
  }

  dataschema::IDBSchemaSpecPtr schema_;
};

TEST_F(UinOnConnection, OldSchemeReadsTheThreeDictionaries) {
  EXPECT_EQ(Uin(1), "18885219091234500454");
  EXPECT_FALSE(qel::IsNewUINScheme(*connection_, core::EncodeDate(2030, 1, 1)));
}

TEST_F(UinOnConnection, NewSchemeFromTheRegionsStartDate) {
  StartNewSchemeOn("2019-05-20");
  EXPECT_EQ(Uin(1), "18880252190000000454");
  EXPECT_TRUE(qel::IsNewUINScheme(*connection_, core::EncodeDate(2019, 5, 20)));
  // Registered the day before the start: the old scheme.
  EXPECT_FALSE(qel::IsNewUINScheme(*connection_, core::EncodeDate(2019, 5, 19)));
}

TEST_F(UinOnConnection, MissingDictionaryRowsAreEmptyValues) {
  std::unique_ptr<ui::TDataSet> noSubdivisionCode = OpenProtocol(2);
  EXPECT_THROW(qel::CalcUINFirstPart(noSubdivisionCode.get()), qel::ECalcUINWarning);

  std::unique_ptr<ui::TDataSet> noRequisites = OpenProtocol(3);
  try {
    qel::CalcUINFirstPart(noRequisites.get());
    ADD_FAILURE() << "no refusal";
  } catch (const qel::ECalcUINWarning&) {
    ADD_FAILURE() << "a warning";
  } catch (const qel::ECalcUINError& e) {
    EXPECT_NE(std::string(e.what()).find("реквизитах ОВД"), std::string::npos) << e.what();
  }

  // A region whose requisites row is missing, and no region at all.
  for (const char* region : {"530000000000", ""}) {
    dataschema::SetConfigDefault("РегТерОрган", dataschema::TCodeValue::FromHex(region).AsVariant());
    std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(1);
    try {
      qel::CalcUINFirstPart(protocol.get());
      ADD_FAILURE() << region << ": no refusal";
    } catch (const qel::ECalcUINError& e) {
      EXPECT_STREQ(e.what(), "Невозможно сформировать значение УИН: не указан код региона в реквизитах региона.");
    }
  }
}

TEST_F(UinOnConnection, ShouldCalculateUINFromDecidingBodyAndRulingGroup) {
  struct Case {
    const char* name;
    std::int64_t decidingBody;
    std::int64_t punishment;
    std::int64_t ruling;  // 0: none
    const char* uin;
    bool unforced;
    bool forced;
  };
  const Case cases[] = {
      {"police fine (03.01)", 1, 6, 0, "", true, true},
      {"police fine, UIN filled", 1, 6, 0, "18885219091234500454", false, true},
      {"body 04.00", 2, 6, 0, "", false, false},
      {"unknown body", 9, 6, 0, "", false, false},
      {"ruling of group 241", 2, 3, 11, "", true, true},
      {"ruling of group 240", 1, 6, 12, "", false, false},
      {"ruling kind without a group row", 1, 6, 13, "", false, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(1);
    protocol->Edit();
    protocol->FieldByName("КодОргРеш.").set_Value(c.decidingBody);
    protocol->FieldByName("Наказание").set_Value(c.punishment);
    if (c.ruling != 0) protocol->FieldByName("Определен.").set_Value(c.ruling);
    if (*c.uin) protocol->FieldByName("УИН").set_Value(c.uin);
    EXPECT_EQ(qel::ShouldCalculateUIN(protocol.get(), false), c.unforced) << c.name;
    EXPECT_EQ(qel::ShouldCalculateUIN(protocol.get(), true), c.forced) << c.name;
    protocol->Cancel();
  }
}

TEST_F(UinOnConnection, ANewProtocolBeingInsertedAndAnEmptyDataset) {
  std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(99);
  ASSERT_TRUE(protocol->IsEmpty());
  EXPECT_THROW(qel::CalcUINFirstPart(protocol.get()), core::EContractFailed);
  EXPECT_THROW(qel::ShouldCalculateUIN(protocol.get(), false), core::EContractFailed);
  EXPECT_THROW(qel::CalcUINFirstPart(nullptr), core::EContractFailed);

  // Drawn up before 2015-09-01: the record key gives the number, none is needed.
  protocol->Append();
  protocol->FieldByName("КодАдмНар.").set_Value(std::int64_t{123456});
  protocol->FieldByName("ДатаСостав").set_Value(core::Variant::FromDateTime(core::EncodeDate(2015, 8, 31)));
  protocol->FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex("520100000000").AsVariant());
  protocol->FieldByName("КодПодразд").set_Value(7);
  const std::string first = qel::CalcUINFirstPart(protocol.get());
  EXPECT_EQ(first, "188852150812345");
  EXPECT_EQ(qel::CalcUIN(protocol.get(), first), "18885215081234534563");
}

TEST_F(UinOnConnection, TheIdentifierFieldsAreFieldsOfTheProtocolTable) {
  const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*schema_, "SU_ADM");
  for (const std::string& name : qel::GetFieldForCalcUINNames()) EXPECT_NE(table->FindField(name), nullptr) << name;
  EXPECT_EQ(qel::GetFieldForCalcUINNames().size(), 7u);
}

}  // namespace
