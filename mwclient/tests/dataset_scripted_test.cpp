// The client dataset against a scripted service: the query container travelling as an object
// handle, the error table of a write mapped to exceptions (an unknown row type included), and
// answers the dataset cannot take.
#include <gtest/gtest.h>

#include "core/attrtext.h"
#include "dataschema/fieldtypes.h"
#include "middleware/exceptions.h"
#include "mwclient/dataset.h"
#include "mwclient/exceptions.h"
#include "memtable/memtable.h"
#include "mwclient/init.h"
#include "scripted_service.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/init.h"
#include "sqlmodel/params.h"
#include "sqlmodel/stmtree.h"
#include "ui/compoundkeys.h"
#include "ui/field.h"
#include "ui/sqlobjectcontainer.h"

namespace {

using core::Variant;
using core::VariantArray;
using mwclient_test::TScriptedServer;

// Fixture with a two-column dataset (ID, NAME) whose server answers from handlers set by function
// name. SetUp installs a first batch of two rows and a second batch that ends the cursor; a test
// replaces single handlers with On and then reads the recorded calls to see what the client sent.
class ClientDataSet : public ::testing::Test {
 protected:
  void SetUp() override {
    stmtree::Initialize();
    mwclient::Initialize();
    ui::TFieldInfo id, name;
    id.Name = "ID";
    id.TypeId = dataschema::kFieldTypeInteger;
    name.Name = "NAME";
    name.TypeId = dataschema::kFieldTypeString;
    name.Size = 20;
    // Kept in a member because the QUERY handler sends it and the last test expects the client to
    // send the same text back with QUERYMORE.
    description_ = ui::FieldInfoListToFieldsDescription({id, name});
    // Two rows and a cursor with more behind it; QUERYMORE gives two more and ends.
    server_.Script().On("QUERY", [this](mw::TkbmMWRequestContext& context, const VariantArray&) {
      context.ResultAttributes().Set("CURSORID", "c1");
      context.ResultAttributes().Set("FIELDSDESCRIPTION", description_);
      // The second element tells whether the cursor is finished: false here leaves rows to fetch,
      // true in the QUERYMORE answer ends it.
      return Variant(VariantArray{Variant(VariantArray{Row(1, "a"), Row(2, "b")}), false});
    });
    server_.Script().On("QUERYMORE", [this](mw::TkbmMWRequestContext&, const VariantArray&) {
      return Variant(VariantArray{Variant(VariantArray{Row(3, "c"), Row(4, "d")}), true});
    });
    connection_ = server_.NewConnection();
    connection_->Connect();
  }
  void TearDown() override {
    // The connection goes while both libraries are still initialized; they are then finalized in
    // the reverse order of SetUp.
    connection_.reset();
    mwclient::Finalize();
    stmtree::Finalize();
  }
  // Values stand in the order of description_, so Row(1, "a") is ID 1 and NAME "a".
  static Variant Row(int id, const char* name) { return Variant(VariantArray{id, name}); }

  std::unique_ptr<ui::TDataSet> Open() {
    auto ds = connection_->CreateDataSet();
    ds->SetFetchMaxRecords(2);  // the first batch only, until the test asks for more
    ds->Open();
    // Forgets the calls made by opening, so index 0 in a test is the first call after Open.
    server_.Script().ClearCalls();
    return ds;
  }

  // Declared before connection_, so the server outlives the connection even without the explicit
  // reset.
  TScriptedServer server_;
  std::string description_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
};

TEST_F(ClientDataSet, TheRequestTravelsAsAContainerHandleThatGoesWithTheDataSet) {
  auto ds = connection_->CreateDataSet();
  ds->SetRequest(
      stmtree::Cursor()->SetSelect(stmtree::QuerySelect()->Column(stmtree::QRName("t", "ID"))->From("ITEMS", "t")));
  ds->Open();
  // The recorded attributes are a copy, yet the handle inside still refers to the dataset's own
  // container, which is what makes the check after the reset possible.
  const Variant handle = server_.Script().Calls().back().attributes.Get("ObjectQuery");
  ASSERT_EQ(handle.Type(), core::VarType::Object);
  auto* container = dynamic_cast<ui::TSqlObjectContainer*>(handle.AsObject());
  ASSERT_NE(container, nullptr);
  EXPECT_NE(container->Object(), nullptr);
  // Comparing the addresses shows that the container holds another object than the dataset's
  // request, so the two can change independently.
  EXPECT_NE(container->Object(), static_cast<stmtree::TSqlObject*>(ds->GetRequest())) << "a clone of the request";
  ds.reset();
  EXPECT_EQ(handle.AsObject(), nullptr) << "the handle reads empty once the dataset is gone";
}

// Each case answers RESOLVE with one error row of the form {type, message, data} and, for a
// compound key, the table name as fourth element. The dataset must turn the row into the matching
// exception, roll back and keep the user's edit open, and must not carry the failed change into
// the next write.
TEST_F(ClientDataSet, ErrorTableRowsFailTheWriteAndLeaveTheDataSetAsItWas) {
  struct Case {
    const char* name;
    Variant row;
    std::function<bool(const std::exception&)> expected;
  };
  const Case cases[] = {
      {"general", Variant(VariantArray{0, "общая", Variant::Null()}),
       [](const std::exception& e) { return std::string(e.what()) == "общая"; }},
      {"middleware", Variant(VariantArray{2, "слой", Variant::Null()}),
       [](const std::exception& e) {
         // The row holds no error code, so kErrSessionClosed has to be supplied by the client for
         // type 2.
         auto* m = dynamic_cast<const mw::EkbmMWException*>(&e);
         return m && m->ErrorCode() == mwclient::kErrSessionClosed;
       }},
      {"modified by another user", Variant(VariantArray{4, "чужая правка", Variant::Null()}),
       [](const std::exception& e) { return dynamic_cast<const mwclient::ERecordModifiedOrDeletedByOtherUser*>(&e); }},
      {"unique", Variant(VariantArray{5, "дубль", Variant(VariantArray{1, "x"})}),
       [](const std::exception& e) {
         // The third element of the row, {1, "x"}, must arrive whole as the exception's data,
         // hence the size of 2.
         auto* u = dynamic_cast<const mwclient::EUniqueFieldDuplicate*>(&e);
         return u && u->Data().AsArray().size() == 2;
       }},
      {"compound", Variant(VariantArray{3, "составная", Variant::Null(), "O_LICO"}),
       [](const std::exception& e) {
         // Both parts of the row are checked: the message becomes the exception text and the
         // fourth element its table name.
         auto* c = dynamic_cast<const ui::ECompoundError*>(&e);
         return c && std::string(e.what()) == "составная" && c->TableName() == "O_LICO";
       }},
      {"unknown type", Variant(VariantArray{9, "неизвестно", Variant::Null()}),
       [](const std::exception& e) { return std::string(e.what()).find("типа 9") != std::string::npos; }},
      {"not a row", Variant("строка"),
       [](const std::exception& e) { return std::string(e.what()).find("неверного вида") != std::string::npos; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Setting a handler again replaces the one from the previous case. It refers to k, which lives
    // in the cases array and so outlasts the loop step.
    server_.Script().On("RESOLVE",
                        [&](mw::TkbmMWRequestContext&, const VariantArray&) { return Variant(VariantArray{k.row}); });
    auto ds = Open();
    ds->Edit();
    ds->FieldByName("NAME").set_Value("x");
    try {
      ds->Post();
      ADD_FAILURE() << "the write passed";
    } catch (const std::exception& e) {
      EXPECT_TRUE(k.expected(e)) << e.what();
    }
    // Post opens its own transaction when none is running. An error row comes back as a normal
    // answer, not as a server exception, so it is the client that must choose ROLLBACK here.
    EXPECT_EQ(server_.Script().Functions(), (std::vector<std::string>{"STARTTRANSACTION", "RESOLVE", "ROLLBACK"}));
    // The record stays in edit with the refused value, so it can be corrected or cancelled; Cancel
    // then brings back the "a" that was fetched.
    EXPECT_EQ(ds->State(), ui::dsEdit);
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("NAME").AsString(), "a");
    // The next write sends only its own change: the failed one left no delta behind.
    server_.Script().On("RESOLVE",
                        [](mw::TkbmMWRequestContext&, const VariantArray&) { return Variant(VariantArray{}); });
    // With the log emptied, call 0 is STARTTRANSACTION and call 1 the RESOLVE read below.
    server_.Script().ClearCalls();
    ds->Edit();
    ds->FieldByName("NAME").set_Value("y");
    ds->Post();
    const auto resolve = server_.Script().Calls().at(1);
    ASSERT_EQ(resolve.function, "RESOLVE");
    // Argument 1 is the list of changed records. In each entry element 1 holds the old values and
    // element 2 the new ones, with NAME at index 1. A leftover of the failed write would show as a
    // second entry or as "x" for the old value.
    const VariantArray& delta = resolve.args.at(1).AsArray();
    ASSERT_EQ(delta.size(), 1u);
    EXPECT_EQ(delta[0].AsArray()[2].AsArray()[1].AsString(), "y");
    EXPECT_EQ(delta[0].AsArray()[1].AsArray()[1].AsString(), "a");
  }
}

// Dataset attributes go out with a write as JSON text and come back the same way. The answer
// replaces the whole set rather than merging into it, which is why an attribute missing from the
// answer disappears from the dataset.
TEST_F(ClientDataSet, AWriteCarriesTheFieldsAndAttributesAndTakesBackWhatTheServerSet) {
  // The server's triggers change one attribute, drop another and add a third.
  server_.Script().On("RESOLVE", [](mw::TkbmMWRequestContext& context, const VariantArray&) {
    // Against the three attributes set below, KEPT is unchanged, SET gets a new value, GONE is
    // left out and NEW is added as an array.
    context.ResultAttributes().Set("ATTRIBUTES", R"({"KEPT":1,"SET":"сервер","NEW":[1,2]})");
    return Variant(VariantArray{});
  });
  auto ds = Open();
  ds->set_Attr("KEPT", Variant(1));
  ds->set_Attr("SET", Variant("клиент"));
  ds->set_Attr("GONE", Variant(true));
  ds->Edit();
  ds->FieldByName("NAME").set_Value("z");
  ds->Post();
  const auto resolve = server_.Script().Calls().at(1);
  ASSERT_EQ(resolve.function, "RESOLVE");
  // Argument 2 names the fields, in the order in which the delta lists their values.
  EXPECT_EQ(resolve.args.at(2), Variant(VariantArray{"ID", "NAME"}));
  // The sent text is parsed back before comparing, so the check doesn't depend on key order or
  // spacing.
  core::TWBaseClass sent;
  core::ReadAttributesText(resolve.attributes.Get("ATTRIBUTES").AsString(), sent);
  EXPECT_EQ(sent.get_Attr("SET"), Variant("клиент"));
  EXPECT_EQ(sent.get_Attr("GONE"), Variant(true));
  EXPECT_EQ(ds->get_Attr("SET"), Variant("сервер"));
  EXPECT_EQ(ds->get_Attr("KEPT"), Variant(1));
  EXPECT_FALSE(ds->HasAttr("GONE"));
  EXPECT_EQ(ds->get_Attr("NEW"), Variant(VariantArray{1, 2}));

  // A failed write brings the answer's attributes back as well; an answer without them
  // leaves the dataset's alone.
  server_.Script().On("RESOLVE", [](mw::TkbmMWRequestContext& context, const VariantArray&) {
    context.ResultAttributes().Set("ATTRIBUTES", R"({"FAILED":true})");
    return Variant(VariantArray{Variant(VariantArray{0, "отказ", Variant::Null()})});
  });
  ds->Edit();
  ds->FieldByName("NAME").set_Value("w");
  // The exception must not stop the attributes from being taken over: FAILED is there afterwards
  // and SET, absent from this answer, is gone.
  EXPECT_THROW(ds->Post(), core::EError);
  EXPECT_EQ(ds->get_Attr("FAILED"), Variant(true));
  EXPECT_FALSE(ds->HasAttr("SET"));
  // The failed Post left the record in edit, so the pending "w" is dropped before the next edit
  // begins.
  ds->Cancel();
  server_.Script().On("RESOLVE",
                      [](mw::TkbmMWRequestContext&, const VariantArray&) { return Variant(VariantArray{}); });
  ds->Edit();
  ds->FieldByName("NAME").set_Value("v");
  ds->Post();
  EXPECT_EQ(ds->get_Attr("FAILED"), Variant(true));
}

// Output parameters return as a list of {name, value} pairs in the result attribute OUTPUTPARAMS.
// A malformed list must raise and leave the parameter at its initial 1.
TEST_F(ClientDataSet, AnExecuteSetsTheOutputParametersTheServerAnswers) {
  using namespace stmtree;
  // Built anew for each case, so OUT1 starts at 1 and a value set by an earlier case cannot hide a
  // failure.
  auto request = [] {
    return Cursor()->SetSelect(QuerySelect()
                                   ->Column(QRName("t", "ID"))
                                   ->From("ITEMS", "t")
                                   ->Where(Compare(QRName("t", "ID"), coEqual, Parameter("OUT1", Value(1)))));
  };
  struct Case {
    const char* name;
    Variant answer;
    bool refused;
    Variant expected;  // OUT1 afterwards
  };
  // In the first case OTHER is no parameter of the request and is passed over. In the last one the
  // valid pair {OUT1, 42} comes before the bad one, yet OUT1 must stay 1: the list is checked as a
  // whole before a value is assigned.
  const Case cases[] = {
      {"a value", Variant(VariantArray{Variant(VariantArray{"OUT1", 42}), Variant(VariantArray{"OTHER", 1})}), false,
       Variant(42)},
      {"none", Variant(), false, Variant(1)},
      {"not a list", Variant("OUT1=42"), true, Variant(1)},
      {"a pair without a name", Variant(VariantArray{Variant(VariantArray{"OUT1", 42}), Variant(VariantArray{7, 1})}),
       true, Variant(1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.Script().On("EXECUTE", [&](mw::TkbmMWRequestContext& context, const VariantArray&) {
      // For the empty case the attribute is left out altogether instead of being sent with an
      // empty value.
      if (!k.answer.IsEmpty()) context.ResultAttributes().Set("OUTPUTPARAMS", k.answer);
      return Variant(1);
    });
    auto ds = connection_->CreateDataSet();
    ds->SetRequest(request());
    auto& dataSet = dynamic_cast<mwclient::TDravoDBkbmMW_DataSet&>(*ds);
    if (k.refused)
      EXPECT_THROW(dataSet.Execute(), core::EError);
    else
      dataSet.Execute();
    auto* param = dynamic_cast<TParamWithValue*>(ds->GetParametrs()->FindParam("OUT1"));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->get_Value(), k.expected);
    // Checked after refused answers as well, because a connection still marked busy would block
    // later requests.
    EXPECT_FALSE(connection_->IsPerformingAsyncRequest());
  }
}

// A failed fetch of the second batch must leave exactly the two rows already loaded. The cases
// fail at different points: in the service, in a single row, and in the shape of the whole answer.
TEST_F(ClientDataSet, AnswersTheDataSetCannotTakeLeaveNoHalfBatch) {
  struct Case {
    const char* name;
    mwclient_test::TScript::THandler more;
  };
  const Case cases[] = {
      {"stale cursor",
       [](mw::TkbmMWRequestContext&, const VariantArray&) -> Variant {
         throw mw::EkbmMWException(1102, "курсор c1 неизвестен");
       }},
      {"row of the wrong width",
       [](mw::TkbmMWRequestContext&, const VariantArray&) {
         // The first row is good and the second has one value instead of two, so a dataset that
         // stored rows while checking them would end up with three.
         return Variant(VariantArray{Variant(VariantArray{Row(3, "c"), Variant(VariantArray{4})}), true});
       }},
      {"no rows array",
       [](mw::TkbmMWRequestContext&, const VariantArray&) {
         return Variant(VariantArray{1, 2});
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.Script().On("QUERYMORE", k.more);
    auto ds = Open();
    // Lifts the limit of two set by Open; otherwise the dataset would not ask for the rest.
    ds->SetFetchMaxRecords(ui::TDataSet::kUnlimitedRecords);
    // Moves from the first loaded row to the second without a request. The following Next runs
    // past the loaded rows, sends QUERYMORE and meets the bad answer.
    ds->Next();
    EXPECT_THROW(ds->Next(), core::EWException);
    EXPECT_EQ(ds->RecordCount(), 2);
    // Counts the rows held in the memory table as well, so a row stored but not shown by
    // RecordCount is noticed too.
    EXPECT_EQ(static_cast<memtable::TkbmMemTable*>(ds.get())->StoredRecordCount(), 2);
    EXPECT_FALSE(connection_->IsPerformingAsyncRequest());
    const auto more = server_.Script().Calls().at(0);
    EXPECT_EQ(more.args, (VariantArray{"c1", 100}));
    // The cursor id goes both as first argument and as attribute, together with the field
    // description received from QUERY.
    EXPECT_EQ(more.attributes.Get("CURSORID").AsString(), "c1");
    EXPECT_EQ(more.attributes.Get("FIELDSDESCRIPTION").AsString(), description_);
  }
}

}  // namespace
