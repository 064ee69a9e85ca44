// The bridge's asynchronous operations and query dataset against a stand-in application
// server: request ids carried by operations and named by their cancels, the bound of ten
// running operations, the entry functions' results, and what the dataset makes of the
// columns and rows it is given (types, too many columns, rows that do not fit).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <set>
#include <thread>

#include "servercalls/functionutils.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaasync.h"
#include "connection/javadatabus.h"
#include "connection/javaquery.h"
#include "appserverbridge/javaservice.h"
#include "dataschema/fieldtypes.h"
#include "memtable/memtable.h"
#include "mwhost/errors.h"
#include "mwhost/serverconnection.h"
#include "middleware/exceptions.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/transport.h"
#include "test_support.h"

using namespace apsbridge;
using apsbridge_test::TestJavaServer;
using core::Variant;
using core::VariantArray;

namespace {

// Builds the eight-part column description the dataset reads, with the type name at index 3 and
// the size at index 4. The numeric type code at index 2 is 12 for every column, even a NUMBER or
// BLOB one, so a test that sees different field types proves they come from the name.
Variant AsyncColumn(const std::string& label, const std::string& typeName, int size) {
  return Variant(VariantArray{Variant(label), Variant(label), Variant(12), Variant(typeName), Variant(size), Variant(0),
                              Variant(0), Variant(false)});
}

// An answer of "execute-sql-with-params": [[cursor id, columns], first rows].
Variant OpenAnswer(const std::string& cursorId, VariantArray columns, Variant rows) {
  return Variant(VariantArray{Variant(VariantArray{Variant(cursorId), Variant(std::move(columns))}), std::move(rows)});
}

// Rows numbered from the given value on: IntRows(101, 100) gives 101 to 200 with the texts "r101"
// to "r200". A record's content therefore tells its position across batches.
Variant IntRows(int from, int count) {
  VariantArray rows;
  for (int i = from; i < from + count; ++i)
    rows.emplace_back(VariantArray{Variant(i), Variant("r" + std::to_string(i))});
  return Variant(std::move(rows));
}

// A server connection that is logged in as session "S1" without asking anyone, so the
// datasets have a connection to open on.
class TStubConnection : public mwhost::TDravoDBkbmMWServer_Connection {
 public:
  TStubConnection() { SetExtDataBusDriver(std::make_unique<TJavaServerDBusDriver>()); }
  // Disconnecting here, while the object is still a TStubConnection, lets virtual calls reach its
  // ClosePhysConnection. From the base destructor they would no longer arrive at this class.
  ~TStubConnection() override { Disconnect(); }
  std::unique_ptr<ui::TDataSet> CreateDataSet() override { return std::make_unique<TkbmMWJavaDBQuery>(this); }
  // The tests run their statements through datasets, so there is no command object to give out.
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override { return nullptr; }
  Variant RequestService(const std::string&, const VariantArray&) override { return Variant::Null(); }

 protected:
  // The id matches the one the tests pass to the manager and to Query, so calls from the dataset
  // and from operations belong to one session.
  void OpenPhysConnection() override { SetJavaSessionId("S1"); }
  void ClosePhysConnection() override { SetJavaSessionId({}); }
  void DoFinishTransaction(ui::TTransactionFinishMode) override {}
};

// Wires the whole path inside one process: a dataset or the manager takes a client from the pool,
// its local transport hands the request to the server, and the registered Java DB service passes
// it to the TestJavaServer, which records the calls and answers them. Tests set the answers with
// On and read what arrived with CallsOf.
class JavaAsync : public ::testing::Test {
 protected:
  void SetUp() override {
    Initialize();
    java = std::make_shared<TestJavaServer>();
    RegisterJavaDBService(server, "first", "second", "lib", java);
    server.SetActive(true);
    // The pool is given a template transport bound to this fixture's server, so its clients reach
    // the service without a network.
    pool.SetTransportTemplate(std::make_unique<mw::TkbmMWLocalClientTransport>(serverTransport));
    pool.SetActive(true);
    // The last argument is the bound on operations running at once, which the test with eleven
    // operations relies on.
    manager = std::make_unique<TJavaSrvAsyncManager>(&pool, 2000, 10);
    connection.Connect();
  }
  void TearDown() override {
    // The manager goes first because it was given a pointer to the pool and its operations call
    // through the server; both must still work while it shuts down.
    manager.reset();
    server.SetActive(false);
    Finalize();
  }

  // Waits until the server has seen count calls of the function.
  bool WaitCalls(const std::string& function, std::size_t count) {
    // Polls up to 500 times with 10 ms between, about five seconds, and then answers false instead
    // of hanging. Callers assert the result, because what they check next makes sense once the
    // calls have arrived.
    for (int i = 0; i < 500; ++i) {
      if (java->CallsOf(function).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Makes a dataset on the stub connection. With async set, its calls run as operations of the
  // manager; otherwise it uses a client of its own, and the tests that loop over both expect the
  // same outcome.
  std::unique_ptr<TkbmMWJavaDBQuery> Query(bool async) {
    auto q = std::make_unique<TkbmMWJavaDBQuery>(&connection);
    q->SetConnectionPool(&pool);
    q->SetSessionID("S1");
    if (async) q->SetAsyncManager(manager.get());
    return q;
  }

  std::shared_ptr<TestJavaServer> java;
  mw::TkbmMWServer server;
  // Takes a reference to server, so it must stay declared after it: members are built in
  // declaration order and destroyed in reverse.
  mw::TkbmMWLocalServerTransport serverTransport{server};
  mw::TkbmMWClientConnectionPool pool;
  std::unique_ptr<TJavaSrvAsyncManager> manager;
  TStubConnection connection;
};

TEST_F(JavaAsync, CancelThroughTheWaiterNamesTheOperationsOwnRequestId) {
  java->Slow("execute-sql-with-params");
  std::string started;
  // The entry function does not return the id of the operation it starts, so the start callback is
  // the way to learn it.
  manager->SetOnStarted([&](const std::string& id, const std::string&) { started = id; });
  // AsyncOpenJavaDBQuery blocks until its operation ends, so it runs on a thread of its own while
  // this one cancels it.
  auto open = std::async(std::launch::async, [&] {
    Variant rows;
    mwhost::TJavaDBCursorDescription d;
    return AsyncOpenJavaDBQuery(*manager, "S1", "{}", 100, Variant::Null(), rows, d);
  });
  ASSERT_TRUE(WaitCalls("execute-sql-with-params", 1));
  // The callback writes into a local variable. Taken away here, it cannot overwrite the id with
  // that of the second operation started below.
  manager->SetOnStarted(nullptr);
  const auto opened = java->CallsOf("execute-sql-with-params").at(0);
  EXPECT_EQ(opened.requestId, started) << "the Java request carries the operation's id";
  EXPECT_EQ(opened.sessionId, "S1");

  manager->CreateWaiter(started, "S1")->CancelQuery();
  // The future carries the exception over from the other thread, so the blocked caller is seen to
  // end with the cancel error and not with an empty result.
  EXPECT_THROW(open.get(), mwhost::EServerCancelRequestException);
  ASSERT_TRUE(WaitCalls("cancel-request", 1));
  const auto cancel = java->CallsOf("cancel-request").at(0);
  EXPECT_EQ(cancel.args.at(0).AsString(), started);
  EXPECT_EQ(cancel.sessionId, "S1");
  EXPECT_NE(cancel.requestId, started) << "the cancel goes out under an id of its own";

  // A finished operation is not cancelled.
  java->On("custom", [](const VariantArray&) { return Variant(1); });
  const std::string id =
      manager->StartAsyncOper(std::make_unique<TJavaSrvAsyncCustomFunc>("custom", VariantArray{}), "S1");
  // The waiter is made by id and session alone, apart from the StartAsyncOper call, and is polled
  // until the result is there. Cancelling before that point would be an ordinary cancel and not
  // the refused one.
  auto waiter = manager->CreateWaiter(id, "S1");
  for (int i = 0; i < 500 && !waiter->CheckAsyncRes(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  try {
    waiter->CancelQuery();
    FAIL() << "a finished request was cancelled";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Нельзя отменять уже завершенный запрос");
  }
  // Another session cannot cancel it either.
  EXPECT_THROW(manager->CreateWaiter(id, "S2")->CancelQuery(), mwhost::EAsyncOperationError);
}

TEST_F(JavaAsync, ElevenOperationsRunAtMostTenAtATime) {
  std::vector<std::string> ids;
  // StartAsyncOper returns an id while a worker is free, so ten starts in a row do not block this
  // thread.
  for (int i = 0; i < 10; ++i)
    ids.push_back(manager->StartAsyncOper(std::make_unique<TJavaSrvAsyncCustomFunc>("slow", VariantArray{}), "S1"));
  ASSERT_TRUE(WaitCalls("slow", 10));
  // With ten running, this start itself waits for a worker. It needs a thread of its own, or the
  // test would never get to the cancel that frees one.
  auto eleventh = std::async(std::launch::async, [&] {
    return manager->StartAsyncOper(std::make_unique<TJavaSrvAsyncCustomFunc>("slow", VariantArray{}), "S1");
  });
  // The absence of an eleventh call cannot be waited for, so the test gives it 150 ms to show up
  // wrongly and then counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(java->CallsOf("slow").size(), 10u) << "the eleventh waits for a free worker";
  EXPECT_EQ(manager->RunningCount(), 10);
  // Cancels are not held back by the bound.
  manager->CreateWaiter(ids[0], "S1")->CancelQuery();
  // The future delivers the id once the cancel of ids[0] has freed a worker. It becomes ids[10],
  // so the loops below cover all eleven operations.
  ids.push_back(eleventh.get());
  ASSERT_TRUE(WaitCalls("slow", 11));
  // Starts at 1 because ids[0] has been cancelled already.
  for (std::size_t i = 1; i < ids.size(); ++i) manager->CreateWaiter(ids[i], "S1")->CancelQuery();
  ASSERT_TRUE(java->WaitSlowEnded());
  // Eleven operations ran in total, yet the peak stays at 10: the eleventh began after another had
  // ended.
  EXPECT_EQ(manager->PeakRunningCount(), 10);
  for (const std::string& id : ids) {
    std::unique_ptr<mwhost::TSrvAsyncOpResult> result;
    // A result appears some time after its cancel, so Take is retried until it hands one over. It
    // is asked for by session and id, the same pair the operation was started under.
    for (int i = 0; i < 500 && !(result = manager->Results().Take("S1", id)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(result);
    EXPECT_THROW(result->Check(), mwhost::EServerCancelRequestException);
  }
}

TEST_F(JavaAsync, EntryFunctionsAnswerTheServersResults) {
  java->On("execute-command", [](const VariantArray& args) {
    EXPECT_EQ(args.at(0).AsString(), "UPDATE");
    // The answer holds the output value followed by the number of affected rows. The entry
    // function reports that 3 through its affected argument, and the array it returns still has
    // both elements.
    return Variant(VariantArray{Variant("out"), Variant(3)});
  });
  java->On("execute-plsql", [](const VariantArray&) { return Variant(VariantArray{Variant(9)}); });
  java->On("call-procedure", [](const VariantArray& args) {
    EXPECT_EQ(args.at(0).AsString(), "P");
    return Variant(VariantArray{Variant(4)});
  });
  // Sends the arguments back as the answer, so element 1 being 2 shows that they went through in
  // order.
  java->On("echo", [](const VariantArray& args) { return Variant(args); });
  int affected = 0;
  const VariantArray values = AsyncExecuteJavaDBCommand(
      *manager, "S1", "UPDATE", Variant::Null(),
      Variant(VariantArray{Variant(VariantArray{Variant("O"), Variant(12)})}), affected, true);
  EXPECT_EQ(affected, 3);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].AsString(), "out");
  EXPECT_EQ(
      AsyncExecuteJavaPlSqlBlock(*manager, "S1", "begin null; end;", Variant::Null(), Variant::Null()).at(0).AsInt64(),
      9);
  EXPECT_EQ(AsyncExecuteJavaCallProcedure(*manager, "S1", "P", Variant::Null()).at(0).AsInt64(), 4);
  EXPECT_EQ(AsyncCustomFunc(*manager, "S1", "echo", {Variant("a"), Variant(2)}).AsArray().at(1).AsInt64(), 2);
  // Each ran under a request id of its own and the session given.
  std::set<std::string> ids;
  for (const auto& call : java->Calls()) {
    EXPECT_EQ(call.sessionId, "S1");
    ids.insert(call.requestId);
  }
  // A set drops duplicates, so equal sizes mean that no two calls shared a request id.
  EXPECT_EQ(ids.size(), java->Calls().size());
  EXPECT_EQ(manager->Results().Count(), 0) << "every entry collected its result";
}

TEST_F(JavaAsync, QueryCopiesBatchesUntilOneComesShort) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "through the manager" : "through the dataset's client");
    // The count is local to the loop pass and the handlers capture it by reference, so they are
    // registered anew in each pass.
    int fetches = 0;
    java->On("execute-sql-with-params", [](const VariantArray& args) {
      // The dataset asks for batches of 100 rows. This is the size a batch is measured against:
      // one with fewer rows is the last.
      EXPECT_EQ(args.at(1).AsInt64(), 100);
      return OpenAnswer("C-9", {AsyncColumn("ID", "NUMBER", 0), AsyncColumn("NAME", "VARCHAR2", 20)}, IntRows(1, 100));
    });
    java->On("cursor-fetch", [&](const VariantArray& args) {
      ++fetches;
      EXPECT_EQ(args.at(0).AsString(), "C-9");
      // The open delivers rows 1 to 100, the first fetch 101 to 200 and the second 201 to 250.
      // Those 50 rows are short of 100, so no third fetch follows.
      return fetches == 1 ? IntRows(101, 100) : IntRows(201, 50);
    });
    java->On("cursor-close", [](const VariantArray&) { return Variant::Null(); });
    auto q = Query(async);
    q->SetQueryText("{}");
    q->Open();
    EXPECT_EQ(q->StoredRecordCount(), 100) << "the first batch only";
    EXPECT_FALSE(q->AllRowsFetched());
    EXPECT_EQ(q->CursorId(), "C-9");
    // Moving to the last record pulls in the remaining batches. Each one replaces the rows held
    // before it, so RecNo counts 250 while 50 are stored.
    q->Last();
    EXPECT_EQ(q->RecNo(), 250);
    EXPECT_EQ(q->StoredRecordCount(), 50) << "the last batch only";
    EXPECT_EQ(fetches, 2);
    EXPECT_TRUE(q->AllRowsFetched());
    EXPECT_TRUE(q->CursorId().empty()) << "a short batch ends the cursor";
    EXPECT_EQ(q->FieldByName("NAME").AsString(), "r250");
    q->Close();
    EXPECT_TRUE(java->CallsOf("cursor-close").empty()) << "no cursor is left to close";
  }
}

TEST_F(JavaAsync, FieldTypesFollowTheServersTypeNames) {
  // One server type name with the field it must produce: the internal data type, the field's type
  // id and its size. Each column announces size 30, but the field keeps it just for VARCHAR2,
  // CHAR, RAW and the names that are not recognized; ROWID becomes a string of size 0. Names are
  // matched by exact case, so "number" falls back to the same ftVarBytes as XMLTYPE.
  struct TCase {
    const char* typeName;
    stmtree::TFieldType dataType;
    const char* typeId;
    int size;
  } cases[] = {
      {"NUMBER", stmtree::ftFMTBcd, "FLOAT", 0},    {"VARCHAR2", stmtree::ftString, "STRING", 30},
      {"CHAR", stmtree::ftString, "STRING", 30},    {"RAW", stmtree::ftVarBytes, "CODE", 30},
      {"DATE", stmtree::ftDateTime, "DATETIME", 0}, {"TIMESTAMP", stmtree::ftDateTime, "DATETIME", 0},
      {"ROWID", stmtree::ftString, "STRING", 0},    {"CLOB", stmtree::ftMemo, "MEMO", 0},
      {"BLOB", stmtree::ftBlob, "BLOB", 0},         {"BINARY_DOUBLE", stmtree::ftFloat, "FLOAT", 0},
      {"XMLTYPE", stmtree::ftVarBytes, "CODE", 30}, {"number", stmtree::ftVarBytes, "CODE", 30},
  };
  VariantArray columns;
  // The field names carry the type name, so the check below also shows that the columns kept their
  // order.
  for (const TCase& c : cases) columns.push_back(AsyncColumn(std::string("C_") + c.typeName, c.typeName, 30));
  java->On("execute-sql-with-params", [&](const VariantArray&) { return OpenAnswer("", columns, Variant::Null()); });
  auto q = Query(false);
  q->Open();
  ASSERT_EQ(q->FieldCount(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < q->FieldCount(); ++i) {
    SCOPED_TRACE(cases[i].typeName);
    EXPECT_EQ(q->Fields(i).FieldName(), std::string("C_") + cases[i].typeName);
    EXPECT_EQ(q->JavaFieldDataType(i), cases[i].dataType);
    EXPECT_EQ(q->Fields(i).DataType(), cases[i].typeId);
    EXPECT_EQ(q->Fields(i).Info().Size, cases[i].size);
  }
  EXPECT_TRUE(q->AllRowsFetched()) << "an empty first batch without cursor";
}

TEST_F(JavaAsync, ValuesComeInTheirDatasetForms) {
  const core::TDateTime local = core::EncodeDateTime({2024, 3, 5, 10, 20, 30, 0});
  // Zero bytes at the start and end and bytes above 0x7F would be lost or changed if the value
  // passed through text on its way.
  const core::Bytes blob{0, 1, 0xFF, 0x80, 0};
  java->On("execute-sql-with-params", [&](const VariantArray&) {
    return OpenAnswer(
        "", {AsyncColumn("N", "NUMBER", 0), AsyncColumn("D", "DATE", 0), AsyncColumn("B", "BLOB", 0), AsyncColumn("T", "VARCHAR2", 10)},
        Variant(VariantArray{
            Variant(VariantArray{Variant(0.1), Variant(DateTimeToJavaTime(local)), Variant(blob), Variant("текст")})}));
  });
  auto q = Query(false);
  q->Open();
  EXPECT_DOUBLE_EQ(q->FieldByName("N").get_Value().AsDouble(), 0.1);
  EXPECT_DOUBLE_EQ(q->FieldByName("D").get_Value().AsDateTime(), local) << "no time-zone change";
  EXPECT_EQ(q->FieldByName("B").get_Value().AsBytes(), blob) << "byte for byte";
  EXPECT_EQ(q->FieldByName("T").AsString(), "текст");

  EXPECT_EQ(FmtBcdFixedText(0.1), "0.100000000000000000");
  EXPECT_EQ(FmtBcdFixedText(-1234.5), "-1234.500000000000000000");
  // The value is first rounded to 15 significant digits, 0.333333333333333, and then filled with
  // zeros to 18 decimals. Digits past the fifteenth would be noise of the binary form.
  EXPECT_EQ(FmtBcdFixedText(1.0 / 3), "0.333333333333333000");
  // Changing a FMT BCD value is refused; other values pass unchanged.
  TJavaServerDBusDriver driver;
  try {
    // The driver raises here before any value is made, so a change to such a column is refused
    // even when the new value would fit.
    driver.MakeServerOuterFormValue(q->FieldByName("N"), Variant(2.5));
    FAIL() << "a FMT BCD change went through";
  } catch (const core::EContractFailed& e) {
    EXPECT_STREQ(e.what(), "Изменение записи с полем типа FMTBCD не поддерживается.");
  }
  EXPECT_EQ(driver.MakeServerOuterFormValue(q->FieldByName("T"), Variant("x")).AsString(), "x");
  // What a load finds once per field: the column's server type and whether the field stores reals.
  const auto number = TJavaServerDBusDriver::ServerValueTypeOf(q->FieldByName("N"));
  EXPECT_EQ(number.JavaType, stmtree::ftFMTBcd);
  EXPECT_TRUE(number.RealField);
  const auto text = TJavaServerDBusDriver::ServerValueTypeOf(q->FieldByName("T"));
  EXPECT_EQ(text.JavaType, stmtree::ftString);
  EXPECT_FALSE(text.RealField);
}

// A NUMBER column stores the number its fixed text of 15 significant digits and 18
// decimals reads back as, whichever way the dataset gets there.
TEST_F(JavaAsync, NumberColumnsHoldTheirFixedTextValues) {
  // The values sit at the edges of the two roundings. After rounding to 15 digits,
  // 1.234567890123456e-4 needs exactly 18 decimals, while 1.234567890123456e-5 would need 19, so
  // both limits apply to it. 4.9e-19 lies just under half of the last decimal, and 1e-25 far below
  // it. 1e300 is a real whose fixed text is hundreds of digits long.
  const double values[] = {0.1,
                           -1234.5,
                           1.0 / 3,
                           2.0 / 3,
                           123456789.123456789,
                           1e20,
                           -9.87e-3,
                           1.234567890123456e-4,
                           1.234567890123456e-5,
                           4.9e-19,
                           1e-25,
                           0.0,
                           -0.0,
                           1e300,
                           -7.5e15,
                           2.5e-1};
  VariantArray rows;
  for (double v : values) rows.push_back(Variant(VariantArray{Variant(v)}));
  java->On("execute-sql-with-params",
           [&](const VariantArray&) { return OpenAnswer("", {AsyncColumn("N", "NUMBER", 0)}, Variant(rows)); });
  auto q = Query(false);
  q->Open();
  for (double v : values) {
    SCOPED_TRACE(FmtBcdFixedText(v));
    // The expectation is read back from the text and not taken from v, since rounding may have
    // changed the number.
    const double expected = Variant(FmtBcdFixedText(v)).AsDouble();
    const Variant stored = q->FieldByName("N").get_Value();
    ASSERT_EQ(stored.Type(), core::VarType::Double);
    EXPECT_EQ(stored.AsDouble(), expected);
    // 0.0 and -0.0 compare equal, so the check above cannot tell them apart and the sign is
    // compared by itself.
    EXPECT_EQ(std::signbit(stored.AsDouble()), std::signbit(expected));
    q->Next();
  }
  EXPECT_TRUE(q->Eof());
}

// Whole numbers in a NUMBER column (the engine sends integers as they are) become the
// reals the field itself makes of them, past 2^53 too.
TEST_F(JavaAsync, WholeNumbersOfANumberColumnBecomeTheFieldsReals) {
  // 2147483648 is one past the 32-bit range, and 2^53 + 1 = 9007199254740993 is the first whole
  // number a double cannot hold. The smallest 64-bit value is written as a subtraction because its
  // digits without the sign do not fit a long long.
  const long long values[] = {0, 7, -42, 2147483648LL, (1LL << 53) + 1, -9223372036854775807LL - 1};
  VariantArray rows;
  for (long long v : values) rows.push_back(Variant(VariantArray{Variant(v)}));
  java->On("execute-sql-with-params",
           [&](const VariantArray&) { return OpenAnswer("", {AsyncColumn("N", "NUMBER", 0)}, Variant(rows)); });
  auto q = Query(false);
  q->Open();
  EXPECT_TRUE(TJavaServerDBusDriver::ServerValueTypeOf(q->FieldByName("N")).PlainField);
  for (long long v : values) {
    SCOPED_TRACE(v);
    const Variant stored = q->FieldByName("N").get_Value();
    ASSERT_EQ(stored.Type(), core::VarType::Double);
    // Compared with the field's own conversion and not with v: 2^53 + 1 has no exact double, and
    // what counts is that both ways round it alike.
    EXPECT_EQ(stored, q->FieldByName("N").ValueForWrite(Variant(v)));
    q->Next();
  }
  EXPECT_TRUE(q->Eof());
}

// A dataset that answers its rows whole (it takes its fetched records) leaves the whole
// numbers of a NUMBER column the integers they came as: the field that receives them makes
// the same reals of them, and an integer field takes them exactly, past 2^53 too. Reals
// are still rounded as the column's numbers are.
TEST_F(JavaAsync, RowsAnsweredWholeKeepWholeNumbersAsIntegers) {
  const long long values[] = {0, 7, -42, 2147483648LL, (1LL << 53) + 1, -9223372036854775807LL - 1};
  VariantArray rows;
  // The second column shows that reals are still treated: 0.1 + 0.2 is 0.30000000000000004 as a
  // double and becomes 0.3 at 15 significant digits.
  for (long long v : values) rows.push_back(Variant(VariantArray{Variant(v), Variant(0.1 + 0.2)}));
  java->On("execute-sql-with-params", [&](const VariantArray&) {
    return OpenAnswer("", {AsyncColumn("N", "NUMBER", 0), AsyncColumn("R", "NUMBER", 0)}, Variant(rows));
  });
  auto q = Query(false);
  // Has to be set before Open, which already brings in and converts the first rows.
  q->SetTakesFetchedRecords(true);
  q->Open();
  const ui::TField& n = q->FieldByName("N");
  const VariantArray answered = q->TakeHeldRows();
  ASSERT_EQ(answered.size(), std::size(values));
  const dataschema::TFieldValueConversion integer = dataschema::FieldValueConversionOf(dataschema::kFieldTypeLargeInt);
  for (std::size_t i = 0; i < answered.size(); ++i) {
    SCOPED_TRACE(values[i]);
    const VariantArray& row = answered[i].AsArray();
    ASSERT_EQ(row[0].Type(), core::VarType::Int);
    EXPECT_EQ(row[0].AsInt64(), values[i]);
    // A real field that receives the integer gets the same value as if it had been given the
    // number directly, so leaving the conversion to the receiver loses nothing.
    EXPECT_EQ(n.ValueForWrite(Variant(row[0])), n.ValueForWrite(Variant(values[i])));
    // An integer target must return 2^53 + 1 unchanged. Had the value passed through a double, it
    // would come out as 9007199254740992.
    EXPECT_EQ(dataschema::VariantToFieldType(row[0], integer, dataschema::kFieldTypeLargeInt).AsInt64(), values[i]);
    ASSERT_EQ(row[1].Type(), core::VarType::Double);
    EXPECT_EQ(row[1].AsDouble(), 0.3);
  }
}

// A batch's dates and NUMBER reals made in place are what ServerValue makes of each value
// (a real without a rounding of its own becomes the fixed text the field converts); other
// columns, other kinds of value and a row of another width are left as they are.
TEST_F(JavaAsync, ValuesMadeInPlaceAreThoseServerValueMakes) {
  // The query opens with no rows, since just its fields are needed. The rows are built by hand
  // below, so the conversion can be run on them directly.
  java->On("execute-sql-with-params", [&](const VariantArray&) {
    return OpenAnswer("", {AsyncColumn("N", "NUMBER", 0), AsyncColumn("D", "DATE", 0), AsyncColumn("T", "VARCHAR2", 10)},
                      Variant::Null());
  });
  auto q = Query(false);
  q->Open();
  const ui::TField* fields[] = {&q->FieldByName("N"), &q->FieldByName("D"), &q->FieldByName("T")};
  std::vector<TJavaServerDBusDriver::TServerValueType> types;
  for (const ui::TField* field : fields) types.push_back(TJavaServerDBusDriver::ServerValueTypeOf(*field));
  const core::TDateTime local = core::EncodeDateTime({2024, 3, 5, 10, 20, 30, 0});
  // The rows mix values that must change with ones that must not. In the NUMBER column the reals
  // are converted while the integer 7 stays. In the DATE column integers are milliseconds and are
  // converted, while a ready date-time, a text and the real 1.5e12 stay. The VARCHAR2 column stays
  // as it is throughout.
  const VariantArray originals[] = {
      {Variant(0.1), Variant(DateTimeToJavaTime(local)), Variant("a")},
      {Variant(1.0 / 3), Variant(-2208988800001LL), Variant("b")},  // before 1900: the classic fraction rule
      {Variant(2.5), Variant(-2208988800001LL), Variant("b")},      // the same date again
      {Variant(-2.5), Variant(DateTimeToJavaTime(local)), Variant("b")},
      {Variant(0.0), Variant::FromDateTime(local), Variant(5)},
      {Variant(1e300), Variant("2024-03-05"), Variant::Null()},
      {Variant(1e-25), Variant(0LL), Variant("c")},
      {Variant(7LL), Variant(1.5e12), Variant("d")},
  };
  VariantArray rows;
  for (const VariantArray& row : originals) rows.push_back(Variant(row));
  // Both values would be converted in a full row. With two values against three column types the
  // row has to come back untouched, which leaves the wrong width to be found by whoever takes the
  // rows.
  const VariantArray narrow{Variant(0.1), Variant(0LL)};
  rows.push_back(Variant(narrow));

  TJavaServerDBusDriver::MakeValuesInPlace(rows, types);
  EXPECT_TRUE(types[0].RealsMade);
  EXPECT_FALSE(types[1].RealsMade);
  EXPECT_FALSE(types[2].RealsMade);
  for (std::size_t r = 0; r < std::size(originals); ++r)
    for (std::size_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(originals[r][c].DebugString());
      const Variant& original = originals[r][c];
      const Variant& made = rows[r].AsArray()[c];
      // The rule the batch conversion must follow, restated by column and kind of value: reals of
      // column 0 and integers of column 1.
      const bool converted = (c == 0 && original.Type() == core::VarType::Double) ||
                             (c == 1 && original.Type() == core::VarType::Int);
      if (!converted) {
        EXPECT_EQ(made, original);
        continue;
      }
      // ServerValue handles a single value and serves as the reference here, so the two ways of
      // converting cannot drift apart unnoticed.
      const Variant expected = TJavaServerDBusDriver::ServerValue(*fields[c], Variant(original), types[c]);
      // A real stays what it is made; the fixed text is the field's to convert.
      const Variant stored = made.Type() == core::VarType::String ? fields[c]->ValueForWrite(Variant(made)) : made;
      EXPECT_EQ(stored, expected);
      EXPECT_EQ(stored.Type(), expected.Type());
    }
  EXPECT_EQ(rows.back().AsArray(), narrow);
}

TEST_F(JavaAsync, BadAnswersAreRefusedAndLeaveNothingBehind) {
  // More than 512 columns.
  VariantArray many;
  // 513 is one more than the limit, and the second open below uses exactly 512, so both sides of
  // the bound are checked.
  for (int i = 0; i < 513; ++i) many.push_back(AsyncColumn("C" + std::to_string(i), "NUMBER", 0));
  java->On("execute-sql-with-params", [&](const VariantArray&) { return OpenAnswer("", many, Variant::Null()); });
  auto q = Query(false);
  try {
    q->Open();
    FAIL() << "513 columns were taken";
  } catch (const mw::EkbmMWException& e) {
    EXPECT_EQ(e.ErrorCode(), 33619962);
    EXPECT_STREQ(e.what(), "Превышено максимальное возможное количество полей в результате выполнения запроса.");
  }
  EXPECT_FALSE(q->Active());
  // The handler captured this array by reference, so dropping one column changes its next answer
  // without registering it again. Reopening the same dataset also shows that the failed open left
  // it usable.
  many.pop_back();
  q->Open();
  EXPECT_EQ(q->FieldCount(), 512) << "512 are allowed";
  q->Close();

  // A row of the wrong width, and a value its field cannot take: the batch is not kept.
  struct TCase {
    // In both cases the first row is good and the second one fails, so a row has already been
    // taken when the error comes. The stored count of 0 then proves that the batch is dropped as a
    // whole.
    const char* what;
    Variant rows;
  } cases[] = {
      {"wrong width",
       Variant(VariantArray{Variant(VariantArray{Variant(1), Variant("a")}), Variant(VariantArray{Variant(2)})})},
      {"no conversion", Variant(VariantArray{Variant(VariantArray{Variant(1), Variant("a")}),
                                             Variant(VariantArray{Variant("не число"), Variant("b")})})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    java->On("execute-sql-with-params", [&](const VariantArray&) {
      return OpenAnswer("", {AsyncColumn("ID", "BINARY_DOUBLE", 0), AsyncColumn("NAME", "VARCHAR2", 10)}, c.rows);
    });
    auto bad = Query(false);
    // The two cases may fail with different exceptions. What matters is that Open raises and the
    // dataset stays closed.
    EXPECT_ANY_THROW(bad->Open());
    EXPECT_FALSE(bad->Active());
    EXPECT_EQ(bad->StoredRecordCount(), 0) << "the half-copied batch is freed";
  }
}

TEST_F(JavaAsync, ParametersGoOutAsTriplesAndOutValuesComeBack) {
  mwhost::TServerParam date{"D", stmtree::ptInput, stmtree::ftDateTime,
                            Variant::FromDateTime(core::EncodeDateTime({2024, 1, 2, 3, 4, 5, 0}))};
  EXPECT_EQ(TkbmMWJavaDBQuery::ConvertParamValueToJavaParam(date).AsInt64(),
            DateTimeToJavaTime(core::EncodeDateTime({2024, 1, 2, 3, 4, 5, 0})))
      << "local milliseconds, no UTC shift";
  EXPECT_TRUE(
      TkbmMWJavaDBQuery::ConvertParamValueToJavaParam({"N", stmtree::ptInput, stmtree::ftString, Variant::Null()})
          .IsNull());
  // Bytes go out as upper-case hex text, two digits a byte, so 0x0A keeps its leading zero.
  EXPECT_EQ(TkbmMWJavaDBQuery::ConvertParamValueToJavaParam(
                {"B", stmtree::ptInput, stmtree::ftVarBytes, Variant(core::Bytes{0x0A, 0xFF})})
                .AsString(),
            "0AFF");
  // The value comes in as the integer 1 and leaves as a Boolean: the declared type of the
  // parameter decides, not the kind of value it holds.
  EXPECT_EQ(
      TkbmMWJavaDBQuery::ConvertParamValueToJavaParam({"F", stmtree::ptInput, stmtree::ftBoolean, Variant(1)}).Type(),
      core::VarType::Boolean);

  // Plays the server for both passes and checks the request as it arrives. A handler that returns
  // a value cannot use the ASSERT macros, which leave with a plain return, hence the EXPECT ones.
  java->On("execute-command", [](const VariantArray& args) {
    const VariantArray& triples = args.at(1).AsArray();
    EXPECT_EQ(triples.size(), 2u) << "unknown and input kinds go out, output ones do not";
    EXPECT_EQ(triples.at(0).AsArray().at(0).AsString(), "A");
    // A triple starts with the parameter's name and ends with its Java SQL type code, 4 for
    // ftInteger.
    EXPECT_EQ(triples.at(0).AsArray().at(2).AsInt64(), 4);
    EXPECT_EQ(triples.at(1).AsArray().at(0).AsString(), "U");
    const VariantArray& outs = args.at(2).AsArray();
    EXPECT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs.at(0).AsArray().at(0).AsString(), "O");
    // The output value comes first and the affected count last: the text is stored in parameter O
    // and the 1 becomes RowsAffected.
    return Variant(VariantArray{Variant("готово"), Variant(1)});
  });
  for (bool async : {false, true}) {
    auto q = Query(async);
    q->SetQueryText("UPDATE");
    // The output parameter stands between the two others, so the handler's check that U is the
    // second triple shows that O was left out without disturbing the order.
    q->Params().push_back({"A", stmtree::ptInput, stmtree::ftInteger, Variant(5)});
    q->Params().push_back({"O", stmtree::ptOutput, stmtree::ftString, Variant::Null()});
    q->Params().push_back({"U", stmtree::ptUnknown, stmtree::ftString, Variant("x")});
    q->Execute();
    EXPECT_EQ(q->RowsAffected(), 1);
    EXPECT_EQ(q->Params().ParamByName("O").Value.AsString(), "готово");
  }
}

}  // namespace
