// Indexes that are unique, read the year of a date or cover only the rows that meet their
// conditions: the dictionary text, its checks and hash, and what the SQLite DDL enforces.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemahash.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"

namespace dataschema {
namespace {

// A protocol table as a table file describes it, with the two kinds of index.
const char* const kProtocols = R"({"name": "ПРОТОКОЛ", "native": "PROTOKOL", "fields": [
    {"name": "ID", "type": "LARGEINT"},
    {"name": "КодОМ", "type": "INTEGER"},
    {"name": "N протокол", "type": "STRING", "size": 20},
    {"name": "ДатаРегист", "type": "DATE"},
    {"name": "Контр.РегN", "type": "BOOLEAN"},
    {"name": "УИН", "type": "STRING", "size": 25},
    {"name": "Код", "type": "CODE", "size": 2},
    {"name": "Сумма", "type": "FLOAT"}],
  "record_id": ["ID"],
  "indexes": [{"name": "PROTOCOLS_NUMBER_YEAR", "unique": true,
               "fields": ["КодОМ", "N протокол", {"year": "ДатаРегист"}],
               "where": [{"field": "Контр.РегN", "equals": true}]},
              {"name": "PROTOCOLS_UIN", "unique": true, "fields": ["УИН"], "where": [{"field": "УИН", "filled": true}]}]})";

nlohmann::json IndexDictionary(const nlohmann::json& table) {
  return {{"schema", "NAX"}, {"version", "1"}, {"tables", nlohmann::json::array({table})}};
}

IDBSchemaSpecPtr Load(const nlohmann::json& table) { return LoadSchemaSpecFromText(IndexDictionary(table).dump()); }

// The message of the refusal to load the table; "" when it loads.
std::string Refusal(const nlohmann::json& table) {
  try {
    Load(table);
  } catch (const core::EError& e) {
    return e.what();
  }
  return "";
}

struct IndexDb {
  SqliteDb db = OpenDatabase(":memory:");
  // "" when the statement runs, else SQLite's message.
  std::string Exec(const std::string& sql) const {
    char* error = nullptr;
    sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error);
    std::string out = error ? error : "";
    sqlite3_free(error);
    return out;
  }
};

TEST(SchemaIndex, TableFileReadsAndTheTextFormRoundTrips) {
  IDBSchemaSpecPtr schema = Load(nlohmann::json::parse(kProtocols));
  const std::vector<TIndexSpec>& indexes = GetTableSpecByName(*schema, "ПРОТОКОЛ")->Indexes();
  ASSERT_EQ(indexes.size(), 2u);
  const TIndexSpec& registered = indexes[0];
  EXPECT_TRUE(registered.Unique);
  EXPECT_EQ(registered.Fields, (std::vector<std::string>{"КодОМ", "N протокол", "ДатаРегист"}));
  EXPECT_EQ(registered.Functions,
            (std::vector<TIndexFunction>{TIndexFunction::None, TIndexFunction::None, TIndexFunction::Year}));
  ASSERT_EQ(registered.Where.size(), 1u);
  EXPECT_EQ(registered.Where[0].Field, "Контр.РегN");
  EXPECT_EQ(registered.Where[0].Kind, TIndexConditionKind::Equals);
  EXPECT_EQ(registered.Where[0].Value, core::Variant(true));
  EXPECT_EQ(indexes[1].Where[0].Kind, TIndexConditionKind::Filled);

  const std::string text = SchemaSpecToText(*schema);
  IDBSchemaSpecPtr back = LoadSchemaSpecFromText(text);
  EXPECT_EQ(SchemaSpecToText(*back), text);
  EXPECT_EQ(SchemaSpecHash(*back), SchemaSpecHash(*schema));
  const nlohmann::json written = nlohmann::json::parse(text)["tables"][0]["indexes"];
  EXPECT_EQ(written, nlohmann::json::parse(kProtocols)["indexes"]);
}

// Every member of an index is part of the dictionary's content: changing any moves the hash.
TEST(SchemaIndex, HashCoversEveryMember) {
  const nlohmann::json base = nlohmann::json::parse(kProtocols);
  const std::string hash = SchemaSpecHash(*Load(base));
  const struct {
    const char* what;
    const char* pointer;
    nlohmann::json value;
  } changes[] = {
      {"not unique", "/indexes/0/unique", false},
      {"plain field for the year", "/indexes/0/fields/2", "ДатаРегист"},
      {"other literal", "/indexes/0/where/0/equals", false},
      {"no condition", "/indexes/1/where", nlohmann::json::array()},
      {"condition on another field", "/indexes/1/where/0/field", "N протокол"},
      {"other name", "/indexes/1/name", "PROTOCOLS_UIN2"},
  };
  for (const auto& c : changes) {
    nlohmann::json changed = base;
    changed[nlohmann::json::json_pointer(c.pointer)] = c.value;
    EXPECT_NE(SchemaSpecHash(*Load(changed)), hash) << c.what;
  }
}

TEST(SchemaIndex, RefusalsNameWhatIsWrong) {
  const struct {
    const char* index;
    const char* message;  // a part of it
  } cases[] = {
      {R"({"name": "I", "fields": ["Нет"]})", "неизвестное поле \"Нет\""},
      {R"({"name": "I", "fields": [{"month": "ДатаРегист"}]})", "Неизвестная функция индекса \"month\""},
      {R"({"name": "I", "fields": [{"year": "Нет"}]})", "неизвестное поле \"Нет\""},
      {R"({"name": "I", "fields": [{"year": "УИН"}]})", "функция \"year\" неприменима к полю \"УИН\" типа STRING"},
      {R"({"name": "I", "fields": [{"year": "ДатаРегист", "x": "ID"}]})", "часть ключа индекса \"I\""},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "Нет", "filled": true}]})",
       "условие индекса \"I\" ссылается на неизвестное поле \"Нет\""},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "УИН"}]})", "одно из \"equals\" и \"filled\""},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "УИН", "filled": true, "equals": "1"}]})",
       "одно из \"equals\" и \"filled\""},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "УИН", "filled": false}]})",
       "\"filled\" может быть только true"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "УИН", "like": "1"}]})", "неизвестный элемент \"like\""},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "Контр.РегN", "equals": 1}]})",
       "значение 1 не подходит к полю \"Контр.РегN\" типа BOOLEAN"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "КодОМ", "equals": "7"}]})", "типа INTEGER"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "КодОМ", "equals": 1.5}]})", "типа INTEGER"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "КодОМ", "equals": 3000000000}]})", "типа INTEGER"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "УИН", "equals": 7}]})", "типа STRING"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "ДатаРегист", "equals": "31.12.2020"}]})", "типа DATE"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "Код", "equals": "0G"}]})", "типа CODE"},
      {R"({"name": "I", "fields": ["ID"], "where": [{"field": "Код", "equals": null}]})",
       "\"equals\" должно быть числом, строкой или true/false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    nlohmann::json table = nlohmann::json::parse(kProtocols);
    table["indexes"] = nlohmann::json::array({nlohmann::json::parse(c.index)});
    const std::string message = Refusal(table);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // Index names are the database's: two tables cannot both have one.
  nlohmann::json twice = IndexDictionary(nlohmann::json::parse(kProtocols));
  twice["tables"].push_back(R"({"name": "T", "fields": [{"name": "A", "type": "INTEGER"}],
      "indexes": [{"name": "protocols_uin", "fields": ["A"]}]})"_json);
  try {
    LoadSchemaSpecFromText(twice.dump());
    ADD_FAILURE() << "loaded";
  } catch (const core::EError& e) {
    EXPECT_NE(std::string(e.what()).find("индекс \"protocols_uin\" описан дважды"), std::string::npos) << e.what();
  }
}

// Dates and codes are kept in the form the database stores; an unnamed index gets a name
// from the native names that tells a unique one and a function part.
TEST(SchemaIndex, LiteralsAreNormalisedAndNamesDerived) {
  IDBSchemaSpecPtr schema = SchemaBuilder()
                                .Table("T")
                                .Field("Дата", "DATETIME")
                                .Field("Код", "CODE", 3)
                                .Field("Сумма", "FLOAT")
                                .Index({"",
                                        {"Сумма", "Дата"},
                                        {TIndexFunction::None, TIndexFunction::Year},
                                        true,
                                        {{"Дата", TIndexConditionKind::Equals, "2020-03-04"},
                                         {"Код", TIndexConditionKind::Equals, "0a1b00"},
                                         {"Сумма", TIndexConditionKind::Equals, 2}}})
                                .Build();
  const TIndexSpec& index = GetTableSpecByName(*schema, "T")->Indexes()[0];
  EXPECT_EQ(index.Name, "UX_T_SUMMA_YEAR_DATA");
  EXPECT_EQ(index.Where[0].Value, core::Variant("2020-03-04 00:00:00"));
  EXPECT_EQ(index.Where[1].Value, core::Variant("0A1B"));
  EXPECT_EQ(GenerateSqliteIndexDdl(*GetTableSpecByName(*schema, "T"), index),
            "CREATE UNIQUE INDEX \"UX_T_SUMMA_YEAR_DATA\" ON \"T\" (\"SUMMA\", CAST(strftime('%Y', \"DATA\") AS "
            "INTEGER)) WHERE \"DATA\" = '2020-03-04 00:00:00' AND \"KOD\" = '0A1B' AND \"SUMMA\" = 2;\n");
}

// On SQLite: a key repeats only among the rows the conditions cover, and the year part
// makes dates of one year the same key.
TEST(SchemaIndex, SqliteEnforcesTheIndexesOnlyWhereTheyApply) {
  IDBSchemaSpecPtr schema = Load(nlohmann::json::parse(kProtocols));
  IndexDb db;
  ASSERT_EQ(db.Exec(GenerateSqliteDdl(*schema)), "");
  const std::string insert = "INSERT INTO PROTOKOL (ID, KODOM, N_PROTOKOL, DATAREGIST, KONTR_REGN, UIN) VALUES ";
  ASSERT_EQ(db.Exec(insert + "(1, 5, 'A-1', '2020-01-15 00:00:00', 1, 'U1')"), "");
  const struct {
    const char* values;
    const char* error;  // "" when the row is taken
  } rows[] = {
      {"(2, 5, 'A-1', '2020-12-31 00:00:00', 1, ' ')", "UNIQUE constraint failed: index 'PROTOCOLS_NUMBER_YEAR'"},
      {"(3, 5, 'A-1', '2021-01-01 00:00:00', 1, ' ')", ""},  // another year
      {"(4, 5, 'A-1', '2020-06-01 00:00:00', 0, ' ')", ""},  // not under control: not in the index
      {"(5, 6, 'A-1', '2020-06-01 00:00:00', 1, '')", ""},   // another organ
      {"(6, 7, 'A-1', '2020-06-01 00:00:00', 0, 'U1')", "UNIQUE constraint failed: PROTOKOL.UIN"},
      {"(7, 7, 'A-2', '2020-06-01 00:00:00', 0, ' ')", ""},  // empty payment identifiers repeat
  };
  for (const auto& r : rows) EXPECT_EQ(db.Exec(insert + r.values), r.error) << r.values;
}

// Rows that would break an index added later: the first repeated key among the rows the
// index covers, named by its parts (the year part as the year).
TEST(SchemaIndex, TheRepeatedKeyOfTheRowsIsFoundAndNamed) {
  IDBSchemaSpecPtr schema = Load(nlohmann::json::parse(kProtocols));
  const ITableSpecPtr table = GetTableSpecByName(*schema, "ПРОТОКОЛ");
  const TIndexSpec& index = table->Indexes()[0];
  // The rows came before the index: the table is made without its indexes.
  nlohmann::json bare = nlohmann::json::parse(kProtocols);
  bare.erase("indexes");
  IDBSchemaSpecPtr before = Load(bare);
  IndexDb db;
  ASSERT_EQ(db.Exec(GenerateSqliteTableDdl(*before, *GetTableSpecByName(*before, "ПРОТОКОЛ"))), "");
  const std::string insert = "INSERT INTO PROTOKOL (ID, KODOM, N_PROTOKOL, DATAREGIST, KONTR_REGN, UIN) VALUES ";
  auto firstRepeat = [&] {
    std::string found;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.db.get(), GenerateSqliteRepeatedIndexKeySql(*table, index).c_str(), -1, &statement,
                                 nullptr),
              SQLITE_OK);
    if (statement && sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> values;
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
        values.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
      found = IndexKeyText(index, values);
    }
    sqlite3_finalize(statement);
    return found;
  };
  // One number in two years, and a repeat outside the index's condition: nothing repeats.
  ASSERT_EQ(db.Exec(insert + "(1, 5, 'A-1', '2020-01-15 00:00:00', 1, ' '), (2, 5, 'A-1', '2021-01-15 00:00:00', 1, ' '),"
                             " (3, 5, 'A-1', '2020-03-01 00:00:00', 0, ' ')"),
            "");
  EXPECT_EQ(firstRepeat(), "");
  ASSERT_EQ(db.Exec(insert + "(4, 5, 'A-1', '2020-12-31 00:00:00', 1, ' ')"), "");
  EXPECT_EQ(firstRepeat(), "КодОМ = 5, N протокол = A-1, год ДатаРегист = 2020");
}

}  // namespace
}  // namespace dataschema
