// The platform's client dataset against a scripted query service: open and fetch through
// "QUERY"/"QUERYMORE", a write resolved with its delta, and an error-table row of any type
// failing the write with the store as before.
#include <gtest/gtest.h>

#include "dataschema/fieldtypes.h"
#include "middleware/clientquery.h"
#include "middleware/exceptions.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "ui/connection.h"
#include "ui/field.h"

namespace {

using core::Variant;
using core::VariantArray;

// A connection that is always connected and writes nothing itself.
class TPlainConnection : public ui::TDravoConnection {
 public:
  // The factories and the service call answer nothing, because the query under test gets its rows
  // through the connection pool.
  std::unique_ptr<ui::TDataSet> CreateDataSet() override { return nullptr; }
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override { return nullptr; }
  Variant RequestService(const std::string&, const VariantArray&) override { return Variant::Null(); }

 protected:
  void PhysConnection_Connect() override {}
  void PhysConnection_Disconnect() override {}
  void DoBeginTransaction() override {}
  void DoFinishTransaction(ui::TTransactionFinishMode) override {}
};

class TQueryService : public mw::TkbmMWService {
 public:
  // The handlers keep references to calls and resolveAnswer, so both must outlive the service. The
  // test declares them before the server for that reason.
  TQueryService(mw::TkbmMWServiceDefinition& d, std::vector<std::string>& calls, Variant& resolveAnswer)
      : mw::TkbmMWService(d) {
    RegisterFunction("QUERY", [&calls](mw::TkbmMWRequestContext& context, const VariantArray&) {
      calls.push_back("QUERY");
      ui::TFieldInfo id;
      id.Name = "ID";
      id.TypeId = dataschema::kFieldTypeInteger;
      // The client must send this cursor id back as the first argument of "QUERYMORE"; the call
      // log then shows "QUERYMORE c".
      context.ResultAttributes().Set(mw::kAttrCursorId, "c");
      context.ResultAttributes().Set(mw::kAttrFieldsDescription, ui::FieldInfoListToFieldsDescription({id}));
      // The answer is a pair: a list of rows, here one row with the single value 1, and a flag
      // that is false while more rows remain.
      return Variant(VariantArray{Variant(VariantArray{Variant(VariantArray{1})}), false});
    });
    RegisterFunction("QUERYMORE", [&calls](mw::TkbmMWRequestContext&, const VariantArray& args) {
      calls.push_back("QUERYMORE " + args.at(0).AsString());
      // The second batch brings the row with value 2, and its true flag ends the fetching.
      return Variant(VariantArray{Variant(VariantArray{Variant(VariantArray{2})}), true});
    });
    RegisterFunction("RESOLVE", [&calls, &resolveAnswer](mw::TkbmMWRequestContext&, const VariantArray& args) {
      // Logs the table name and the number of delta rows, so one changed record of table T gives
      // "RESOLVE T 1".
      calls.push_back("RESOLVE " + args.at(0).AsString() + " " + std::to_string(args.at(1).AsArray().size()));
      // Read at call time through the reference, which lets the test change the outcome between
      // two posts.
      return resolveAnswer;
    });
  }
  std::string GetPrefServiceName() const override { return "Q"; }
  std::string GetVersion() const override { return ""; }
};

TEST(ClientQuery, FetchesFromTheCursorAndResolvesItsWrites) {
  std::vector<std::string> calls;
  // An empty error table means that the write was accepted.
  Variant resolveAnswer = Variant(VariantArray{});
  mw::TkbmMWServer server;
  server.RegisterService(std::make_unique<mw::TkbmMWFactoryServiceDefinition>(
      "Q", "", 0,
      [&](mw::TkbmMWServiceDefinition& d) { return std::make_unique<TQueryService>(d, calls, resolveAnswer); }));
  server.SetActive(true);
  mw::TkbmMWLocalServerTransport serverTransport(server);
  mw::TkbmMWClientConnectionPool pool;
  pool.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(serverTransport));
  pool.SetActive(true);
  TPlainConnection connection;
  connection.Connect();

  mw::TkbmMWClientQuery query(&connection);
  query.SetConnectionPool(&pool);
  query.SetQueryService("Q");
  query.SetTableName("T");
  query.Open();
  // Moving to the last record forces the remaining rows to be fetched: one from each batch makes
  // the two expected below.
  query.Last();
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_TRUE(query.AllFetched());
  EXPECT_EQ(calls, (std::vector<std::string>{"QUERY", "QUERYMORE c"}));

  query.First();
  query.Edit();
  query.FieldByName("ID").set_Value(10);
  query.Post();
  EXPECT_EQ(calls.back(), "RESOLVE T 1");
  EXPECT_TRUE(query.Delta().empty()) << "accepted once written";

  // The platform fails a write on an error-table row of any type.
  for (int type : {0, 5, 77}) {
    SCOPED_TRACE(type);
    // One error row holds a type, a message and a null. The types differ only to show that none of
    // them is treated as harmless.
    resolveAnswer = Variant(VariantArray{Variant(VariantArray{type, "отказ", Variant::Null()})});
    query.Edit();
    query.FieldByName("ID").set_Value(20);
    try {
      query.Post();
      ADD_FAILURE() << "the write passed";
    } catch (const mw::EkbmMWException& e) {
      EXPECT_EQ(e.ErrorCode(), mw::kMWErrResolveFailed);
      EXPECT_NE(std::string(e.what()).find("отказ"), std::string::npos);
    }
    // The failed Post leaves the edit to be cancelled. The field then reads 10, the last accepted
    // value, not the refused 20, and no delta is left to be sent with a later write.
    query.Cancel();
    EXPECT_EQ(query.FieldByName("ID").AsInteger(), 10);
    EXPECT_TRUE(query.Delta().empty());
  }
  // An answer that is not an array at all must fail the write as well, not pass as an empty error
  // table.
  resolveAnswer = Variant("не таблица");
  query.Edit();
  query.FieldByName("ID").set_Value(30);
  EXPECT_THROW(query.Post(), mw::EkbmMWException);
  query.Cancel();
  query.Close();
  connection.Disconnect();
  server.SetActive(false);
}

}  // namespace
