/*
 * Serves client requests on one database connection per session: login, transactions, queries,
 * commands and the writing back of changed rows. ProcessRequest runs LOGIN itself and sends other
 * names through InSession, which finds the session by state id, locks it and lets Dispatch pick
 * the handler. Handlers reach the request and its session through context_ and session_, which
 * TRequestScope clears when the request ends, so they work only inside that scope. The
 * definition's mutex guards the map of sessions; each session's own mutex makes its requests run
 * one after another.
 */
#include "mwhost/queryservice.h"

#include <algorithm>

#include "core/attrtext.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/recid.h"
#include "dataschema/schematext.h"
#include "sqlmodel/fluent.h"
#include "mwhost/objectresolver.h"
#include "sqlmodel/statements.h"
#include "ui/compoundkeys.h"
#include "ui/datasetcontext.h"
#include "ui/dbobjectspec.h"
#include "ui/sqlobjectcontainer.h"
#include "ui/transaction.h"
#include "ui/treeorigin.h"

namespace mwhost {

// The kAttr names are the keys under which request and result attributes are looked up, so the
// client has to use the same spelling.
const char* const kAttrSchema = "SCHEMA";
const char* const kAttrDBFeaturesServer = "DBFEATURESSERVER";
const char* const kAttrTableName = "TABLENAME";
const char* const kAttrObjectQuery = "ObjectQuery";
const char* const kAttrCursorId = "CURSORID";
const char* const kAttrFieldsDescription = "FIELDSDESCRIPTION";
const char* const kUsersTableName = "USERS";
const char* const kAttrSyncQuery = "SYNCQUERY";
const char* const kAttrSyncKeyName = "SYNCKEYNAME";
const char* const kAttrSyncKeyValue = "SYNCKEYVALUE";
const char* const kAttrAttributes = "ATTRIBUTES";
const char* const kAttrWrittenRows = "WRITTENROWS";
const char* const kAttrClientDataSetContext = "CLIENT_DATASET_CONTEXT";
const char* const kAttrOutputParams = "OUTPUTPARAMS";
const char* const evServerFunction = "HRPWYD3ZK";

namespace {

// The answer of QUERY and QUERYMORE: the batch and whether the cursor is spent. The batch
// is moved in; a braced list would copy every row of it.
core::Variant QueryAnswer(core::Variant rows, bool allFetched) {
  core::VariantArray answer;
  answer.reserve(2);
  answer.push_back(std::move(rows));
  answer.push_back(core::Variant(allFetched));
  return core::Variant(std::move(answer));
}

const char* const kNoSessionText = "Сеанс не открыт: сначала выполните вход (LOGIN)";
const char* const kBadArgumentsText = "Неверные аргументы функции %s";
const char* const kUnknownCursorText = "Курсор %s не открыт в этом сеансе";
const char* const kBadSchemaText = "Недопустимое имя схемы \"%s\"";
const char* const kOtherSchemaText = "Схема сеанса \"%s\" не может быть заменена на \"%s\"";
const char* const kUnknownTableText = "Таблица %s не описана в базе данных";
const char* const kNoDataSetRequestText = "Для набора данных не задан ни запрос, ни таблица";
const char* const kNoCommandText = "Для выполнения не задана команда";
const char* const kNoSyncTableText = "Для перечитывания записи не задана таблица";
const char* const kNoSyncKeyText = "Для перечитывания записи не задано значение ключа";
const char* const kBadRecIdText = "Неверный идентификатор записи \"%s\" таблицы %s";
const char* const kUnknownKeyFieldText = "В таблице %s нет поля %s";
const char* const kBadDeltaText = "Неверное изменение %d в данных для записи в таблицу %s";
const char* const kBadFieldListText = "Неверный список полей для записи в таблицу %s";
const char* const kBadAttributeText = "Неверное значение атрибута запроса %s";
const char* const kBadFetchSizeText = "Число строк для выборки (QUERYMORE) должно быть целым положительным";

// How the server reports a broken unique index.
const char* const kUniqueViolationCode = "ORA-00001";

}  // namespace

// ---- definition ---------------------------------------------------------------------------

TkbmMWCustomDravoAsyncQueryServiceDefinition::~TkbmMWCustomDravoAsyncQueryServiceDefinition() { DestroyInstances(); }

// The shared pointer is copied under the lock, so the session stays alive for the caller even if
// another request removes it from the map meanwhile. The lock covers the map only: whoever uses
// the session must take its own Mutex and check that it is still connected, as InSession does. An
// unknown id gives null.
std::shared_ptr<TDravoServiceSession> TkbmMWCustomDravoAsyncQueryServiceDefinition::FindSession(
    std::int32_t stateId) const {
  std::lock_guard lock(sessionsMutex_);
  auto it = sessions_.find(stateId);
  return it == sessions_.end() ? nullptr : it->second;
}

void TkbmMWCustomDravoAsyncQueryServiceDefinition::AddSession(const std::shared_ptr<TDravoServiceSession>& session) {
  std::lock_guard lock(sessionsMutex_);
  // The id is raised and the entry stored under one lock, so two logins at the same moment cannot
  // receive the same number.
  session->StateID = ++lastStateId_;
  sessions_[session->StateID] = session;
}

// Takes the session out of the map and leaves closing it to the caller. New requests no longer
// find it, but one that found it earlier may still be waiting for its Mutex. Null means the id was
// not in the map.
std::shared_ptr<TDravoServiceSession> TkbmMWCustomDravoAsyncQueryServiceDefinition::RemoveSession(
    std::int32_t stateId) {
  std::lock_guard lock(sessionsMutex_);
  auto it = sessions_.find(stateId);
  if (it == sessions_.end()) return nullptr;
  std::shared_ptr<TDravoServiceSession> session = it->second;
  sessions_.erase(it);
  return session;
}

std::size_t TkbmMWCustomDravoAsyncQueryServiceDefinition::SessionCount() const {
  std::lock_guard lock(sessionsMutex_);
  return sessions_.size();
}

// ---- service ------------------------------------------------------------------------------

TkbmMWCustomDravoStmtreeQueryService::TkbmMWCustomDravoStmtreeQueryService(mw::TkbmMWServiceDefinition& definition)
    : mw::TkbmMWService(definition) {}

TkbmMWCustomDravoStmtreeQueryService::~TkbmMWCustomDravoStmtreeQueryService() = default;

TkbmMWCustomDravoAsyncQueryServiceDefinition& TkbmMWCustomDravoStmtreeQueryService::QueryDefinition() const {
  // The cast is unchecked, so the service has to be created from a definition of this class.
  return static_cast<TkbmMWCustomDravoAsyncQueryServiceDefinition&>(Definition());
}

mw::TkbmMWRequestContext& TkbmMWCustomDravoStmtreeQueryService::Context() const {
  // context_ is set only while a TRequestScope lives, so a handler called outside a request fails
  // here and not on a null pointer.
  core::Contract(context_ != nullptr, "Сервис запросов вызван вне запроса");
  return *context_;
}

void TkbmMWCustomDravoStmtreeQueryService::RequireArgs(const core::VariantArray& args, std::size_t count,
                                                       const std::string& function) {
  // count is the least number accepted; extra arguments pass.
  if (args.size() < count) throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadArgumentsText, {function}));
}

std::string TkbmMWCustomDravoStmtreeQueryService::TextArg(const core::VariantArray& args, std::size_t index,
                                                          const std::string& function) {
  // index counts from zero, so index 1 asks for at least two arguments. The value is not converted
  // either: a number where text is expected is refused.
  RequireArgs(args, index + 1, function);
  if (args[index].Type() != core::VarType::String)
    throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadArgumentsText, {function}));
  return args[index].AsString();
}

core::Variant TkbmMWCustomDravoStmtreeQueryService::ProcessRequest(mw::TkbmMWRequestContext& context,
                                                                   const std::string& function,
                                                                   const core::VariantArray& args) {
  // What a client asks for is the client's, even when its request reaches this service
  // on a thread that ran a rule before (in process the call may come on the caller's thread).
  ui::TTreeOriginScope asClient(ui::TTreeOrigin::Client);
  const std::string name = core::UpperCaseLatin(function);
  // LOGIN cannot go through InSession, which refuses a request without a session. The other
  // handlers get the upper-case name for comparing and the original spelling for server functions.
  if (name == "LOGIN") {
    TRequestScope scope(*this, context);
    return Login(args);
  }
  return InSession(context, [&] { return Dispatch(name, function, args); });
}

TkbmMWCustomDravoStmtreeQueryService::TRequestScope::TRequestScope(TkbmMWCustomDravoStmtreeQueryService& service,
                                                                   mw::TkbmMWRequestContext& context)
    : service_(service) {
  // Only the context is set here; session_ follows once Login or InSession has a session.
  service_.context_ = &context;
}

// Runs after an exception too, so a failed request leaves no pointer to its context or session
// behind. The fetch size returns to the default because QUERYMORE may have changed it for its own
// batch.
TkbmMWCustomDravoStmtreeQueryService::TRequestScope::~TRequestScope() {
  service_.context_ = nullptr;
  service_.session_ = nullptr;
  service_.fetchSize_ = kServiceFetchSize;
}

core::Variant TkbmMWCustomDravoStmtreeQueryService::InSession(mw::TkbmMWRequestContext& context,
                                                              const std::function<core::Variant()>& work) {
  TRequestScope scope(*this, context);
  // Declared before the lock, so it is destroyed after it: even if this is the last reference, as
  // after LOGOUT, the Mutex is released before the session goes.
  std::shared_ptr<TDravoServiceSession> session = QueryDefinition().FindSession(context.StateID());
  if (!session) throw mw::EkbmMWException(kMWErrNoSession, kNoSessionText);
  // A second request of the same session waits here, and the first may have been a LOGOUT, which
  // is why the connection is checked again after the wait.
  std::lock_guard lock(session->Mutex);
  if (!session->Connection) throw mw::EkbmMWException(kMWErrNoSession, kNoSessionText);  // logged out meanwhile
  session_ = session.get();
  // The schema is the session's: a request may repeat it, never change it.
  const core::Variant schema = context.RequestAttributes().Get(kAttrSchema);
  // An absent or Null schema passes. The comparison is exact, so the same name in another letter
  // case is refused.
  if (!schema.IsEmptyOrNull() && schema.AsString() != session->Schema)
    throw mw::EkbmMWException(kMWErrSchemaRefused,
                              core::Format(kOtherSchemaText, {session->Schema, schema.AsString()}));
  return work();
}

// Picks the handler by the upper-case name. InSession has already locked the session and set
// session_. A name that matches none of the comparisons is not an error yet: ServerFunction gets
// it in the client's spelling.
core::Variant TkbmMWCustomDravoStmtreeQueryService::Dispatch(const std::string& name, const std::string& function,
                                                             const core::VariantArray& args) {
  TDravoServiceSession* session = session_;
  if (name == "LOGOUT") return Logout();
  if (name == "STARTTRANSACTION") {
    // The transaction belongs to the session's connection and stays open across requests, until
    // COMMIT, ROLLBACK or the closing of the session.
    Connection()->BeginTransaction();
    return core::Variant::Null();
  }
  if (name == "COMMIT") {
    Connection()->CommitTransaction();
    return core::Variant::Null();
  }
  if (name == "ROLLBACK") {
    Connection()->RollbackTransaction();
    return core::Variant::Null();
  }
  if (name == "CLOSECURSOR") {
    const std::string cursorId = TextArg(args, 0, name);
    if (session->Cursors.count(cursorId) == 0)
      throw mw::EkbmMWException(kMWErrUnknownCursor, core::Format(kUnknownCursorText, {cursorId}));
    // The id leaves the set before the cursor is closed, so when closing fails, CloseSession does
    // not try the same cursor again.
    session->Cursors.erase(cursorId);
    CloseCursor(cursorId);
    return core::Variant::Null();
  }
  if (name == "CHECK_ASYNC_FUNC_RESULT") {
    // Called for its check alone: a missing or non-text first argument is refused before
    // CheckAsyncFuncResult runs.
    TextArg(args, 0, name);
    return CheckAsyncFuncResult(args);
  }
  if (name == "QUERY") return Query();
  if (name == "QUERYMORE") return QueryMore(args);
  if (name == "EXECUTE") return Execute();
  if (name == "RESOLVE") return Resolve(args);
  return ServerFunction(function, args);
}

// Opens a session from the login and password in the arguments and the schema and features in the
// request attributes. The session is built out of sight and enters the definition's map only when
// the connection is open and the answer is ready, so a failed login leaves no entry there.
core::Variant TkbmMWCustomDravoStmtreeQueryService::Login(const core::VariantArray& args) {
  const std::string login = TextArg(args, 0, "LOGIN");
  const std::string password = TextArg(args, 1, "LOGIN");
  const std::string schema = Context().RequestAttributes().Get(kAttrSchema).IsEmptyOrNull()
                                 ? std::string()
                                 : Context().RequestAttributes().Get(kAttrSchema).AsString();
  // An absent schema becomes an empty text and goes through the same check. A refused name stops
  // the login before a connection is created.
  if (!dataschema::IsPlainIdentifier(schema))
    throw mw::EkbmMWException(kMWErrSchemaRefused, core::Format(kBadSchemaText, {schema}));
  const core::Variant features = Context().RequestAttributes().Get(kAttrDBFeaturesServer);

  auto session = std::make_shared<TDravoServiceSession>();
  session->Schema = schema;
  // Nobody else knows the session yet, but AddSession makes it visible before Login ends; a
  // request that finds it at once waits until the login is complete.
  std::lock_guard lock(session->Mutex);
  // OpenConnection takes no session argument and works on the current one, so the session is made
  // current first.
  session_ = session.get();
  session->Connection = CreateServiceConnection();
  core::Contract(session->Connection != nullptr, "Сервис не создал соединение");
  TDravoDBkbmMWServer_Connection& connection = *session->Connection;
  connection.set_Param(kParamLogin, login);
  connection.set_Param(kParamPassword, password);
  connection.set_Param(kParamSchema, schema);
  connection.set_Param(ui::kParamDBFeatures, features.IsEmptyOrNull() ? std::string() : features.AsString());
  try {
    OpenConnection();
  } catch (const mw::EkbmMWException&) {
    // Only a failure for which the check asked for an update becomes an ordinary answer; others
    // reach the client as errors.
    if (!connection.ClientUpdatesResults().UpdateRequired) throw;
    // Refused by the client-update check: the texts go back, the session does not stay.
    const TCheckClientUpdatesResults r = connection.ClientUpdatesResults();
    CloseSession(*session);
    // Eight values, as in LoginAnswer, but arranged differently: the first is Null, and the two
    // texts stand second and third, where a successful login puts the schema text and its version.
    return core::Variant(
        core::VariantArray{core::Variant::Null(), r.Text1, r.Text2, core::Variant::Null(), false, "", "", ""});
  }
  // The connection is open by now, so the password need not stay among its parameters for the life
  // of the session.
  connection.RemoveParam(kParamPassword);
  core::Variant answer;
  try {
    answer = LoginAnswer();
  } catch (...) {
    // LoginAnswer reads from the database and can fail with the connection already open. The
    // session is not in the map yet, so nothing later would find it to close it.
    CloseSession(*session);
    throw;
  }
  QueryDefinition().AddSession(session);
  // The id exists only after AddSession has assigned it, so these two lines cannot change places.
  Context().SetStateID(session->StateID);
  return answer;
}

// Collects what the client needs to start: the session id, the schema text, its version, the rows
// of USERS and the results of the update check. The order of the eight values is the contract with
// the client, which gets no names for them.
core::Variant TkbmMWCustomDravoStmtreeQueryService::LoginAnswer() {
  TDravoDBkbmMWServer_Connection& connection = *Connection();
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  core::Contract(schema != nullptr, "Соединение не получило описание базы данных");
  dataschema::ITableSpecPtr users;
  // A database whose description has no USERS table is allowed; the client then gets Null in place
  // of the rows.
  const core::Variant rows = schema->TryGetTableSpec(kUsersTableName, users)
                                 ? ReadTableRows(connection, kUsersTableName)
                                 : core::Variant::Null();
  const TCheckClientUpdatesResults& updates = connection.ClientUpdatesResults();
  return core::Variant(core::VariantArray{connection.JavaSessionId(),
                                          core::Variant(core::VariantArray{*dataschema::SharedSchemaSpecText(schema)}),
                                          core::Variant(core::VariantArray{schema->Version()}), rows,
                                          updates.UpdatesExist, updates.Text1, updates.Text2, updates.Text3});
}

// Selects the described fields of a table in the order of its description. The alias t is part of
// the contract: SyncRequest adds its key conditions to this select through the same alias. A
// missing schema and an unknown table raise the same error.
stmtree::ICursorSpecificationPtr TkbmMWCustomDravoStmtreeQueryService::TableRequest(
    TDravoDBkbmMWServer_Connection& connection, const std::string& tableName) {
  dataschema::ITableSpecPtr table;
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  if (!schema || !schema->TryGetTableSpec(tableName, table))
    throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kUnknownTableText, {tableName}));
  stmtree::ISelectPtr select = stmtree::QuerySelect();
  for (const dataschema::IFieldSpecPtr& field : table->Fields()) select->Column(stmtree::QRName("t", field->Name()));
  // The name comes from the table's description and not from the request text.
  select->From(table->Name(), "t");
  return stmtree::Cursor()->SetSelect(select);
}

// Reads a whole table into memory, one array of values per row in column order. No fetch limit is
// set here, so it suits small tables. An empty table gives an empty array, not Null.
core::Variant TkbmMWCustomDravoStmtreeQueryService::ReadTableRows(TDravoDBkbmMWServer_Connection& connection,
                                                                  const std::string& tableName) {
  std::unique_ptr<ui::TDataSet> dataSet = connection.CreateDataSet();
  dataSet->SetRequest(TableRequest(connection, tableName));
  dataSet->Open();
  core::VariantArray rows;
  for (; !dataSet->Eof(); dataSet->Next()) {
    core::VariantArray row;
    for (int i = 0; i < dataSet->FieldCount(); ++i) row.push_back(dataSet->Fields(i).get_Value());
    rows.push_back(core::Variant(std::move(row)));
  }
  dataSet->Close();
  return core::Variant(std::move(rows));
}

core::Variant TkbmMWCustomDravoStmtreeQueryService::Logout() {
  std::shared_ptr<TDravoServiceSession> session = QueryDefinition().RemoveSession(session_->StateID);
  CloseSession(*session);
  Context().SetStateID(mw::kNoStateID);
  return core::Variant::Null();
}

// Releases all that a session holds. The caller must hold the session's Mutex, as Login, Logout
// and DestroyLastService do. Errors are logged and not passed on, so one cursor that fails to
// close does not keep the other cursors or the connection open. A second call finds no cursors and
// no connection and changes nothing.
void TkbmMWCustomDravoStmtreeQueryService::CloseSession(TDravoServiceSession& session) {
  TDravoServiceSession* previous = session_;
  // CloseConnection works on the current session, which in DestroyLastService is not yet the one
  // being closed. The earlier value is put back at the end.
  session_ = &session;
  for (const std::string& cursorId : session.Cursors) {
    try {
      CloseCursor(cursorId);
    } catch (const std::exception& e) {
      core::LogException(e);
    }
  }
  // The cursors are dealt with while the connection they were opened on still exists.
  session.Cursors.clear();
  try {
    // The disconnect rolls an open transaction back.
    if (session.Connection) CloseConnection();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
  // An empty Connection is the sign that the session is over: a request that was waiting for the
  // Mutex sees it in InSession and is refused.
  session.Connection.reset();
  session.Data.reset();
  session_ = previous;
}

// Closes the sessions that are still in the map. They are taken out under the map's lock and
// closed after it is released. Logout holds a session's Mutex while it takes the map's lock, so
// taking the two in the opposite order here could leave both threads waiting for each other.
void TkbmMWCustomDravoStmtreeQueryService::DestroyLastService() {
  auto& definition = QueryDefinition();
  std::vector<std::shared_ptr<TDravoServiceSession>> left;
  {
    std::lock_guard lock(definition.sessionsMutex_);
    for (auto& [id, session] : definition.sessions_) left.push_back(session);
    definition.sessions_.clear();
  }
  for (const auto& session : left) {
    // Waits for a request that is still running in this session before its connection is closed.
    std::lock_guard lock(session->Mutex);
    CloseSession(*session);
  }
}

void TkbmMWCustomDravoStmtreeQueryService::OpenConnection() { Connection()->Connect(); }

void TkbmMWCustomDravoStmtreeQueryService::CloseConnection() { Connection()->Disconnect(); }

// Opens the dataset and fills the three outputs for Query: whether all rows came, the description
// of the fields, and the cursor id.
void TkbmMWCustomDravoStmtreeQueryService::DoQueryDataFromDB(TkbmMWCustomServerDBQuery& dataSet, bool& allFetched,
                                                             ui::TFieldInfoList& fieldInfo, std::string& cursorId) {
  dataSet.SetCloseCursorOnClose(false);
  dataSet.Open();
  allFetched = dataSet.AllRowsFetched();
  fieldInfo = FieldInfoOf(dataSet);
  // An empty id tells Query that there is no cursor to continue, so it neither registers one nor
  // sends one to the client.
  cursorId.clear();
}

ui::TFieldInfoList TkbmMWCustomDravoStmtreeQueryService::FieldInfoOf(const ui::TDataSet& dataSet) {
  ui::TFieldInfoList list;
  for (int i = 0; i < dataSet.FieldCount(); ++i) list.push_back(dataSet.Fields(i).Info());
  return list;
}

core::Variant TkbmMWCustomDravoStmtreeQueryService::BatchRows(TkbmMWCustomServerDBQuery& dataSet) {
  // Only the rows held: moving past the last would ask the server for more. The dataset
  // closes after the answer, so its rows move into it.
  if (dataSet.RecordCount() > 0) dataSet.First();
  // The dataset gives its rows away here, so whatever still needs them has to read them earlier.
  return core::Variant(dataSet.TakeHeldRows());
}

// Runs one query and answers with its first batch. The source is chosen in a fixed order: a
// re-read of one record, then the client's query object, then a whole table. A request that
// carries both a query object and a table name therefore runs the query, and the name is only set
// on the dataset.
core::Variant TkbmMWCustomDravoStmtreeQueryService::Query() {
  const mw::TkbmMWAttributes& attributes = Context().RequestAttributes();
  std::unique_ptr<ui::TDataSet> made = Connection()->CreateDataSet();
  auto* dataSet = dynamic_cast<TkbmMWCustomServerDBQuery*>(made.get());
  core::Contract(dataSet != nullptr, "Соединение создало набор данных не серверного вида");
  // The batch is answered whole and the dataset closed: its records need no copy in the store.
  dataSet->SetTakesFetchedRecords(true);
  const core::Variant holder = attributes.Get(kAttrObjectQuery);
  // An attribute with some other kind of object gives null here and is treated as absent, so the
  // choice below can still fall back on the table name.
  auto* container =
      holder.Type() == core::VarType::Object ? dynamic_cast<ui::TSqlObjectContainer*>(holder.AsObject()) : nullptr;
  auto* cursor = container ? dynamic_cast<stmtree::TCursorSpecification*>(container->Object()) : nullptr;
  const core::Variant table = attributes.Get(kAttrTableName);
  const std::string tableName = table.Type() == core::VarType::String ? table.AsString() : std::string();
  const core::Variant sync = attributes.Get(kAttrSyncQuery);
  // The attribute switches the re-read on only when its value is the text SYNCQUERY, the same as
  // its name; other values are ignored.
  if (sync.Type() == core::VarType::String && sync.AsString() == kAttrSyncQuery)
    dataSet->SetRequest(SyncRequest(*Connection(), tableName, attributes));
  else if (cursor)
    dataSet->SetRequest(cursor->CloneAs<stmtree::TCursorSpecification>());
  else if (!tableName.empty())
    dataSet->SetRequest(TableRequest(*Connection(), tableName));
  else
    throw mw::EkbmMWException(kMWErrBadArguments, kNoDataSetRequestText);
  if (!tableName.empty()) dataSet->SetTableName(tableName);
  TakeClientContexts(*dataSet);
  // Has to be set before DoQueryDataFromDB opens the dataset, because the limit bounds that first
  // batch. std::stoi throws on text that does not begin with a number.
  dataSet->SetFetchLimit(std::stoi(FetchSizeText()));
  bool allFetched = false;
  ui::TFieldInfoList fieldInfo;
  std::string cursorId;
  DoQueryDataFromDB(*dataSet, allFetched, fieldInfo, cursorId);
  core::Variant rows = BatchRows(*dataSet);
  if (!cursorId.empty()) {
    // Registering the id lets QUERYMORE and CLOSECURSOR accept it, and lets CloseSession close the
    // cursor if the client never does.
    Session()->Cursors.insert(cursorId);
    Context().ResultAttributes().Set(kAttrCursorId, cursorId);
  }
  // The client can send this text back with QUERYMORE, which rebuilds the field list from it.
  Context().ResultAttributes().Set(kAttrFieldsDescription, ui::FieldInfoListToFieldsDescription(fieldInfo));
  dataSet->Close();
  return QueryAnswer(std::move(rows), allFetched);
}

// Answers with the next batch of a cursor that Query registered. The arguments are the cursor id
// and, optionally, the number of rows wanted.
core::Variant TkbmMWCustomDravoStmtreeQueryService::QueryMore(const core::VariantArray& args) {
  const std::string cursorId = TextArg(args, 0, "QUERYMORE");
  if (args.size() > 1) {
    const core::Variant& wanted = args[1];
    if (wanted.Type() != core::VarType::Int || wanted.AsInt64() < 1)
      throw mw::EkbmMWException(kMWErrBadArguments, kBadFetchSizeText);
    // The limit is applied to the 64-bit value before the cast, so a huge number ends as
    // kServiceMaxFetchSize and is not cut to some other int. The size holds for this request only:
    // TRequestScope restores the default.
    fetchSize_ = static_cast<int>(std::min<std::int64_t>(wanted.AsInt64(), kServiceMaxFetchSize));
  }
  // Only this session's set is searched, so the id of a cursor opened in another session is
  // refused like an unknown one.
  if (Session()->Cursors.count(cursorId) == 0)
    throw mw::EkbmMWException(kMWErrUnknownCursor, core::Format(kUnknownCursorText, {cursorId}));
  const core::Variant description = Context().RequestAttributes().Get(kAttrFieldsDescription);
  ui::TFieldInfoList fieldInfo;
  // Without a text description the list stays empty and is passed on that way.
  if (description.Type() == core::VarType::String) fieldInfo = FieldInfoOfDescription(description.AsStringRef());
  bool allFetched = false;
  std::unique_ptr<TkbmMWCustomServerDBQuery> dataSet = OpenDataSetForPerformMoreData(cursorId, fieldInfo, allFetched);
  core::Variant rows = BatchRows(*dataSet);
  dataSet->Close();
  return QueryAnswer(std::move(rows), allFetched);
}

// Parses a field description, keeping the last result because successive QUERYMORE calls may
// repeat the same text. The kept list is used only while both the text and the schema object are
// unchanged. The caller receives a copy and may change it.
ui::TFieldInfoList TkbmMWCustomDravoStmtreeQueryService::FieldInfoOfDescription(const std::string& text) {
  dataschema::IDBSchemaSpecPtr schema = Connection()->GetDBSchemaSpec();
  if (!lastDescription_ || lastDescription_->Text != text || lastDescription_->Schema != schema) {
    // The old entry goes first, so a text that fails to parse leaves nothing half-valid behind.
    lastDescription_.reset();
    // Parsed before the next line moves schema into the entry, since the parser still needs the
    // pointer.
    ui::TFieldInfoList fields = ui::FieldsDescriptionToFieldInfoList(text, schema.get());
    lastDescription_ = TParsedDescription{text, std::move(schema), std::move(fields)};
  }
  return lastDescription_->Fields;
}

// Builds the request that re-reads a record: the table's full select narrowed by key conditions.
// The key is either one field named in SYNCKEYNAME with its value, or, without a name, the
// serialised record id in SYNCKEYVALUE.
stmtree::ICursorSpecificationPtr TkbmMWCustomDravoStmtreeQueryService::SyncRequest(
    TDravoDBkbmMWServer_Connection& connection, const std::string& tableName, const mw::TkbmMWAttributes& attributes) {
  if (tableName.empty()) throw mw::EkbmMWException(kMWErrBadArguments, kNoSyncTableText);
  stmtree::ICursorSpecificationPtr request = TableRequest(connection, tableName);
  dataschema::ITableSpecPtr table;
  // The result is not tested because TableRequest has already thrown for a missing schema or an
  // unknown table.
  connection.GetDBSchemaSpec()->TryGetTableSpec(tableName, table);
  const core::Variant keyName = attributes.Get(kAttrSyncKeyName);
  const core::Variant keyValue = attributes.Get(kAttrSyncKeyValue);
  if (keyValue.IsEmptyOrNull()) throw mw::EkbmMWException(kMWErrBadArguments, kNoSyncKeyText);
  std::vector<std::string> keys;
  std::vector<core::Variant> values;
  if (keyName.IsEmptyOrNull() || keyName.AsString().empty()) {
    // The record id in its serialised form, one value per record-id field.
    keys = table->RecordIdFieldNames();
    dataschema::TRecIdValueWrapper wrapper;
    try {
      wrapper.SetSerialized(keyValue.AsString());
    } catch (const core::EWException&) {
      throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadRecIdText, {keyValue.AsString(), tableName}));
    }
    // The counts must agree because values is indexed by the key's position below: a record id of
    // two fields with only one value is refused. A table without record-id fields is refused too,
    // as there would be no condition to narrow the select.
    if (keys.empty() || wrapper.Count() != static_cast<int>(keys.size()))
      throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadRecIdText, {keyValue.AsString(), tableName}));
    values = wrapper.Values();
  } else {
    // The named field need not be the record id, so more than one record may match.
    keys = {keyName.AsString()};
    values = {keyValue};
  }
  stmtree::TPredicateArray conditions;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    dataschema::IFieldSpecPtr field = table->FindField(keys[i]);
    // The client's name serves only for the lookup; the condition is built with the name and type
    // from the table's description.
    if (!field) throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kUnknownKeyFieldText, {tableName, keys[i]}));
    conditions.push_back(stmtree::Compare(stmtree::QRName("t", field->Name()), stmtree::coEqual,
                                          stmtree::Value(values[i], field->TypeId())));
  }
  request->GetSelect()->Where(stmtree::And(conditions));
  return request;
}

// Does nothing here. Execute calls it once the command is set and before the transaction starts,
// the last point at which the dataset can be adjusted.
void TkbmMWCustomDravoStmtreeQueryService::PrepareDataSetForPerformExecute(TkbmMWCustomServerDBQuery&) {}

core::Variant TkbmMWCustomDravoStmtreeQueryService::Execute() {
  const core::Variant holder = Context().RequestAttributes().Get(kAttrObjectQuery);
  auto* container =
      holder.Type() == core::VarType::Object ? dynamic_cast<ui::TSqlObjectContainer*>(holder.AsObject()) : nullptr;
  // Unlike Query, a table name cannot stand in for the missing object.
  if (!container || !container->Object()) throw mw::EkbmMWException(kMWErrBadArguments, kNoCommandText);
  std::unique_ptr<ui::TDataSet> made = Connection()->CreateDataSet();
  auto* dataSet = dynamic_cast<TkbmMWCustomServerDBQuery*>(made.get());
  core::Contract(dataSet != nullptr, "Соединение создало набор данных не серверного вида");
  // The dataset gets a copy of its own, so the object held by the request attributes is left as it
  // came.
  dataSet->SetCommand(container->Object()->CloneAs<stmtree::TSqlObject>());
  PrepareDataSetForPerformExecute(*dataSet);
  // Outside a client transaction the statement is committed on its own.
  ui::TTransaction transaction(*Connection());
  dataSet->Execute();
  // Reached only when the statement did not throw.
  transaction.Commit();
  // Read after execution, when the values are known. Each output is a pair of name and value; pure
  // input parameters are left out, and without outputs the attribute is not set at all.
  core::VariantArray outputs;
  for (const TServerParam& p : dataSet->Params())
    if (p.Kind == stmtree::ptOutput || p.Kind == stmtree::ptInputOutput || p.Kind == stmtree::ptResult)
      outputs.push_back(core::Variant(core::VariantArray{p.Name, p.Value}));
  if (!outputs.empty()) Context().ResultAttributes().Set(kAttrOutputParams, core::Variant(std::move(outputs)));
  return core::Variant(dataSet->RowsAffected());
}

bool TkbmMWCustomDravoStmtreeQueryService::IsUniqueViolation(const std::exception& e) const {
  // The error is known by the server's code in its text, not by its type, so an exception that
  // wraps the server's message still counts as long as it keeps the code.
  return std::string_view(e.what()).find(kUniqueViolationCode) != std::string_view::npos;
}

// Turns the exception of one failed change into a row of the error table: type, text and the
// values the client sent. Only a duplicate found by a key of this side adds a fourth value, the
// table name.
core::Variant TkbmMWCustomDravoStmtreeQueryService::ErrorTableRow(const std::exception& e,
                                                                  const core::Variant& values) const {
  // A unique constraint a key of this side stood for goes on as the server's own error:
  // the client's keys read it as theirs.
  if (const auto* key = dynamic_cast<const ui::ECompoundError*>(&e)) {
    if (!key->ConstraintErrorText().empty())
      return core::Variant(core::VariantArray{kResolveErrorUniqueViolation, key->ConstraintErrorText(), values});
    // A key of this side found the duplicate: the client raises it as a key's.
    return core::Variant(core::VariantArray{kResolveErrorCompound, std::string(e.what()), values, key->TableName()});
  }
  // The first match decides. The message text is tested before the types, so a middleware
  // exception whose text contains ORA-00001 is reported as a unique violation.
  const int type = IsUniqueViolation(e)                                      ? kResolveErrorUniqueViolation
                   : dynamic_cast<const ERowNotFound*>(&e) != nullptr        ? kResolveErrorRowNotFound
                   : dynamic_cast<const mw::EkbmMWException*>(&e) != nullptr ? kResolveErrorMiddleware
                                                                             : kResolveErrorGeneral;
  return core::Variant(core::VariantArray{type, std::string(e.what()), values});
}

void TkbmMWCustomDravoStmtreeQueryService::TakeClientContexts(ui::TDataSet& dataSet) const {
  const core::Variant text = Context().RequestAttributes().Get(kAttrClientDataSetContext);
  if (text.IsEmptyOrNull()) return;
  std::vector<std::pair<std::string, std::string>> contexts;
  try {
    // Thrown only to reach the handler below, so that an attribute of the wrong type and a text
    // that cannot be parsed give the client the same error.
    if (text.Type() != core::VarType::String) throw core::EError(kAttrClientDataSetContext);
    contexts = ui::ParseDataSetContextText(text.AsString());
  } catch (const core::EError&) {
    throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadAttributeText, {kAttrClientDataSetContext}));
  }
  // Contexts are added only after the whole text has been parsed, so a bad one leaves the dataset
  // without any of them.
  for (auto& [id, value] : contexts) dataSet.AddContext(std::make_unique<ui::TDataSetContext>(id, value));
}

// Works out which table fields the sent columns stand for. columns[c] is the place of column c in
// the returned list, or -1 when the table has no such field. For the names ID, CALC, NAME and a
// table without CALC, columns is {0, -1, 1} and the list holds two fields.
ui::TFieldInfoList TkbmMWCustomDravoStmtreeQueryService::ResolveFields(const dataschema::ITableSpec& table,
                                                                       const core::VariantArray& args,
                                                                       std::vector<int>& columns) {
  columns.clear();
  // Without a list the client is taken to send all fields in the table's own order, so columns is
  // simply 0, 1, 2 and so on.
  if (args.size() < 3 || args[2].IsEmptyOrNull()) {
    const ui::TFieldInfoList fields = ui::FieldInfoListFromSpecs(table.Fields());
    for (std::size_t i = 0; i < fields.size(); ++i) columns.push_back(static_cast<int>(i));
    return fields;
  }
  const auto bad = [&] {
    return mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadFieldListText, {table.Name()}));
  };
  if (args[2].Type() != core::VarType::Array) throw bad();
  dataschema::IFieldSpecArray specs;
  for (const core::Variant& name : args[2].AsArray()) {
    if (name.Type() != core::VarType::String) throw bad();
    dataschema::IFieldSpecPtr spec = table.FindField(name.AsString());
    if (!spec) {
      // A field of the client's dataset the table lacks (a joined or computed one).
      columns.push_back(-1);
      continue;
    }
    // Descriptions are compared and not names, so two spellings that FindField resolves to one
    // field also count as a duplicate. Otherwise two columns would write into the same slot.
    for (const dataschema::IFieldSpecPtr& taken : specs)
      if (taken == spec) throw bad();
    columns.push_back(static_cast<int>(specs.size()));
    specs.push_back(spec);
  }
  return ui::FieldInfoListFromSpecs(specs);
}

// Writes a list of changes to a table or an object and answers with the error table, which is
// empty when no change failed. The arguments are the name, the changes and the field list, which a
// table may omit. Checking and writing are separate passes, so a malformed change at the end of
// the list stops the request before the first one is written.
core::Variant TkbmMWCustomDravoStmtreeQueryService::Resolve(const core::VariantArray& args) {
  const std::string tableName = TextArg(args, 0, "RESOLVE");
  RequireArgs(args, 2, "RESOLVE");
  if (args[1].Type() != core::VarType::Array)
    throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadArgumentsText, {"RESOLVE"}));
  dataschema::ITableSpecPtr table;
  dataschema::IDBSchemaSpecPtr schema = Connection()->GetDBSchemaSpec();
  // An object is looked for only when no table has the name, so a table wins over an object of the
  // same name. Without a schema both stay unset and the request is refused below.
  const bool object = schema && !schema->TryGetTableSpec(tableName, table) &&
                      ui::TryGetDBObjectSpec(*Connection(), tableName) != nullptr;
  if (!table && !object) throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kUnknownTableText, {tableName}));
  std::vector<int> columns;
  const ui::TFieldInfoList fields = object ? ObjectResolveFields(tableName, args, columns)
                                           : ResolveFields(*table, args, columns);

  // The whole request is checked before anything is written.
  memtable::TDelta delta;
  core::VariantArray reported;  // each change's values as the client sent them
  const core::VariantArray& rows = args[1].AsArray();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto bad = [&] {
      return mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadDeltaText, {std::to_string(i), tableName}));
    };
    // A change is three values: the kind, the old values and the new values. The places are fixed,
    // so an insert still needs something in the second and a delete in the third.
    if (rows[i].Type() != core::VarType::Array || rows[i].AsArray().size() != 3) throw bad();
    const core::VariantArray& row = rows[i].AsArray();
    if (row[0].Type() != core::VarType::Int) throw bad();
    const std::int64_t kind = row[0].AsInt64();
    // The number is cast straight to TChangeKind, so the values of that enumeration are part of
    // what clients send and cannot be renumbered alone.
    if (kind < 0 || kind > 2) throw bad();
    memtable::TDeltaEntry entry;
    entry.Kind = static_cast<memtable::TChangeKind>(kind);
    // Moves values from the client's columns to the places of the known fields. With columns {0,
    // -1, 1} the row {5, "x", "A"} becomes {5, "A"}. The length is checked against the columns
    // sent, not the fields found. When the values are not wanted the target stays empty: an insert
    // has no old values, a delete no new ones.
    auto values = [&](const core::Variant& v, bool wanted, core::VariantArray& into) {
      if (!wanted) return;
      if (v.Type() != core::VarType::Array || v.AsArray().size() != columns.size()) throw bad();
      into.assign(fields.size(), core::Variant::Null());
      for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c] >= 0) into[columns[c]] = v.AsArray()[c];
    };
    values(row[1], entry.Kind != memtable::TChangeKind::Inserted, entry.OldValues);
    values(row[2], entry.Kind != memtable::TChangeKind::Deleted, entry.NewValues);
    // A delete has no new values, so an error about it shows the old ones.
    reported.push_back(entry.Kind == memtable::TChangeKind::Deleted ? row[1] : row[2]);
    delta.push_back(std::move(entry));
  }

  if (object) return ResolveObject(tableName, fields, delta, reported);
  std::unique_ptr<ui::TDataSet> made = Connection()->CreateDataSet();
  auto* dataSet = dynamic_cast<TkbmMWCustomServerDBQuery*>(made.get());
  core::Contract(dataSet != nullptr, "Соединение создало набор данных не серверного вида");
  dataSet->SetTableName(tableName);
  TakeClientContexts(*dataSet);
  // The client dataset's attributes: the triggers read them, and what they leave there
  // goes back with the answer.
  TakeRequestAttributes(*dataSet);
  std::unique_ptr<TkbmMWCustomServerStmtreeDBResolver> resolver = CreateResolver(*dataSet);
  core::VariantArray errors;
  // Each change's record as written, in the request's columns (a column the table does
  // not know keeps the value sent); Null for a delete or a failed change.
  core::VariantArray written;
  // Every change is tried so that the error table names each failed one; the scope
  // commits only when none failed.
  ui::TTransaction transaction(*Connection());
  for (std::size_t i = 0; i < delta.size(); ++i) {
    try {
      // Changes are passed one at a time, so an exception belongs to exactly this change and the
      // loop can go on with the next.
      resolver->ResolveDelta({delta[i]}, fields);
      const core::VariantArray& values = resolver->WrittenValues();
      // Null is added and not skipped, so that element i of written stays the answer to change i.
      if (delta[i].Kind == memtable::TChangeKind::Deleted || values.size() != fields.size()) {
        written.push_back(core::Variant::Null());
        continue;
      }
      // Starts from the values sent and puts the written ones over them. With columns {0, -1, 1},
      // sent {5, "x", "A"} and written {5, "B"}, the client gets {5, "x", "B"}.
      core::VariantArray row = reported[i].AsArray();
      for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c)
        if (columns[c] >= 0) row[c] = values[columns[c]];
      written.push_back(core::Variant(std::move(row)));
    } catch (const std::exception& e) {
      errors.push_back(ErrorTableRow(e, reported[i]));
      written.push_back(core::Variant::Null());
    }
  }
  return EndResolve(transaction, std::move(errors), std::move(written), *dataSet);
}

// Reads the client's attributes into a dataset or a plain holder; an absent attribute leaves the
// target unchanged. Both callers do this before they start their transaction, so a bad text stops
// the request with none of its changes written.
void TkbmMWCustomDravoStmtreeQueryService::TakeRequestAttributes(core::TWBaseClass& into) const {
  const core::Variant attributes = Context().RequestAttributes().Get(kAttrAttributes);
  if (attributes.IsEmptyOrNull()) return;
  try {
    if (attributes.Type() != core::VarType::String) throw core::EError(kAttrAttributes);
    core::ReadAttributesText(attributes.AsString(), into);
  } catch (const core::EError&) {
    throw mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadAttributeText, {kAttrAttributes}));
  }
}

core::Variant TkbmMWCustomDravoStmtreeQueryService::EndResolve(ui::TTransaction& transaction, core::VariantArray errors,
                                                               core::VariantArray written,
                                                               const core::TWBaseClass& attributes) {
  // One failed change takes the successful ones of the request back with it.
  if (errors.empty())
    transaction.Commit();
  else
    transaction.Rollback();
  Context().ResultAttributes().Set(kAttrAttributes, core::WriteAttributesText(attributes));
  // After a rollback the collected rows were not kept in the database, so they are not sent. The
  // attributes above go back in both cases.
  if (errors.empty()) Context().ResultAttributes().Set(kAttrWrittenRows, core::Variant(std::move(written)));
  return core::Variant(std::move(errors));
}

// Builds the field list for an object, where the client's list is required. The names are not
// checked against the object here: WriteClientObjectChange leaves out those it does not find. Each
// name keeps its place, so columns is {0, 1, 2} for three fields, and only Name is filled in.
ui::TFieldInfoList TkbmMWCustomDravoStmtreeQueryService::ObjectResolveFields(const std::string& objectName,
                                                                             const core::VariantArray& args,
                                                                             std::vector<int>& columns) {
  // The client names the object's fields; the values stay in its order, the object's
  // dataset takes them by name.
  const auto bad = [&] {
    return mw::EkbmMWException(kMWErrBadArguments, core::Format(kBadFieldListText, {objectName}));
  };
  if (args.size() < 3 || args[2].Type() != core::VarType::Array) throw bad();
  ui::TFieldInfoList fields;
  columns.clear();
  for (const core::Variant& name : args[2].AsArray()) {
    if (name.Type() != core::VarType::String) throw bad();
    for (const ui::TFieldInfo& taken : fields)
      if (taken.Name == name.AsString()) throw bad();
    ui::TFieldInfo info;
    info.Name = name.AsString();
    columns.push_back(static_cast<int>(fields.size()));
    fields.push_back(std::move(info));
  }
  return fields;
}

// Writes the changes of an object one after another in a single transaction. The attributes are
// shared by the whole request: what one change leaves in them is what the next one starts with.
core::Variant TkbmMWCustomDravoStmtreeQueryService::ResolveObject(const std::string& objectName,
                                                                  const ui::TFieldInfoList& fields,
                                                                  const memtable::TDelta& delta,
                                                                  const core::VariantArray& reported) {
  // The client's record attributes: the object's triggers read them, and what they leave
  // there goes back with the answer.
  core::TWBaseClass attributes;
  TakeRequestAttributes(attributes);
  std::vector<std::string> names;
  for (const ui::TFieldInfo& field : fields) names.push_back(field.Name);
  core::VariantArray errors;
  core::VariantArray written;
  ui::TTransaction transaction(*Connection());
  {
    // The rows of the object's parts are the client's changes: they pass the client checks.
    TClientWriteScope client;
    for (std::size_t i = 0; i < delta.size(); ++i) {
      try {
        core::VariantArray row = WriteClientObjectChange(*Connection(), objectName, names, delta[i], attributes);
        // A delete returns an empty row; Null in its place keeps written in step with the changes.
        written.push_back(row.empty() ? core::Variant::Null() : core::Variant(std::move(row)));
      } catch (const std::exception& e) {
        // The loop goes on after a failure. The attributes still hold what the earlier changes
        // left, because a failed change never reaches the step that copies them back.
        errors.push_back(ErrorTableRow(e, reported[i]));
        written.push_back(core::Variant::Null());
      }
    }
  }
  return EndResolve(transaction, std::move(errors), std::move(written), attributes);
}

// Offers a function that Dispatch did not recognise to whoever handles the event. A handler that
// takes the call fills Result and sets Done; otherwise PerformUnknownFunction decides the answer.
core::Variant TkbmMWCustomDravoStmtreeQueryService::ServerFunction(const std::string& function,
                                                                   const core::VariantArray& args) {
  TServerFunctionData data;
  data.Connection = Connection();
  data.FuncName = function;
  // Only a pointer to the arguments is passed, and data itself lives on this stack, so a handler
  // must not keep either after the event.
  data.Args = &args;
  {
    // The domain's server functions are the server's rules.
    ui::TTreeOriginScope rules(ui::TTreeOrigin::ServerRules);
    core::SendEvent(nullptr, evServerFunction, &data);
  }
  // Done decides, not the result, so a handler can answer with Null.
  if (data.Done) return data.Result;
  return PerformUnknownFunction(Context(), function, args);
}

}  // namespace mwhost
