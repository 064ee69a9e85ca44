/*
 * Carries one engine statement to the PostgreSQL server and turns its outcome into the engine's
 * values or errors. NumberParameters rewrites the names as $n and BindValues lays out the values
 * in that same order, so both must work on the same numbered text. TPgConnection::Run sends the
 * pair and collects the result; RunChecked passes a failure to RaisePgError, which picks the
 * raised text by SQLSTATE. Cells of a good result go through AppendValue, which depends on the
 * text format that Run asks for. One thread at a time uses a connection, except for Cancel, which
 * has its own handle under a mutex.
 */
#include <poll.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "core/casefold.h"
#include "core/datetime.h"
#include "core/format.h"
#include "engine/enginecells.h"
#include "postgres/pg_private.h"

namespace appserver::pgengine {

namespace {

// How often a running statement looks at its cancel flag.
constexpr int kCancelPollMs = 50;

// Server type ids (pg_type.oid) the engine reads.
constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26,
              kFloat4Oid = 700, kFloat8Oid = 701, kNumericOid = 1700;

// A null result or an absent field reads as an empty string, so callers compare codes without null
// checks.
std::string Field(const PGresult* result, int code) {
  const char* v = result ? PQresultErrorField(result, code) : nullptr;
  return v ? v : "";
}

// Bytes from 0x80 up count as letters, which keeps UTF-8 names whole. A digit cannot come first,
// so the colon of a slice such as [1:2] starts no parameter.
bool IsNameByte(unsigned char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80 || (!first && c >= '0' && c <= '9');
}

}  // namespace

// The five vectors grow together: index i describes $i+1. The empty string only holds the place,
// since Run sends a null pointer for it.
void TParams::AddNull() {
  Storage.emplace_back();
  Null.push_back(true);
  Lengths.push_back(0);
  Formats.push_back(0);
  Types.push_back(0);
}

void TParams::AddText(std::string text) {
  Storage.push_back(std::move(text));
  Null.push_back(false);
  // Measured on the stored copy, because text has been moved from by now.
  Lengths.push_back(static_cast<int>(Storage.back().size()));
  Formats.push_back(0);
  Types.push_back(0);
}

void TParams::AddBytes(const core::Bytes& bytes) {
  Storage.emplace_back(bytes.begin(), bytes.end());
  Null.push_back(false);
  Lengths.push_back(static_cast<int>(bytes.size()));
  // Binary format makes libpq go by the length, so zero bytes inside the value survive.
  Formats.push_back(1);
  Types.push_back(kByteaOid);
}

TPgConnection::TPgConnection(const std::string& conninfo, const TEngineSettings& settings) {
  conn_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message is copied first because PQfinish frees the buffer it lives in.
    std::string message = Trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    throw core::EError(core::Format("Нет подключения к базе данных PostgreSQL: %s", {message}));
  }
  // Taken once here, so that a cancelling thread never has to touch conn_ while a statement runs
  // on it.
  cancel_ = PQgetCancel(conn_);
  // Oracle's READ COMMITTED; dates as 'YYYY-MM-DD HH:MM:SS'; the time limit and the lock
  // wait of the engine's settings.
  const std::string setup =
      "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; "
      "SET default_transaction_isolation = 'read committed'; SET statement_timeout = " +
      std::to_string(settings.StatementTimeLimitMs) + "; SET lock_timeout = " + std::to_string(settings.BusyTimeoutMs);
  // PQexec stops at the first failing SET and otherwise returns the last result, so one status
  // check covers them all.
  TResult r(PQexec(conn_, setup.c_str()));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    std::string message = Trimmed(PQerrorMessage(conn_));
    // The destructor does not run when a constructor throws, so both handles are released by hand.
    PQfreeCancel(cancel_);
    PQfinish(conn_);
    throw core::EError(core::Format("Нет подключения к базе данных PostgreSQL: %s", {message}));
  }
}

TPgConnection::~TPgConnection() {
  {
    // Waits for a Cancel that is already using the handle before freeing it.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    PQfreeCancel(cancel_);
    cancel_ = nullptr;
  }
  PQfinish(conn_);
}

void TPgConnection::Cancel() {
  std::lock_guard<std::mutex> lock(cancelMutex_);
  char error[256];
  // PQcancel only delivers the request. The statement may still finish normally, so the outcome is
  // read from its result in Run.
  if (cancel_) PQcancel(cancel_, error, sizeof error);
}

TResult TPgConnection::Run(const std::string& sql, const TParams& params, const std::atomic<bool>* cancel) {
  std::vector<const char*> values(params.Storage.size());
  // The pointers refer into params.Storage, which must stay unchanged until the send below
  // returns.
  for (size_t i = 0; i < values.size(); ++i) values[i] = params.Null[i] ? nullptr : params.Storage[i].data();
  const int n = static_cast<int>(values.size());
  if (!PQsendQueryParams(conn_, sql.c_str(), n, n ? params.Types.data() : nullptr, n ? values.data() : nullptr,
                         n ? params.Lengths.data() : nullptr, n ? params.Formats.data() : nullptr, 0))
    return nullptr;
  // Without a flag the wait happens inside PQgetResult, which blocks until the server answers.
  if (cancel) {
    bool cancelled = false;
    while (PQisBusy(conn_)) {
      // The request goes out once; the loop then keeps waiting for the server to end the
      // statement.
      if (!cancelled && cancel->load()) {
        Cancel();
        cancelled = true;
      }
      pollfd p{PQsocket(conn_), POLLIN, 0};
      // Arriving data wakes the poll early, so the 50 ms only bound how late a set flag is
      // noticed. An interrupting signal just starts another round.
      if (poll(&p, 1, kCancelPollMs) < 0 && errno != EINTR) break;
      if (!PQconsumeInput(conn_)) break;
    }
  }
  // The first failure is kept; otherwise the last result.
  TResult kept;
  // libpq accepts no new command until PQgetResult has returned null, so the results are drained
  // even after a failure.
  while (PGresult* r = PQgetResult(conn_)) {
    if (kept && !Succeeded(kept.get()))
      PQclear(r);
    else
      kept.reset(r);
  }
  return kept;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool Succeeded(const PGresult* result) {
  // PQresultStatus accepts null and reports it as a fatal error.
  const ExecStatusType status = PQresultStatus(result);
  return result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

bool ConnectionLost(const TPgConnection& conn, const PGresult* result) {
  if (conn.Lost()) return true;
  const std::string state = Field(result, PG_DIAG_SQLSTATE);
  // Class 08 covers connection exceptions; the 57P codes are administrator shutdown, crash
  // shutdown and a server not yet accepting connections.
  return state.compare(0, 2, "08") == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

void RaisePgError(const TPgConnection& conn, const PGresult* result, const TErrorContext& context) {
  const std::string state = Field(result, PG_DIAG_SQLSTATE);
  std::string message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
  // With no result there are no fields to read, so the connection's own message is used.
  if (message.empty()) message = Trimmed(PQerrorMessage(conn.Get()));
  // Tested before the other codes, so that a lost database is not reported as an SQL error.
  if (ConnectionLost(conn, result)) RaiseJava(ConnectionRefusedText(message));
  const std::string table = Field(result, PG_DIAG_TABLE_NAME);
  const std::string constraint = Field(result, PG_DIAG_CONSTRAINT_NAME);
  if (state == "57014") {
    // The statement time limit and a cancel both end a statement with 57014.
    if (message.find("statement timeout") != std::string::npos)
      RaiseJava(SqlTimeoutText(core::Format(
          "ORA-01013: user requested cancel of current operation: превышен предел времени выполнения запроса (%s мс)",
          {std::to_string(context.LimitMs)})));
    RaiseJava(CancelledText());
  }
  // Serialization failure, deadlock and lock not available are all reported as a busy resource.
  if (state == "40001" || state == "40P01" || state == "55P03") RaiseJava(SqlErrorText(kOraResourceBusy));
  if (state == "23505") {
    // A primary key is known by the name of its table, as on SQLite.
    const std::string suffix = "_pkey";
    // For example, orders_pkey on table orders gives PK_orders; other constraints keep their own
    // name.
    const bool primary = constraint.size() > suffix.size() &&
                         constraint.compare(constraint.size() - suffix.size(), suffix.size(), suffix) == 0;
    RaiseJava(SqlErrorText(OraUniqueViolated(context.Schema, primary ? "PK_" + table : constraint)));
  }
  // The server uses one code for both directions of a foreign-key failure, so the caller's
  // Deleting flag decides between them.
  if (state == "23503")
    RaiseJava(SqlErrorText(context.Deleting ? OraChildRecordFound(context.Schema, "FK")
                                            : OraParentKeyNotFound(context.Schema, "FK")));
  if (state == "23502")
    RaiseJava(SqlErrorText(OraCannotInsertNull(context.Schema, table, Field(result, PG_DIAG_COLUMN_NAME))));
  if (state == "23514") RaiseJava(SqlErrorText(OraCheckViolated(context.Schema, constraint)));
  if (state == "22001") {
    // "value too long for type character varying(20)": the size is all the server names.
    const size_t open = message.rfind('(');
    const size_t close = message.rfind(')');
    // In the example above this yields 20, and the text ends with " (maximum: 20)". Without
    // parentheses the plain text is raised.
    const std::string maximum = open != std::string::npos && close != std::string::npos && close > open
                                    ? message.substr(open + 1, close - open - 1)
                                    : "";
    RaiseJava(SqlErrorText(maximum.empty() ? OraValueTooLarge() : OraValueTooLarge() + " (maximum: " + maximum + ")"));
  }
  if (state == "42P01") RaiseJava(SqlErrorText(kOraTableNotFound));
  // A write in a read-only transaction, a missing privilege and an invalid cursor definition share
  // one text.
  if (state == "25006" || state == "42501" || state == "42P11") RaiseJava(SqlErrorText(kOraInsufficientPrivileges));
  RaiseJava(SqlErrorText(message));
}

TResult RunChecked(TPgConnection& conn, const std::string& sql, const TErrorContext& context, const TParams& params,
                   const std::atomic<bool>* cancel) {
  TResult r = conn.Run(sql, params, cancel);
  if (!Succeeded(r.get())) RaisePgError(conn, r.get(), context);
  return r;
}

// For example, "a = :x and b = :y or c = :x" becomes "a = $1 and b = $2 or c = $1" with Names x,
// y. Names are told apart by exact bytes, so :Id and :ID get separate numbers.
TNumberedSql NumberParameters(const std::string& sql) {
  TNumberedSql out;
  out.Sql.reserve(sql.size());
  std::map<std::string, int> numbers;
  const size_t n = sql.size();
  size_t i = 0;
  auto copyQuoted = [&](char quote) {
    // A quote doubled inside stays inside.
    out.Sql += sql[i++];
    while (i < n) {
      out.Sql += sql[i];
      if (sql[i++] == quote) {
        if (i < n && sql[i] == quote) {
          out.Sql += sql[i++];
          continue;
        }
        return;
      }
    }
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      copyQuoted(c);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string::npos ? n : end;
      out.Sql.append(sql, i, stop - i);
      i = stop;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      out.Sql.append(sql, i, stop - i);
      i = stop;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // Both colons are taken at once; otherwise the second one in x::date would start a parameter
      // named date.
      out.Sql += "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && IsNameByte(static_cast<unsigned char>(sql[i + 1]), true)) {
      size_t end = i + 1;
      while (end < n && IsNameByte(static_cast<unsigned char>(sql[end]), false)) ++end;
      const std::string name = sql.substr(i + 1, end - i - 1);
      // emplace leaves a known name with its first number. Names grows only for new ones, so
      // Names[k - 1] always belongs to $k.
      auto [it, added] = numbers.emplace(name, static_cast<int>(out.Names.size()) + 1);
      if (added) out.Names.push_back(name);
      out.Sql += "$" + std::to_string(it->second);
      i = end;
    } else {
      out.Sql += c;
      ++i;
    }
  }
  return out;
}

TParams BindValues(const TNumberedSql& numbered, const TEngineStatement& statement) {
  TParams params;
  for (const std::string& name : numbered.Names) {
    auto it = statement.Values.find(name);
    // An exact match wins. Failing that, the last name in the container's order that differs only
    // by Latin case is taken.
    if (it == statement.Values.end())
      for (auto jt = statement.Values.begin(); jt != statement.Values.end(); ++jt)
        if (core::SameTextLatin(jt->first, name)) it = jt;
    if (it == statement.Values.end()) RaiseJava(SqlErrorText("ORA-01008: not all variables bound: " + name));
    const core::Variant& v = it->second;
    switch (v.Type()) {
      case core::VarType::Empty:
      case core::VarType::Null: params.AddNull(); break;
      // Sent untyped, "1" and "0" are accepted by the server for boolean and integer targets
      // alike.
      case core::VarType::Boolean: params.AddText(v.AsBool() ? "1" : "0"); break;
      case core::VarType::Int: params.AddText(std::to_string(v.AsInt64())); break;
      case core::VarType::Double: params.AddText(core::PlainFloatText(v.AsDouble())); break;
      case core::VarType::String: params.AddText(v.AsString()); break;
      case core::VarType::DateTime: params.AddText(core::FormatStorageDateTime(v.AsDateTime())); break;
      case core::VarType::Bytes: params.AddBytes(v.AsBytes()); break;
      default: RaiseJava(SqlErrorText("ORA-01008: not all variables bound: " + name));
    }
  }
  return params;
}

void AppendValue(core::VariantArray& row, const PGresult* result, int r, int c, TValueForm form) {
  // Checked first, because PQgetvalue returns an empty string for NULL as well.
  if (PQgetisnull(result, r, c)) {
    row.push_back(core::Variant::Null());
    return;
  }
  const char* data = PQgetvalue(result, r, c);
  const std::string_view text(data, static_cast<size_t>(PQgetlength(result, r, c)));
  switch (PQftype(result, c)) {
    case kBoolOid: row.emplace_back(static_cast<long long>(text == "t" ? 1 : 0)); return;
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: row.emplace_back(static_cast<long long>(std::strtoll(data, nullptr, 10))); return;
    case kFloat4Oid:
    case kFloat8Oid: row.emplace_back(std::strtod(data, nullptr)); return;
    case kNumericOid:
      // Whole numbers read as integers, as SQLite gives them.
      if (text.find_first_of(".eEN") == std::string_view::npos && text.size() < 19)
        row.emplace_back(static_cast<long long>(std::strtoll(data, nullptr, 10)));
      else
        row.emplace_back(std::strtod(data, nullptr));
      return;
    case kByteaOid: {
      size_t length = 0;
      // libpq allocates the decoded bytes, so they are copied into the row and then released with
      // PQfreemem.
      unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &length);
      row.emplace_back(core::Bytes(bytes, bytes + length));
      PQfreemem(bytes);
      return;
    }
    default: break;
  }
  // The remaining types, dates among them, are passed on as the server's text, with form deciding
  // their final shape.
  AppendStoredText(row, text, form);
}

TColumnType ColumnTypeOfPgType(Oid type) {
  switch (type) {
    case kBoolOid:
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: return ColumnTypeOfStorageClass(SQLITE_INTEGER);
    case kFloat4Oid:
    case kFloat8Oid:
    // Decided by the server type alone: a numeric column is a float here even where AppendValue
    // yields integers for its whole values.
    case kNumericOid: return ColumnTypeOfStorageClass(SQLITE_FLOAT);
    case kByteaOid: return ColumnTypeOfStorageClass(SQLITE_BLOB);
    default: return ColumnTypeOfStorageClass(SQLITE_TEXT);
  }
}

}  // namespace appserver::pgengine
