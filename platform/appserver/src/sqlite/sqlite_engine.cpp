/*
 * Runs SQL statements for client sessions on an SQLite file and keeps the server's accounts,
 * tickets and shutdown announcement in tables of the same file. The engine first checks the file's
 * stored dictionary against the program's, then gives out sessions, each with its own connection.
 * Outside a write transaction a session normally reads through a cursor on a pooled read-only
 * connection; otherwise it reads on its own connection and buffers the rows. The first change
 * takes the engine's write turn and then SQLite's write lock, both kept until the transaction
 * ends. Sessions and cursors hold references to the engine, so it must outlive them.
 */
#include "sqlite/sqlite_engine.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "appserver/javaerrors.h"
#include "appserver/javatime.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/codevalue.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "engine/enginecells.h"
#include "engine/nativeindex.h"
#include "sqlite/sqlite_private.h"
#include "sqlite/sqlite_writegate.h"

namespace appserver {

namespace {

using namespace sqliteengine;
using dataschema::SqliteDb;

// Read-only connections kept for later cursors.
constexpr size_t kIdleReadersKept = 8;

// Run each time an engine opens, so it must stay harmless on a database that already has the
// tables. IF NOT EXISTS skips an existing table as a whole: a column added to this text would not
// reach it. An empty LOCKED_UNTIL stands for no lock.
const char* const kEngineTablesDdl =
    "CREATE TABLE IF NOT EXISTS NAX_ACCOUNTS("
    "LOGIN TEXT PRIMARY KEY, ACCESS_LEVEL INTEGER NOT NULL, PASSWORD_HASH TEXT NOT NULL, "
    "FAILED_ATTEMPTS INTEGER NOT NULL DEFAULT 0, LOCKED_UNTIL TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS NAX_SERVER_STATE(NAME TEXT PRIMARY KEY, VALUE TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS NAX_BKG_TICKETS(TICKET_HASH TEXT PRIMARY KEY, LOGIN TEXT NOT NULL, "
    "ACCESS_LEVEL INTEGER NOT NULL, SCHEMA_NAME TEXT NOT NULL, EXPIRES TEXT NOT NULL);";

// A cell in the client's form, read through its sqlite3_value: one call into the
// statement (and its connection's mutex) per cell instead of one per accessor. That value
// is safe to read here because a statement's connection serves one request at a time (a
// cursor's own reader, or the session's connection while the session's request runs);
// another thread only ever interrupts it. The cell goes to sink: over the cell of the row
// before (a text keeps its room), or made in its place at the end of a row being built.
template <class TSink>
void ReadCell(sqlite3_stmt* stmt, int i, TValueForm form, TStorageDateTimeReader& dates, TSink&& sink) {
  sqlite3_value* value = sqlite3_column_value(stmt, i);
  // SQLite stores a type with each value, not with the column, so the case is chosen anew for each
  // cell. The column's form matters for text alone.
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return sink(core::Variant::Null());
    case SQLITE_INTEGER: return sink(static_cast<long long>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: return sink(sqlite3_value_double(value));
    case SQLITE_BLOB: {
      // For a zero-length blob SQLite returns a null pointer and a length of 0, which makes an
      // empty byte array, not a Null cell.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
      return sink(core::Bytes(p, p + sqlite3_value_bytes(value)));
    }
    default: break;
  }
  // The text is read in place; only a value sent as text is copied.
  const char* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  // The length is asked for after sqlite3_value_text, since that call may convert the value and
  // change its byte count. Taking the length from SQLite also keeps a text with a zero byte inside
  // it whole.
  const std::string_view text(data, static_cast<size_t>(sqlite3_value_bytes(value)));
  ConvertStoredText(text, form, &dates, sink);
}

void StoreValue(core::Variant& cell, sqlite3_stmt* stmt, int i, TValueForm form, TStorageDateTimeReader& dates) {
  ReadCell(stmt, i, form, dates, TReusedCellSink{cell});
}

void AppendValue(core::VariantArray& row, sqlite3_stmt* stmt, int i, TValueForm form,
                 TStorageDateTimeReader& dates) {
  ReadCell(stmt, i, form, dates, TRowCellSink{row});
}

// The statement's current row appended to rows as an array made in place.
void AppendRow(std::vector<core::Variant>& rows, sqlite3_stmt* stmt, const std::vector<TValueForm>& forms,
               TStorageDateTimeReader& dates) {
  // The width comes from forms, not from the statement, so TColumnsInfo::Describe must have filled
  // them before the first row is read.
  core::VariantArray row;
  row.reserve(forms.size());
  for (int i = 0; i < static_cast<int>(forms.size()); ++i) AppendValue(row, stmt, i, forms[i], dates);
  rows.emplace_back(std::move(row));
}

// The statement's current row written over row (of the statement's width).
void StoreRow(core::VariantArray& row, sqlite3_stmt* stmt, const std::vector<TValueForm>& forms,
              TStorageDateTimeReader& dates) {
  // Makes the cells for the first row; for later rows of the same width it changes nothing, so the
  // cells and their buffers are reused.
  row.resize(forms.size());
  for (int i = 0; i < static_cast<int>(forms.size()); ++i)
    StoreValue(row[static_cast<size_t>(i)], stmt, i, forms[i], dates);
}

class TSqliteEngine;

// A cursor's column types, from the origins of the statement's columns and, for
// expressions, the storage class of the first row's values.
struct TColumnsInfo {
  // The three vectors run in parallel: index i in each is column i of the statement.
  std::vector<TColumnDescription> Columns;
  std::vector<TColumnOrigin> Origins;
  std::vector<TValueForm> Forms;

  // Appends to the vectors, so it is to be called once per statement. It comes after the first
  // step, because the storage class of an expression can be read only while the statement stands
  // on a row; haveRow tells whether it does.
  void Describe(sqlite3_stmt* stmt, bool haveRow, const TNativeIndex& index) {
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
      // Table and origin name the real column behind an alias. Both are null for an expression:
      // COUNT(*) has neither, so its type comes from the integer in the first row, or from
      // SQLITE_NULL when there is no row.
      const char* table = sqlite3_column_table_name(stmt, i);
      const char* origin = sqlite3_column_origin_name(stmt, i);
      const char* label = sqlite3_column_name(stmt, i);
      std::string tableName;
      // FindField also fills tableName, which goes into the column's origin below. A table column
      // missing from the index is typed like an expression.
      dataschema::IFieldSpecPtr field = table && origin ? index.FindField(table, origin, tableName) : nullptr;
      TColumnType type = field ? ColumnTypeOfField(field->DataType().TypeId(), field->DataType().IsCodeType()
                                                                                   ? field->DataType().BytesForCode()
                                                                                   : field->DataType().Size())
                               : ColumnTypeOfStorageClass(haveRow ? sqlite3_column_type(stmt, i) : SQLITE_NULL);
      type.Description.ColumnLabel = label ? label : "";
      // An expression has no origin name, so its label serves as the column name too.
      type.Description.ColumnName = origin ? origin : type.Description.ColumnLabel;
      Columns.push_back(type.Description);
      Origins.push_back(field ? TColumnOrigin{tableName, field->Name()} : TColumnOrigin{});
      Forms.push_back(type.Form);
    }
  }
};

// Owns what the sessions share: the dictionary and its index, fixed once the constructor ends, and
// three separately guarded resources, namely the admin connection, the idle readers and the write
// gate. A slow account query therefore does not hold up cursors that need a reader.
class TSqliteEngine : public IEngine {
 public:
  explicit TSqliteEngine(const TEngineSettings& settings);
  const std::string& DriverId() const override { return id_; }
  const dataschema::IDBSchemaSpec& Dictionary() const override { return *dictionary_; }
  std::unique_ptr<IEngineSession> OpenSession() override;

  std::optional<TAccountRecord> FindAccount(const std::string& login) override;
  void InsertAccount(const TAccountRecord& account) override;
  void StoreLoginState(const std::string& login, int failedAttempts, core::TDateTime lockedUntilUtc) override;
  bool StorePasswordHash(const std::string& login, const std::string& passwordHash) override;
  void UnlockAllAccounts() override;
  void StoreBkgTicket(const TBkgTicketRecord& ticket, core::TDateTime nowUtc) override;
  std::optional<TBkgTicketRecord> TakeBkgTicket(const std::string& ticketHash) override;
  TAnnouncement ReadAnnouncement() override;
  void WriteAnnouncement(const TAnnouncement& announcement) override;

  const TEngineSettings& Settings() const { return settings_; }
  const TNativeIndex& NativeIndex() const { return native_; }
  bool IsTemporaryTable(const std::string& name) const;
  SqliteDb OpenConnection(dataschema::TOpenMode mode) const;
  SqliteDb AcquireReader();
  void ReleaseReader(SqliteDb db);
  TSqliteWriteGate& WriteGate() { return writeGate_; }

 private:
  // Throws unless the database's dictionary matches the program's; on success it has set
  // dictionary_.
  void CheckDictionary(sqlite3* db);
  // The caller must hold adminMutex_. The method cannot lock it itself, because std::mutex is not
  // recursive and ReadAnnouncement already holds it.
  std::string StateValue(const std::string& name);

  std::string id_ = kSqliteEngineId;
  TEngineSettings settings_;
  dataschema::IDBSchemaSpecPtr dictionary_;
  TNativeIndex native_;
  std::mutex adminMutex_;  // guards admin_
  SqliteDb admin_;         // accounts and server state
  std::mutex readersMutex_;
  // Idle connections only: one lent to a cursor is not in the list and belongs to that cursor
  // until it closes.
  std::vector<SqliteDb> readers_;
  TSqliteWriteGate writeGate_;
};

// A cursor stepped as the client fetches, on a pooled read-only connection whose read
// transaction (its snapshot) lasts while the statement is open.
class TReaderCursor : public IEngineCursor {
 public:
  // Runs the statement as far as its first row, so errors in the SQL, the values or the first step
  // come out of opening the cursor and not out of the first fetch.
  TReaderCursor(TSqliteEngine& engine, const TEngineStatement& statement, const std::atomic<bool>& cancel)
      : engine_(engine), db_(engine.AcquireReader()) {
    context_.Schema = engine.Settings().Schema;
    context_.LimitMs = engine.Settings().StatementTimeLimitMs;
    try {
      stmt_ = Prepare(db_.get(), statement.Sql, context_);
      BindValues(db_.get(), stmt_.get(), statement, context_);
      // Checked before the first step, since stepping is what would carry out a change.
      if (!sqlite3_stmt_readonly(stmt_.get())) RaiseJava(SqlErrorText(kOraInsufficientPrivileges));
      // Must come before Describe, which reads the first row's storage classes. The row stays
      // current and is given out by the first Fetch or Visit.
      Step(cancel);
      info_.Describe(stmt_.get(), pending_, engine.NativeIndex());
    } catch (...) {
      // The destructor does not run when a constructor throws, so the connection is returned to
      // the pool here.
      Close();
      throw;
    }
  }
  ~TReaderCursor() override { Close(); }
  const std::vector<TColumnDescription>& Columns() const override { return info_.Columns; }
  const std::vector<TColumnOrigin>& Origins() const override { return info_.Origins; }

  std::vector<core::Variant> Fetch(int count, bool& finished, const std::atomic<bool>& cancel) override {
    std::vector<core::Variant> rows;
    if (count > 0) rows.reserve(static_cast<size_t>(count));
    // Rows are appended as they are read; when a step fails midway the exception leaves and the
    // rows gathered so far are dropped with it.
    StepRows(count, finished, cancel, [&] { AppendRow(rows, stmt_.get(), info_.Forms, dates_); });
    return rows;
  }

  // Each row is read into the same cells, which keep their texts' room from row to row.
  std::size_t Visit(int count, bool& finished, const std::atomic<bool>& cancel,
                    const TEngineRowVisitor& visit) override {
    // The next row overwrites row_, so a visitor has to copy whatever it wants to keep after it
    // returns.
    return StepRows(count, finished, cancel, [&] {
      StoreRow(row_, stmt_.get(), info_.Forms, dates_);
      visit(row_);
    });
  }

  // Called from another thread. The lock keeps Close from giving the connection back meanwhile;
  // without it the interrupt could hit the statement of the next cursor to borrow that connection.
  // After Close db_ is empty and nothing happens.
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(closeMutex_);
    if (db_) sqlite3_interrupt(db_.get());
  }

 private:
  // Up to count rows (all when count <= 0), each taken by takeRow while it is the
  // statement's current row; the cursor closes after the last. The number taken.
  template <class TTakeRow>
  std::size_t StepRows(int count, bool& finished, const std::atomic<bool>& cancel, const TTakeRow& takeRow) {
    // The statement is kept one row ahead, so the end is known without an extra empty fetch. With
    // three rows and count 2, the first call takes rows 1 and 2 and steps to row 3, so finished is
    // false; the second takes row 3, steps to the end and sets finished. With count 3 the first
    // call already reports the end.
    std::size_t taken = 0;
    if (pending_) {
      // One watch for the batch; each step gets the whole time limit.
      TStatementWatch watch(db_.get(), context_.LimitMs, cancel);
      while (pending_ && (count <= 0 || static_cast<int>(taken) < count)) {
        // Has to come before Step, which replaces the current row and makes its values invalid.
        takeRow();
        ++taken;
        watch.Restart();
        Step(watch);
      }
    }
    finished = !pending_;
    // The watch's block has ended by now, so it no longer refers to the connection when that goes
    // back to the pool. A further call after the end takes no rows, reports finished again and
    // finds nothing left to close.
    if (finished) Close();
    return taken;
  }
  void Step(const std::atomic<bool>& cancel) {
    TStatementWatch watch(db_.get(), context_.LimitMs, cancel);
    Step(watch);
  }
  void Step(const TStatementWatch& watch) {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) {
      pending_ = true;
      return;
    }
    // Cleared before the error is raised as well, so a failed statement is not stepped again by a
    // later fetch.
    pending_ = false;
    if (rc != SQLITE_DONE) {
      // The watch lives no longer than the current call, so its address goes into a copy and never
      // into context_, which lives as long as the cursor.
      TErrorContext context = context_;
      context.Watch = &watch;
      RaiseSqliteError(db_.get(), sqlite3_extended_errcode(db_.get()), context);
    }
  }
  // The statement goes first: that ends its read transaction, and the pool gets back a connection
  // with no old snapshot on it. Safe to repeat, as the second call finds both members empty.
  void Close() {
    stmt_.reset();
    SqliteDb db;
    {
      std::lock_guard<std::mutex> lock(closeMutex_);
      // Only the move needs closeMutex_: once db_ is empty Interrupt cannot reach the connection,
      // and the pool takes its own lock outside this one.
      db = std::move(db_);
    }
    if (db) engine_.ReleaseReader(std::move(db));
  }

  TSqliteEngine& engine_;
  SqliteDb db_;
  std::mutex closeMutex_;
  TStmt stmt_;
  TErrorContext context_;
  TColumnsInfo info_;
  // True while the statement stands on a row that has not been given out yet.
  bool pending_ = false;
  core::VariantArray row_;  // the row Visit reads into
  TStorageDateTimeReader dates_;
};

// A client's session on one connection. Execute begins a write transaction when none is open, and
// it lasts over later statements until Commit, Rollback or an error that makes SQLite end it.
class TSqliteSession : public IEngineSession {
 public:
  explicit TSqliteSession(TSqliteEngine& engine)
      : engine_(engine), db_(engine.OpenConnection(dataschema::TOpenMode::Existing)) {}
  ~TSqliteSession() override {
    // The rollback comes before the turn is released, so the next session in line does not find
    // the database still locked by this one.
    if (InWriteTransaction()) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    engine_.WriteGate().Release(this);
  }

  // Chooses where a query runs. Inside a write transaction it must use the session's connection,
  // because another connection does not see uncommitted changes; statements on temporary tables or
  // taking sequence values stay there too. The rest go to a pooled reader.
  std::unique_ptr<IEngineCursor> OpenCursor(const TEngineStatement& statement,
                                            const std::atomic<bool>& cancel) override {
    bool temporary = false;
    for (const TTableUse& use : statement.Tables) temporary = temporary || engine_.IsTemporaryTable(use.Table);
    if (!InWriteTransaction() && !temporary && !statement.TakesSequenceValues)
      return std::make_unique<TReaderCursor>(engine_, statement, cancel);
    // The transaction begun here stays open after the cursor is returned, even if the query then
    // fails; it ends with the session's Commit or Rollback.
    if (statement.TakesSequenceValues && !InWriteTransaction()) Begin();
    TErrorContext context = Context();
    TStmt stmt = Prepare(db_.get(), statement.Sql, context);
    BindValues(db_.get(), stmt.get(), statement, context);
    if (!sqlite3_stmt_readonly(stmt.get())) RaiseJava(SqlErrorText(kOraInsufficientPrivileges));
    // Unlike the reader cursor, this loop does not restart the watch, so one time limit covers
    // reading the whole result.
    TStatementWatch watch(db_.get(), context.LimitMs, cancel);
    context.Watch = &watch;
    // All rows are read before returning, so the cursor does not depend on the connection and
    // later statements or a commit in the session cannot disturb it. The price is memory for the
    // whole result.
    std::vector<core::Variant> rows;
    TColumnsInfo info;
    TStorageDateTimeReader dates;
    int rc = sqlite3_step(stmt.get());
    // Runs even when the first step failed; it then describes the columns without a row, and the
    // error is raised after the loop.
    info.Describe(stmt.get(), rc == SQLITE_ROW, engine_.NativeIndex());
    while (rc == SQLITE_ROW) {
      AppendRow(rows, stmt.get(), info.Forms, dates);
      rc = sqlite3_step(stmt.get());
    }
    if (rc != SQLITE_DONE) RaiseSqliteError(db_.get(), sqlite3_extended_errcode(db_.get()), context);
    return std::make_unique<TBufferedRowsCursor>(std::move(info.Columns), std::move(info.Origins), std::move(rows));
  }

  // Preparing and binding come before Begin, so a statement with bad SQL or values fails without
  // taking the write turn or opening a transaction.
  TExecuteResult Execute(const TEngineStatement& statement, const std::atomic<bool>& cancel) override {
    TErrorContext context = Context();
    for (const TTableUse& use : statement.Tables)
      context.Deleting = context.Deleting || use.Access == TTableAccess::Delete;
    TStmt stmt = Prepare(db_.get(), statement.Sql, context);
    BindValues(db_.get(), stmt.get(), statement, context);
    if (!InWriteTransaction()) Begin();
    // A failed statement may have ended the transaction: the turn goes with it.
    struct TGateSync {
      TSqliteSession& s;
      // Runs on return and on an exception alike. After a success the transaction is still open,
      // so the session keeps its turn.
      ~TGateSync() { s.GiveBackTurnIfEnded(); }
    } sync{*this};
    TStatementWatch watch(db_.get(), context.LimitMs, cancel);
    context.Watch = &watch;
    TExecuteResult result;
    if (statement.Into.empty()) {
      StepToEnd(db_.get(), stmt.get(), context);
    } else {
      // SQLite makes every change at the first step: the savepoint takes them back when
      // the returned rows do not fit the INTO variables.
      Exec(db_.get(), "SAVEPOINT nax_returning_into");
      try {
        result.Returned = ReadReturnedRow(stmt.get(), statement.Into, context);
      } catch (...) {
        // Ends the half-read statement, which would otherwise still be in progress while its
        // savepoint is undone.
        sqlite3_reset(stmt.get());
        // An interrupted statement may have ended the transaction, and the savepoint with it.
        if (InWriteTransaction()) {
          // These two calls ignore their results so that the exception being handled is the one
          // the caller sees.
          sqlite3_exec(db_.get(), "ROLLBACK TO nax_returning_into", nullptr, nullptr, nullptr);
          // ROLLBACK TO undoes the changes but leaves the savepoint itself open; RELEASE removes
          // it.
          sqlite3_exec(db_.get(), "RELEASE nax_returning_into", nullptr, nullptr, nullptr);
        }
        throw;
      }
      Exec(db_.get(), "RELEASE nax_returning_into");
    }
    // Releasing a savepoint does not alter SQLite's change count, so this is still the count of
    // the statement itself.
    result.RowsAffected = sqlite3_changes64(db_.get());
    return result;
  }

  // Without an open write transaction there is nothing to commit, and the call returns without an
  // error.
  void Commit() override {
    if (!InWriteTransaction()) return;
    // Temporary tables keep their rows only until the transaction ends.
    for (const dataschema::ITableSpecPtr& t : engine_.Dictionary().Tables())
      if (t->IsTemporary()) Exec(db_.get(), "DELETE FROM " + dataschema::DoubleQuoteIdentifier(t->NativeName()));
    // The result is kept and not raised at once, so that the turn is settled first. A COMMIT
    // refused as busy leaves the transaction open: the session then keeps its turn and can commit
    // again or roll back.
    int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    GiveBackTurnIfEnded();
    if (rc != SQLITE_OK) RaiseSqliteError(db_.get(), sqlite3_extended_errcode(db_.get()), Context());
  }

  // May be called at any time: with no transaction open it does no more than make sure the turn is
  // given back. Rows put into temporary tables during the transaction are undone with the rest.
  void Rollback() override {
    if (InWriteTransaction()) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    GiveBackTurnIfEnded();
  }

  // Keeps the rule that a session without a transaction does not hold the turn. To be called after
  // whatever may have ended the transaction.
  void GiveBackTurnIfEnded() {
    if (!InWriteTransaction()) engine_.WriteGate().Release(this);
  }

  // Asks SQLite instead of keeping a flag, since SQLite can roll a transaction back by itself on
  // some errors, such as a full disk. Autocommit is off, and the result 0, between BEGIN and the
  // end of the transaction.
  bool InWriteTransaction() const override { return sqlite3_get_autocommit(db_.get()) == 0; }
  // Needs no lock, unlike the reader cursor's: db_ stays the same connection for the session's
  // whole life.
  void Interrupt() override { sqlite3_interrupt(db_.get()); }

 private:
  TErrorContext Context() const {
    TErrorContext context;
    context.Schema = engine_.Settings().Schema;
    context.LimitMs = engine_.Settings().StatementTimeLimitMs;
    return context;
  }
  // The values of the one row a RETURNING statement gives, stepped to its end; no row
  // gives none, a second row raises ORA-01422.
  std::vector<core::Variant> ReadReturnedRow(sqlite3_stmt* stmt, const std::vector<TReturnedValue>& into,
                                             const TErrorContext& context) {
    std::vector<core::Variant> values;
    TStorageDateTimeReader dates;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const int columns = sqlite3_column_count(stmt);
      values.reserve(into.size());
      // Gives one value for each INTO variable whatever the column count: three variables and two
      // returned columns give two values and a Null. Columns beyond the variables are not read.
      for (size_t i = 0; i < into.size(); ++i)
        if (static_cast<int>(i) < columns)
          AppendValue(values, stmt, static_cast<int>(i), into[i].Form, dates);
        else
          values.push_back(core::Variant::Null());
      // This step both finds a second row and brings a one-row statement to its end.
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) RaiseJava(SqlErrorText(kOraTooManyRows));
    }
    if (rc != SQLITE_DONE) RaiseSqliteError(db_.get(), sqlite3_extended_errcode(db_.get()), context);
    return values;
  }

  // The first data change takes the write lock at once, so a busy database fails here.
  // The process's sessions take turns at the lock first (sqlite_writegate.h).
  void Begin() {
    // To be called only when no transaction is open, as SQLite refuses a BEGIN inside another.
    TErrorContext context = Context();
    // Waits up to the busy timeout for the other sessions of this engine. BEGIN IMMEDIATE may then
    // wait as long again when another connection holds SQLite's own lock.
    if (!engine_.WriteGate().Acquire(this, engine_.Settings().BusyTimeoutMs))
      RaiseJava(SqlErrorText(kOraResourceBusy));
    try {
      TStmt begin = Prepare(db_.get(), "BEGIN IMMEDIATE", context);
      StepToEnd(db_.get(), begin.get(), context);
    } catch (...) {
      // A failed BEGIN leaves no transaction, so the turn just taken is handed on; otherwise the
      // other sessions would wait for a session that is not writing.
      GiveBackTurnIfEnded();
      throw;
    }
  }

  TSqliteEngine& engine_;
  SqliteDb db_;
};

// The order matters: the dictionary is checked before the index is built from it, and the engine's
// tables are created last, so a refused database is left without them.
TSqliteEngine::TSqliteEngine(const TEngineSettings& settings) : settings_(settings) {
  try {
    admin_ = OpenConnection(dataschema::TOpenMode::Existing);
  } catch (const core::EError& e) {
    throw EEngineDatabaseRefused(e.what(), kEngineDbFailed);
  }
  CheckDictionary(admin_.get());
  native_.Build(*dictionary_);
  Exec(admin_.get(), "BEGIN IMMEDIATE");
  try {
    Exec(admin_.get(), kEngineTablesDdl);
    Exec(admin_.get(), "COMMIT");
  } catch (...) {
    // The plain call ignores a failed rollback, which would otherwise replace the exception that
    // brought us here.
    sqlite3_exec(admin_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Goes from the coarse check to the fine one, so each refusal names its own cause: no dictionary,
// an unreadable version, a newer or older version, and last a text that differs although the
// versions agree.
void TSqliteEngine::CheckDictionary(sqlite3* db) {
  const std::string& path = settings_.DatabasePath;
  dataschema::IDBSchemaSpecPtr program =
      settings_.ProgramDictionary ? settings_.ProgramDictionary : dataschema::BuiltinSchemaSpec();
  const std::string& version = program->Version();
  if (!dataschema::HasStoredSchemaSpecRow(db)) {
    // A database of the system (it has its version row) whose stored dictionary is gone.
    std::optional<std::string> storedVersion;
    try {
      storedVersion = dataschema::ReadStoredSchemaVersion(db);
      // The hash itself is not used; the call is there for the exception it may throw. If the
      // version was read before that, the database is reported as damaged and not as a foreign
      // one.
      if (storedVersion) dataschema::ReadStoredSchemaHash(db);
    } catch (const std::exception& e) {
      if (storedVersion)
        throw EEngineDatabaseRefused(core::Format("База данных %s повреждена: %s", {path, std::string(e.what())}),
                                     kEngineDbFailed);
    }
    throw EEngineDatabaseRefused(
        core::Format("База данных %s не содержит версии описания (%s): это не база данных системы",
                     {path, std::string(dataschema::kDictionaryVersionKey)}),
        kEngineDbFailed);
  }
  std::optional<std::string> stored;
  int cmp = 0;
  try {
    stored = dataschema::ReadStoredSchemaVersion(db);
    if (!stored)
      throw core::EError(core::Format("нет версии описания (%s)", {std::string(dataschema::kDictionaryVersionKey)}));
    // Positive when the database is newer than the program, negative when it is older; the two
    // cases carry different error codes below.
    cmp = dataschema::CompareSchemaVersions(*stored, version);
  } catch (const core::EWException& e) {
    throw EEngineDatabaseRefused(core::Format("База данных %s повреждена: %s", {path, std::string(e.what())}),
                                 kEngineDbFailed);
  }
  if (cmp > 0)
    throw EEngineDatabaseRefused(
        core::Format("База данных %s новее программы: версия описания базы данных %s, программа работает с версией %s. "
                     "Обновите программу.",
                     {path, *stored, version}),
        kEngineDbTooNew);
  if (cmp < 0)
    throw EEngineDatabaseRefused(
        core::Format(
            "База данных %s старше программы: версия описания базы данных %s, программа работает с версией %s. "
            "Шага обновления с версии %s нет; база данных не изменена.",
            {path, *stored, version, *stored}),
        kEngineDbTooOld);
  // The program's text first: a stored text that is the same gives the program's dictionary
  // back without reading it again.
  const std::shared_ptr<const std::string> programText = dataschema::SharedSchemaSpecText(program);
  try {
    dictionary_ = dataschema::LoadSchemaSpecFromDatabase(db);
  } catch (const core::EError& e) {
    throw EEngineDatabaseRefused(core::Format("База данных %s повреждена: %s", {path, std::string(e.what())}),
                                 kEngineDbFailed);
  }
  // An equal version number does not prove an equal description, so the full texts are compared as
  // well.
  if (*dataschema::SharedSchemaSpecText(dictionary_) != *programText)
    throw EEngineDatabaseRefused(
        core::Format(
            "База данных %s повреждена: %s",
            {path, core::Format("сохранённое описание базы данных отличается от описания версии %s", {version})}),
        kEngineDbFailed);
}

// Connections of the engine are opened here, so that readers, sessions and the admin connection
// share the same lock wait and value size limit.
SqliteDb TSqliteEngine::OpenConnection(dataschema::TOpenMode mode) const {
  SqliteDb db = dataschema::OpenDatabase(settings_.DatabasePath, mode);
  sqlite3_busy_timeout(db.get(), settings_.BusyTimeoutMs);
  // sqlite3_limit takes an int, and a negative number leaves the limit as it was. Without the cap
  // 3000000000 would turn negative and set no limit; with it the value passed is 2147483647.
  sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH,
                static_cast<int>(std::min<std::uint64_t>(settings_.MaxValueBytes, std::numeric_limits<int>::max())));
  return db;
}

SqliteDb TSqliteEngine::AcquireReader() {
  {
    std::lock_guard<std::mutex> lock(readersMutex_);
    if (!readers_.empty()) {
      // The connection returned last is lent first.
      SqliteDb db = std::move(readers_.back());
      readers_.pop_back();
      return db;
    }
  }
  // Opened after the lock is released, so a slow open does not hold up cursors that are returning
  // or taking a reader.
  return OpenConnection(dataschema::TOpenMode::ReadOnly);
}

// The connection must have no open statement. The limit is on idle connections, not on open
// cursors: if ten cursors close and none opens, eight connections are kept and two are closed as
// db goes out of scope.
void TSqliteEngine::ReleaseReader(SqliteDb db) {
  std::lock_guard<std::mutex> lock(readersMutex_);
  if (readers_.size() < kIdleReadersKept) readers_.push_back(std::move(db));
}

// Looks the name up in the dictionary first, then as a native name in upper case. A name found in
// neither counts as not temporary.
bool TSqliteEngine::IsTemporaryTable(const std::string& name) const {
  dataschema::ITableSpecPtr spec;
  if (dictionary_->TryGetTableSpec(name, spec)) return spec->IsTemporary();
  auto it = native_.Tables.find(core::UpperCaseLatin(name));
  return it != native_.Tables.end() && it->second.Spec->IsTemporary();
}

std::unique_ptr<IEngineSession> TSqliteEngine::OpenSession() { return std::make_unique<TSqliteSession>(*this); }

std::optional<TAccountRecord> TSqliteEngine::FindAccount(const std::string& login) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TErrorContext context;
  TStmt s = Prepare(admin_.get(),
                    "SELECT LOGIN, ACCESS_LEVEL, PASSWORD_HASH, FAILED_ATTEMPTS, LOCKED_UNTIL FROM NAX_ACCOUNTS "
                    "WHERE LOGIN = ?1",
                    context);
  sqlite3_bind_text(s.get(), 1, login.data(), static_cast<int>(login.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(s.get());
  // The end without a row means there is no such login; that is an empty result, not an error.
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) RaiseSqliteError(admin_.get(), sqlite3_extended_errcode(admin_.get()), context);
  TAccountRecord a;
  // None of the texts read here can be SQL NULL: the row was found by comparing LOGIN, and the
  // other columns are declared NOT NULL.
  a.Login = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  a.Level = sqlite3_column_int(s.get(), 1);
  a.PasswordHash = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
  a.FailedAttempts = sqlite3_column_int(s.get(), 3);
  std::string locked = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 4));
  a.LockedUntilUtc = locked.empty() ? 0 : core::ParseStorageDateTime(locked);
  return a;
}

// Leaves out the failure count and the lock, so a new account starts with the table's defaults, 0
// and unlocked.
void TSqliteEngine::InsertAccount(const TAccountRecord& account) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TErrorContext context;
  TStmt s = Prepare(admin_.get(),
                    "INSERT INTO NAX_ACCOUNTS(LOGIN, ACCESS_LEVEL, PASSWORD_HASH) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(LOGIN) DO NOTHING",
                    context);
  sqlite3_bind_text(s.get(), 1, account.Login.data(), static_cast<int>(account.Login.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(s.get(), 2, account.Level);
  sqlite3_bind_text(s.get(), 3, account.PasswordHash.data(), static_cast<int>(account.PasswordHash.size()),
                    SQLITE_TRANSIENT);
  StepToEnd(admin_.get(), s.get(), context);
  // A login already present makes DO NOTHING change no row, which is how the duplicate is told
  // from other errors. The stored account keeps its level and password.
  if (sqlite3_changes(admin_.get()) == 0)
    throw core::EError(core::Format("Учётная запись %s уже существует", {account.Login}));
}

void TSqliteEngine::StoreLoginState(const std::string& login, int failedAttempts, core::TDateTime lockedUntilUtc) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TErrorContext context;
  TStmt s = Prepare(admin_.get(), "UPDATE NAX_ACCOUNTS SET FAILED_ATTEMPTS = ?1, LOCKED_UNTIL = ?2 WHERE LOGIN = ?3",
                    context);
  // Zero is written as an empty text and FindAccount turns that back into zero, so no lock
  // survives the round trip. A login that does not exist updates no row and raises nothing.
  std::string locked = lockedUntilUtc == 0 ? "" : core::FormatStorageDateTime(lockedUntilUtc);
  sqlite3_bind_int(s.get(), 1, failedAttempts);
  sqlite3_bind_text(s.get(), 2, locked.data(), static_cast<int>(locked.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 3, login.data(), static_cast<int>(login.size()), SQLITE_TRANSIENT);
  StepToEnd(admin_.get(), s.get(), context);
}

bool TSqliteEngine::StorePasswordHash(const std::string& login, const std::string& passwordHash) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TErrorContext context;
  TStmt s = Prepare(admin_.get(), "UPDATE NAX_ACCOUNTS SET PASSWORD_HASH = ?1 WHERE LOGIN = ?2", context);
  sqlite3_bind_text(s.get(), 1, passwordHash.data(), static_cast<int>(passwordHash.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 2, login.data(), static_cast<int>(login.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(s.get());
  // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and
  // 517 & 0xFF is 5, SQLITE_BUSY. A locked database thus gives false and the old hash stays; true
  // says that the statement ran, not that the login exists.
  if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return false;
  if (rc != SQLITE_DONE) RaiseSqliteError(admin_.get(), sqlite3_extended_errcode(admin_.get()), context);
  return true;
}

void TSqliteEngine::UnlockAllAccounts() {
  std::lock_guard<std::mutex> lock(adminMutex_);
  Exec(admin_.get(), "UPDATE NAX_ACCOUNTS SET FAILED_ATTEMPTS = 0, LOCKED_UNTIL = ''");
}

void TSqliteEngine::StoreBkgTicket(const TBkgTicketRecord& ticket, core::TDateTime nowUtc) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TErrorContext context;
  const std::string now = core::FormatStorageDateTime(nowUtc);
  // Clears expired tickets at each store, so they do not pile up. The times are compared as text,
  // which works only while the storage format sorts in time order; a ticket that expires exactly
  // now is kept.
  TStmt drop = Prepare(admin_.get(), "DELETE FROM NAX_BKG_TICKETS WHERE EXPIRES < ?1", context);
  sqlite3_bind_text(drop.get(), 1, now.data(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
  StepToEnd(admin_.get(), drop.get(), context);
  TStmt s = Prepare(admin_.get(),
                    "INSERT INTO NAX_BKG_TICKETS(TICKET_HASH, LOGIN, ACCESS_LEVEL, SCHEMA_NAME, EXPIRES) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    context);
  const std::string expires = core::FormatStorageDateTime(ticket.ExpiresUtc);
  sqlite3_bind_text(s.get(), 1, ticket.TicketHash.data(), static_cast<int>(ticket.TicketHash.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 2, ticket.Login.data(), static_cast<int>(ticket.Login.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(s.get(), 3, ticket.Level);
  sqlite3_bind_text(s.get(), 4, ticket.Schema.data(), static_cast<int>(ticket.Schema.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 5, expires.data(), static_cast<int>(expires.size()), SQLITE_TRANSIENT);
  StepToEnd(admin_.get(), s.get(), context);
}

// Deleting and reading in one statement makes a ticket good for one use: a second call with the
// same hash finds no row. The expiry time is returned with the ticket and not compared here.
std::optional<TBkgTicketRecord> TSqliteEngine::TakeBkgTicket(const std::string& ticketHash) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TErrorContext context;
  TStmt s = Prepare(admin_.get(),
                    "DELETE FROM NAX_BKG_TICKETS WHERE TICKET_HASH = ?1 "
                    "RETURNING TICKET_HASH, LOGIN, ACCESS_LEVEL, SCHEMA_NAME, EXPIRES",
                    context);
  sqlite3_bind_text(s.get(), 1, ticketHash.data(), static_cast<int>(ticketHash.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) RaiseSqliteError(admin_.get(), sqlite3_extended_errcode(admin_.get()), context);
  TBkgTicketRecord t;
  t.TicketHash = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  t.Login = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
  t.Level = sqlite3_column_int(s.get(), 2);
  t.Schema = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 3));
  t.ExpiresUtc = core::ParseStorageDateTime(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 4)));
  // The columns are read before this step, which invalidates them. Running the statement to its
  // end also brings out an error from finishing the delete, which would otherwise go unnoticed.
  StepToEnd(admin_.get(), s.get(), context);
  return t;
}

std::string TSqliteEngine::StateValue(const std::string& name) {
  TErrorContext context;
  TStmt s = Prepare(admin_.get(), "SELECT VALUE FROM NAX_SERVER_STATE WHERE NAME = ?1", context);
  sqlite3_bind_text(s.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  // The text is copied into the returned string before s is destroyed. A name that was never
  // written gives an empty string.
  return sqlite3_step(s.get()) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)) : "";
}

TAnnouncement TSqliteEngine::ReadAnnouncement() {
  // One lock over the three reads, so WriteAnnouncement on this engine cannot change the rows
  // between them. In a database where nothing was announced yet, Active is false and the start is
  // 0.
  std::lock_guard<std::mutex> lock(adminMutex_);
  TAnnouncement a;
  a.Active = StateValue("shutdown.active") == "1";
  std::string start = StateValue("shutdown.start");
  a.StartUtc = start.empty() ? 0 : core::ParseStorageDateTime(start);
  a.Message = StateValue("shutdown.message");
  return a;
}

void TSqliteEngine::WriteAnnouncement(const TAnnouncement& announcement) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TErrorContext context;
  // The three rows change in one transaction, so a failure midway leaves the former announcement
  // whole instead of a new flag with an old time or message.
  Exec(admin_.get(), "BEGIN IMMEDIATE");
  try {
    const std::pair<const char*, std::string> rows[] = {
        {"shutdown.active", announcement.Active ? "1" : "0"},
        {"shutdown.start", announcement.StartUtc == 0 ? "" : core::FormatStorageDateTime(announcement.StartUtc)},
        {"shutdown.message", announcement.Message}};
    for (const auto& [name, value] : rows) {
      TStmt s = Prepare(admin_.get(), "INSERT OR REPLACE INTO NAX_SERVER_STATE(NAME, VALUE) VALUES (?1, ?2)", context);
      // The names are string literals that outlive the statement, so SQLite need not copy them; -1
      // makes it read up to the terminating zero.
      sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_STATIC);
      sqlite3_bind_text(s.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      StepToEnd(admin_.get(), s.get(), context);
    }
    Exec(admin_.get(), "COMMIT");
  } catch (...) {
    sqlite3_exec(admin_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace

// Throws EEngineDatabaseRefused, with a code for the cause, when the file cannot be opened or its
// dictionary does not suit the program.
std::unique_ptr<IEngine> OpenSqliteEngine(const TEngineSettings& settings) {
  return std::make_unique<TSqliteEngine>(settings);
}

}  // namespace appserver
