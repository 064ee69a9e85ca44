// Object descriptions rendered from a rule: joins (also chained through an alias), groups
// with their formats, separators per level, empty items left out, dates, a missing key,
// the key bound as a parameter, the rule asked for by event and a handler answering first.
#include "ui/objectdescription.h"

#include <gtest/gtest.h>

#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/schemabuilder.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui;
using namespace ui_test;

namespace {

dataschema::IDBSchemaSpecPtr DescriptionSchema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("LICO")
      .Field("КодЛица", "INTEGER")
      .RecordId()
      .Field("Фамилия", "STRING", 40)
      .Field("Имя", "STRING", 40)
      .Field("Отчество", "STRING", 40)
      .Field("ДатаРожден", "DATE")
      .Field("КодНацион.", "INTEGER")
      .Field("КодАдреса", "INTEGER")
      .Table("NATION")
      .Field("КодНацион.", "INTEGER")
      .RecordId()
      .Field("Название", "STRING", 40)
      .Table("ADDR")
      .Field("КодАдреса", "INTEGER")
      .RecordId()
      .Field("Улица", "INTEGER")
      .Field("N дома", "STRING", 10)
      .ForeignKey("", {"Улица"}, "STREET", {"КодУлицы"})
      .Table("STREET")
      .Field("КодУлицы", "INTEGER")
      .RecordId()
      .Field("НазвУлицы", "STRING", 40)
      .Field("КодСокращ", "INTEGER")
      .Table("SOKR")
      .Field("КодСокращ", "INTEGER")
      .RecordId()
      .Field("КорНазв", "STRING", 10)
      .Table("NOKEY")
      .Field("Название", "STRING", 40)
      .Build();
}

class ObjectDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.Connect();
    Insert("NATION", {{"КодНацион.", "1"}, {"Название", "'русский'"}});
    Insert("SOKR", {{"КодСокращ", "5"}, {"КорНазв", "'ул'"}});
    Insert("STREET", {{"КодУлицы", "7"}, {"НазвУлицы", "'Ленина'"}, {"КодСокращ", "5"}});
    Insert("ADDR", {{"КодАдреса", "3"}, {"Улица", "7"}, {"N дома", "'12а'"}});
    Insert("LICO", {{"КодЛица", "10"},
                    {"Фамилия", "'Иванов'"},
                    {"Имя", "'Иван'"},
                    {"Отчество", "'Петрович'"},
                    {"ДатаРожден", "'1990-02-01 00:00:00'"},
                    {"КодНацион.", "1"},
                    {"КодАдреса", "3"}});
    // no patronymic, no birth date, a nationality without its row
    Insert("LICO", {{"КодЛица", "11"}, {"Фамилия", "'Петров'"}, {"Имя", "'Пётр'"}, {"КодНацион.", "9"}});
    // nothing but the key
    Insert("LICO", {{"КодЛица", "12"}});
  }

  // The person's rule as the domain gives one: nationality joined, no blank at the top
  // level, the names in a group that ends with a comma.
  static IObjectDescriptionRulePtr PersonRule() {
    std::string nation;
    auto rule = CreateObjectDescriptionRule("lico");
    rule->Join("LICO", "КодНацион.", "NATION", nation)
        ->Separator("")
        ->BeginGroup("%s,")
        ->Field("LICO", "Фамилия")
        ->Field("LICO", "Имя")
        ->Field("LICO", "Отчество")
        ->EndGroup()
        ->FormattedField(" %sг.рожд.", "LICO", "ДатаРожден")
        ->FormattedField(", %s", nation, "Название");
    return rule;
  }

  // A row written straight into the database: schema-level field names, SQL literals.
  void Insert(const std::string& table, const std::vector<std::pair<std::string, std::string>>& values) {
    const dataschema::ITableSpecPtr spec = dataschema::GetTableSpecByName(*connection_.GetDBSchemaSpec(), table);
    std::string columns, literals;
    for (const auto& [field, literal] : values) {
      columns += (columns.empty() ? "\"" : ", \"") + spec->FieldByName(field)->NativeName() + "\"";
      literals += (literals.empty() ? "" : ", ") + literal;
    }
    connection_.Exec("INSERT INTO \"" + spec->NativeName() + "\" (" + columns + ") VALUES (" + literals + ")");
  }

  std::string Describe(const IObjectDescriptionRulePtr& rule, const std::string& keyField, const core::Variant& key) {
    std::string text = "<unchanged>";
    return rule->Describe(connection_, keyField, key, text) ? text : "<not found: " + text + ">";
  }

  TTestConnection connection_{TMode::Server, DescriptionSchema()};
};

TEST_F(ObjectDescription, RendersJoinsGroupsSeparatorsAndLeavesOutEmptyItems) {
  const IObjectDescriptionRulePtr rule = PersonRule();
  EXPECT_EQ(Describe(rule, "КодЛица", 10), "Иванов Иван Петрович, 01.02.1990г.рожд., русский");
  // The missing patronymic leaves no blank; the empty date and the joined row that does not
  // exist leave out their formats.
  EXPECT_EQ(Describe(rule, "КодЛица", 11), "Петров Пётр,");
  // A group whose items are all empty is left out with its format.
  EXPECT_EQ(Describe(rule, "КодЛица", 12), "");
}

TEST_F(ObjectDescription, ChainsJoinsThroughAnAliasAndKeepsEachLevelsSeparator) {
  std::string person, street, sokr;
  auto rule = CreateObjectDescriptionRule("LICO");
  rule->Join("LICO", "КодАдреса", "ADDR", person)
      // ADDR."Улица" points to STREET."КодУлицы" by the dictionary's foreign key
      ->Join(person, "Улица", "STREET", street)
      ->Join(street, "КодСокращ", "SOKR", sokr)
      ->Field("LICO", "Фамилия")
      ->BeginGroup("")
      ->FormattedField("%s.", sokr, "КорНазв")
      ->Field(street, "НазвУлицы")
      ->Separator("")
      ->EndGroup()
      ->BeginGroup("[%s]")
      ->FormattedField("д.%s", person, "N дома")
      ->Field("LICO", "Имя")
      ->Separator("/")
      ->EndGroup();
  EXPECT_EQ(Describe(rule, "КодЛица", 10), "Иванов ул.Ленина [д.12а/Иван]");
  // Without an address the joined rows are missing: the first group is empty and left out,
  // the second keeps only its own item.
  EXPECT_EQ(Describe(rule, "КодЛица", 11), "Петров [Пётр]");
}

TEST(ObjectDescriptionTexts, ShowEachValueTypeInItsDisplayForm) {
  TTestConnection connection;  // the framework's test dictionary (PERSONS)
  connection.Connect();
  {
    auto persons = OpenTable(connection, "PERSONS");
    persons->Append();
    persons->FieldByName("ID").set_Value(1);
    persons->FieldByName("Фамилия").set_Value("Сидоров");
    persons->FieldByName("Рост").set_Value(181);
    persons->FieldByName("ДатаРожд").set_Value(core::Variant::FromDateTime(core::EncodeDate(1985, 12, 31)));
    persons->FieldByName("ВремяВх").set_Value(core::Variant::FromDateTime(core::EncodeTime(9, 5, 7)));
    persons->FieldByName("Код").set_Value("0A1B");
    persons->FieldByName("Вес").set_Value(72.5);
    persons->Post();
  }
  AddPerson(connection, 2, "Пустов", 0);  // every other field empty
  auto rule = CreateObjectDescriptionRule("PERSONS");
  rule->Field("PERSONS", "Фамилия")
      ->FormattedField("рост %s", "PERSONS", "Рост")
      ->Field("PERSONS", "ДатаРожд")
      ->FormattedField("в %s", "PERSONS", "ВремяВх")
      ->FormattedField("код %s", "PERSONS", "Код")
      ->FormattedField("вес %s", "PERSONS", "Вес")
      ->Separator("; ");
  std::string text;
  ASSERT_TRUE(rule->Describe(connection, "ID", 1, text));
  EXPECT_EQ(text, "Сидоров; рост 181; 31.12.1985; в 09:05:07; код 0A1B; вес 72.5");
  // Zero, the empty date and time and the zero code are empty values of this database.
  ASSERT_TRUE(rule->Describe(connection, "ID", 2, text));
  EXPECT_EQ(text, "Пустов");
}

TEST_F(ObjectDescription, AMissingOrNullKeyIsNotFoundAndTheKeyIsBound) {
  const IObjectDescriptionRulePtr rule = PersonRule();
  EXPECT_EQ(Describe(rule, "КодЛица", 99), "<not found: >");
  EXPECT_EQ(Describe(rule, "КодЛица", core::Variant::Null()), "<not found: >");
  // A key compared as text finds only its own value, however it is written.
  EXPECT_EQ(Describe(rule, "Фамилия", "x' OR '1'='1"), "<not found: >");
  EXPECT_EQ(Describe(rule, "Фамилия", "Петров"), "Петров Пётр,");
}

TEST_F(ObjectDescription, RefusesRulesItCannotRender) {
  std::string alias;
  auto unknownAlias = CreateObjectDescriptionRule("LICO");
  unknownAlias->Field("j7", "Название");
  EXPECT_THROW(Describe(unknownAlias, "КодЛица", 10), core::EContractFailed);

  auto unknownField = CreateObjectDescriptionRule("LICO");
  unknownField->Join("LICO", "КодНацион.", "NATION", alias)->Field(alias, "Нет такого");
  EXPECT_THROW(Describe(unknownField, "КодЛица", 10), core::EError);

  // A join whose reference table has no single key names no field to join on.
  auto noKey = CreateObjectDescriptionRule("NATION");
  noKey->Join("NATION", "Название", "NOKEY", alias);
  EXPECT_THROW(Describe(noKey, "КодНацион.", 1), core::EContractFailed);

  auto openGroup = CreateObjectDescriptionRule("LICO");
  openGroup->BeginGroup("")->Field("LICO", "Фамилия");
  EXPECT_THROW(Describe(openGroup, "КодЛица", 10), core::EContractFailed);
  EXPECT_THROW(CreateObjectDescriptionRule("LICO")->EndGroup(), core::EContractFailed);
}

TEST_F(ObjectDescription, AsksForTheRuleByEventAndLetsAHandlerAnswerFirst) {
  core::TEventHandler ruleProvider([](core::TComEvent& e) {
    auto* data = e.DataAs<TGetObjDescrRuleData>();
    if (data->TableName != "LICO") return;
    data->Rule = PersonRule();
    e.Handled = true;
  });
  core::InstallAppEventHandler(evGetObjDescrRule, ruleProvider);
  std::string text;
  EXPECT_TRUE(TryGetObjectDescription(connection_, "LICO", "КодЛица", 10, text));
  EXPECT_EQ(text, "Иванов Иван Петрович, 01.02.1990г.рожд., русский");
  // No provider knows NATION: no description.
  EXPECT_FALSE(TryGetObjectDescription(connection_, "NATION", "КодНацион.", 1, text));
  EXPECT_EQ(text, "");

  core::TEventHandler describer([](core::TComEvent& e) {
    auto* data = e.DataAs<TEvent_GetObjectDescription>();
    if (data->TableName != "NATION") return;
    data->Found = data->KeyValue.AsInt() == 1;
    data->Description = data->Found ? "национальность" : "";
    e.Handled = true;
  });
  core::InstallAppEventHandler(evGetObjectDescription, describer);
  EXPECT_TRUE(TryGetObjectDescription(connection_, "NATION", "КодНацион.", 1, text));
  EXPECT_EQ(text, "национальность");
  EXPECT_FALSE(TryGetObjectDescription(connection_, "NATION", "КодНацион.", 2, text));
  // Tables the describer leaves alone still get their rule.
  EXPECT_TRUE(TryGetObjectDescription(connection_, "LICO", "КодЛица", 11, text));
  EXPECT_EQ(text, "Петров Пётр,");
  core::RemoveAppEventHandler(evGetObjectDescription, describer);
  core::RemoveAppEventHandler(evGetObjDescrRule, ruleProvider);
}

}  // namespace
