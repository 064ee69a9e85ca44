// Accounting-object categories on a plain connection: S_KT_OBJ read when the DB link is
// made (rows of tables the dictionary lacks skipped, read once per link), the lookups and
// their "not found" forms without S_KT_OBJ, the relation column rule and CreateRelation
// against a compound key on A_RELAT.
#include "qel/core/accobjectcategories.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemaspec.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "testconnection.h"
#include "ui/compoundkeys.h"
#include "ui/dblink.h"
#include "ui/dbobject.h"
#include "ui/init.h"

namespace {

using ui_test::TTestConnection;

// The quoted native column of a field of the connection's dictionary, for checks in SQL.
std::string CategoryNative(TTestConnection& c, const char* table, const char* field) {
  return "\"" + dataschema::GetFieldSpecByTableNameAndFieldName(*c.GetDBSchemaSpec(), table, field)->NativeName() +
         "\"";
}

dataschema::IDBSchemaSpecPtr CategoriesSchema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("S_KT_OBJ")
      .Field("КатгОбъект", "BYTE")
      .RecordId()
      .Field("Таблица", "STRING", 30)
      .Field("НазвОбъект", "STRING", 100)
      .Field("Твор.Падеж", "STRING", 100)
      .Field("Розыск", "BOOLEAN")
      .Table("A_OBJEKT")
      .Field("КодОбъекта", "LARGEINT")
      .RecordId()
      .Field("КатгОбъект", "BYTE")
      // The fixture writes an empty record id as 0, so this relation table has none.
      .Table("A_RELAT")
      .Field("ТипСвязи", "INTEGER")
      .Field("Связь от", "LARGEINT")
      .Field("Связь к", "LARGEINT")
      .Field("ДатаУстан.", "DATE")
      .Table("O_LICO")
      .Field("КодЛица", "LARGEINT")
      .RecordId()
      .Field("Фамилия", "STRING", 10)
      .Table("O_DOC")
      .Field("КодДокум", "LARGEINT")
      .RecordId()
      .Table("O_ADRESS")
      .Field("КодАдреса", "LARGEINT")
      .RecordId()
      .Build();
}

// A test connection whose DB link gets the categories info when it is made, as the
// library's start-up arranges it.
class Categories : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Initialize();
    previousClock_ = core::SetClock(std::make_shared<core::FixedClock>(core::EncodeDate(2026, 3, 10)));
    core::InstallAppEventHandler(ui::evDBLinkCreated, onLink_);
  }
  void TearDown() override {
    core::RemoveAppEventHandler(ui::evDBLinkCreated, onLink_);
    core::SetClock(previousClock_);
    ui::Finalize();
  }

  // A connection of the categories dictionary with S_KT_OBJ filled before it connects.
  std::unique_ptr<TTestConnection> ConnectWithCategories() {
    auto connection = std::make_unique<TTestConnection>(ui_test::TMode::Server, CategoriesSchema());
    connection->Exec(
        "INSERT INTO S_KT_OBJ VALUES (4, 'O_ADRESS', 'Адрес', 'Адресом', 0);"
        "INSERT INTO S_KT_OBJ VALUES (1, 'O_LICO', 'Лицо', 'Лицом', 1);"
        "INSERT INTO S_KT_OBJ VALUES (3, 'O_DOC', 'Документ', 'Документом', 1);"
        // a table this dictionary does not have
        "INSERT INTO S_KT_OBJ VALUES (2, 'O_AVTO', 'Транспорт', 'Транспортом', 1);"
        "INSERT INTO A_OBJEKT VALUES (77, 4);");
    connection->Connect();
    return connection;
  }

  std::shared_ptr<core::IClock> previousClock_;
  core::TEventHandler onLink_{
      [](core::TComEvent& e) { qel::InstallAccountObjectCategoriesInfo(*e.DataAs<ui::TDBLink>()); }};
};

TEST_F(Categories, AnswerTheLookupsFromTheRowsOfTablesTheDictionaryHas) {
  auto connection = ConnectWithCategories();
  ui_test::TTestConnection& c = *connection;
  ASSERT_NE(qel::GetAccObjectCategoriesInfo(c), nullptr);

  EXPECT_EQ(qel::AccObjectCategory(c, "O_LICO"), 1);
  EXPECT_EQ(qel::AccObjectCategory(c, "o_adress"), 4);
  EXPECT_EQ(qel::AccObjectCategory(c, "O_AVTO"), 0);  // its row was skipped
  EXPECT_EQ(qel::AccObjectCategory(c, "A_RELAT"), 0);
  EXPECT_TRUE(qel::IsTableAccObject(c, "O_DOC"));
  EXPECT_FALSE(qel::IsTableAccObject(c, "O_AVTO"));
  std::uint8_t byteCategory = 99;
  int intCategory = 99;
  EXPECT_TRUE(qel::TryGetAccObjectCategory(c, "O_DOC", byteCategory));
  EXPECT_EQ(byteCategory, 3);
  EXPECT_FALSE(qel::TryGetAccObjectCategory(c, "O_AVTO", intCategory));
  EXPECT_EQ(intCategory, 99);

  EXPECT_EQ(qel::AccObjectTableNameByCategory(c, 4), "O_ADRESS");
  EXPECT_EQ(qel::AccObjectTableNameByCategory(c, 2), "");
  EXPECT_EQ(qel::AccObjectNameByCategory(c, 3), "Документ");
  EXPECT_EQ(qel::AccObjectInstrumentalCaseByTableName(c, "O_LICO"), "Лицом");
  EXPECT_EQ(qel::GetAccObjectTabNames(c), (std::vector<std::string>{"O_LICO", "O_DOC", "O_ADRESS"}));

  EXPECT_TRUE(qel::AccObjectSearchableByTableName(c, "O_LICO"));
  EXPECT_FALSE(qel::AccObjectSearchableByTableName(c, "O_ADRESS"));
  try {
    qel::AccObjectSearchableByTableName(c, "O_AVTO");
    ADD_FAILURE() << "no contract failure";
  } catch (const core::EContractFailed& e) {
    EXPECT_STREQ(e.what(), "Не найдена информация об объекте учета для таблицы \"O_AVTO\"");
  }

  // By object code through A_OBJEKT, and from a dataset standing on an object row.
  EXPECT_EQ(qel::AccObjectCategoryByObjectCode(c, 77), 4);
  EXPECT_EQ(qel::AccObjectTableNameByObjectCode(c, 77), "O_ADRESS");
  EXPECT_EQ(qel::AccObjectCategoryByObjectCode(c, 78), 0);
  EXPECT_EQ(qel::AccObjectTableNameByObjectCode(c, 78), "");
  EXPECT_EQ(qel::AccObjectCategoryByObjectCode(c, core::Variant::Null()), 0);
  auto objects = ui_test::OpenTable(c, "A_OBJEKT");
  EXPECT_EQ(qel::AccObjectTableNameByObjectRec(*objects), "O_ADRESS");
  EXPECT_EQ(qel::AccObjectCategory(objects->FieldByName("КатгОбъект"), "O_DOC"), 3);
}

TEST_F(Categories, AreReadOncePerLinkAndANewLinkReadsThemAgain) {
  auto connection = ConnectWithCategories();
  connection->Exec("UPDATE S_KT_OBJ SET " + CategoryNative(*connection, "S_KT_OBJ", "Таблица") + " = 'A_RELAT' WHERE " +
                   CategoryNative(*connection, "S_KT_OBJ", "КатгОбъект") + " = 4");
  EXPECT_EQ(qel::AccObjectTableNameByCategory(*connection, 4), "O_ADRESS");
  // Installing again on the same link replaces the info (the old one answers no more).
  qel::InstallAccountObjectCategoriesInfo(*connection->DBLink());
  EXPECT_EQ(qel::AccObjectTableNameByCategory(*connection, 4), "A_RELAT");
  connection->Disconnect();
  EXPECT_EQ(qel::GetAccObjectCategoriesInfo(*connection), nullptr);
  connection->Connect();
  EXPECT_EQ(qel::AccObjectCategory(*connection, "A_RELAT"), 4);
  EXPECT_EQ(qel::AccObjectCategory(*connection, "O_ADRESS"), 0);
}

TEST_F(Categories, WithoutSKtObjEveryLookupAnswersNotFound) {
  ui_test::TTestConnection c;  // the framework's test dictionary: no S_KT_OBJ
  c.Connect();
  EXPECT_EQ(qel::GetAccObjectCategoriesInfo(c), nullptr);
  EXPECT_EQ(qel::AccObjectCategory(c, "PERSONS"), 0);
  EXPECT_FALSE(qel::IsTableAccObject(c, "PERSONS"));
  std::uint8_t category = 5;
  EXPECT_FALSE(qel::TryGetAccObjectCategory(c, "PERSONS", category));
  EXPECT_EQ(qel::AccObjectTableNameByCategory(c, 1), "");
  EXPECT_EQ(qel::AccObjectNameByCategory(c, 1), "");
  EXPECT_EQ(qel::AccObjectInstrumentalCaseByTableName(c, "PERSONS"), "");
  EXPECT_TRUE(qel::GetAccObjectTabNames(c).empty());
  EXPECT_EQ(qel::GetRelFieldFrom(c, "PERSONS", "JOURNAL"), "Связь от");
  EXPECT_EQ(qel::GetRelFieldTo(c, "PERSONS", "JOURNAL"), "Связь к");
  EXPECT_EQ(qel::GetRelFieldFrom(c, "JOURNAL", "PERSONS"), "Связь от");
  EXPECT_THROW(qel::AccObjectSearchableByTableName(c, "PERSONS"), core::EContractFailed);
  // A connection that is not open has no link and so no info either.
  ui_test::TTestConnection closed;
  EXPECT_EQ(qel::AccObjectCategory(closed, "PERSONS"), 0);
}

TEST_F(Categories, PutTheSmallerCategoryInTheFromColumn) {
  auto connection = ConnectWithCategories();
  struct Case {
    const char* Table1;
    const char* Table2;
    const char* From;
    const char* To;
  };
  const Case cases[] = {
      {"O_LICO", "O_ADRESS", "Связь от", "Связь к"},   // 1 and 4
      {"O_ADRESS", "O_LICO", "Связь к", "Связь от"},   // 4 and 1
      {"O_DOC", "O_DOC", "Связь от", "Связь к"},       // one table with itself
      {"A_RELAT", "O_LICO", "Связь от", "Связь к"},    // no category counts as 0
      {"O_LICO", "A_RELAT", "Связь к", "Связь от"},    //
      {"A_RELAT", "S_KT_OBJ", "Связь от", "Связь к"},  // two without a category
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Table1) + " -> " + c.Table2);
    EXPECT_EQ(qel::GetRelFieldFrom(*connection, c.Table1, c.Table2), c.From);
    EXPECT_EQ(qel::GetRelFieldTo(*connection, c.Table1, c.Table2), c.To);
  }
  // The forms on categories, and those naming the category columns.
  EXPECT_EQ(qel::GetRelFieldFrom(3, 3), "Связь от");
  EXPECT_EQ(qel::GetRelFieldTo(3, 3), "Связь к");
  EXPECT_EQ(qel::GetRelFieldFrom(core::Variant::Null(), 2), "Связь от");
  EXPECT_EQ(qel::GetRelCategoryFieldFrom(1, 4), "Откуда");
  EXPECT_EQ(qel::GetRelCategoryFieldTo(1, 4), "Куда");
  EXPECT_EQ(qel::GetRelCategoryFieldFrom(4, 1), "Куда");
  EXPECT_EQ(qel::GetRelCategoryFieldTo(4, 1), "Откуда");
  EXPECT_EQ(qel::GetRelCategoryFieldFrom(2, 2), "Откуда");
  EXPECT_EQ(qel::GetRelCategoryFieldTo(2, 2), "Куда");
}

TEST_F(Categories, CreateRelationWritesOnceAndReportsTheDuplicate) {
  auto connection = ConnectWithCategories();
  ui_test::TTestConnection& c = *connection;
  ui::GetDictionaryCache(c).AddStaticRule(
      std::string(qel::snA_RELAT),
      std::make_unique<ui::TCompoundKey>(std::string(qel::snA_RELAT), std::vector<ui::TCompoundKeyFieldSpec>{
                                                                          {"ТипСвязи"}, {"Связь от"}, {"Связь к"}}));
  const dataschema::TFieldValue address("LARGEINT", 5), person("LARGEINT", 7);

  // The address (category 4) named first still goes to "Связь к": the person's category is smaller.
  EXPECT_EQ(qel::CreateRelation(c, "O_ADRESS", address, "O_LICO", person, 3), qel::kRelationCreated);
  const auto native = [&](const char* field) { return CategoryNative(c, "A_RELAT", field); };
  EXPECT_EQ(c.Scalar("SELECT " + native("ТипСвязи") + " || ',' || " + native("Связь от") + " || ',' || " +
                     native("Связь к") + " || ',' || " + native("ДатаУстан.") + " FROM A_RELAT"),
            "3,7,5,2026-03-10 00:00:00");
  EXPECT_EQ(qel::CreateRelation(c, "O_ADRESS", address, "O_LICO", person, 3), qel::kRelationDuplicate);
  EXPECT_EQ(qel::CreateRelation(c, "O_LICO", person, "O_ADRESS", address, 3), qel::kRelationDuplicate);
  EXPECT_EQ(qel::CreateRelation(c, "O_LICO", person, "O_ADRESS", address, 4), qel::kRelationCreated);

  struct NothingToWrite {
    const char* Why;
    dataschema::TFieldValue From;
    dataschema::TFieldValue To;
    int Type;
  };
  const NothingToWrite cases[] = {
      {"type 0", person, address, 0},
      {"negative type", person, address, -1},
      {"no from value", dataschema::TFieldValue("LARGEINT", core::Variant::Null()), address, 5},
      {"no to value", person, dataschema::TFieldValue(), 5},
  };
  for (const NothingToWrite& n : cases)
    EXPECT_EQ(qel::CreateRelation(c, "O_LICO", n.From, "O_ADRESS", n.To, n.Type), qel::kRelationNothingToWrite)
        << n.Why;
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM A_RELAT"), "2");
}

TEST_F(Categories, PostWithNoCompoundErrorLetsOtherErrorsThrough) {
  auto connection = ConnectWithCategories();
  auto persons = ui_test::OpenTable(*connection, "O_LICO");
  persons->Append();
  persons->FieldByName("КодЛица").set_Value(1);
  persons->FieldByName("Фамилия").set_Value("Константинопольский");  // longer than the column allows
  EXPECT_ANY_THROW(qel::PostWithNoCompoundError(*persons));
  persons->FieldByName("Фамилия").set_Value("Иванов");
  EXPECT_TRUE(qel::PostWithNoCompoundError(*persons));
  EXPECT_EQ(connection->Scalar("SELECT COUNT(*) FROM O_LICO"), "1");
}

}  // namespace
