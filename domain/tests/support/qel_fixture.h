// Rows of the domain's reference tables for tests, written as SQL before login
// (QelSession::SeedDatabase runs each statement with Exec):
//
//   void SeedDatabase() override {
//     for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
//   }
//
// Statements name tables and columns by their native names: those of the compiled-in
// dictionary, or, for a table it does not hold, those the native-name rule gives the
// schema-level names. Values are SQL literals (SqlText, SqlCode, ...) in the database's
// storage forms. A field with a phonetic companion gets the companion's key too, as the
// server gives it on a write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hex.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/nativename.h"
#include "dataschema/phonetickey.h"
#include "dataschema/schemaspec.h"

namespace qel_test {

using TFixtureValues = std::vector<std::pair<std::string, std::string>>;  // schema-level field, SQL literal

inline std::string SqlText(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}
// Bytes as an SQL BLOB literal, X'…'.
inline std::string SqlBlob(std::string_view bytes) {
  return "X'" + core::HexEncode(bytes) + "'";
}
// A code in its storage form: upper-case hex without trailing zero bytes.
inline std::string SqlCode(std::string_view hex) { return SqlText(hex); }
inline std::string SqlInt(std::int64_t value) { return std::to_string(value); }
inline std::string SqlDate(std::string_view isoDate) { return SqlText(std::string(isoDate) + " 00:00:00"); }

inline bool DictionaryHasTable(std::string_view table) {
  dataschema::ITableSpecPtr spec;
  return dataschema::BuiltinSchemaSpec()->TryGetTableSpec(table, spec);
}

// The native names of a table and a field.
inline std::string NativeTable(std::string_view table) {
  dataschema::ITableSpecPtr spec;
  if (dataschema::BuiltinSchemaSpec()->TryGetTableSpec(table, spec)) return spec->NativeName();
  return dataschema::NativeNameOf(table);
}
inline std::string NativeField(std::string_view table, std::string_view field) {
  dataschema::ITableSpecPtr spec;
  if (dataschema::BuiltinSchemaSpec()->TryGetTableSpec(table, spec)) return spec->FieldByName(field)->NativeName();
  return dataschema::NativeNameOf(field);
}

// The text of an SQL text literal ('...' with '' for a quote); "" for any other literal.
inline std::string LiteralText(const std::string& literal) {
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') return {};
  std::string text;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    text += literal[i];
    if (literal[i] == '\'' && literal[i + 1] == '\'') ++i;
  }
  return text;
}

// The values with the phonetic companion of every field among them that has one, as the
// server sets it on a write (dataschema::PhoneticCompanionValue of the field's text).
inline TFixtureValues WithPhoneticCompanions(std::string_view table, TFixtureValues values) {
  dataschema::ITableSpecPtr spec;
  if (!dataschema::BuiltinSchemaSpec()->TryGetTableSpec(table, spec)) return values;
  for (const dataschema::TPhoneticPair& pair : dataschema::PhoneticPairs(*spec)) {
    const std::string* literal = nullptr;
    for (const auto& [field, value] : values)
      if (field == pair.Field->Name()) literal = &value;
    if (!literal) continue;
    const std::string key = SqlText(dataschema::PhoneticCompanionValue(*pair.Companion, LiteralText(*literal)));
    std::erase_if(values, [&](const auto& entry) { return entry.first == pair.Companion->Name(); });
    values.emplace_back(pair.Companion->Name(), key);
  }
  return values;
}

inline std::string InsertSql(std::string_view table, const TFixtureValues& given) {
  std::string columns, literals;
  for (const auto& [field, literal] : WithPhoneticCompanions(table, given)) {
    columns += (columns.empty() ? "\"" : ", \"") + NativeField(table, field) + "\"";
    literals += (literals.empty() ? "" : ", ") + literal;
  }
  return "INSERT INTO \"" + NativeTable(table) + "\" (" + columns + ") VALUES (" + literals + ")";
}

inline std::string UpdateSql(std::string_view table, const TFixtureValues& given, const std::string& keyField,
                             const std::string& keyLiteral) {
  std::string assignments;
  for (const auto& [field, literal] : WithPhoneticCompanions(table, given))
    assignments += (assignments.empty() ? "\"" : ", \"") + NativeField(table, field) + "\" = " + literal;
  return "UPDATE \"" + NativeTable(table) + "\" SET " + assignments + " WHERE \"" + NativeField(table, keyField) +
         "\" = " + keyLiteral;
}

inline std::string SettingSql(const std::string& key, const std::string& text) {
  return InsertSql("SETTINGS", {{"КлючНастр", SqlText(key)}, {"ЗначТекст", SqlText(text)}});
}
inline std::string SettingBlobSql(const std::string& key, const std::string& content) {
  return InsertSql("SETTINGS", {{"КлючНастр", SqlText(key)}, {"BinData", SqlBlob(content)}});
}

// An ADDROBJ row of region 16: its level, actuality and the codes that are not zero
// (field, SQL literal); the other code fields hold their zero codes.
inline std::string AddrObjRow(const std::string& aoid, int level, int actual, const TFixtureValues& codes,
                              const TFixtureValues& more = {}) {
  TFixtureValues row = {{"AOID", SqlText(aoid)},       {"КодУровИер", SqlInt(level)},   {"КодАктОбкт", SqlInt(actual)},
                        {"REGIONCODE", SqlText("16")}, {"AUTOCODE", SqlText("0")},      {"AREACODE", SqlText("000")},
                        {"CITYCODE", SqlText("000")},  {"CTARCODE", SqlText("000")},    {"PLACECODE", SqlText("000")},
                        {"PLANCODE", SqlText("0000")}, {"STREETCODE", SqlText("0000")}, {"EXTRCODE", SqlText("0000")},
                        {"SEXTCODE", SqlText("000")}};
  for (const auto& [field, literal] : codes)
    for (auto& [name, value] : row)
      if (name == field) value = literal;
  row.insert(row.end(), more.begin(), more.end());
  return InsertSql("ADDROBJ", row);
}

// ---- the region of the fixture: region 16, its organ "01" and the department "0101"

struct TRegionFixture {
  std::string RegionId = "16";
  std::string RegionOrgan = "01";     // S_OVD row whose network address is the region id
  std::string Department = "0101";    // the user's department, below the region organ
  std::string OKATO = "92401000000";  // known to S_OKATO
  std::string RegionAOID = "b3e2f0c1-0000-4000-8000-000000000016";
  std::string DepartAOID = "b3e2f0c1-0000-4000-8000-000000000101";
  std::int64_t GIBDDCode = 7;
  std::string UserLogin = "0101";  // the account's USERS row ("КодПольз.")
  std::int64_t EmployeeCode = 501;
  std::int64_t Subdivision = 11;     // SO_OPER "КодОтдПодр"
  std::int64_t ActivityLine = 22;    // SO_OPER "КодПодразд"
  std::int64_t ChiefEmployee = 601;  // REKV_OVD "КодСотрудн" of the region organ (TerritorialChiefRows)
};

// SETTINGS "nax.region_id".
inline std::vector<std::string> RegionSettingRows(const TRegionFixture& f = {}) {
  return {SettingSql("nax.region_id", f.RegionId)};
}

// S_OVD: the region organ (network address = the region id, its own territorial organ)
// and the department below it; their requisites (REKV_OVD), the OKATO classifier row,
// the region (SLOVO3) and the address objects.
inline std::vector<std::string> DepartmentRows(const TRegionFixture& f = {}) {
  return {
      InsertSql("S_OVD", {{"КодОМ", SqlCode(f.RegionOrgan)},
                          {"Терр.орган", SqlCode(f.RegionOrgan)},
                          {"СетевАдрес", f.RegionId},
                          {"ОтдМилиции", SqlText("МВД по региону")}}),
      InsertSql("S_OVD", {{"КодОМ", SqlCode(f.Department)},
                          {"Терр.орган", SqlCode(f.RegionOrgan)},
                          {"СетевАдрес", SqlInt(1601)},
                          {"ОтдМилиции", SqlText("Отдел полиции № 1")}}),
      InsertSql("REKV_OVD", {{"КодОМ", SqlCode(f.RegionOrgan)},
                             {"ОКАТО", SqlText(f.OKATO)},
                             {"AOID", SqlText(f.RegionAOID)},
                             {"Начальник", SqlText("Иванов И. И.")},
                             {"Звание", SqlText("генерал-майор полиции")}}),
      InsertSql("REKV_OVD",
                {{"КодОМ", SqlCode(f.Department)}, {"ОКАТО", SqlText(f.OKATO)}, {"AOID", SqlText(f.DepartAOID)}}),
      InsertSql("S_OKATO", {{"ОКАТО", SqlText(f.OKATO)}}),
      InsertSql("SLOVO3",
                {{"КодОбласти", f.RegionId}, {"AOID", SqlText(f.RegionAOID)}, {"КодГИБДД", SqlInt(f.GIBDDCode)}}),
      InsertSql("ADDROBJ", {{"AOID", SqlText(f.RegionAOID)}}),
      InsertSql("ADDROBJ", {{"AOID", SqlText(f.DepartAOID)}}),
  };
}

// The region organ's requisites name its chief's employee code (the chief's name and rank
// are in DepartmentRows).
inline std::vector<std::string> TerritorialChiefRows(const TRegionFixture& f = {}) {
  return {UpdateSql("REKV_OVD", {{"КодСотрудн", SqlInt(f.ChiefEmployee)}}, "КодОМ", SqlCode(f.RegionOrgan))};
}

// REK_REG of the region organ.
inline std::vector<std::string> RegionRequisitesRows(const TRegionFixture& f = {}) {
  return {InsertSql("REK_REG", {{"КодОМ", SqlCode(f.RegionOrgan)},
                                {"МестоСовер", SqlInt(1)},
                                {"ВводПровер", SqlInt(1)},
                                {"Интервал", SqlInt(5)},
                                {"НачЕдинНом", SqlDate("2020-01-01")},
                                {"НачНовУИН", SqlDate("2024-07-01")},
                                {"ГМП_Регион", SqlText(f.RegionId)}})};
}

// The account's USERS row (made by nax_dbinit --add-account) gets the department and
// employee; the employee's SO_OPER row.
inline std::vector<std::string> UserRows(const TRegionFixture& f = {}) {
  return {UpdateSql("USERS", {{"КодОМ", SqlCode(f.Department)}, {"КодСотрудн", SqlInt(f.EmployeeCode)}}, "КодПольз.",
                    SqlCode(f.UserLogin)),
          InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(f.EmployeeCode)},
                                {"КодОМ", SqlCode(f.Department)},
                                {"КодОтдПодр", SqlInt(f.Subdivision)},
                                {"КодПодразд", SqlInt(f.ActivityLine)}})};
}

// ---- tables of other parts of the library (rows by the native-name rule until the
// dictionary holds them)

// S_KT_OBJ: 1 persons (O_LICO), 2 events (O_SOBIT), 4 organisations (O_ORGANZ).
inline std::vector<std::string> AccountObjectCategoryRows() {
  auto row = [](int category, const char* table, const char* name, const char* instrumental, bool searchable) {
    return InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(category)},
                                  {"Таблица", SqlText(table)},
                                  {"НазвОбъект", SqlText(name)},
                                  {"Твор.Падеж", SqlText(instrumental)},
                                  {"Розыск", SqlInt(searchable ? 1 : 0)}});
  };
  return {row(1, "O_LICO", "Лицо", "лицом", true), row(2, "O_SOBIT", "Событие", "событием", false),
          row(4, "O_ORGANZ", "Организация", "организацией", false)};
}

// S_TABLES rows and their TAB_ALG algorithms: 33 and 34 (modify flags) for O_LICO, 35
// (common table) for O_LICO and O_ORGANZ.
inline std::vector<std::string> TableAlgorithmRows() {
  std::vector<std::string> rows = {
      InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(1)}, {"Таблица", SqlText("O_LICO")}}),
      InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(2)}, {"Таблица", SqlText("O_SOBIT")}}),
      InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(4)}, {"Таблица", SqlText("O_ORGANZ")}}),
  };
  for (auto [table, algorithm] : std::vector<std::pair<int, int>>{{1, 33}, {1, 34}, {1, 35}, {4, 35}})
    rows.push_back(InsertSql("TAB_ALG", {{"КодТаблицы", SqlInt(table)}, {"КодАлг.", SqlInt(algorithm)}}));
  return rows;
}

// Record groups: GR_DOC puts documents into groups by "КодГрупДок", GR_RESH decisions by
// "ГруппаЗап". documentCodeField names GR_DOC's code column.
inline std::vector<std::string> RecordGroupRows(const std::string& documentCodeField = "ТипДокум") {
  return {InsertSql("GR_DOC", {{documentCodeField, SqlInt(21)}, {"КодГрупДок", SqlInt(1)}}),
          InsertSql("GR_DOC", {{documentCodeField, SqlInt(22)}, {"КодГрупДок", SqlInt(1)}}),
          InsertSql("GR_RESH", {{"КодРешения", SqlInt(3)}, {"ГруппаЗап", SqlInt(5)}})};
}

// S_ORGDCS: the deciding organs 1 "03.00", 2 "03.01", 3 "01.02" and 4 "02.00".
inline std::vector<std::string> DecidingOrganRows() {
  std::vector<std::string> rows;
  const std::pair<int, const char*> organs[] = {{1, "03"}, {2, "0301"}, {3, "0102"}, {4, "02"}};
  for (const auto& [key, code] : organs)
    rows.push_back(InsertSql("S_ORGDCS", {{"КодОргРеш.", SqlInt(key)}, {"КодифОрг", SqlCode(code)}}));
  return rows;
}

// ---- administrative practice: region 52 (organ "52", its code "52" for the payment
// identifier), the user's department 52.01 and 52.02 in the region, 53.01 outside it;
// requisites for the identifier (REK_OVDR 52.01 "123", SPR038 7 "45", deciding body 1
// coded "03.00"); ruling kinds 12 (group 240, transfer) and 11 (group 241).
inline TRegionFixture AdmRegion() {
  TRegionFixture f;
  f.RegionId = "52";
  f.RegionOrgan = "52";
  f.Department = "5201";
  return f;
}

// newSchemeStart: REK_REG "НачНовУИН" as 'YYYY-MM-DD', empty for none.
inline std::vector<std::string> AdmPracticeRows(const std::string& newSchemeStart = "") {
  const TRegionFixture f = AdmRegion();
  std::vector<std::string> rows;
  for (const auto& part : {RegionSettingRows(f), DepartmentRows(f), UserRows(f)})
    rows.insert(rows.end(), part.begin(), part.end());
  TFixtureValues requisites = {{"КодОМ", SqlCode(f.RegionOrgan)}, {"ГМП_Регион", SqlText("52")}};
  if (!newSchemeStart.empty()) requisites.emplace_back("НачНовУИН", SqlDate(newSchemeStart));
  rows.push_back(InsertSql("REK_REG", requisites));
  rows.push_back(InsertSql("S_OVD", {{"КодОМ", SqlCode("5202")},
                                     {"Терр.орган", SqlCode(f.RegionOrgan)},
                                     {"СетевАдрес", SqlInt(5202)},
                                     {"ОтдМилиции", SqlText("Отдел полиции № 2")}}));
  rows.push_back(InsertSql("S_OVD", {{"КодОМ", SqlCode("53")}, {"Терр.орган", SqlCode("53")}, {"СетевАдрес", "53"}}));
  rows.push_back(InsertSql("S_OVD", {{"КодОМ", SqlCode("5301")},
                                     {"Терр.орган", SqlCode("53")},
                                     {"СетевАдрес", SqlInt(5301)},
                                     {"ОтдМилиции", SqlText("Отдел другого региона")}}));
  rows.push_back(InsertSql("REK_OVDR", {{"КодОМ", SqlCode("5201")}, {"УИН_ТерОрг", SqlText("123")}}));
  rows.push_back(InsertSql("SPR038", {{"КодПодразд", SqlInt(7)}, {"УИН_Подр", SqlText("45")}}));
  rows.push_back(InsertSql("S_ORGDCS", {{"КодОргРеш.", SqlInt(1)}, {"КодифОрг", SqlCode("03")}}));
  rows.push_back(InsertSql("GRSPR043", {{"Наказание", SqlInt(12)}, {"ГруппаЗап", SqlInt(240)}}));
  rows.push_back(InsertSql("GRSPR043", {{"Наказание", SqlInt(11)}, {"ГруппаЗап", SqlInt(241)}}));
  return rows;
}

// The whole fixture; the other parts' tables only once the dictionary holds them.
inline std::vector<std::string> RegionFixture(const TRegionFixture& f = {}) {
  std::vector<std::string> rows;
  for (const auto& part : {RegionSettingRows(f), DepartmentRows(f), RegionRequisitesRows(f), UserRows(f)})
    rows.insert(rows.end(), part.begin(), part.end());
  auto addWhenKnown = [&](std::initializer_list<const char*> tables, const std::vector<std::string>& part) {
    for (const char* table : tables)
      if (!DictionaryHasTable(table)) return;
    rows.insert(rows.end(), part.begin(), part.end());
  };
  addWhenKnown({"S_KT_OBJ"}, AccountObjectCategoryRows());
  addWhenKnown({"S_TABLES", "TAB_ALG"}, TableAlgorithmRows());
  addWhenKnown({"GR_DOC", "GR_RESH"}, RecordGroupRows());
  return rows;
}

}  // namespace qel_test
