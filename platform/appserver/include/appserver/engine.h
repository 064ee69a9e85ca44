// The database engine behind the application server, one contract for every database
// kind, chosen by the dialect's driver id ("sqlite" now, "pg" later):
// - a session's connection: the first data change starts the write transaction; a failed
//   statement undoes only itself; Commit and Rollback end the transaction; closing the
//   session rolls back;
// - cursors: a query outside a write transaction reads on a pooled read-only connection
//   with its own snapshot and is stepped as the client fetches; a query inside the write
//   transaction, or on a temporary table, runs on the session's connection and is read
//   whole at open;
// - every statement runs under the statement time limit and stops there; Interrupt stops
//   what runs now (from any thread);
// - failures are raised as EJavaSideError with the Java-side texts of javaerrors.h
//   (Oracle messages for constraint, busy and missing-object errors);
// - the engine's own tables outside the dictionary: accounts and the server state
//   (maintenance announcement), shared by every server process on the database.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/oracletypes.h"
#include "appserver/sqltranslation.h"
#include "core/datetime.h"
#include "core/variant.h"
#include "dataschema/schemaspec.h"

namespace appserver {

struct TEngineSettings {
  std::string DatabasePath;
  // The dictionary the program works with; nullptr: the one compiled in. The stored
  // dictionary of the database must have its version (a newer or an older one is
  // refused, as nax_dbinit refuses it).
  dataschema::IDBSchemaSpecPtr ProgramDictionary;
  // Milliseconds one statement may run (the SQL layer's default of ten minutes); 0: none.
  std::uint64_t StatementTimeLimitMs = 10 * 60 * 1000;
  // How long a statement waits for a lock held by another connection before it fails
  // with ORA-00054.
  int BusyTimeoutMs = 5000;
  // The largest text or blob a statement may make on SQLite (its length limit), above the
  // largest value the system stores (the stored dictionary, photos, report results); a
  // larger one fails the statement. On PostgreSQL the value is made in the database
  // server, bounded by the statement time limit and the reply cap.
  std::uint64_t MaxValueBytes = 256u << 20;
  // The schema name in Oracle texts.
  std::string Schema = "NAX";
};

// Exit codes of a refused database, as nax_dbinit gives them.
inline constexpr int kEngineDbFailed = 1;
inline constexpr int kEngineDbTooNew = 2;
inline constexpr int kEngineDbTooOld = 3;

// The database cannot be served: not a database of the system, damaged, newer or older
// than the program.
class EEngineDatabaseRefused : public core::EError {
 public:
  EEngineDatabaseRefused(const std::string& message, int exitCode) : core::EError(message), exitCode_(exitCode) {}
  const char* ClassName() const override { return "EEngineDatabaseRefused"; }
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// Where a result column comes from; empty for an expression.
struct TColumnOrigin {
  std::string Table;  // schema-level name of the dictionary table
  std::string Field;  // schema-level name of the field
};

// One row of a cursor in the client's form, valid only while the visit runs.
using TEngineRowVisitor = std::function<void(const core::VariantArray& row)>;

class IEngineCursor {
 public:
  virtual ~IEngineCursor() = default;
  virtual const std::vector<TColumnDescription>& Columns() const = 0;
  virtual const std::vector<TColumnOrigin>& Origins() const = 0;
  // Up to count rows (count <= 0: all that remain), each a Variant array in the client's
  // form (dates as Java milliseconds, codes and BLOBs as bytes); finished tells that no
  // row remains. A set cancel flag stops the work with the cancel text.
  virtual std::vector<core::Variant> Fetch(int count, bool& finished, const std::atomic<bool>& cancel) = 0;
  // As Fetch, but each row goes to visit as it is read instead of into an answer; a cursor
  // may fill the same storage with the next row, so nothing is made or freed per row. The
  // number of rows visited. By default the rows Fetch answers are visited.
  virtual std::size_t Visit(int count, bool& finished, const std::atomic<bool>& cancel,
                            const TEngineRowVisitor& visit);
  // Stops a fetch that runs now; it fails with the cancel text.
  virtual void Interrupt() = 0;
};

// What a data change did. With RETURNING ... INTO, Returned holds the values of the one
// row it returned, in the statement's Into order, in the client's form; it is empty when
// no row changed. More than one row fails the statement (ORA-01422) and undoes it.
struct TExecuteResult {
  long long RowsAffected = 0;
  std::vector<core::Variant> Returned;
};

// The database side of one server session: its own read-write connection.
class IEngineSession {
 public:
  virtual ~IEngineSession() = default;
  // The cancel flag, watched while the statement runs, stops it with the cancel text.
  virtual std::unique_ptr<IEngineCursor> OpenCursor(const TEngineStatement& statement,
                                                    const std::atomic<bool>& cancel) = 0;
  // Runs a data change.
  virtual TExecuteResult Execute(const TEngineStatement& statement, const std::atomic<bool>& cancel) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InWriteTransaction() const = 0;
  // Stops what the session's connection runs now; it fails with the cancel text.
  virtual void Interrupt() = 0;
};

struct TAccountRecord {
  std::string Login;
  int Level = 0;
  std::string PasswordHash;  // passwords.h form
  int FailedAttempts = 0;
  core::TDateTime LockedUntilUtc = 0;  // 0: not locked
};

// A background executor's ticket as the engine keeps it (bkgtickets.h): its hash, never the
// ticket itself.
struct TBkgTicketRecord {
  std::string TicketHash;
  std::string Login;
  int Level = 0;
  std::string Schema;
  core::TDateTime ExpiresUtc = 0;
};

struct TAnnouncement {
  bool Active = false;
  core::TDateTime StartUtc = 0;
  std::string Message;
};

class IEngine {
 public:
  virtual ~IEngine() = default;
  virtual const std::string& DriverId() const = 0;
  // The database's stored dictionary (checked at open).
  virtual const dataschema::IDBSchemaSpec& Dictionary() const = 0;
  virtual std::unique_ptr<IEngineSession> OpenSession() = 0;

  // Accounts. InsertAccount raises core::EError when the login exists.
  virtual std::optional<TAccountRecord> FindAccount(const std::string& login) = 0;
  virtual void InsertAccount(const TAccountRecord& account) = 0;
  virtual void StoreLoginState(const std::string& login, int failedAttempts, core::TDateTime lockedUntilUtc) = 0;
  // False when another connection holds the database longer than the busy timeout.
  virtual bool StorePasswordHash(const std::string& login, const std::string& passwordHash) = 0;
  virtual void UnlockAllAccounts() = 0;

  // Background tickets. StoreBkgTicket also drops the tickets expired before nowUtc;
  // TakeBkgTicket removes the ticket and answers it (nullopt when there is none), so two
  // takers never both get it.
  virtual void StoreBkgTicket(const TBkgTicketRecord& ticket, core::TDateTime nowUtc) = 0;
  virtual std::optional<TBkgTicketRecord> TakeBkgTicket(const std::string& ticketHash) = 0;

  // The maintenance announcement.
  virtual TAnnouncement ReadAnnouncement() = 0;
  virtual void WriteAnnouncement(const TAnnouncement& announcement) = 0;
};

using TEngineFactory = std::function<std::unique_ptr<IEngine>(const TEngineSettings&)>;

// An empty factory removes the entry.
void RegisterEngine(const std::string& driverId, TEngineFactory factory);
// Raises core::EError naming the driver id when none is registered.
std::unique_ptr<IEngine> CreateEngine(const std::string& driverId, const TEngineSettings& settings);

}  // namespace appserver
