// The run's PostgreSQL server as the fixture starts it, and the fresh databases made on it.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "pgtest/freshdb.h"

namespace {

// Checks the test run's PostgreSQL server over real libpq connections: file permissions, encoding
// and sort order, password refusal, and the life of the databases made on it. Each test first
// obtains the server through NAX_PGTEST_SERVER, makes databases on it, and reads answers with
// Connect and Value. Neither helper throws on a failed query or connection, so failures show up as
// a status or as text to compare.
struct TConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using TConn = std::unique_ptr<PGconn, TConnCloser>;

TConn Connect(const std::string& conninfo) { return TConn(PQconnectdb(conninfo.c_str())); }

// The first value of a query's first row; the error text when it fails.
std::string Value(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  // PQexec returns only the last statement's result, so a script ending in SELECT gives that
  // value. Success without rows also takes the error branch. The value belongs to r, so it is
  // copied before PQclear.
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                        ? PQgetvalue(r, 0, 0)
                        : "error: " + std::string(PQerrorMessage(conn));
  PQclear(r);
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // 0 matches neither expected mode, so a missing path fails the check.
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

}  // namespace

TEST(PgTestServer, ClusterIsUtf8WithCodePointOrderAndPasswordsOnly) {
  NAX_PGTEST_SERVER(server);
  EXPECT_EQ(ModeOf(server.Folder), 0700u);
  EXPECT_EQ(ModeOf(server.PassFile), 0600u);
  pgtest::TFreshDatabase db(server);
  EXPECT_EQ(db.ConnInfo().find("password="), std::string::npos);
  TConn conn = Connect(db.ConnInfo());
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(Value(conn.get(), "SHOW server_encoding"), "UTF8");
  EXPECT_EQ(
      Value(conn.get(), "SELECT datcollate || '/' || datctype FROM pg_database WHERE datname = current_database()"),
      "C/C.UTF-8");
  // "C" orders by code point: 'Я' (U+042F) before 'а' (U+0430), 'Z' before 'a'.
  EXPECT_EQ(Value(conn.get(), "SELECT string_agg(x, '' ORDER BY x) FROM (VALUES ('а'), ('Я'), ('a'), ('Z')) v(x)"),
            "ZaЯа");
  // The collation that maps Cyrillic letters' case is there.
  EXPECT_EQ(Value(conn.get(), "SELECT upper('ёлка' COLLATE \"C.utf8\")"), "ЁЛКА");

  // libpq keeps the last value of a repeated keyword, so the appended settings win over those in
  // ConnInfo.
  TConn wrong = Connect(pgtest::ConnInfo(server, db.Name()) + " passfile=/dev/null password=wrong");
  EXPECT_NE(PQstatus(wrong.get()), CONNECTION_OK);
  EXPECT_NE(std::string(PQerrorMessage(wrong.get())).find("password authentication failed"), std::string::npos)
      << PQerrorMessage(wrong.get());
}

TEST(PgTestServer, FreshDatabasesAreSeparateAndDroppedAfterTheTest) {
  NAX_PGTEST_SERVER(server);
  std::string firstName;
  {
    pgtest::TFreshDatabase first(server), second(server);
    firstName = first.Name();
    EXPECT_NE(first.Name(), second.Name());
    // Declared after the databases, so closed before them: PostgreSQL refuses a plain DROP
    // DATABASE while sessions are connected.
    TConn a = Connect(first.ConnInfo()), b = Connect(second.ConnInfo());
    EXPECT_EQ(Value(a.get(), "CREATE TABLE t(x int); INSERT INTO t VALUES (7); SELECT x FROM t"), "7");
    EXPECT_NE(Value(b.get(), "SELECT x FROM t").find("does not exist"), std::string::npos);
  }
  TConn admin = Connect(pgtest::ConnInfo(server, "postgres"));
  EXPECT_EQ(Value(admin.get(), "SELECT count(*) FROM pg_database WHERE datname = '" + firstName + "'"), "0");
}
