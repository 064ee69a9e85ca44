// Accounting objects and the records beside them shown as one line of text, and the full
// text of an address record, on a logged-in connection.
#include "qel/core/objectdescriptionrules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/events.h"
#include "dataschema/fieldvalue.h"
#include "descriptions/housenumbermodifiers.h"
#include "qel/core/addressdescription.h"
#include "qel/core/objectnames.h"
#include "qel/core/qelobjectdescription.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/objectdescription.h"
#include "ui/selector.h"

namespace {

using qel_test::AddrObjRow;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;
using qel_test::TFixtureValues;

// The installation's own region. Its id and department go into the rows below, so the tests can
// tell home addresses from others.
const qel_test::TRegionFixture kDescriptionRegion;

// ---- the address dictionaries: abbreviations, countries, regions, districts, towns

const std::string kCityAOID = "a0000000-0000-4000-8000-000000000001";  // has actual intra-town districts
// The town's only level 5 row is an outdated one, so its address text must name the district.
const std::string kDescriptionTownAOID = "a0000000-0000-4000-8000-000000000002";  // has none (only an old one)
// Used for region 2 in SLOVO3; none of the rows below gives it an ADDROBJ object.
const std::string kOtherRegionAOID = "a0000000-0000-4000-8000-000000000003";

// Fills the dictionaries that address codes are resolved through: abbreviation, country, region,
// district, settlement, point within a city and street. Each place points to S_SOKR for its
// abbreviation, where "г" and "ул" also have a dotted form and "р-н" is the same in both columns.
// Settlements 3 and 4 have no AOID; SettlementUnknownToAddrObjRaises later gives number 3 one that
// does not exist.
std::vector<std::string> AddressDictionaryRows() {
  // The home region is changed by an UPDATE, so the region fixture must have inserted it first.
  // The ADDROBJ rows at the end decide whether a city counts as having intra-town districts:
  // CITYCODE 001 has a level 5 row with actuality 1, while 002 has one with actuality 0 and an
  // actual street of level 7. The row under 003 shares the region code, so a check that ignored
  // the city code would wrongly count it for 002.
  std::vector<std::string> rows = {
      InsertSql("S_SOKR", {{"КодСокращ", SqlInt(1)}, {"КорНазв", SqlText("г")}, {"СокрНорм.", SqlText("г.")}}),
      InsertSql("S_SOKR", {{"КодСокращ", SqlInt(2)}, {"КорНазв", SqlText("ул")}, {"СокрНорм.", SqlText("ул.")}}),
      InsertSql("S_SOKR", {{"КодСокращ", SqlInt(3)}, {"КорНазв", SqlText("р-н")}, {"СокрНорм.", SqlText("р-н")}}),
      InsertSql("S_SOKR", {{"КодСокращ", SqlInt(4)}, {"КорНазв", SqlText("п")}, {"СокрНорм.", SqlText("п.")}}),
      InsertSql("SLOVO2", {{"КодГос-ва", SqlInt(143)}, {"Гос-во", SqlText("Россия")}}),
      InsertSql("SLOVO2", {{"КодГос-ва", SqlInt(398)}, {"Гос-во", SqlText("Казахстан")}}),
      qel_test::UpdateSql("SLOVO3", {{"НазвГИЦ", SqlText("Республика Татарстан")}}, "КодОбласти", kDescriptionRegion.RegionId),
      InsertSql("SLOVO3", {{"КодОбласти", SqlInt(2)},
                           {"AOID", SqlText(kOtherRegionAOID)},
                           {"НазвГИЦ", SqlText("Республика Башкортостан")}}),
      InsertSql("SLOVO1", {{"КодРайона", SqlInt(1)}, {"КодСокращ", SqlInt(3)}, {"НазвРайона", SqlText("Лаишевский")}}),
      InsertSql("SLOVO1", {{"КодРайона", SqlInt(2)}, {"КодСокращ", SqlInt(3)}, {"НазвРайона", SqlText("Уфимский")}}),
      InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(1)},
                             {"КодСокращ", SqlInt(1)},
                             {"НазвПункта", SqlText("Казань")},
                             {"AOID", SqlText(kCityAOID)}}),
      InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(2)},
                             {"КодСокращ", SqlInt(1)},
                             {"НазвПункта", SqlText("Лаишево")},
                             {"AOID", SqlText(kDescriptionTownAOID)}}),
      // a settlement without a federal object
      InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(3)}, {"КодСокращ", SqlInt(1)}, {"НазвПункта", SqlText("Уфа")}}),
      InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(4)}, {"КодСокращ", SqlInt(1)}, {"НазвПункта", SqlText("Алматы")}}),
      InsertSql("SO_POS", {{"ПунктВ_Гор", SqlInt(1)}, {"КодСокращ", SqlInt(4)}, {"Название", SqlText("Дербышки")}}),
      InsertSql("SO_UL", {{"КодУлицы", SqlInt(1)}, {"КодСокращ", SqlInt(2)}, {"НазвУлицы", SqlText("Ленина")}}),
      InsertSql("SO_UL", {{"КодУлицы", SqlInt(2)}, {"КодСокращ", SqlInt(2)}, {"НазвУлицы", SqlText("Советская")}}),
      InsertSql("SO_UL", {{"КодУлицы", SqlInt(3)}, {"КодСокращ", SqlInt(2)}, {"НазвУлицы", SqlText("Абая")}}),
      // the city with an actual intra-town district (level 5) ...
      AddrObjRow(kCityAOID, 4, 1, {{"CITYCODE", SqlText("001")}}),
      AddrObjRow("a0000000-0000-4000-8000-000000000011", 5, 1,
                 {{"CITYCODE", SqlText("001")}, {"CTARCODE", SqlText("001")}}),
      // ... the town with an old district version and an actual street only
      AddrObjRow(kDescriptionTownAOID, 4, 1, {{"CITYCODE", SqlText("002")}}),
      AddrObjRow("a0000000-0000-4000-8000-000000000021", 5, 0,
                 {{"CITYCODE", SqlText("002")}, {"CTARCODE", SqlText("001")}}),
      AddrObjRow("a0000000-0000-4000-8000-000000000022", 7, 1,
                 {{"CITYCODE", SqlText("002")}, {"STREETCODE", SqlText("0001")}}),
      // an actual intra-town district of another city with the same region code
      AddrObjRow("a0000000-0000-4000-8000-000000000031", 5, 1,
                 {{"CITYCODE", SqlText("003")}, {"CTARCODE", SqlText("001")}}),
  };
  return rows;
}

// The address records: id, then the fields of O_ADRESS.
std::vector<std::string> AddressRows() {
  // Puts the key in front of the given fields, so callers leave КодАдреса out of their list.
  const auto address = [](int id, const TFixtureValues& values) {
    TFixtureValues row = {{"КодАдреса", SqlInt(id)}};
    row.insert(row.end(), values.begin(), values.end());
    return InsertSql("O_ADRESS", row);
  };
  // Each record also carries values its text must not show, so that leaving them out is really
  // tested. Record 1 has region and district filled although neither appears; record 2 has the
  // flat letter В but no flat. Records 1, 3 and 5 share street 1, so their differences come from
  // the other fields.
  return {
      // home region, a city with intra-town districts: no district
      address(1, {{"КодГос-ва", SqlInt(143)},
                  {"КодОбласти", kDescriptionRegion.RegionId},
                  {"КодРайона", SqlInt(1)},
                  {"КодНасПунк", SqlInt(1)},
                  {"ПунктВ_Гор", SqlInt(1)},
                  {"КодУлицы", SqlInt(1)},
                  {"N дома", SqlInt(12)},
                  {"ЛитераДома", SqlText("А")},
                  {"Корп.", SqlText("корп. 2")},
                  {"Квартира", SqlText("5")},
                  {"Литера", SqlText("Б")}}),
      // home region, a town without actual intra-town districts; a flat letter without a flat
      address(2, {{"КодГос-ва", SqlInt(143)},
                  {"КодОбласти", kDescriptionRegion.RegionId},
                  {"КодРайона", SqlInt(1)},
                  {"КодНасПунк", SqlInt(2)},
                  {"КодУлицы", SqlInt(2)},
                  {"N дома", SqlInt(3)},
                  {"Литера", SqlText("В")}}),
      // another region, a settlement without a federal object
      address(3, {{"КодГос-ва", SqlInt(143)},
                  {"КодОбласти", SqlInt(2)},
                  {"КодРайона", SqlInt(2)},
                  {"КодНасПунк", SqlInt(3)},
                  {"КодУлицы", SqlInt(1)},
                  {"N дома", SqlInt(7)},
                  {"Квартира", SqlText("1")}}),
      // abroad
      address(4,
              {{"КодГос-ва", SqlInt(398)}, {"КодНасПунк", SqlInt(4)}, {"КодУлицы", SqlInt(3)}, {"N дома", SqlInt(1)}}),
      // home country without a region, and no house number
      address(5, {{"КодГос-ва", SqlInt(143)}, {"КодНасПунк", SqlInt(1)}, {"КодУлицы", SqlInt(1)}}),
  };
}

// The records of the other described tables, all with key 1.
std::vector<std::string> DescribedRecordRows() {
  // Each record fills the columns its description shows, and several reach their text through
  // another table. The two S_OKRAS rows have the same КодОкраски "01" but different Окраска, 3 for
  // "кража" and 4 for "чёрный", so a rule that joined on the wrong column would mix them up.
  // ADM_REG has no ВидНаруш. of its own and must get the article through КодАдмНар. 1 in SU_ADM,
  // then SPR039. MDF_ADDR gives address 1 two modifiers, address 2 one and address 3 none.
  return {
      InsertSql("HELP07", {{"КодНацион.", SqlInt(1)}, {"Название", SqlText("русский")}}),
      InsertSql("O_LICO", {{"КодЛица", SqlInt(1)},
                           {"Фамилия", SqlText("Иванов")},
                           {"Имя", SqlText("Иван")},
                           {"Отчество", SqlText("Иванович")},
                           {"ДатаРожден", SqlDate("1990-02-01")},
                           {"КодНацион.", SqlInt(1)}}),
      // without birth date and nationality
      InsertSql("O_LICO", {{"КодЛица", SqlInt(2)}, {"Фамилия", SqlText("Петров")}, {"Имя", SqlText("Петр")}}),
      InsertSql("S_TPDOC", {{"ТипДокум", SqlInt(21)}, {"Название", SqlText("Паспорт")}}),
      InsertSql("O_DOC", {{"КодДокум", SqlInt(1)},
                          {"ТипДокум", SqlInt(21)},
                          {"Серия", SqlText("9200")},
                          {"N докум", SqlText("123456")},
                          {"ДатаВыдачи", SqlDate("2010-05-04")},
                          {"КемВыдан", SqlText("УФМС")}}),
      InsertSql("S_OKRAS", {{"Окраска", SqlInt(3)}, {"КодОкраски", SqlCode("01")}, {"НазвОкраск", SqlText("кража")}}),
      InsertSql("S_OKRAS", {{"Окраска", SqlInt(4)}, {"КодОкраски", SqlCode("01")}, {"НазвОкраск", SqlText("чёрный")}}),
      InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(1)},
                            {"КодОМ", SqlCode(kDescriptionRegion.Department)},
                            {"Окраска", SqlInt(3)},
                            {"ДатаРегист", SqlDate("2026-03-01")},
                            {"N регистр", SqlText("77")}}),
      InsertSql("SPR062", {{"ВидОружия", SqlInt(1)}, {"Название", SqlText("Пистолет")}}),
      InsertSql("O_ORUJ", {{"КодОружия", SqlInt(1)},
                           {"ВидОружия", SqlInt(1)},
                           {"Марка", SqlText("ПМ")},
                           {"Серия", SqlText("АБ")},
                           {"НомерОруж", SqlText("1234")},
                           {"Калибр", SqlText("9")},
                           {"КолСтволов", SqlInt(1)}}),
      InsertSql("SPR039", {{"ВидНаруш.", SqlCode("05")}, {"Название", SqlText("20.1")}}),
      InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(1)},
                           {"ДатаРегист", SqlDate("2026-03-02")},
                           {"N протокол", SqlInt(15)},
                           {"КодОМ", SqlCode(kDescriptionRegion.Department)},
                           {"ВидНаруш.", SqlCode("05")}}),
      InsertSql("SPR056", {{"КодТипа", SqlInt(2)}, {"Название", SqlText("легковой")}}),
      InsertSql("SPR057", {{"КодМодели", SqlInt(3)}, {"Название", SqlText("ВАЗ 2107")}}),
      InsertSql("O_AVTO", {{"КодАвтомоб", SqlInt(1)},
                           {"КодТипа", SqlInt(2)},
                           {"КодМодели", SqlInt(3)},
                           {"ГосНомер", SqlText("А123ВС16")},
                           {"Марка", SqlText("Жигули")}}),
      InsertSql("O_ORGANZ", {{"КодОрганиз", SqlInt(1)},
                             {"НазвОрганз", SqlText("Ромашка")},
                             {"ОКПО", SqlText("12345678")},
                             {"ДатаРегист", SqlDate("2001-01-15")},
                             {"СерияРегис", SqlText("16")},
                             {"N регистр", SqlText("001")}}),
      InsertSql("O_TEL", {{"КодТелеф.", SqlInt(1)}, {"N телефона", SqlText("+79001234567")}, {"Доп N", SqlText("12")}}),
      InsertSql("O_VESCH", {{"КодВещи", SqlInt(1)},
                            {"Окраска", SqlInt(4)},
                            {"Серия", SqlText("X")},
                            {"НомерВещи", SqlText("55")},
                            {"Примечание", SqlText("сумка")}}),
      InsertSql("O_TRUBKA",
                {{"КодТрубки", SqlInt(1)}, {"IMEI", SqlText("356938035643809")}, {"Модель", SqlText("Nokia")}}),
      InsertSql("SU_DOST", {{"КодДоставл", SqlInt(1)},
                            {"N регистр", SqlText("7")},
                            {"ДатаДостав", SqlDate("2026-03-03")},
                            {"ФИО СоСлов", SqlText("Сидоров")},
                            {"Имя", SqlText("Сидор")},
                            {"ДатаРожден", SqlDate("1985-07-09")}}),
      InsertSql("SU_CRIME",
                {{"КодУгДела", SqlInt(1)}, {"N дела", SqlText("12001")}, {"ДатаРегист", SqlDate("2026-01-10")}}),
      InsertSql("S_ACT", {{"КодТипАкт", SqlInt(1)}, {"Название", SqlText("Акт изъятия")}}),
      InsertSql("ACT", {{"КодАкта", SqlInt(1)},
                        {"КодТипАкт", SqlInt(1)},
                        {"N акта", SqlText("3")},
                        {"ДатаАкта", SqlDate("2026-02-20")}}),
      InsertSql("SU_IVS", {{"КодЗап.ИВС", SqlInt(1)},
                           {"КодЛица", SqlInt(1)},
                           {"N регистр.", SqlText("44")},
                           {"ДатаРегист", SqlDate("2026-03-05")}}),
      InsertSql("ADM_REG", {{"id_ADMREG", SqlInt(1)},
                            {"КодОМ", SqlCode(kDescriptionRegion.Department)},
                            {"КодАдмНар.", SqlInt(1)},
                            {"ДатаРегист", SqlDate("2026-03-02")},
                            {"N протокол", SqlInt(15)}}),
      InsertSql("O_IP", {{"КодIP", SqlInt(1)}, {"IP_адрес", SqlText("10.0.0.1")}}),
      InsertSql("O_URL", {{"КодURL", SqlInt(1)}, {"URL", SqlText("http://example.org")}}),
      InsertSql("O_EMAIL", {{"КодEMAIL", SqlInt(1)}, {"E-mail", SqlText("a@b.ru")}}),
      InsertSql("TP_MD_HS", {{"ТипМодфДом", SqlInt(1)}, {"КорНазв", SqlText("корп")}}),
      InsertSql("TP_MD_HS", {{"ТипМодфДом", SqlInt(2)}, {"КорНазв", SqlText("стр")}}),
      InsertSql(
          "MDF_ADDR",
          {{"КодАдреса", SqlInt(1)}, {"Порядок", SqlInt(1)}, {"ТипМодфДом", SqlInt(1)}, {"Модификат", SqlText("2")}}),
      InsertSql(
          "MDF_ADDR",
          {{"КодАдреса", SqlInt(1)}, {"Порядок", SqlInt(2)}, {"ТипМодфДом", SqlInt(2)}, {"Модификат", SqlText("1А")}}),
      InsertSql(
          "MDF_ADDR",
          {{"КодАдреса", SqlInt(2)}, {"Порядок", SqlInt(1)}, {"ТипМодфДом", SqlInt(1)}, {"Модификат", SqlText("2")}}),
  };
}

// Seeds one database for two routes to a description. Describe goes through the general lookup,
// which asks the address reader first for O_ADRESS and otherwise renders the table's rule;
// AddressText calls the address function directly. Both compare complete strings in the tests, so
// spaces, commas and dots count as part of the result.
class ObjectDescriptions : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    // RegionFixture comes first because AddressDictionaryRows updates the SLOVO3 row of the home
    // region.
    for (const auto& part :
         {qel_test::RegionFixture(kDescriptionRegion), AddressDictionaryRows(), AddressRows(), DescribedRecordRows()})
      for (const std::string& sql : part) Exec(sql);
  }
  // The check does not stop the test: a failing table is reported by name, the text is returned as
  // it stands, and the loop over the cases goes on.
  std::string Describe(const std::string& table, const std::string& keyField, const core::Variant& key) {
    std::string text;
    EXPECT_TRUE(ui::TryGetObjectDescription(Connection(), table, keyField, key, text)) << table;
    return text;
  }
  std::string AddressText(const core::Variant& id) {
    // The starting text makes it visible when the call reports success without writing a result.
    std::string text = "not set";
    EXPECT_TRUE(qel::TryGetAddressDescription(Connection(), id, text)) << id.AsString();
    return text;
  }
};

// Renders record 1 of each described table through its rule. The expected lines pin the parts
// taken from other tables, the date format (1990-02-01 becomes 01.02.1990) and the punctuation
// between groups.
TEST_F(ObjectDescriptions, EachTableRendersItsRule) {
  struct Case {
    const char* Table;
    const char* KeyField;
    const char* Expected;
  };
  // Two traces: O_SOBIT 1 has Окраска 3, which S_OKRAS turns into "кража", and its КодОМ gives
  // "Отдел полиции № 1". SU_ADM 1 has ВидНаруш. "05", which SPR039 turns into "20.1", shown as
  // "ст.20.1". ADM_REG expects the same line as SU_ADM because its number, date and department
  // match and its article comes from that very record.
  const Case cases[] = {
      {"O_LICO", "КодЛица", "Иванов Иван Иванович, 01.02.1990г.рожд., русский"},
      {"O_ADRESS", "КодАдреса", "г.Казань ул.Ленина д.12А корп. 2 кв.5 лит.Б"},
      {"O_DOC", "КодДокум", "Паспорт, 9200 N123456, выдан: 04.05.2010 УФМС"},
      {"O_SOBIT", "КодСобытия", "рег.от 01.03.2026 № 77 Отдел полиции № 1, кража"},
      {"O_ORUJ", "КодОружия", "Пистолет \"ПМ\". АБ N1234. Калибр: 9. 1 ствол(ов)"},
      {"SU_ADM", "КодАдмНар.", "рег.от 02.03.2026 № 15, Отдел полиции № 1, ст.20.1"},
      {"O_AVTO", "КодАвтомоб", "Гос.NА123ВС16, легковой ВАЗ 2107 \"Жигули\""},
      {"O_ORGANZ", "КодОрганиз", "\"Ромашка\" ОКПО 12345678. Рег.от 15.01.2001 16 N001"},
      {"O_TEL", "КодТелеф.", "Телефонный номер +79001234567, доп. 12"},
      {"O_VESCH", "КодВещи", "чёрный серия X N55, \"сумка\""},
      {"O_TRUBKA", "КодТрубки", "IMEI 356938035643809, Nokia"},
      {"SU_DOST", "КодДоставл", "РегN 7, от 03.03.2026, Сидоров Сидор, 09.07.1985г.рожд."},
      {"SU_CRIME", "КодУгДела", "N 12001 от 10.01.2026"},
      {"ACT", "КодАкта", "Акт изъятия № 3 от 20.02.2026"},
      {"SU_IVS", "КодЗап.ИВС", "N рег. 44, Дата 05.03.2026, Водворенный: Иванов Иван Иванович д.р. 01.02.1990"},
      {"ADM_REG", "id_ADMREG", "рег.от 02.03.2026 № 15, Отдел полиции № 1, ст.20.1"},
      {"O_IP", "КодIP", "IP-адрес: 10.0.0.1"},
      {"O_URL", "КодURL", "http://example.org"},
      {"O_EMAIL", "КодEMAIL", "E-mail: a@b.ru"},
  };
  // The address handler answers O_ADRESS with the address text before any rule is asked;
  // without it the table's rule is rendered.
  qel::SetAddressDescriptionReader(nullptr);
  // The key is 1 throughout, so a table added to the list needs a seeded record with that key.
  for (const Case& c : cases) EXPECT_EQ(Describe(c.Table, c.KeyField, 1), c.Expected) << c.Table;
  // The reader is a setting outside the fixture and TearDown does not restore it, so it is put
  // back here for this last part and for the tests that follow.
  qel::SetAddressDescriptionReader(qel::TryGetAddressDescription);
  // The same record as in the table above, now in the form of the address function: commas between
  // the parts, a space after each abbreviation, and the point within the city, which the rule
  // leaves out.
  EXPECT_EQ(Describe("O_ADRESS", "КодАдреса", 1), "г. Казань, п. Дербышки, ул. Ленина, д. 12А корп. 2, кв. 5 лит. Б");
  // Names are matched without regard to case.
  EXPECT_EQ(Describe("o_lico", "КодЛица", 1), "Иванов Иван Иванович, 01.02.1990г.рожд., русский");
}

TEST_F(ObjectDescriptions, EmptyValuesDropOutOfTheLine) {
  // No birth date, no nationality: only the name group with its comma.
  EXPECT_EQ(Describe("O_LICO", "КодЛица", 2), "Петров Петр,");
  // A key without a record must return false and also clear the text, so a caller never shows a
  // stale description.
  std::string text = "not set";
  EXPECT_FALSE(ui::TryGetObjectDescription(Connection(), "O_LICO", "КодЛица", 99, text));
  EXPECT_EQ(text, "");
}

// Sends the rule event directly to see who answers it. SPR039 has a seeded row but no rule, which
// shows that the table decides and not the data.
TEST_F(ObjectDescriptions, OtherTablesAreLeftToOtherProviders) {
  ui::TGetObjDescrRuleData data;
  data.TableName = "SPR039";
  bool defaultRan = false;
  // The last argument runs only when no handler takes the event. A false result, the callback
  // having run and an empty Rule together show that the event passed through untouched.
  EXPECT_FALSE(core::SendEventEx(nullptr, ui::evGetObjDescrRule, &data, [&](core::TComEvent&) { defaultRan = true; }));
  EXPECT_TRUE(defaultRan);
  EXPECT_EQ(data.Rule, nullptr);
  std::string text;
  // The public lookup agrees with the event: without a rule there is no description.
  EXPECT_FALSE(ui::TryGetObjectDescription(Connection(), "SPR039", "ВидНаруш.", 5, text));

  // A described table is answered, and the chain stops there.
  data.TableName = "O_LICO";
  // The flag is still true from the first half and must be reset, or the check after the second
  // event would fail for the wrong reason.
  defaultRan = false;
  // The mirror image of the first half: the event is taken, so the callback must not run.
  EXPECT_TRUE(core::SendEventEx(nullptr, ui::evGetObjDescrRule, &data, [&](core::TComEvent&) { defaultRan = true; }));
  EXPECT_FALSE(defaultRan);
  // Fatal on purpose, since the next line dereferences Rule.
  ASSERT_NE(data.Rule, nullptr);
  EXPECT_EQ(data.Rule->TableName(), "O_LICO");
}

// Goes through the choices that decide which leading parts appear: country, region and district.
// Everything from the settlement down is printed whenever it is filled, with the flat letter tied
// to the flat.
TEST_F(ObjectDescriptions, AddressTextShowsOnlyWhatIsNotTheInstallationsOwn) {
  struct Case {
    int Id;
    const char* Expected;
  };
  // Record 2 shows the district rule at work: the town's CITYCODE 002 has no level 5 row with
  // actuality 1, so "р-н Лаишевский" is printed, while record 1 has the same district 1 and drops
  // it because 001 has one. Record 3 keeps its district since settlement 3 has no AOID to look up.
  const Case cases[] = {
      // home country, home region, a city with actual intra-town districts: no country,
      // region or district; the flat letter after the flat
      {1, "г. Казань, п. Дербышки, ул. Ленина, д. 12А корп. 2, кв. 5 лит. Б"},
      // a town without actual intra-town districts: its district first; no flat, so no
      // flat letter although one is filled
      {2, "р-н Лаишевский, г. Лаишево, ул. Советская, д. 3"},
      // another region: its name; a settlement without a federal object keeps its district
      {3, "Республика Башкортостан, р-н Уфимский, г. Уфа, ул. Ленина, д. 7, кв. 1"},
      // abroad: the country first
      {4, "Казахстан, г. Алматы, ул. Абая, д. 1"},
      // no region, no house number: neither region nor a bare "д."
      {5, "г. Казань, ул. Ленина"},
  };
  // The record number is added to a failure message, because the texts alone do not say which row
  // was read.
  for (const Case& c : cases) EXPECT_EQ(AddressText(c.Id), c.Expected) << c.Id;
}

// Two ways of having no address: key 99, which names no row, and a null key. Both return false
// without an error, and the first also shows that the old text is cleared.
TEST_F(ObjectDescriptions, AddressWithoutRecordGivesFalse) {
  std::string text = "not set";
  EXPECT_FALSE(qel::TryGetAddressDescription(Connection(), 99, text));
  EXPECT_EQ(text, "");
  // A record may have no address at all, so null has to be accepted as a key.
  EXPECT_FALSE(qel::TryGetAddressDescription(Connection(), core::Variant::Null(), text));
}

// An empty AOID is normal and simply keeps the district, as address 3 shows above. An AOID that is
// filled but has no ADDROBJ row is broken data and must raise, with the offending key in the
// message.
TEST_F(ObjectDescriptions, SettlementUnknownToAddrObjRaises) {
  // Runs after the seeding and changes settlement 3, which address 3 refers to. Until then that
  // settlement has no federal object.
  Exec(qel_test::UpdateSql("SO_NASPN", {{"AOID", SqlText("ffffffff-0000-4000-8000-000000000000")}}, "КодНасПунк",
                           SqlInt(3)));
  std::string text;
  try {
    qel::TryGetAddressDescription(Connection(), 3, text);
    FAIL() << "no error";
  } catch (const core::EWException& e) {
    // The catch names only the base class, so the actual error class is checked through its name.
    EXPECT_STREQ(e.ClassName(), "EAddrObjCodesError");
    EXPECT_EQ(std::string(e.what()),
              "Запись адресного объекта не найдена. Идентификатор объекта - "
              "\"ffffffff-0000-4000-8000-000000000000\".");
  }
}

// The modifiers of an address come from MDF_ADDR, with the abbreviation from TP_MD_HS, in the
// sequence of Порядок. For address 1 type 1 with "2" gives "корп. 2", type 2 with "1А" gives "стр.
// 1А", and a comma joins them. The dot is added on the way, as the dictionary holds "корп" and
// "стр" without one.
TEST_F(ObjectDescriptions, HouseNumberModifiersOfAnAddress) {
  // Wraps the plain number in a typed field value, the form in which the function takes its key.
  const auto modifiers = [&](int address) {
    return qel::GetCompositeHouseNumberModifierForAddress(Connection(), dataschema::TFieldValue("LARGEINT", address));
  };
  EXPECT_EQ(modifiers(2), "корп. 2");
  EXPECT_EQ(modifiers(1), "корп. 2, стр. 1А");
  // An address without modifiers gives an empty text, not an error.
  EXPECT_EQ(modifiers(3), "");
}

// The name is built from a data set the caller has opened, so its column list matters. With all
// three columns "Иванов", "Иван" and "Иванович" become the surname and two initials.
TEST_F(ObjectDescriptions, PersonNameNeedsItsFields) {
  auto person = ui::CreateDataSetSelector(Connection(), "O_LICO", {"Фамилия", "Имя", "Отчество"}, {{"КодЛица", 1}});
  EXPECT_EQ(qel::GetPersonFullName(*person), "Иванов И. И.");
  // The same person, but Отчество is not among the selected columns. A missing column is an error
  // of the caller, so it must raise and not shorten the name silently.
  auto partial = ui::CreateDataSetSelector(Connection(), "O_LICO", {"Фамилия", "Имя"}, {{"КодЛица", 1}});
  try {
    qel::GetPersonFullName(*partial);
    FAIL() << "no error";
  } catch (const core::EError& e) {
    // The message has to name the missing field, so that the caller knows which column to add.
    EXPECT_EQ(std::string(e.what()), "Поле Отчество не найдено");
  }
}

}  // namespace
