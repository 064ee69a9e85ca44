/*
 * Runs a dataset's query tree on the application server as JSON text instead of SQL. Prepare fills
 * the statement container once, and the open, execute, text and parameter methods each call it
 * first, so they can be entered in whatever order the base class chooses. From there a
 * stored-procedure call takes its own path, while other statements go through the base query
 * dataset, which asks back for the text and the parameters. Where the container stays empty, the
 * base class's own text and parameters are used.
 */
#include "connection/javastmtree.h"

#include "appserver/server.h"
#include "appserverbridge/javaasync.h"
#include "appserverbridge/javafunctions.h"
#include "connection/javaparams.h"
#include "connection/sqltypes.h"
#include "core/casefold.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/cleanrequest.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"
#include "ui/selectrestriction.h"
#include "ui/translators.h"

namespace apsbridge {

const char* const kJsonTextAttr = "I8TOMZB8F";
const char* const SProcParamKindNotSupported = "Тип параметра \"%s\" не поддержан при вызове хранимой процедуры";

// Several dictionary types share one result: integer, word and byte all become ftInteger. A type
// outside the list gives ftUnknown, which StatementParams reads as leave to take the type from the
// dataset's own parameter.
stmtree::TFieldType FieldTypeOfValueType(const std::string& valueType) {
  using namespace dataschema;
  if (FieldTypeIDIs(valueType, {kFieldTypeString})) return stmtree::ftString;
  if (FieldTypeIDIs(valueType, {kFieldTypeInteger, kFieldTypeWord, kFieldTypeByte})) return stmtree::ftInteger;
  if (FieldTypeIDIs(valueType, {kFieldTypeLargeInt})) return stmtree::ftLargeint;
  if (FieldTypeIDIs(valueType, {kFieldTypeFloat})) return stmtree::ftFloat;
  if (FieldTypeIDIs(valueType, {kFieldTypeDate})) return stmtree::ftDate;
  if (FieldTypeIDIs(valueType, {kFieldTypeTime})) return stmtree::ftTime;
  if (FieldTypeIDIs(valueType, {kFieldTypeDateTime})) return stmtree::ftDateTime;
  if (FieldTypeIDIs(valueType, {kFieldTypeBoolean})) return stmtree::ftBoolean;
  if (FieldTypeIDIs(valueType, {kFieldTypeBlob})) return stmtree::ftBlob;
  if (FieldTypeIDIs(valueType, {kFieldTypeMemo})) return stmtree::ftMemo;
  if (FieldTypeIDIs(valueType, {kFieldTypeCode})) return stmtree::ftBytes;
  return stmtree::ftUnknown;
}

TDravoDBJavaStmtree_DataSet::TDravoDBJavaStmtree_DataSet(ui::TDravoConnection* connection)
    : TDravoDBJava_DataSet(connection) {}

// Closing here, and not only in a base destructor, means that virtual calls made by Close still
// reach this class's overrides while the container is alive.
TDravoDBJavaStmtree_DataSet::~TDravoDBJavaStmtree_DataSet() { Close(); }

void TDravoDBJavaStmtree_DataSet::Prepare() {
  // A filled container is kept as it is, so a request changed afterwards has no effect until the
  // container is emptied.
  if (container_.Object()) return;
  stmtree::TSqlObject* source = GetRequest();
  if (!source) source = GetCommand();
  // Without a tree the dataset sends its query text as the plain query dataset does.
  if (!source) return;
  // A transaction command is no query: it goes as the session statement it stands for.
  if (dynamic_cast<stmtree::TSqlTransactionCommand*>(source)) {
    // The container gets a clone, so the dataset's own command is not shared with it.
    container_.SetObject(source->CloneAs<stmtree::TSqlObject>());
    // The cached text belongs to the statement held before; left in place, it would be sent
    // instead of the new one.
    container_.DeleteAttr(kJsonTextAttr);
    return;
  }
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(source);
  core::Contract(query != nullptr, "Запрос набора данных не задан");
  auto* connection = dynamic_cast<dataschema::IDBConnectionSpec*>(GetDBConnection());
  core::Contract(connection != nullptr, "Набор данных не связан с соединением");
  // The row-level restrictions of the connection go into a copy: the dataset's own
  // request stays as its owner built it.
  std::unique_ptr<stmtree::TSqlObject> restricted;
  if (ui::GetSelectRestrictor(*GetDBConnection())) {
    restricted = query->GetClone();
    ui::ApplyRestrictionsToSelect(*GetDBConnection(), *restricted);
    query = static_cast<stmtree::TSqlQuery*>(restricted.get());
  }
  // Restrictions are applied before distilling, so the distilled statement already carries them
  // and the cached text does too.
  container_.SetObject(stmtree::DistilateQuery(query, connection));
  container_.DeleteAttr(kJsonTextAttr);
}

void TDravoDBJavaStmtree_DataSet::DoBeforeOpen() {
  Prepare();
  TDravoDBJava_DataSet::DoBeforeOpen();
}

namespace {

// "commit", "rollback" and the read-only transaction; "" for any other command.
std::string SessionStatementOf(const stmtree::TSqlTransactionCommand& command) {
  switch (command.get_Command()) {
    case stmtree::tcCommit: return "commit";
    case stmtree::tcRollBack: return "rollback";
    case stmtree::tcSetTransaction:
      // A transaction setting other than READ ONLY yields an empty string, and the caller then
      // serialises the command as a tree.
      if (core::SameTextLatin(command.get_Statement(), "READ ONLY")) return appserver::kReadOnlyTransactionStatement;
      return {};
    default: return {};
  }
}

}  // namespace

// Returns the cached JSON text, building it on the first call after a statement is prepared.
// Session statements are returned directly and are not cached.
std::string TDravoDBJavaStmtree_DataSet::GetJavaQueryText() {
  Prepare();
  if (!container_.Object()) return TkbmMWJavaDBQuery::GetJavaQueryText();
  if (container_.get_Attr(kJsonTextAttr).IsEmptyOrNull()) {
    stmtree::TSqlObject* statement = container_.Object();
    // The transaction commands the server takes are its session statements, not trees.
    if (auto* command = dynamic_cast<stmtree::TSqlTransactionCommand*>(statement)) {
      const std::string session = SessionStatementOf(*command);
      if (!session.empty()) return session;
    }
    // Cleaning and translating work on the container's own tree and come before serialising, so
    // the text includes both. The cached attribute keeps them from being repeated on the same
    // statement.
    stmtree::CleanRequest(dynamic_cast<dataschema::IDBConnectionSpec*>(GetDBConnection()), statement);
    if (dynamic_cast<stmtree::TSqlQuery*>(statement)) ui::ApplySqlQueryTableNameTranslators(*statement, *this);
    container_.AddAttr(kJsonTextAttr, core::Variant(stmtree::SerializeToJson(statement)));
  }
  return container_.get_Attr(kJsonTextAttr).AsString();
}

// Builds the parameter list from the distilled statement and overlays the dataset's values by
// name. A parameter that exists only in the dataset is not added; a container without a query, or
// a query without parameters, gives an empty list.
mwhost::TServerParams TDravoDBJavaStmtree_DataSet::StatementParams() const {
  mwhost::TServerParams list;
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(container_.Object());
  stmtree::TQueryParams* params = nullptr;
  if (!query || !query->TryGetParams(params) || !params) return list;
  // The const_cast is there because Params is not const; this method only looks parameters up in
  // it.
  auto& own = const_cast<TDravoDBJavaStmtree_DataSet*>(this)->Params();
  for (stmtree::TQueryParam* p : params->GetEnumerator()) {
    mwhost::TServerParam param;
    param.Name = p->get_ParameterName();
    if (auto* valued = dynamic_cast<stmtree::TParamWithValue*>(p)) {
      param.Kind = valued->get_ParamType();
      param.DataType = FieldTypeOfValueType(valued->get_ValueType());
      param.Value = valued->get_Value();
    }
    // The dataset's value wins even when it is null, while its type only fills a gap. A tree
    // parameter of integer type with value 1, given 5 by the dataset, is sent as integer 5.
    if (const mwhost::TServerParam* given = own.FindParam(param.Name)) {
      param.Value = given->Value;
      if (param.DataType == stmtree::ftUnknown) param.DataType = given->DataType;
    }
    list.push_back(std::move(param));
  }
  // This comes after the overlay, so it works on the values that will really be sent.
  PrepareParametersValues(GetDBConnection(), &list, query, nullptr);
  return list;
}

void TDravoDBJavaStmtree_DataSet::DataSetInputParamsToJavaParams(core::Variant& javaParams) {
  Prepare();
  // Transaction commands take this way too, since they are not queries and have no tree parameters
  // to offer.
  if (!dynamic_cast<stmtree::TSqlQuery*>(container_.Object()))
    return TkbmMWJavaDBQuery::DataSetInputParamsToJavaParams(javaParams);
  DBParamsToJavaParams(StatementParams(), javaParams);
}

void TDravoDBJavaStmtree_DataSet::PerformExecute() {
  Prepare();
  // A procedure call needs its own request because its output values have to be written back; the
  // base execution serves everything else.
  if (dynamic_cast<stmtree::TCallStoredProcedure*>(container_.Object())) {
    PerformExecuteCallProcedure();
    return;
  }
  TkbmMWJavaDBQuery::PerformExecute();
}

namespace {

// The parameters in the order of the procedure's arguments (the server takes them by
// position); parameters no argument names follow in their own order.
mwhost::TServerParams InArgumentOrder(stmtree::TCallStoredProcedure& call, mwhost::TServerParams params) {
  // With arguments (B, A) and parameters A, B, C the result is B, A, C. Arguments that are not
  // parameters, such as constants, are skipped.
  mwhost::TServerParams ordered;
  for (stmtree::TColumnExpression* arg : call.get_Tuple()->GetEnumerator()) {
    auto* parameter = dynamic_cast<stmtree::TParameter*>(arg);
    if (!parameter) continue;
    for (auto it = params.begin(); it != params.end(); ++it)
      if (core::SameText(it->Name, parameter->get_ParameterName())) {
        ordered.push_back(std::move(*it));
        // Erasing the matched entry keeps it out of the leftovers and makes an argument name that
        // occurs twice take it once. It also invalidates the iterator, so the loop has to end
        // here.
        params.erase(it);
        break;
      }
  }
  for (mwhost::TServerParam& rest : params) ordered.push_back(std::move(rest));
  return ordered;
}

}  // namespace

// Sends the call with its parameters as triples, then walks the same ordered list again to store
// the answers. Both passes must use one order, because the answers carry no names.
void TDravoDBJavaStmtree_DataSet::PerformExecuteCallProcedure() {
  const std::string text = stmtree::SerializeToJson(container_.Object());
  const mwhost::TServerParams params =
      InArgumentOrder(dynamic_cast<stmtree::TCallStoredProcedure&>(*container_.Object()), StatementParams());
  // A call without parameters sends Null rather than an empty array.
  core::Variant procParams = core::Variant::Null();
  if (!params.empty()) {
    core::VariantArray triples;
    for (const mwhost::TServerParam& p : params) {
      int direction = 0;
      switch (p.Kind) {
        case stmtree::ptInput: direction = 1; break;
        case stmtree::ptOutput: direction = 2; break;
        case stmtree::ptInputOutput: direction = 3; break;
        // An unsupported kind is logged and thrown while the triples are being built, so nothing
        // has reached the server yet.
        default: {
          core::EError error(core::Format(SProcParamKindNotSupported, {stmtree::ParamTypeToString[p.Kind]}));
          core::LogException(error);
          throw error;
        }
      }
      triples.push_back(core::Variant(core::VariantArray{
          core::Variant(direction), core::Variant(DBTypeToJavaSQLType(p.DataType)), ConvertParamValueToJavaParam(p)}));
    }
    procParams = core::Variant(std::move(triples));
  }
  core::VariantArray values;
  // With an asynchronous manager the call runs under the session id; otherwise WithClient supplies
  // the client for the length of the call.
  if (AsyncManager())
    values = AsyncExecuteJavaCallProcedure(*AsyncManager(), SessionId(), text, procParams);
  else
    WithClient([&] { values = ExecuteJavaCallProcedure(Client(), text, procParams); });
  if (values.empty()) return;
  std::size_t i = 0;
  for (const mwhost::TServerParam& p : params) {
    // Answers are counted over output and input-output parameters only. For A input, B output and
    // C input-output, the answers (10, 20) give B 10 and C 20; if fewer come back, the remaining
    // parameters keep their values.
    if (p.Kind != stmtree::ptOutput && p.Kind != stmtree::ptInputOutput) continue;
    if (i >= values.size()) break;
    mwhost::TServerParam* own = Params().FindParam(p.Name);
    if (!own) {
      Params().push_back({p.Name, p.Kind, p.DataType, core::Variant::Null()});
      // The pointer is taken after the insertion, since growing the list may move its elements.
      own = &Params().back();
    }
    own->Value = values[i++];
  }
}

std::unique_ptr<ui::TDataSet> TDravoDBJavaStmtree_Connection::CreateDataSet() {
  auto dataSet = std::make_unique<TDravoDBJavaStmtree_DataSet>(this);
  dataSet->SetCloseCursorOnClose(true);
  return dataSet;
}

}  // namespace apsbridge
