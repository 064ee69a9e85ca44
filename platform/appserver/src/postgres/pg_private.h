// Pieces shared by the PostgreSQL engine's sources: a libpq connection with its cancel
// handle and the session settings every connection gets, statements run while a cancel
// flag is watched, ":name" parameters numbered for PQexecParams, values read back in the
// client's form, and the server's SQLSTATEs as the Java-side texts of javaerrors.h.
#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/engine.h"

namespace appserver::pgengine {

struct TResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using TResult = std::unique_ptr<PGresult, TResultCloser>;

// Text parameters of one statement ($1, $2, ... in order); a null pointer is SQL NULL.
struct TParams {
  std::vector<std::string> Storage;
  std::vector<bool> Null;
  std::vector<int> Lengths;
  std::vector<int> Formats;  // 1 for bytes (bytea), 0 for text
  std::vector<Oid> Types;    // 0 lets the server infer the type, bytea for bytes

  void AddNull();
  void AddText(std::string text);
  void AddBytes(const core::Bytes& bytes);
};

class TPgConnection {
 public:
  // Connects with the statement time limit and lock wait of the settings; raises
  // core::EError with libpq's message when it cannot.
  TPgConnection(const std::string& conninfo, const TEngineSettings& settings);
  ~TPgConnection();
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  PGconn* Get() const { return conn_; }
  bool Lost() const { return PQstatus(conn_) == CONNECTION_BAD; }
  // Asks the server to stop what the connection runs now; safe from any thread.
  void Cancel();
  // Runs one statement; with a cancel flag, a set flag cancels it on the server. The
  // result of a failure is returned too (nullptr when nothing could be sent).
  TResult Run(const std::string& sql, const TParams& params = {}, const std::atomic<bool>* cancel = nullptr);

 private:
  PGconn* conn_ = nullptr;
  std::mutex cancelMutex_;
  PGcancel* cancel_ = nullptr;
};

// What a failed statement is raised as.
struct TErrorContext {
  std::string Schema;     // in the Oracle texts
  bool Deleting = false;  // a foreign-key failure means a child record exists
  std::uint64_t LimitMs = 0;
};

bool Succeeded(const PGresult* result);
// libpq's message without its closing line break.
std::string Trimmed(std::string text);
// Whether the failure means the database is gone (the connection lost, the server
// shutting down or unreachable).
bool ConnectionLost(const TPgConnection& conn, const PGresult* result);
// Raises EJavaSideError for a failed statement.
[[noreturn]] void RaisePgError(const TPgConnection& conn, const PGresult* result, const TErrorContext& context);
// Runs the statement and raises RaisePgError when it fails.
TResult RunChecked(TPgConnection& conn, const std::string& sql, const TErrorContext& context,
                   const TParams& params = {}, const std::atomic<bool>* cancel = nullptr);

// SQL text with every ":name" parameter replaced by $n (one number per distinct name, in
// order of first use); names are kept in Names. Text inside quotes or comments and the
// "::" cast are left alone.
struct TNumberedSql {
  std::string Sql;
  std::vector<std::string> Names;
};
TNumberedSql NumberParameters(const std::string& sql);

// The values of the numbered names from the statement (names compared without regard to
// Latin case); a name without a value raises ORA-01008.
TParams BindValues(const TNumberedSql& numbered, const TEngineStatement& statement);

// The cell (row, column) of a result appended to row in the client's form.
void AppendValue(core::VariantArray& row, const PGresult* result, int r, int c, TValueForm form);
// The type of an expression column by its server type.
TColumnType ColumnTypeOfPgType(Oid type);

}  // namespace appserver::pgengine
