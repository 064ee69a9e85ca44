/*
 * Runs the application server's database engine on PostgreSQL. Opening it accepts only a database
 * whose stored description matches the program's, then makes the engine's own tables. Connections
 * are split by use: one behind a mutex for accounts, tickets and announcements, one for each
 * session's changes, and a small pool for read cursors with their own snapshots. A session sends a
 * query to the pool when it has no open transaction and the query needs neither temporary tables
 * nor sequence values; otherwise the rows are read on its own connection and buffered. Within a
 * transaction, each client statement runs under a savepoint.
 */
#include "appserver/pg_engine.h"

#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "appserver/javaerrors.h"
#include "core/datetime.h"
#include "core/format.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "engine/enginecells.h"
#include "engine/nativeindex.h"
#include "postgres/pg_private.h"

namespace appserver {
namespace pgengine {

namespace {

// Connections kept for later read cursors.
constexpr size_t kPgIdleReadersKept = 8;
// Rows a read cursor takes at open, so the first row's failure shows at open.
constexpr int kFirstFetchRows = 1;
// The advisory lock key under which the engine's own tables are made.
constexpr long long kEngineTablesLockKey = 0x4E4158454E47544CLL;  // "NAXENGTL"

// Run at each start, so every statement has to be repeatable. Times are kept as text, and an empty
// LOCKED_UNTIL means that no lock is set. The "C" collation compares keys byte by byte, whatever
// the locale of the database.
const char* const kPgEngineTablesDdl[] = {
    "CREATE TABLE IF NOT EXISTS \"NAX_ACCOUNTS\"(\"LOGIN\" text COLLATE \"C\" PRIMARY KEY, "
    "\"ACCESS_LEVEL\" integer NOT NULL, \"PASSWORD_HASH\" text NOT NULL, "
    "\"FAILED_ATTEMPTS\" integer NOT NULL DEFAULT 0, \"LOCKED_UNTIL\" text NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS \"NAX_SERVER_STATE\"(\"NAME\" text COLLATE \"C\" PRIMARY KEY, \"VALUE\" text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS \"NAX_BKG_TICKETS\"(\"TICKET_HASH\" text COLLATE \"C\" PRIMARY KEY, "
    "\"LOGIN\" text NOT NULL, \"ACCESS_LEVEL\" integer NOT NULL, \"SCHEMA_NAME\" text NOT NULL, "
    "\"EXPIRES\" text NOT NULL)",
};

// A missing row and a NULL both give an empty string, so a caller that must tell them apart has to
// check the row count first.
std::string Value(const PGresult* r, int row, int column) {
  return PQntuples(r) > row && !PQgetisnull(r, row, column) ? PQgetvalue(r, row, column) : std::string();
}

class TPgEngine;

// A result's column types and origins.
struct TPgColumnsInfo {
  // The three vectors run in parallel: index i stands for the same result column in each. Describe
  // appends to them, so it is called once for each object.
  std::vector<TColumnDescription> Columns;
  std::vector<TColumnOrigin> Origins;
  std::vector<TValueForm> Forms;

  void Describe(TPgEngine& engine, TPgConnection& conn, const PGresult* result);
};

// The number of forms decides how many columns are read, so forms must describe a result of the
// same shape. Rows are added after those already there, which lets a cursor top up its buffer.
void AppendRows(std::vector<core::Variant>& rows, const PGresult* result, const std::vector<TValueForm>& forms) {
  const int n = PQntuples(result);
  for (int r = 0; r < n; ++r) {
    core::VariantArray& row = rows.emplace_back(core::VariantArray()).AsArray();
    row.reserve(forms.size());
    for (int c = 0; c < static_cast<int>(forms.size()); ++c) AppendValue(row, result, r, c, forms[c]);
  }
}

// Shared by the sessions, hence a separate mutex for the admin connection, the idle readers and
// the column origins. None of them is held while another is taken.
class TPgEngine : public IEngine {
 public:
  explicit TPgEngine(const TEngineSettings& settings);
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
  // Each call builds a fresh context, so a caller can set its own flags, as Execute does with
  // Deleting.
  TErrorContext Context() const {
    TErrorContext context;
    context.Schema = settings_.Schema;
    context.LimitMs = settings_.StatementTimeLimitMs;
    return context;
  }
  bool IsTemporaryTable(const std::string& name) const;
  // A new connection; a database that cannot be reached raises the "Connection refused" text.
  std::unique_ptr<TPgConnection> Connect() const;
  std::unique_ptr<TPgConnection> AcquireReader();
  void ReleaseReader(std::unique_ptr<TPgConnection> conn);
  // The dictionary field a result column comes from (table and column number of the
  // result), read from the catalog once per column and kept.
  dataschema::IFieldSpecPtr Origin(TPgConnection& conn, Oid table, int column, std::string& tableName);

 private:
  void CheckDatabase();
  void CreateEngineTables();
  // Runs a statement on the admin connection, reconnecting once when the connection was
  // lost (the database restarted since its last use). Callers hold adminMutex_.
  TResult Admin(const std::string& sql, const TParams& params = {});
  std::string StateValue(const std::string& name);

  std::string id_ = kPgEngineId;
  TEngineSettings settings_;
  std::string name_;  // the database's name, for messages
  dataschema::IDBSchemaSpecPtr dictionary_;
  TNativeIndex native_;
  std::mutex adminMutex_;
  // Used under adminMutex_ once the constructor is done. It may be replaced by a new connection,
  // so no reference to it should be kept between calls.
  std::unique_ptr<TPgConnection> admin_;
  std::mutex readersMutex_;
  // Idle connections only; one in use belongs to its cursor until that closes.
  std::vector<std::unique_ptr<TPgConnection>> readers_;
  std::mutex originsMutex_;
  // Keyed by table OID and column number. An empty table name is a valid entry: it records that
  // the catalog had no such column.
  std::map<std::pair<Oid, int>, std::pair<std::string, std::string>> origins_;  // native table and column
};

void TPgColumnsInfo::Describe(TPgEngine& engine, TPgConnection& conn, const PGresult* result) {
  const int n = PQnfields(result);
  for (int i = 0; i < n; ++i) {
    std::string tableName;
    // An expression or a constant has no source table and gives InvalidOid, so it gets its type
    // from PostgreSQL and an empty origin.
    const Oid table = PQftable(result, i);
    dataschema::IFieldSpecPtr field =
        table == InvalidOid ? nullptr : engine.Origin(conn, table, PQftablecol(result, i), tableName);
    // The dictionary's type wins over PostgreSQL's when the field is known. Code types pass their
    // length in bytes, the others their declared size.
    TColumnType type = field ? ColumnTypeOfField(field->DataType().TypeId(), field->DataType().IsCodeType()
                                                                                 ? field->DataType().BytesForCode()
                                                                                 : field->DataType().Size())
                             : ColumnTypeOfPgType(PQftype(result, i));
    // The label is the name the query gave, the column name is the native one: "A" AS x gives
    // label x and name A. Without a field both are the label.
    type.Description.ColumnLabel = PQfname(result, i);
    type.Description.ColumnName = field ? field->NativeName() : type.Description.ColumnLabel;
    Columns.push_back(type.Description);
    Origins.push_back(field ? TColumnOrigin{tableName, field->Name()} : TColumnOrigin{});
    Forms.push_back(type.Form);
  }
}

// A server-side cursor on a pooled connection in its own REPEATABLE READ, READ ONLY
// transaction (its snapshot), fetched as the client asks, one row ahead so that the
// fetch that takes the last row says so.
class TPgReaderCursor : public IEngineCursor {
 public:
  TPgReaderCursor(TPgEngine& engine, const TEngineStatement& statement, const std::atomic<bool>& cancel)
      : engine_(engine), context_(engine.Context()) {
    const TNumberedSql numbered = NumberParameters(statement.Sql);
    const TParams params = BindValues(numbered, statement);
    // Taken after the parameters are bound, so that a binding failure does not take a connection
    // out of the pool.
    conn_ = engine.AcquireReader();
    try {
      RunChecked(*conn_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", context_);
      // The parameters are bound here once; the later FETCH statements need none.
      RunChecked(*conn_, "DECLARE nax_cursor NO SCROLL CURSOR FOR " + numbered.Sql, context_, params, &cancel);
      // The columns can be described from this result even when the query has no rows, since an
      // empty FETCH still carries them.
      TResult first = FetchMore(kFirstFetchRows, cancel);
      info_.Describe(engine, *conn_, first.get());
      AppendRows(buffer_, first.get(), info_.Forms);
    } catch (...) {
      // The destructor does not run when a constructor throws, so the transaction is ended here
      // and a healthy connection can return to the pool.
      Close(false);
      throw;
    }
  }
  ~TPgReaderCursor() override { Close(true); }
  const std::vector<TColumnDescription>& Columns() const override { return info_.Columns; }
  const std::vector<TColumnOrigin>& Origins() const override { return info_.Origins; }

  std::vector<core::Variant> Fetch(int count, bool& finished, const std::atomic<bool>& cancel) override {
    // Reads ahead by one row. With count 10 and 1 row buffered it asks for 10 more: if all 10
    // come, 10 are returned and 1 stays; if 9 come, the 10 held are the last. Since the buffer is
    // no larger than count here, the request is at least 1 and cannot turn into the 0 that means
    // every row.
    if (!exhausted_ && (count <= 0 || buffer_.size() <= static_cast<size_t>(count))) {
      try {
        // One row more than asked tells whether the rows end with this fetch.
        TResult more = FetchMore(count <= 0 ? 0 : count + 1 - static_cast<int>(buffer_.size()), cancel);
        AppendRows(buffer_, more.get(), info_.Forms);
      } catch (...) {
        Close(false);
        throw;
      }
    }
    const size_t take = count <= 0 ? buffer_.size() : std::min(buffer_.size(), static_cast<size_t>(count));
    // The values are moved out, so the emptied entries have to be erased right after.
    std::vector<core::Variant> rows(std::make_move_iterator(buffer_.begin()),
                                    std::make_move_iterator(buffer_.begin() + static_cast<long>(take)));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(take));
    finished = exhausted_ && buffer_.empty();
    // Gives the connection back without waiting for the cursor to be destroyed. Columns and
    // Origins keep working because they are held in info_.
    if (finished) Close(true);
    return rows;
  }

  void Interrupt() override {
    // The lock stops Close from taking the connection away between the test and the cancel.
    std::lock_guard<std::mutex> lock(closeMutex_);
    if (conn_) conn_->Cancel();
  }

 private:
  // count 0: every row left.
  TResult FetchMore(int count, const std::atomic<bool>& cancel) {
    const std::string sql =
        count <= 0 ? "FETCH ALL FROM nax_cursor" : "FETCH FORWARD " + std::to_string(count) + " FROM nax_cursor";
    TResult r = RunChecked(*conn_, sql, context_, {}, &cancel);
    // Fewer rows than asked for means the end. Exactly as many leaves the question open until the
    // next fetch.
    if (count <= 0 || PQntuples(r.get()) < count) exhausted_ = true;
    return r;
  }
  // Ends the cursor's transaction; the connection goes back to the pool when it ended well.
  void Close(bool commit) {
    std::unique_ptr<TPgConnection> conn;
    {
      // The connection is moved out under the lock and used after it is released. From then on
      // Interrupt finds null, so it cannot cancel a connection that may already serve another
      // cursor. A second Close finds null too and does nothing.
      std::lock_guard<std::mutex> lock(closeMutex_);
      conn = std::move(conn_);
    }
    if (!conn) return;
    TResult r = conn->Run(commit ? "COMMIT" : "ROLLBACK");
    // A connection that did not end idle is not pooled; conn closes it on leaving the function.
    if (Succeeded(r.get()) && PQtransactionStatus(conn->Get()) == PQTRANS_IDLE) engine_.ReleaseReader(std::move(conn));
  }

  TPgEngine& engine_;
  TErrorContext context_;
  std::mutex closeMutex_;
  std::unique_ptr<TPgConnection> conn_;
  TPgColumnsInfo info_;
  std::vector<core::Variant> buffer_;
  bool exhausted_ = false;
};

// Holds one connection of its own for its whole life. Whether a transaction is open is asked of
// libpq each time instead of being kept in a flag, so the two cannot drift apart.
class TPgSession : public IEngineSession {
 public:
  explicit TPgSession(TPgEngine& engine) : engine_(engine), conn_(engine.Connect()) {}
  // Work not committed by now is dropped.
  ~TPgSession() override {
    if (InWriteTransaction()) conn_->Run("ROLLBACK");
  }

  std::unique_ptr<IEngineCursor> OpenCursor(const TEngineStatement& statement,
                                            const std::atomic<bool>& cancel) override {
    CheckConnection();
    bool temporary = false;
    // One temporary table is enough to keep the whole query on the session's own connection.
    for (const TTableUse& use : statement.Tables) temporary = temporary || engine_.IsTemporaryTable(use.Table);
    // A pooled connection would not see this session's uncommitted rows, and its read-only
    // transaction would refuse to advance a sequence.
    if (!InWriteTransaction() && !temporary && !statement.TakesSequenceValues)
      return std::make_unique<TPgReaderCursor>(engine_, statement, cancel);
    const TNumberedSql numbered = NumberParameters(statement.Sql);
    const TParams params = BindValues(numbered, statement);
    TErrorContext context = engine_.Context();
    // Taking a sequence value counts as a write, so it opens the session's transaction, which
    // stays open until Commit or Rollback.
    if (statement.TakesSequenceValues && !InWriteTransaction())
      RunChecked(*conn_, "BEGIN ISOLATION LEVEL READ COMMITTED", context);
    TResult result = InStatementSavepoint(context, [&] {
      // The command tag tells what ran: a query gives "SELECT 5", while a change gives something
      // like "UPDATE 3" and is refused. The test sits inside the lambda so that its exception also
      // reaches the savepoint.
      TResult r = RunChecked(*conn_, numbered.Sql, context, params, &cancel);
      // A cursor only reads; inside the transaction the savepoint takes back what else ran.
      if (std::string(PQcmdStatus(r.get())).rfind("SELECT", 0) != 0)
        RaiseJava(SqlErrorText(kOraInsufficientPrivileges));
      return r;
    });
    TPgColumnsInfo info;
    info.Describe(engine_, *conn_, result.get());
    std::vector<core::Variant> rows;
    rows.reserve(static_cast<size_t>(PQntuples(result.get())));
    // The rows are copied out of the result at once, so the session can run other statements while
    // the client is still reading this cursor.
    AppendRows(rows, result.get(), info.Forms);
    return std::make_unique<TBufferedRowsCursor>(std::move(info.Columns), std::move(info.Origins), std::move(rows));
  }

  TExecuteResult Execute(const TEngineStatement& statement, const std::atomic<bool>& cancel) override {
    CheckConnection();
    TErrorContext context = engine_.Context();
    for (const TTableUse& use : statement.Tables)
      context.Deleting = context.Deleting || use.Access == TTableAccess::Delete;
    const TNumberedSql numbered = NumberParameters(statement.Sql);
    const TParams params = BindValues(numbered, statement);
    // The first change opens the transaction and leaves it open for the client to end. Parameters
    // are bound before that, so a binding failure does not start one.
    if (!InWriteTransaction()) RunChecked(*conn_, "BEGIN ISOLATION LEVEL READ COMMITTED", context);
    TExecuteResult out;
    InStatementSavepoint(context, [&] {
      TResult result = RunChecked(*conn_, numbered.Sql, context, params, &cancel);
      // Raised inside the savepoint, so the changes the statement has already made are taken back.
      // With no row at all, Returned simply stays empty.
      if (!statement.Into.empty() && PQntuples(result.get()) > 1) RaiseJava(SqlErrorText(kOraTooManyRows));
      if (!statement.Into.empty() && PQntuples(result.get()) == 1) {
        const int columns = PQnfields(result.get());
        out.Returned.reserve(statement.Into.size());
        // Each target gets an entry even if the result is narrower: 3 targets and 2 columns give
        // two values and a Null. The form comes from the target, not from the column.
        for (size_t i = 0; i < statement.Into.size(); ++i)
          if (static_cast<int>(i) < columns)
            AppendValue(out.Returned, result.get(), 0, static_cast<int>(i), statement.Into[i].Form);
          else
            out.Returned.push_back(core::Variant::Null());
      }
      // Commands that count no rows give an empty string, which std::stoll would reject with an
      // exception.
      const char* changed = PQcmdTuples(result.get());
      out.RowsAffected = changed && *changed ? std::stoll(changed) : 0;
      return result;
    });
    return out;
  }

  void Commit() override {
    CheckConnection();
    // Returning here also skips the clearing of temporary tables, which belongs inside the
    // transaction being committed.
    if (!InWriteTransaction()) return;
    TErrorContext context = engine_.Context();
    // Temporary tables keep their rows only until the transaction ends.
    for (const dataschema::ITableSpecPtr& t : engine_.Dictionary().Tables())
      if (t->IsTemporary()) RunChecked(*conn_, "DELETE FROM \"" + t->NativeName() + "\"", context);
    RunChecked(*conn_, "COMMIT", context);
  }

  void Rollback() override {
    // A transaction in the failed state counts as open, so it is ended here as well.
    if (InWriteTransaction()) conn_->Run("ROLLBACK");
  }

  bool InWriteTransaction() const override {
    const PGTransactionStatusType status = PQtransactionStatus(conn_->Get());
    // INERROR counts because the server holds a failed transaction until it is rolled back. A lost
    // connection reports PQTRANS_UNKNOWN and so gives false.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
  }
  void Interrupt() override { conn_->Cancel(); }

 private:
  // A session whose connection was lost has lost its transaction too: it serves nothing
  // more, and the client logs in again.
  void CheckConnection() const {
    if (conn_->Lost()) RaiseJava(ConnectionRefusedText(Trimmed(PQerrorMessage(conn_->Get()))));
  }

  // Inside a transaction a failed statement would abort the whole of it: the savepoint
  // takes back only the statement.
  template <class F>
  TResult InStatementSavepoint(const TErrorContext& context, F&& work) {
    // Outside a transaction the server already treats the statement as a unit and undoes it on
    // failure.
    if (!InWriteTransaction()) return work();
    RunChecked(*conn_, "SAVEPOINT nax_statement", context);
    try {
      TResult r = work();
      // Released after each success, otherwise savepoints would pile up through a long
      // transaction.
      RunChecked(*conn_, "RELEASE SAVEPOINT nax_statement", context);
      return r;
    } catch (...) {
      if (!conn_->Lost()) {
        // Going back to a savepoint does not remove it, hence the release after it. Both use Run,
        // whose failure is not raised here, so that the client gets the original error.
        conn_->Run("ROLLBACK TO SAVEPOINT nax_statement");
        conn_->Run("RELEASE SAVEPOINT nax_statement");
      }
      throw;
    }
  }

  TPgEngine& engine_;
  std::unique_ptr<TPgConnection> conn_;
};

// The steps depend on each other: CheckDatabase needs the admin connection and name_, and fills
// the dictionary_ that native_ is built from. The engine's tables come last, so a refused database
// is left untouched.
TPgEngine::TPgEngine(const TEngineSettings& settings) : settings_(settings) {
  try {
    admin_ = std::make_unique<TPgConnection>(settings_.DatabasePath, settings_);
  } catch (const core::EError& e) {
    throw EEngineDatabaseRefused(e.what(), kEngineDbFailed);
  }
  name_ = PQdb(admin_->Get());
  CheckDatabase();
  native_.Build(*dictionary_);
  CreateEngineTables();
}

void TPgEngine::CheckDatabase() {
  // Turns a failed query into a refusal to open, with the server's message. RunChecked is not used
  // because it would raise a different kind of error.
  auto one = [&](const std::string& sql, const TParams& params = {}) {
    TResult r = admin_->Run(sql, params);
    if (!Succeeded(r.get()))
      throw EEngineDatabaseRefused(
          core::Format("База данных PostgreSQL %s: %s", {name_, std::string(PQresultErrorMessage(r.get()))}),
          kEngineDbFailed);
    return Value(r.get(), 0, 0);
  };
  const std::string encoding = one("SHOW server_encoding");
  if (encoding != "UTF8")
    throw EEngineDatabaseRefused(
        core::Format("База данных PostgreSQL %s в кодировке %s, а не UTF8: такая база данных не поддерживается",
                     {name_, encoding}),
        kEngineDbFailed);
  if (one("SELECT count(*) FROM pg_collation WHERE collname = 'C.utf8'") == "0")
    throw EEngineDatabaseRefused(core::Format("В базе данных PostgreSQL %s нет правила сортировки \"C.utf8\"", {name_}),
                                 kEngineDbFailed);
  // A dictionary given in the settings takes precedence over the built-in one.
  dataschema::IDBSchemaSpecPtr program =
      settings_.ProgramDictionary ? settings_.ProgramDictionary : dataschema::BuiltinSchemaSpec();
  const std::string& version = program->Version();
  dataschema::ITableSpecPtr settingsTable = dataschema::GetTableSpecByName(*program, dataschema::kSettingsTable);
  const std::string table = "\"" + settingsTable->NativeName() + "\"";
  const std::string key = "\"" + settingsTable->FieldByName("КлючНастр")->NativeName() + "\"";
  const std::string text = "\"" + settingsTable->FieldByName("ЗначТекст")->NativeName() + "\"";
  const std::string blob = "\"" + settingsTable->FieldByName("BinData")->NativeName() + "\"";
  // Tested before the table is read, so that a foreign database gets a clear refusal instead of an
  // SQL error. A missing version row below gives the same message.
  if (one("SELECT to_regclass('public." + table + "') IS NOT NULL") != "t")
    throw EEngineDatabaseRefused(
        core::Format("База данных %s не содержит версии описания (%s): это не база данных системы",
                     {name_, std::string(dataschema::kDictionaryVersionKey)}),
        kEngineDbFailed);
  TParams versionKey, dictionaryKey;
  versionKey.AddText(dataschema::kDictionaryVersionKey);
  dictionaryKey.AddText(dataschema::kDictionarySettingKey);
  const std::string stored = one("SELECT " + text + " FROM " + table + " WHERE " + key + " = $1", versionKey);
  if (stored.empty())
    throw EEngineDatabaseRefused(
        core::Format("База данных %s не содержит версии описания (%s): это не база данных системы",
                     {name_, std::string(dataschema::kDictionaryVersionKey)}),
        kEngineDbFailed);
  int cmp = 0;
  try {
    // A stored version that cannot be compared is reported as damage to the database.
    cmp = dataschema::CompareSchemaVersions(stored, version);
  } catch (const core::EWException& e) {
    throw EEngineDatabaseRefused(core::Format("База данных %s повреждена: %s", {name_, std::string(e.what())}),
                                 kEngineDbFailed);
  }
  // Too new and too old have codes of their own, so the caller can tell them from a general
  // failure. The schema is not upgraded here.
  if (cmp > 0)
    throw EEngineDatabaseRefused(
        core::Format("База данных %s новее программы: версия описания базы данных %s, программа работает с версией %s. "
                     "Обновите программу.",
                     {name_, stored, version}),
        kEngineDbTooNew);
  if (cmp < 0)
    throw EEngineDatabaseRefused(
        core::Format(
            "База данных %s старше программы: версия описания базы данных %s, программа работает с версией %s. "
            "Обновите её программой nax_dbinit; база данных не изменена.",
            {name_, stored, version}),
        kEngineDbTooOld);
  // The program's text first: a stored text that is the same gives the program's dictionary
  // back without reading it again.
  const std::shared_ptr<const std::string> programText = dataschema::SharedSchemaSpecText(program);
  const std::string storedText =
      one("SELECT convert_from(" + blob + ", 'UTF8') FROM " + table + " WHERE " + key + " = $1", dictionaryKey);
  try {
    dictionary_ = dataschema::LoadSchemaSpecFromText(storedText);
  } catch (const core::EError& e) {
    throw EEngineDatabaseRefused(core::Format("База данных %s повреждена: %s", {name_, std::string(e.what())}),
                                 kEngineDbFailed);
  }
  // Both texts are produced from loaded dictionaries by the same function, so this compares
  // content, not the bytes in the table. It catches a different description stored under the same
  // version.
  if (*dataschema::SharedSchemaSpecText(dictionary_) != *programText)
    throw EEngineDatabaseRefused(
        core::Format(
            "База данных %s повреждена: %s",
            {name_, core::Format("сохранённое описание базы данных отличается от описания версии %s", {version})}),
        kEngineDbFailed);
}

void TPgEngine::CreateEngineTables() {
  // Several server processes may start on a new database at once.
  TErrorContext context = Context();
  try {
    // IF NOT EXISTS alone does not protect against two sessions creating a table at the same
    // moment. The lock holds the others back until COMMIT, after which they find the tables there.
    RunChecked(*admin_, "BEGIN", context);
    RunChecked(*admin_, "SELECT pg_advisory_xact_lock(" + std::to_string(kEngineTablesLockKey) + ")", context);
    for (const char* ddl : kPgEngineTablesDdl) RunChecked(*admin_, ddl, context);
    RunChecked(*admin_, "COMMIT", context);
  } catch (const std::exception& e) {
    // The outcome is not checked, so that the refusal carries the first error and not one from the
    // rollback.
    admin_->Run("ROLLBACK");
    throw EEngineDatabaseRefused(core::Format("База данных PostgreSQL %s: %s", {name_, std::string(e.what())}),
                                 kEngineDbFailed);
  }
}

// Serves sessions, readers and reconnects. A failure here reaches a client, so it takes the form
// of a Java error text, while the constructor raises a refusal to open.
std::unique_ptr<TPgConnection> TPgEngine::Connect() const {
  try {
    return std::make_unique<TPgConnection>(settings_.DatabasePath, settings_);
  } catch (const core::EError& e) {
    RaiseJava(ConnectionRefusedText(e.what()));
  }
}

std::unique_ptr<TPgConnection> TPgEngine::AcquireReader() {
  for (;;) {
    std::unique_ptr<TPgConnection> conn;
    {
      // The lock covers only the removal from the list. The probe runs without it, so a slow
      // server does not hold up other cursors.
      std::lock_guard<std::mutex> lock(readersMutex_);
      if (readers_.empty()) break;
      conn = std::move(readers_.back());
      readers_.pop_back();
    }
    // A connection kept while the database restarted is dropped; libpq sees that only on use.
    TResult probe = conn->Run("SELECT 1");
    // A connection that fails the probe is closed at the end of this turn and the next one is
    // tried. If 3 were kept across a restart, all 3 fail, the fourth turn finds the list empty,
    // and a new connection is made.
    if (Succeeded(probe.get())) return conn;
  }
  return Connect();
}

// Expects a connection with no open transaction. Once 8 are kept, a further one is closed when the
// parameter goes out of scope.
void TPgEngine::ReleaseReader(std::unique_ptr<TPgConnection> conn) {
  std::lock_guard<std::mutex> lock(readersMutex_);
  if (readers_.size() < kPgIdleReadersKept) readers_.push_back(std::move(conn));
}

// Gives null when the column has no field in the dictionary; the result is then typed by
// PostgreSQL's own type.
dataschema::IFieldSpecPtr TPgEngine::Origin(TPgConnection& conn, Oid table, int column, std::string& tableName) {
  const std::pair<Oid, int> key(table, column);
  std::pair<std::string, std::string> native;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(originsMutex_);
    auto it = origins_.find(key);
    if (it != origins_.end()) {
      native = it->second;
      known = true;
    }
  }
  // The catalog is read without the lock, so two threads may look up the same column at once. Both
  // store the same answer, which does no harm.
  if (!known) {
    TParams params;
    params.AddText(std::to_string(table));
    params.AddText(std::to_string(column));
    TResult r = conn.Run(
        "SELECT c.relname, a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
        "WHERE a.attrelid = $1::oid AND a.attnum = $2::int2",
        params);
    // A failed query is not remembered, so the next result with this column tries again.
    if (!Succeeded(r.get())) return nullptr;
    native = {Value(r.get(), 0, 0), Value(r.get(), 0, 1)};
    std::lock_guard<std::mutex> lock(originsMutex_);
    origins_[key] = native;
  }
  return native.first.empty() ? nullptr : native_.FindField(native.first, native.second, tableName);
}

// A query may use either the dictionary's name or the native one, so the native index is tried
// second, with the name in upper case. An unknown name counts as not temporary.
bool TPgEngine::IsTemporaryTable(const std::string& name) const {
  dataschema::ITableSpecPtr spec;
  if (dictionary_->TryGetTableSpec(name, spec)) return spec->IsTemporary();
  auto it = native_.Tables.find(core::UpperCaseLatin(name));
  return it != native_.Tables.end() && it->second.Spec->IsTemporary();
}

std::unique_ptr<IEngineSession> TPgEngine::OpenSession() { return std::make_unique<TPgSession>(*this); }

// The caller must already hold adminMutex_; it is not recursive, so taking it here again would not
// work.
TResult TPgEngine::Admin(const std::string& sql, const TParams& params) {
  if (!admin_ || admin_->Lost()) admin_ = Connect();
  TResult r = admin_->Run(sql, params);
  // libpq notices a dropped connection only on use, hence the test after the run. Only a lost
  // connection leads to a second try, and only one; an ordinary SQL error goes straight to the
  // raise below.
  if (!Succeeded(r.get()) && ConnectionLost(*admin_, r.get())) {
    admin_ = Connect();
    r = admin_->Run(sql, params);
  }
  if (!Succeeded(r.get())) RaisePgError(*admin_, r.get(), Context());
  return r;
}

std::optional<TAccountRecord> TPgEngine::FindAccount(const std::string& login) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TParams params;
  params.AddText(login);
  TResult r = Admin(
      "SELECT \"LOGIN\", \"ACCESS_LEVEL\", \"PASSWORD_HASH\", \"FAILED_ATTEMPTS\", \"LOCKED_UNTIL\" "
      "FROM \"NAX_ACCOUNTS\" WHERE \"LOGIN\" = $1",
      params);
  // The row count is tested first because Value would give empty strings for a missing row, and
  // std::stoi throws on those.
  if (PQntuples(r.get()) == 0) return std::nullopt;
  TAccountRecord a;
  a.Login = Value(r.get(), 0, 0);
  a.Level = std::stoi(Value(r.get(), 0, 1));
  a.PasswordHash = Value(r.get(), 0, 2);
  a.FailedAttempts = std::stoi(Value(r.get(), 0, 3));
  const std::string locked = Value(r.get(), 0, 4);
  // Zero stands for no lock, matching the empty text StoreLoginState writes for it.
  a.LockedUntilUtc = locked.empty() ? 0 : core::ParseStorageDateTime(locked);
  return a;
}

// The attempt counter and lock time of the record are not stored; a new account starts with the
// column defaults, 0 and empty.
void TPgEngine::InsertAccount(const TAccountRecord& account) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TParams params;
  params.AddText(account.Login);
  params.AddText(std::to_string(account.Level));
  params.AddText(account.PasswordHash);
  TResult r = Admin(
      "INSERT INTO \"NAX_ACCOUNTS\"(\"LOGIN\", \"ACCESS_LEVEL\", \"PASSWORD_HASH\") VALUES ($1, $2, $3) "
      "ON CONFLICT (\"LOGIN\") DO NOTHING",
      params);
  // ON CONFLICT DO NOTHING makes a duplicate login succeed with zero rows changed, and that count
  // is how it is recognised.
  if (std::string(PQcmdTuples(r.get())) == "0")
    throw core::EError(core::Format("Учётная запись %s уже существует", {account.Login}));
}

void TPgEngine::StoreLoginState(const std::string& login, int failedAttempts, core::TDateTime lockedUntilUtc) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TParams params;
  params.AddText(std::to_string(failedAttempts));
  // Zero is written as an empty text, which FindAccount reads back as zero.
  params.AddText(lockedUntilUtc == 0 ? "" : core::FormatStorageDateTime(lockedUntilUtc));
  params.AddText(login);
  Admin("UPDATE \"NAX_ACCOUNTS\" SET \"FAILED_ATTEMPTS\" = $1, \"LOCKED_UNTIL\" = $2 WHERE \"LOGIN\" = $3", params);
}

// Returns false only when the row is busy, which is recognised by the code inside the error text;
// other errors go on to the caller. True means that the statement ran, not that the login exists.
bool TPgEngine::StorePasswordHash(const std::string& login, const std::string& passwordHash) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TParams params;
  params.AddText(passwordHash);
  params.AddText(login);
  try {
    Admin("UPDATE \"NAX_ACCOUNTS\" SET \"PASSWORD_HASH\" = $1 WHERE \"LOGIN\" = $2", params);
  } catch (const EJavaSideError& e) {
    if (std::string(e.what()).find(kOraResourceBusy) != std::string::npos) return false;
    throw;
  }
  return true;
}

void TPgEngine::UnlockAllAccounts() {
  std::lock_guard<std::mutex> lock(adminMutex_);
  Admin("UPDATE \"NAX_ACCOUNTS\" SET \"FAILED_ATTEMPTS\" = 0, \"LOCKED_UNTIL\" = ''");
}

void TPgEngine::StoreBkgTicket(const TBkgTicketRecord& ticket, core::TDateTime nowUtc) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TParams expired;
  expired.AddText(core::FormatStorageDateTime(nowUtc));
  // Old tickets are cleared whenever a new one is stored. Both times are text, so the comparison
  // relies on the storage format sorting in time order.
  Admin("DELETE FROM \"NAX_BKG_TICKETS\" WHERE \"EXPIRES\" < $1", expired);
  TParams params;
  params.AddText(ticket.TicketHash);
  params.AddText(ticket.Login);
  params.AddText(std::to_string(ticket.Level));
  params.AddText(ticket.Schema);
  params.AddText(core::FormatStorageDateTime(ticket.ExpiresUtc));
  Admin("INSERT INTO \"NAX_BKG_TICKETS\"(\"TICKET_HASH\", \"LOGIN\", \"ACCESS_LEVEL\", \"SCHEMA_NAME\", "
        "\"EXPIRES\") VALUES ($1, $2, $3, $4, $5)",
        params);
}

std::optional<TBkgTicketRecord> TPgEngine::TakeBkgTicket(const std::string& ticketHash) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TParams params;
  params.AddText(ticketHash);
  // Deleting and reading in one statement makes the ticket single-use: of two callers with the
  // same hash, one gets the row and the other nothing. The expiry time is returned with it, not
  // tested here.
  TResult r = Admin(
      "DELETE FROM \"NAX_BKG_TICKETS\" WHERE \"TICKET_HASH\" = $1 "
      "RETURNING \"TICKET_HASH\", \"LOGIN\", \"ACCESS_LEVEL\", \"SCHEMA_NAME\", \"EXPIRES\"",
      params);
  if (PQntuples(r.get()) == 0) return std::nullopt;
  TBkgTicketRecord t;
  t.TicketHash = Value(r.get(), 0, 0);
  t.Login = Value(r.get(), 0, 1);
  t.Level = std::stoi(Value(r.get(), 0, 2));
  t.Schema = Value(r.get(), 0, 3);
  t.ExpiresUtc = core::ParseStorageDateTime(Value(r.get(), 0, 4));
  return t;
}

// An unknown name gives an empty string. The caller holds adminMutex_, as Admin requires.
std::string TPgEngine::StateValue(const std::string& name) {
  TParams params;
  params.AddText(name);
  TResult r = Admin("SELECT \"VALUE\" FROM \"NAX_SERVER_STATE\" WHERE \"NAME\" = $1", params);
  return Value(r.get(), 0, 0);
}

TAnnouncement TPgEngine::ReadAnnouncement() {
  std::lock_guard<std::mutex> lock(adminMutex_);
  // One lock spans the three reads, so a write through this engine cannot fall between them. On a
  // new database the rows are missing, which reads as not active, start 0 and an empty message.
  TAnnouncement a;
  a.Active = StateValue("shutdown.active") == "1";
  const std::string start = StateValue("shutdown.start");
  a.StartUtc = start.empty() ? 0 : core::ParseStorageDateTime(start);
  a.Message = StateValue("shutdown.message");
  return a;
}

void TPgEngine::WriteAnnouncement(const TAnnouncement& announcement) {
  std::lock_guard<std::mutex> lock(adminMutex_);
  TParams rows;
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
           {"shutdown.active", announcement.Active ? "1" : "0"},
           {"shutdown.start", announcement.StartUtc == 0 ? "" : core::FormatStorageDateTime(announcement.StartUtc)},
           {"shutdown.message", announcement.Message}}) {
    // Name and value alternate to match the placeholders below: $3 is "shutdown.start" and $4 its
    // time. Another entry would need another pair in the SQL.
    rows.AddText(name);
    rows.AddText(value);
  }
  // One statement writes the three rows at once.
  Admin(
      "INSERT INTO \"NAX_SERVER_STATE\"(\"NAME\", \"VALUE\") VALUES ($1, $2), ($3, $4), ($5, $6) "
      "ON CONFLICT (\"NAME\") DO UPDATE SET \"VALUE\" = EXCLUDED.\"VALUE\"",
      rows);
}

}  // namespace
}  // namespace pgengine

// The checks run in the constructor, so the caller either gets an engine ready for sessions or an
// EEngineDatabaseRefused with its code.
std::unique_ptr<IEngine> OpenPgEngine(const TEngineSettings& settings) {
  return std::make_unique<pgengine::TPgEngine>(settings);
}

}  // namespace appserver
