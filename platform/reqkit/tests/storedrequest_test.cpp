// The stored request's XML: what is read, what is refused, and the cursor it becomes.
#include "reqkit/storedrequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataschema/schemabuilder.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/init.h"
#include "sqlmodel/params.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"

using namespace reqkit;
using namespace stmtree;

namespace {

// Brackets the whole test run: the library is initialised before the first test and finalised
// after the last, so the tests can build and walk statement trees without any setup of their own.
class TStmtreeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { stmtree::Initialize(); }
  void TearDown() override { stmtree::Finalize(); }
};
// Registration happens during static initialisation, before the tests are run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may delete it; the constant only
// gives the registering call a place to run.
const ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new TStmtreeEnvironment);

// The dictionary the translation tests check against: one table whose differently typed fields let
// a literal be refused for its type, as "0G" is for the CODE field and "1 OR 1=1" for the INTEGER
// one.
dataschema::IDBSchemaSpecPtr Schema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("NADZORLC")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Фамилия", "STRING", 40)
      .Field("КодОМ", "CODE", 6)
      .Field("ДатаРожд", "DATE")
      .Build();
}

TEST(StoredRequest, ReadsTableParametersAndNestedConditions) {
  const TStoredRequest r = ReadStoredRequest(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<request table=\"NADZORLC\"><param name=\"P\" type=\"STRING\">О'Нил</param><param name=\"E\" type=\"DATE\"/>"
      "<where op=\"or\"><compare field=\"Фамилия\" op=\"=\" param=\"P\"/>"
      "<group not=\"true\"><isnull field=\"ДатаРожд\"/><compare field=\"ID\" op=\"&gt;=\" value=\"3\"/></group>"
      "</where></request>");
  EXPECT_EQ(r.MainTable, "NADZORLC");
  // The ASSERT form ends the test here on a wrong count, so the indexing below never reads past
  // the end.
  ASSERT_EQ(r.Params.size(), 2u);
  EXPECT_EQ(r.Params[0].ValueText, "О'Нил");
  EXPECT_TRUE(r.Params[0].HasValue);
  // A param element without text is declared but has no value, which the reader keeps apart from a
  // value that is present.
  EXPECT_FALSE(r.Params[1].HasValue);
  EXPECT_TRUE(r.Where.OrGroup);
  ASSERT_EQ(r.Where.Items.size(), 2u);
  EXPECT_EQ(r.Where.Items[0].ParamName, "P");
  const TStoredCondition& group = r.Where.Items[1];
  EXPECT_TRUE(group.Negated);
  ASSERT_EQ(group.Items.size(), 2u);
  EXPECT_EQ(group.Items[0].Kind, TStoredCondKind::IsNull);
  // The operator is held as the XML parser decodes it: "&gt;=" in the document becomes ">=".
  EXPECT_EQ(group.Items[1].Operation, ">=");
  EXPECT_EQ(group.Items[1].ValueText, "3");
}

TEST(StoredRequest, BadDocumentsAreRefused) {
  std::string deep = "<request table=\"T\"><where>";
  // One group more than the limit, so the document is too deep whether or not the enclosing where
  // counts as a level. The tags are balanced, which leaves depth as the reason for refusal.
  for (int i = 0; i < kMaxConditionDepth + 1; ++i) deep += "<group>";
  for (int i = 0; i < kMaxConditionDepth + 1; ++i) deep += "</group>";
  deep += "</where></request>";
  const std::string cases[] = {
      "<request table=\"T\"><where>",  // malformed
      "",                              // empty
      "<query table=\"T\"/>",          // another root
      "<request/>",                    // no main table
      "<!DOCTYPE request [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><request table=\"T\">&x;</request>",
      "<request table=\"T\"><where><compare field=\"F\" op=\"LIKE\" value=\"1\"/></where></request>",
      "<request table=\"T\"><where><compare field=\"F\" op=\"=\"/></where></request>",  // no operand
      "<request table=\"T\"><where><compare op=\"=\" value=\"1\"/></where></request>",  // no field
      "<request table=\"T\"><param name=\"P\" type=\"INTEGER\"/><param name=\"P\" type=\"INTEGER\"/></request>",
      "<request table=\"T\"><drop/></request>",
      std::string("<request table=\"T\">\0</request>", 27),
      deep,
      std::string(kMaxStoredRequestBytes + 1, ' '),
  };
  for (const std::string& xml : cases) {
    // The trace is cut to 80 characters because the nested and the oversized documents would flood
    // a failure report.
    SCOPED_TRACE(xml.substr(0, 80));
    EXPECT_THROW(ReadStoredRequest(xml), EBadStoredRequest);
  }
}

TEST(StoredRequest, TranslationChecksTheDictionary) {
  const auto schema = Schema();
  const std::string cases[] = {
      "<request table=\"NOSUCH\"/>",
      "<request table=\"NADZORLC\"><where><isnull field=\"Нет\"/></where></request>",
      "<request table=\"NADZORLC\"><where><compare field=\"ID\" op=\"=\" param=\"P\"/></where></request>",
      "<request table=\"NADZORLC\"><where><compare field=\"ID\" op=\"=\" value=\"1 OR 1=1\"/></where></request>",
      "<request table=\"NADZORLC\"><where><compare field=\"КодОМ\" op=\"=\" value=\"0G\"/></where></request>",
      "<request table=\"NADZORLC\"><param name=\"P\" type=\"INTEGER\">x</param></request>",
      "<request table=\"NADZORLC\"><param name=\"P\" type=\"NOTYPE\"/></request>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    // Reading stays outside the EXPECT_THROW: each document must be accepted by the reader, so the
    // refusal is shown to come from the translation. An exception here fails the test.
    const TStoredRequest request = ReadStoredRequest(xml);
    EXPECT_THROW(TranslateStoredRequest(request, *schema, "a"), EBadStoredRequest);
  }
}

TEST(StoredRequest, TranslatesToACursorUnderTheGivenAlias) {
  const TStoredRequest request = ReadStoredRequest(
      "<request table=\"NADZORLC\"><param name=\"P\" type=\"STRING\">О'Нил</param>"
      "<where><compare field=\"Фамилия\" op=\"=\" param=\"P\"/><compare field=\"ID\" op=\"&lt;\" value=\"7\"/>"
      "<compare field=\"КодОМ\" op=\"=\" value=\"0102\"/></where></request>");
  auto cursor = TranslateStoredRequest(request, *Schema(), "I3BTPNSQ8");
  TSelect* select = cursor->GetSelect();
  TFromContainer* from = select->GetFrom();
  auto* item = from->FindFirst<TFromClauseItem>();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->get_AliasOrName(), "I3BTPNSQ8");
  EXPECT_EQ(item->get_TableName(), "NADZORLC");
  TQueryParams* params = nullptr;
  ASSERT_TRUE(cursor->TryGetParams(params));
  TQueryParam* p = nullptr;
  ASSERT_TRUE(params->TryFindParam("P", p));
  // The apostrophe comes through undoubled, because the text travels as a parameter value and not
  // as quoted SQL.
  EXPECT_EQ(SqlCast<TParamWithValue>(p)->get_Value().AsString(), "О'Нил");
  std::vector<std::string> fields;
  int refs = 0, constants = 0;
  // A std::function, since the lambda has to call itself by name. It visits a node before its
  // children, so fields are collected in the order the conditions stand in the tree.
  std::function<void(TSqlObject*)> walk = [&](TSqlObject* node) {
    if (auto* f = SqlCast<TQualifiedField>(node)) fields.push_back(f->get_Alias() + "." + f->get_FieldName());
    if (SqlCast<TParamRef>(node)) ++refs;
    if (SqlCast<TValueConst>(node)) ++constants;
    for (TSqlObject* child : *node) walk(child);
  };
  // Only the condition is walked, so the counts below leave out whatever the cursor declares
  // elsewhere.
  walk(select->GetWhere());
  EXPECT_EQ(fields, (std::vector<std::string>{"I3BTPNSQ8.Фамилия", "I3BTPNSQ8.ID", "I3BTPNSQ8.КодОМ"}));
  // Three comparisons give three fields; one operand is the parameter P and the other two are the
  // literals "7" and "0102".
  EXPECT_EQ(refs, 1);
  EXPECT_EQ(constants, 2);

  TConditions* none = nullptr;
  auto plain = TranslateStoredRequest(ReadStoredRequest("<request table=\"NADZORLC\"/>"), *Schema(), "x");
  // A request without conditions yields a select with no where at all, not one holding an empty
  // group.
  EXPECT_FALSE(plain->GetSelect()->TryGetWhere(none));
}

TEST(StoredRequest, AConditionAloneCarriesItsParametersInlineWithBoundValuesFirst) {
  // The first comparison names "p" while the declaration says "P": parameter names match
  // regardless of case, and the declared spelling is the one found in the tree.
  const TStoredRequest request = ReadStoredRequest(
      "<request table=\"NADZORLC\"><param name=\"P\" type=\"STRING\">О'Нил</param>"
      "<param name=\"Q\" type=\"INTEGER\">5</param><param name=\"R\" type=\"INTEGER\"/>"
      "<where><compare field=\"Фамилия\" op=\"=\" param=\"p\"/><compare field=\"ID\" op=\"&gt;\" param=\"Q\"/>"
      "<compare field=\"ID\" op=\"&lt;&gt;\" param=\"R\"/></where></request>");
  // The map binds values by parameter name. P is bound here, which overrides the document's text;
  // Q and R are not, so Q keeps its stored 5 and R stays null.
  IPredicatePtr condition =
      TranslateStoredCondition(request, *Schema(), "a", {{"P", core::Variant(std::string("x' OR '1'='1"))}});
  ASSERT_NE(condition, nullptr);
  // The condition is placed in a minimal select so that the finished tree can be walked the way a
  // caller's statement would be.
  std::unique_ptr<TSqlObject> built =
      Cursor()->SetSelect(QuerySelect()->Column(SAsterisk("a"))->From("NADZORLC", "a")->Where(condition))->Build();
  std::vector<std::string> values;
  int refs = 0;
  std::function<void(TSqlObject*)> walk = [&](TSqlObject* node) {
    // IsNull is asked before AsString so that a parameter without a value shows up as "null" in
    // the expected list.
    if (auto* p = SqlCast<TParamWithValue>(node))
      values.push_back(p->get_ParameterName() + "=" + (p->get_Value().IsNull() ? "null" : p->get_Value().AsString()));
    if (SqlCast<TParamRef>(node)) ++refs;
    for (TSqlObject* child : *node) walk(child);
  };
  walk(built.get());
  // The bound text arrives whole as one value, its quotes and OR included, so it adds no
  // condition.
  EXPECT_EQ(values, (std::vector<std::string>{"P=x' OR '1'='1", "Q=5", "R=null"}));
  EXPECT_EQ(refs, 0) << "no parameter is left to a declaration the caller would lose";

  // Without conditions the result is a null pointer, so a caller must test it before adding it to
  // a statement.
  EXPECT_EQ(TranslateStoredCondition(ReadStoredRequest("<request table=\"NADZORLC\"/>"), *Schema(), "a"), nullptr);
  // The dictionary check applies to a lone condition as well: an unknown field raises instead of
  // reaching the caller's statement.
  EXPECT_THROW(TranslateStoredCondition(ReadStoredRequest("<request table=\"NADZORLC\"><where><compare field=\"Нет\" "
                                                          "op=\"=\" value=\"1\"/></where></request>"),
                                        *Schema(), "a"),
               EBadStoredRequest);
}

}  // namespace
