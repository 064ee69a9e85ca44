// Dataset contexts and their text, the translators registered under a context id, and
// the query-tree container.
#include <gtest/gtest.h>

#include "core/events.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/datasetcontext.h"
#include "ui/sqlobjectcontainer.h"
#include "ui/translators.h"

using namespace ui;
using namespace ui_test;
using namespace stmtree;

namespace {

// Renames PERSONS to the table named by the context value.
class TRenamePersons : public TSqlQueryTableNameTranslator {
 protected:
  // Only PERSONS is renamed, and only if the schema knows a table named by the context value: with
  // "JOURNAL" the result is JOURNAL. An unknown table or a null schema returns the name unchanged.
  std::string TranslateTableName(const std::string& name, const std::string& value,
                                 const dataschema::IDBSchemaSpec* schema) override {
    // Needed only as the output argument of the lookup; what counts is whether the table was
    // found.
    dataschema::ITableSpecPtr table;
    if (name == "PERSONS" && schema && schema->TryGetTableSpec(value, table)) return value;
    return name;
  }
};

TEST(DataSetContext, TheTextCarriesTheContextsAddedByHandlers) {
  TTestConnection c;
  auto ds = c.CreateDataSet();
  ds->AddContext(std::make_unique<TDataSetContext>("ID1", "v1"));
  core::TEventHandler attach(
      [&](core::TComEvent& e) { e.DataAs<TDataSet>()->AddContext(std::make_unique<TDataSetContext>("ID2", "v2")); });
  core::InstallAppEventHandler(evGetClientDataSetContext, attach);
  // Building the text raises the application event with the dataset as its data, so the handler
  // can add ID2 before the text is put together.
  const std::string text = GetDataSetContextText(*ds);
  core::RemoveAppEventHandler(evGetClientDataSetContext, attach);
  // The length is given because the text contains zero characters and would otherwise end at the
  // first: 3+1+2+1+3+1+2 = 13. There is no zero after the last value.
  EXPECT_EQ(text, std::string("ID1\0v1\0ID2\0v2", 13));
  EXPECT_EQ(ParseDataSetContextText(text),
            (std::vector<std::pair<std::string, std::string>>{{"ID1", "v1"}, {"ID2", "v2"}}));
  EXPECT_TRUE(ParseDataSetContextText("").empty());
  // A trailing zero means an empty value, which differs from a value that is absent.
  EXPECT_EQ(ParseDataSetContextText(std::string("A\0", 2)),
            (std::vector<std::pair<std::string, std::string>>{{"A", ""}}));
  // Three parts make one pair and an id without a value, which is refused, not read as an empty
  // value.
  EXPECT_THROW(ParseDataSetContextText(std::string("A\0b\0C", 5)), core::EError);
  // A context of the same id replaces the earlier one.
  ds->AddContext(std::make_unique<TDataSetContext>("ID1", "v3"));
  // Still two: ID2 was left on the dataset by the handler above, and the new ID1 took the place of
  // the old one at index 0.
  EXPECT_EQ(ds->Contexts().size(), 2u);
  EXPECT_EQ(ds->Contexts()[0]->Value(), "v3");
}

TEST(Translators, RunForTheContextsOfARequest) {
  TTestConnection c;
  c.Connect();
  AddPerson(c, 1, "Иванов", 180);
  // Registered as factories, not as finished objects, under the context id that requests will
  // carry.
  RegisterTranslators("ARCH", {[] { return std::make_unique<TRenamePersons>(); }});
  auto request = [] { return Cursor()->SetSelect(QuerySelect()->Column(QRName("p", "ID"))->From("PERSONS", "p")); };
  auto tree = request()->Build();
  // The result tells whether the tree was changed. No translator is registered under OTHER, so the
  // tree stays as it was and can be used for the next call.
  EXPECT_FALSE(ApplySqlQueryTableNameTranslators(*tree, {{"OTHER", "JOURNAL"}}, c.GetDBSchemaSpec().get()));
  EXPECT_TRUE(ApplySqlQueryTableNameTranslators(*tree, {{"ARCH", "JOURNAL"}}, c.GetDBSchemaSpec().get()));
  EXPECT_EQ(GetRequestTableName(tree.get()), "JOURNAL");
  auto update = QueryUpdate("PERSONS")->SetR("Рост", Value(1))->Build();
  // The target table of a data change is translated too, not only the tables a select reads from.
  EXPECT_TRUE(ApplySqlQueryTableNameTranslators(*update, {{"ARCH", "JOURNAL"}}, c.GetDBSchemaSpec().get()));
  EXPECT_EQ(static_cast<TDataChangeSqlQuery*>(update.get())->get_Table(), "JOURNAL");

  // A dataset with the context reads the other table; without it, its own.
  auto plain = c.CreateDataSet();
  plain->SetRequest(request());
  plain->Open();
  EXPECT_EQ(plain->RecordCount(), 1);
  auto archived = c.CreateDataSet();
  archived->AddContext(std::make_unique<TDataSetContext>("ARCH", "JOURNAL"));
  archived->SetRequest(request());
  archived->Open();
  // JOURNAL has no rows in this test, so zero records proves that the other table was read.
  EXPECT_EQ(archived->RecordCount(), 0);
  archived->Close();
  UnRegisterTranslators("ARCH");
  // The context is still on the dataset, but nothing is registered for it any more, so PERSONS is
  // read again. The earlier translation therefore did not stick to the dataset's request.
  archived->Open();
  EXPECT_EQ(archived->RecordCount(), 1);
}

TEST(SqlObjectContainer, HoldsReplacesAndHandsOnItsTree) {
  TSqlObjectContainer container(
      Cursor()->SetSelect(QuerySelect()->Column(QRName("p", "ID"))->From("PERSONS", "p"))->Build());
  EXPECT_STREQ(container.Id(), "5VQ67CX0F");
  ASSERT_NE(container.Object(), nullptr);
  EXPECT_EQ(GetRequestTableName(container.Object()), "PERSONS");
  // Set before the tree is replaced and taken out, to show at the end that attributes belong to
  // the container and survive both.
  container.set_Attr("I8TOMZB8F", "cached");
  container.SetObject(QueryDeleteFrom("JOURNAL")->Build());
  EXPECT_TRUE(container.Object()->IsA<TSqlQueryDelete>());
  // Ownership passes to the caller and the container is left empty, with a null object.
  std::unique_ptr<TSqlObject> taken = container.ExtractObject();
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(container.Object(), nullptr);
  EXPECT_EQ(container.get_Attr("I8TOMZB8F"), core::Variant("cached"));
}

}  // namespace
