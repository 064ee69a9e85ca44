// Cursors, data changes and their errors through the in-process front on a WAL file.
#include <sqlite3.h>

#include "appserver/callargs.h"
#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "core/exceptions.h"
#include "engine_fixture_trees.h"

namespace appserver_test {
namespace {

using namespace appserver;
using namespace stmtree;

TEST_F(EngineTrees, CursorOf250RowsIsFetchedInBatches) {
  Server();
  std::string session = Login();
  TOpened o = Open(session, Tree("SELECT p.ID, p.NAME, p.BORN, p.KOD FROM PERSONS p ORDER BY p.ID"), 100);
  ASSERT_FALSE(o.CursorId.empty());
  ASSERT_EQ(o.Rows.size(), 100u);
  ASSERT_EQ(o.Columns.size(), 4u);
  struct Column {
    const char* type;
    int sqlType;
    int size;
  };
  const Column expected[] = {{"NUMBER", 2, 0}, {"VARCHAR2", 12, 50}, {"DATE", 93, 0}, {"RAW", -3, 2}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& c = o.Columns[i].AsArray();
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[3].AsString(), expected[i].type) << i;
    EXPECT_EQ(c[2].AsInt(), expected[i].sqlType) << i;
    EXPECT_EQ(c[4].AsInt(), expected[i].size) << i;
  }
  const auto& first = o.Rows[0].AsArray();
  EXPECT_EQ(first[0].AsInt(), 1);
  EXPECT_EQ(first[1].AsString(), "Лицо 1");
  EXPECT_EQ(first[2].AsInt64(), DateTimeToJavaMillis(core::EncodeDateTime({2001, 2, 3, 4, 5, 6, 0})));
  EXPECT_EQ(first[3].AsBytes(), (core::Bytes{0x0A, 0x1B}));
  const core::Variant descriptionValue = Call(*server_, "cursor-description", session, {o.CursorId});
  const auto& description = descriptionValue.AsArray();
  EXPECT_EQ(description[1].AsArray().size(), 4u);

  core::Variant second = Call(*server_, "cursor-fetch", session, {o.CursorId, 100});
  ASSERT_EQ(second.AsArray().size(), 100u);
  EXPECT_EQ(second.AsArray()[0].AsArray()[0].AsInt(), 101);
  core::Variant third = Call(*server_, "cursor-fetch", session, {o.CursorId, 100});
  ASSERT_EQ(third.AsArray().size(), 50u);
  EXPECT_EQ(third.AsArray()[49].AsArray()[0].AsInt(), 250);
  EXPECT_TRUE(Contains(Failure([&] {
                         Call(*server_, "cursor-fetch", session, {o.CursorId, 100});
                       }),
                       "не найден"))
      << "the cursor is gone after a short batch";
}

// Rows handed to a visitor (the server's own report runs) are the rows "cursor-fetch"
// answers, value for value, on a reader cursor (which reads each row into the same cells)
// and on one read whole inside the write transaction; the batch ends and the cursor
// checks are those of "cursor-fetch".
TEST_F(EngineTrees, VisitedRowsAreTheFetchedRows) {
  // Texts that shrink from row to row, and cells whose kind changes from row to row: dates
  // and codes that are not in their storage form (sent as their texts) among proper ones.
  // A code in lower-case hex and a date without its time are in their storage forms.
  db_.Exec(
      "UPDATE PERSONS SET BORN = 'не дата' WHERE ID % 7 = 0; UPDATE PERSONS SET KOD = 'ABC' WHERE ID % 11 = 0;"
      "UPDATE PERSONS SET KOD = '0a1c' WHERE ID = 247; UPDATE PERSONS SET BORN = '2001-02-03' WHERE ID = 229;");
  Server();
  std::string session = Login();
  const std::string tree = Tree("SELECT p.ID, p.NAME, p.BORN, p.KOD FROM PERSONS p ORDER BY p.ID DESC");
  auto fetchArgs = [&](const std::string& cursor) { return MakeCallArgs(session, "", {cursor, 100}); };
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "read whole in the write transaction" : "reader cursor");
    if (inTransaction)
      Command(session, Change(QueryUpdate("SECRETS")->SetR("V", Value("y"))->Where(
                                  Compare(QRName("", "ID"), coEqual, Value(1)))));
    TOpened fetched = Open(session, tree, 100);
    TOpened visited = Open(session, tree, 100);
    ASSERT_EQ(visited.Rows, fetched.Rows);
    std::vector<core::Variant> all = fetched.Rows, seen = visited.Rows;
    for (const std::size_t batch : {100u, 50u}) {
      core::Variant rows = Call(*server_, "cursor-fetch", session, {fetched.CursorId, 100});
      ASSERT_EQ(rows.AsArray().size(), batch);
      all.insert(all.end(), rows.AsArray().begin(), rows.AsArray().end());
      EXPECT_EQ(server_->FetchCursorRows(fetchArgs(visited.CursorId),
                                         [&](const core::VariantArray& row) { seen.push_back(core::Variant(row)); }),
                batch);
    }
    ASSERT_EQ(seen.size(), 250u);
    EXPECT_EQ(seen, all);
    EXPECT_EQ(seen.front().AsArray()[1].AsString(), "Лицо 250");
    EXPECT_EQ(seen[250 - 7].AsArray()[2], core::Variant("не дата"));
    EXPECT_EQ(seen[250 - 8].AsArray()[2].Type(), core::VarType::Int);
    EXPECT_EQ(seen[250 - 11].AsArray()[3], core::Variant("ABC"));
    EXPECT_EQ(seen[250 - 12].AsArray()[3], core::Variant(core::Bytes{0x0A, 0x1B}));
    EXPECT_EQ(seen[250 - 247].AsArray()[3], core::Variant(core::Bytes{0x0A, 0x1C}));
    EXPECT_EQ(seen[250 - 229].AsArray()[2].AsInt64(), DateTimeToJavaMillis(core::EncodeDate(2001, 2, 3)));
    EXPECT_EQ(seen[250 - 228].AsArray()[2].AsInt64(),
              DateTimeToJavaMillis(core::EncodeDateTime({2001, 2, 3, 4, 5, 6, 0})))
        << "the same day with its time, after the date alone";
    EXPECT_TRUE(Contains(Failure([&] { server_->FetchCursorRows(fetchArgs(visited.CursorId), [](auto&) {}); }),
                         "не найден"))
        << "the short batch closed the cursor";
    Call(*server_, "rollback", session, {});
  }
}

TEST_F(EngineTrees, VisitingRowsKeepsTheCursorChecks) {
  Server();
  std::string owner = Login();
  std::string other = Login();
  const std::string tree = Tree("SELECT p.ID FROM PERSONS p ORDER BY p.ID");
  TOpened o = Open(owner, tree, 10);
  int visits = 0;
  auto count = [&](const core::VariantArray&) { ++visits; };
  struct TCase {
    const char* what;
    std::string session;
    const char* error;
  } cases[] = {
      {"another session's cursor", other, "не найден"},
      {"no session", "", ""},
      {"an unknown session", "0123", ""},
  };
  for (const TCase& k : cases) {
    const std::string failure =
        Failure([&] { server_->FetchCursorRows(MakeCallArgs(k.session, "", {o.CursorId, 10}), count); });
    EXPECT_FALSE(failure.empty()) << k.what;
    EXPECT_TRUE(Contains(failure, k.error)) << k.what << ": " << failure;
  }
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(server_->FetchCursorRows(MakeCallArgs(owner, "", {o.CursorId, 10}), count), 10u)
      << "the cursor is still the owner's";
  // A visitor that raises ends the fetch with its error and the cursor with it.
  const std::string failure = Failure([&] {
    server_->FetchCursorRows(MakeCallArgs(owner, "", {o.CursorId, 10}), [&](const core::VariantArray& row) {
      if (row[0].AsInt() == 25) throw core::EError("запись не принята");
    });
  });
  EXPECT_TRUE(Contains(failure, "запись не принята")) << failure;
  EXPECT_TRUE(Contains(Failure([&] { server_->FetchCursorRows(MakeCallArgs(owner, "", {o.CursorId, 10}), count); }),
                       "не найден"));
}

TEST_F(EngineTrees, WholeFirstBatchLeavesNoCursor) {
  Server();
  std::string session = Login();
  TOpened ninetyNine = Open(session, Tree("SELECT p.ID FROM PERSONS p WHERE p.ID <= 99"), 100);
  EXPECT_TRUE(ninetyNine.CursorId.empty());
  EXPECT_EQ(ninetyNine.Rows.size(), 99u);
  TOpened all = Open(session, Tree("SELECT p.ID FROM PERSONS p"), 0);
  EXPECT_TRUE(all.CursorId.empty());
  EXPECT_EQ(all.Rows.size(), 250u);
  TOpened exactly = Open(session, Tree("SELECT p.ID FROM PERSONS p WHERE p.ID <= 100"), 100);
  EXPECT_FALSE(exactly.CursorId.empty()) << "a full batch may have more rows behind it";
  EXPECT_TRUE(Call(*server_, "cursor-fetch", session, {exactly.CursorId, 100}).IsNull());
  EXPECT_EQ(Call(*server_, "get-statistics", "", {}).AsArray()[1].AsArray()[1].AsInt(), 0) << "no cursor kept";
}

TEST_F(EngineTrees, CursorKeepsItsSnapshotWhileAnotherSessionCommits) {
  Server();
  std::string reader = Login();
  std::string writer = Login();
  TOpened o = Open(reader, Tree("SELECT p.ID, p.NAME FROM PERSONS p ORDER BY p.ID"), 100);
  ASSERT_FALSE(o.CursorId.empty());
  EXPECT_EQ(Command(writer, Change(QueryUpdate("PERSONS")
                                       ->SetR("NAME", Value("Новое"))
                                       ->Where(Compare(QRName("", "ID"), coGreat, Value(0))))),
            250);
  Call(*server_, "commit", writer, {});
  core::Variant rest = Call(*server_, "cursor-fetch", reader, {o.CursorId, 200});
  ASSERT_EQ(rest.AsArray().size(), 150u);
  EXPECT_EQ(rest.AsArray()[0].AsArray()[1].AsString(), "Лицо 101");
  EXPECT_EQ(Open(reader, Tree("SELECT p.NAME FROM PERSONS p WHERE p.ID = 101"), 10).Rows[0].AsArray()[0].AsString(),
            "Новое");
  // Cursors belong to their session.
  TOpened mine = Open(reader, Tree("SELECT p.ID FROM PERSONS p"), 10);
  EXPECT_TRUE(Contains(Failure([&] { Call(*server_, "cursor-fetch", writer, {mine.CursorId, 10}); }), "не найден"));
}

TEST_F(EngineTrees, CursorInsideTheWriteTransactionSeesItsChanges) {
  Server();
  std::string session = Login();
  std::string other = Login();
  Command(
      session,
      Change(QueryUpdate("PERSONS")->SetR("NAME", Value("Своя"))->Where(Compare(QRName("", "ID"), coEqual, Value(1)))));
  const std::string tree = Tree("SELECT p.NAME FROM PERSONS p ORDER BY p.ID");
  TOpened mine = Open(session, tree, 100);
  EXPECT_EQ(mine.Rows[0].AsArray()[0].AsString(), "Своя");
  EXPECT_EQ(Call(*server_, "cursor-fetch", session, {mine.CursorId, 200}).AsArray().size(), 150u);
  EXPECT_EQ(Open(other, tree, 1).Rows[0].AsArray()[0].AsString(), "Лицо 1") << "not committed";
  Call(*server_, "rollback", session, {});
  EXPECT_EQ(Open(session, tree, 1).Rows[0].AsArray()[0].AsString(), "Лицо 1");
}

TEST_F(EngineTrees, UpdateWithBoundParametersReportsItsRows) {
  Server();
  std::string session = Login();
  long long rows = Command(session,
                           Change(QueryUpdate("PERSONS")
                                      ->Params(ParamIn("N", "", "STRING")->ParamIn("K", 0, "INTEGER"))
                                      ->SetR("NAME", Parameter("N"))
                                      ->Where(Compare(QRName("", "ID"), coLessEqual, Parameter("K")))),
                           Params({Param("N", "Им'я; DROP TABLE PERSONS", 12), Param("K", 10, 4)}));
  EXPECT_EQ(rows, 10);
  // A date parameter travels as Java milliseconds.
  const core::TDateTime born = core::EncodeDateTime({1999, 12, 31, 23, 59, 58, 0});
  EXPECT_EQ(Command(session,
                    Change(QueryUpdate("PERSONS")
                               ->Params(ParamIn("D", core::Variant::FromDateTime(0), "DATETIME"))
                               ->SetR("BORN", Parameter("D"))
                               ->Where(Compare(QRName("", "ID"), coEqual, Value(1)))),
                    Params({Param("D", static_cast<long long>(DateTimeToJavaMillis(born)), 93)})),
            1);
  Call(*server_, "commit", session, {});
  TOpened o = Open(session, Tree("SELECT p.NAME, p.BORN FROM PERSONS p WHERE p.ID = 1"), 10);
  EXPECT_EQ(o.Rows[0].AsArray()[0].AsString(), "Им'я; DROP TABLE PERSONS");
  EXPECT_EQ(o.Rows[0].AsArray()[1].AsInt64(), DateTimeToJavaMillis(born));
  // The websocket form of the transaction commands.
  const core::Variant rValue =
      Call(*server_, "execute-command", session, {"rollback", core::Variant::Null(), core::Variant::Null()});
  const auto& r = rValue.AsArray();
  EXPECT_EQ(r.back().AsInt(), 0);
}

TEST_F(EngineTrees, UniqueViolationNamesTheIndexAndUndoesOnlyItself) {
  Server();
  std::string session = Login();
  EXPECT_EQ(Command(session, Change(QueryUpdate("PERSONS")
                                        ->SetR("NAME", Value("Первая"))
                                        ->Where(Compare(QRName("", "ID"), coEqual, Value(1))))),
            1);
  std::string text = Failure([&] {
    Command(
        session,
        Change(QueryUpdate("PERSONS")->SetR("NUM", Value(1001))->Where(Compare(QRName("", "ID"), coEqual, Value(2)))));
  });
  EXPECT_EQ(text, SqlErrorText("ORA-00001: unique constraint (NAX.UQ_PERSONS_NUM) violated"));
  Call(*server_, "commit", session, {});
  TOpened o = Open(session, Tree("SELECT p.NAME, p.NUM FROM PERSONS p WHERE p.ID <= 2 ORDER BY p.ID"), 10);
  EXPECT_EQ(o.Rows[0].AsArray()[0].AsString(), "Первая");
  EXPECT_EQ(o.Rows[1].AsArray()[1].AsInt(), 1002);
  // A new row with an existing key names the primary key.
  EXPECT_EQ(
      Failure([&] {
        Command(session, Change(QueryInsertInto("PERSONS")->FieldsR({"ID", "NUM"})->Values({Value(1), Value(5)})));
      }),
      SqlErrorText("ORA-00001: unique constraint (NAX.PK_PERSONS) violated"));
  Call(*server_, "rollback", session, {});
}

// An index over an expression or limited by a condition is named as any unique index is.
TEST_F(EngineTrees, ConditionalAndYearIndexViolationsNameTheIndex) {
  Server();
  std::string session = Login();
  auto insert = [&](int id, int org, const char* num, bool controlled, const char* uin) {
    return Change(QueryInsertInto("PROTOCOLS")
                      ->FieldsR({"ID", "ORG", "NUM", "CTRL", "UIN"})
                      ->Values({Value(id), Value(org), Value(num), Value(controlled ? 1 : 0), Value(uin)}));
  };
  EXPECT_EQ(Command(session, insert(1, 5, "A-1", true, "U1")), 1);
  EXPECT_EQ(Failure([&] { Command(session, insert(2, 5, "A-1", true, " ")); }),
            SqlErrorText("ORA-00001: unique constraint (NAX.PROTOCOLS_NUMBER_YEAR) violated"));
  EXPECT_EQ(Failure([&] { Command(session, insert(3, 6, "A-1", false, "U1")); }),
            SqlErrorText("ORA-00001: unique constraint (NAX.PROTOCOLS_UIN) violated"));
  // Rows outside the conditions repeat freely.
  EXPECT_EQ(Command(session, insert(4, 5, "A-1", false, " ")), 1);
  EXPECT_EQ(Command(session, insert(5, 5, "A-2", false, " ")), 1);
  Call(*server_, "rollback", session, {});
}

TEST_F(EngineTrees, ClosingASessionRollsBack) {
  Server();
  std::string session = Login();
  EXPECT_EQ(Command(session, Change(QueryDeleteFrom("SECRETS")->Where(Compare(QRName("", "ID"), coEqual, Value(1))))),
            1);
  Call(*server_, "close", session, {session});
  std::string other = Login();
  EXPECT_EQ(Open(other, Tree("SELECT s.ID FROM SECRETS s"), 10).Rows.size(), 1u);
}

TEST_F(EngineTrees, WriterBusyPastTheTimeoutGetsOra00054) {
  Server([](TAppServerSettings& s) { s.Engine.BusyTimeoutMs = 100; });
  std::string first = Login();
  std::string second = Login();
  Command(
      first,
      Change(QueryUpdate("PERSONS")->SetR("NAME", Value("A"))->Where(Compare(QRName("", "ID"), coEqual, Value(1)))));
  EXPECT_EQ(
      Failure([&] {
        Command(
            second,
            Change(
                QueryUpdate("PERSONS")->SetR("NAME", Value("B"))->Where(Compare(QRName("", "ID"), coEqual, Value(2)))));
      }),
      SqlErrorText(kOraResourceBusy));
  // A registered procedure reports the busy database in its status output.
  const core::Variant busy = Call(
      *server_, "call-procedure", second,
      {kChangeOwnPasswordProcedure, Params({core::Variant(std::vector<core::Variant>{1, 12, kUserPassword}),
                                            core::Variant(std::vector<core::Variant>{1, 12, "новый"}),
                                            core::Variant(std::vector<core::Variant>{2, 4, core::Variant::Null()})})});
  EXPECT_EQ(busy.AsArray().at(0).AsInt(), 1);
  Call(*server_, "commit", first, {});
  EXPECT_EQ(
      Command(
          second,
          Change(
              QueryUpdate("PERSONS")->SetR("NAME", Value("B"))->Where(Compare(QRName("", "ID"), coEqual, Value(2))))),
      1);
}

}  // namespace
}  // namespace appserver_test
