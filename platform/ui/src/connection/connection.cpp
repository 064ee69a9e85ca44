/*
 * Runs the life of a database connection: its parameters, link, session, features, sequence values
 * and transactions. Connect opens the physical connection, makes the link, announces the user and
 * only then makes the session and the features; Disconnect tells handlers, rolls back what is open
 * and releases these parts before the physical close. Nested Begin, Commit and Rollback calls
 * share one database transaction through a level counter and a rollback-only flag, and sequence
 * values are fetched inside that same scheme.
 */
#include "ui/connection.h"

#include <algorithm>

#include "messages.h"
#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/log.h"
#include "core/strutils.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/writer.h"
#include "sqlmodel/writer_registry.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/stdmainform.h"
#include "ui/dbobjectspec.h"
#include "ui/middleware.h"

namespace ui {

const char* const evDBFeatureCreate = "RGAQGC66";
const char* const evDBSessionOpened = "38S3JGXR2";
const char* const evCloseConnection = "7GDP7VROA";
const char* const evConnectionDataNotice = "759SGJBMK";

void LogPrintMaintenanceStarted(const std::string& message, double startTime) {
  core::LogPrintLn(core::Format("Объявлены технические работы на сервере с %s: %s",
                                {core::DateTimeToStr(startTime), message}));
}
const char* const kParamDBFeatures = "DBFeatures";

namespace {

const char* const kNoTransaction = "Транзакция не начата";
const char* const kInnerRolledBack = "Транзакция отменена: вложенная транзакция была откачена, изменения не сохранены";
const char* const kUnknownSequence = "Последовательность \"%s\" не описана в словаре данных";
const char* const kNoSequenceValue = "Последовательность \"%s\" не выдала значения";

}  // namespace

TDravoConnection::TDravoConnection() = default;

TDravoConnection::~TDravoConnection() {
  // Handlers hanging on the connection (bound datasets, per-connection objects) see it
  // whole while it announces its end.
  NotifyDestroying();
  // Features go before the session and the session before the link, the reverse of the order they
  // were made in.
  features_.clear();
  session_.reset();
  link_.reset();
}

// ---- parameters -------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>>::iterator TDravoConnection::FindParam(const std::string& name) {
  return std::find_if(params_.begin(), params_.end(), [&](const auto& p) { return core::SameText(p.first, name); });
}

std::vector<std::pair<std::string, std::string>>::const_iterator TDravoConnection::FindParam(
    const std::string& name) const {
  return std::find_if(params_.begin(), params_.end(), [&](const auto& p) { return core::SameText(p.first, name); });
}

// A parameter that is not set reads as an empty string; HasParam tells whether it is there.
std::string TDravoConnection::get_Param(const std::string& name) const {
  auto it = FindParam(name);
  return it == params_.end() ? std::string() : it->second;
}

bool TDravoConnection::HasParam(const std::string& name) const { return FindParam(name) != params_.end(); }

void TDravoConnection::set_Param(const std::string& name, const std::string& value) {
  core::Contract(!name.empty(), "Имя параметра соединения не задано");
  auto it = FindParam(name);
  // Setting an empty value removes the parameter, so no entry with an empty value is stored here.
  if (value.empty()) {
    if (it != params_.end()) params_.erase(it);
  } else if (it != params_.end()) {
    it->second = value;
  } else {
    params_.emplace_back(name, value);
  }
}

void TDravoConnection::RemoveParam(const std::string& name) {
  auto it = FindParam(name);
  if (it != params_.end()) params_.erase(it);
}

// The authorization is made on the first call and kept for later ones.
TCommonAuthorization* TDravoConnection::GetAuthorization() {
  if (!authorization_) authorization_ = CreateAuthorization();
  return authorization_.get();
}

// A handler of the event may supply its own authorization, which must be built on this very
// connection. Without one, the common authorization is used.
std::unique_ptr<TCommonAuthorization> TDravoConnection::CreateAuthorization() {
  TCreateAuthorizationEventData create{this, nullptr};
  core::SendEvent(nullptr, evCreateAuthorization, &create);
  if (create.Authorization) {
    core::Contract(&create.Authorization->Connection() == this,
                   "KEX37DRUI: the authorization is of another connection");
    return std::move(create.Authorization);
  }
  return std::make_unique<TCommonAuthorization>(*this);
}

// ---- connect and disconnect ----------------------------------------------------------------

void TDravoConnection::Connect() {
  if (Connected()) return;
  PhysConnection_Connect();
  // Set before the steps that can fail: Disconnect in the catch below returns at once if neither
  // this flag nor Connected() is true, and the physical connection would stay open.
  physConnected_ = true;
  try {
    link_ = std::make_unique<TDBLink>(*this);
    core::SendEvent(nullptr, evDBLinkCreated, link_.get());
    // A refusal here leaves no session: the catch below disconnects.
    TUserAuthenticatedData authenticated{this, GetUserRecord()};
    core::SendEvent(nullptr, evUserAuthenticated, &authenticated);
    OpenSessionAndFeatures();
  } catch (...) {
    // An error of the cleanup is only logged, so the caller gets the error that made the connect
    // fail.
    try {
      Disconnect();
    } catch (const std::exception& e) {
      core::LogException(e);
    }
    throw;
  }
}

void TDravoConnection::OpenSessionAndFeatures() {
  session_ = std::make_unique<TDBSession>(*this, GetUserRecord());
  core::SendEvent(nullptr, evDBSessionOpened, session_.get());
  // A code listed twice makes one feature; codes are exact ids.
  std::vector<std::string> codes;
  // The parameter holds codes separated by "|", with blanks and empty items ignored: "A| B||A"
  // makes the features A and B, in that order.
  for (const std::string& item : core::Split(get_Param(kParamDBFeatures), "|")) {
    std::string code = core::Trim(item);
    if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  for (const std::string& code : codes) {
    // The feature is stored before its event goes out, so a handler can already find it by code,
    // and it is released with the rest if the handler raises.
    features_.push_back(std::make_unique<TDBFeature>(*this, code));
    core::SendEvent(nullptr, evDBFeatureCreate, features_.back().get());
  }
  RegisterDBObjectSpecs(*this);
}

void TDravoConnection::ReleaseSessionAndFeatures() {
  while (!features_.empty()) features_.pop_back();  // the last made is freed first
  session_.reset();
  link_.reset();
}

// Ends the database transaction whatever its nesting depth. The level is reset first and a failed
// rollback is only logged, so closing goes on with clean counters.
void TDravoConnection::RollbackOnClose() {
  if (transactionLevel_ == 0) return;
  transactionLevel_ = 0;
  rollbackOnly_ = false;
  try {
    DoFinishTransaction(tfmRollback);
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

void TDravoConnection::Disconnect() {
  if (!physConnected_ && !Connected()) return;
  TCloseConnectionData data{this, false};
  try {
    // Handlers are told while the link, session and any open transaction still exist. An exception
    // from them is logged and does not stop the disconnect.
    core::SendEvent(this, evCloseConnection, &data);
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  // The rollback has to run while the physical connection is still open.
  RollbackOnClose();
  ReleaseSessionAndFeatures();
  physConnected_ = false;
  PhysConnection_Disconnect();
}

std::vector<TDBFeature*> TDravoConnection::DBFeatures() const {
  std::vector<TDBFeature*> result;
  for (const auto& f : features_) result.push_back(f.get());
  return result;
}

// Codes are compared exactly, unlike parameter names; an unknown code gives nullptr.
TDBFeature* TDravoConnection::FindDBFeature(const std::string& code) const {
  for (const auto& f : features_)
    if (f->Code() == code) return f.get();
  return nullptr;
}

// ---- sequences ------------------------------------------------------------------------------

std::int64_t TDravoConnection::GetNextSequenceValue(const std::string& sequenceName, const std::string& tableName) {
  if (!Connected() || !link_) throw EConnectionError(kNotConnected);
  // The name becomes part of the statement's text: only an identifier may go there.
  try {
    stmtree::CheckColumnIdentifier(sequenceName, "последовательность");
  } catch (const stmtree::EStmtree&) {
    throw ESequenceError(core::Format(kUnknownSequence, {sequenceName}));
  }
  // Without a dictionary schema the sequence and table checks are skipped, and the database alone
  // decides whether the sequence exists.
  if (dataschema::IDBSchemaSpecPtr schema = GetDBSchemaSpec()) {
    const auto& sequences = schema->Sequences();
    if (std::none_of(sequences.begin(), sequences.end(),
                     [&](const dataschema::TSequenceSpec& s) { return core::SameText(s.Name, sequenceName); }))
      throw ESequenceError(core::Format(kUnknownSequence, {sequenceName}));
    dataschema::ITableSpecPtr table;
    if (!tableName.empty() && !schema->TryGetTableSpec(tableName, table))
      throw ESequenceError(core::Format(kUnknownDictionaryTable, {tableName}));
  }
  std::int64_t value = 0;
  // Inside a transaction of the caller this only adds a level. A failed fetch then rolls back that
  // inner level, which marks the caller's transaction so that it can no longer commit.
  BeginTransaction();
  try {
    value = DoGetNextSequenceValue(sequenceName);
    CommitTransaction();
  } catch (...) {
    // A failed outermost commit has already set the level to 0; rolling back without this check
    // would replace the real error with "transaction not begun".
    if (InTransaction()) RollbackTransaction();
    throw;
  }
  // The link's handlers check the value before anyone uses it; one that raises keeps it
  // from the caller (the number is spent all the same).
  TSequenceValueObtainedData data{this, tableName, value};
  core::SendEvent(link_.get(), evSequenceValueObtained, &data);
  return value;
}

// Finds the table's sequence through the support class of the connection's dialect, then takes the
// value with the table name passed on, so that handlers of the value event know the table.
std::int64_t TDravoConnection::GetNextTableSequenceValue(const std::string& tableName) {
  if (dataschema::IDBSchemaSpecPtr schema = GetDBSchemaSpec()) {
    dataschema::ITableSpecPtr table;
    if (!schema->TryGetTableSpec(tableName, table))
      throw ESequenceError(core::Format(kUnknownDictionaryTable, {tableName}));
  }
  std::string sequence;
  try {
    sequence = stmtree::GetStmtreeDBSupportClass(this)->SequenceNameForTable(tableName);
  } catch (const stmtree::EStmtree&) {
    throw ESequenceError(core::Format(kUnknownDictionaryTable, {tableName}));
  }
  return GetNextSequenceValue(sequence, tableName);
}

// Runs a select of NAME.NEXTVAL from DUAL and reads the first field of the first row. The name
// goes into the statement as raw text, so callers must check it as an identifier first, as
// GetNextSequenceValue does. No row or an empty value raises ESequenceError.
std::int64_t TDravoConnection::DoGetNextSequenceValue(const std::string& sequenceName) {
  using namespace stmtree;
  std::unique_ptr<TDataSet> dataSet = CreateDataSet();
  dataSet->SetRequest(
      Cursor()->SetSelect(QuerySelect()->Column(Expression(sequenceName + ".NEXTVAL"), "VAL")->From("DUAL", "")));
  dataSet->Open();
  if (dataSet->Eof() || dataSet->FieldCount() < 1 || dataSet->Fields(0).get_Value().IsEmptyOrNull())
    throw ESequenceError(core::Format(kNoSequenceValue, {sequenceName}));
  const std::int64_t value = dataSet->Fields(0).get_Value().AsInt64();
  dataSet->Close();
  return value;
}

// ---- transactions -----------------------------------------------------------------------

void TDravoConnection::BeginTransaction() {
  if (!Connected()) throw EConnectionError(kNotConnected);
  if (transactionLevel_ == 0) {
    // The level rises only after the database transaction has started, so a failed start leaves it
    // at 0.
    DoBeginTransaction();
    rollbackOnly_ = false;
  }
  ++transactionLevel_;
}

// Only the outermost commit reaches the database; inner ones just lower the level. After Begin,
// Begin, Rollback, Commit the level goes 1, 2, 1, 0, and that last Commit rolls back and raises,
// because the inner rollback set rollbackOnly_.
void TDravoConnection::CommitTransaction() {
  if (transactionLevel_ == 0) throw EConnectionError(kNoTransaction);
  if (transactionLevel_ > 1) {
    --transactionLevel_;
    return;
  }
  // Reset before the database call, so an exception from it does not leave a level behind.
  transactionLevel_ = 0;
  if (rollbackOnly_) {
    rollbackOnly_ = false;
    DoFinishTransaction(tfmRollback);
    throw EConnectionError(kInnerRolledBack);
  }
  try {
    DoFinishTransaction(tfmCommit);
  } catch (...) {
    // A commit that failed leaves no transaction half open behind it.
    try {
      DoFinishTransaction(tfmRollback);
    } catch (const std::exception& e) {
      core::LogException(e);
    }
    throw;
  }
}

void TDravoConnection::RollbackTransaction() {
  if (transactionLevel_ == 0) throw EConnectionError(kNoTransaction);
  if (transactionLevel_ > 1) {
    --transactionLevel_;
    // The work of an inner level cannot be undone alone here, so the whole transaction is marked
    // and the outermost commit will roll it back.
    rollbackOnly_ = true;
    return;
  }
  transactionLevel_ = 0;
  rollbackOnly_ = false;
  DoFinishTransaction(tfmRollback);
}

}  // namespace ui
