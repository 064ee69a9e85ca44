/*
 * Builds row restrictions per table for a user level and keeps them in a holder owned by the
 * database session. LoadTableRestrictions queries the rows, has each stored request parsed and
 * translated, cuts out its WHERE predicate and hands it to the holder. Lookups never touch the
 * session: they send an event to the connection, and the holder answers with its own address, so
 * nothing is found until a load has run. The predicates are written against kRestrictedTableAlias,
 * which ReplaceAliasParts swaps for the alias of the query at hand.
 */
#include "qel/core/tablerestrictions.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/replaceparamswithconst.h"
#include "reqkit/storedrequest.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/exprutil_qnames.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

using namespace stmtree;

const char* const evGetTableRestrictions = "5GS9OVNZK";
const char* const kRestrictedTableAlias = "I3BTPNSQ8";
const char* const evIsTableRestricted = "JXKCY1G0J";

namespace {

// The session's attribute that owns the holder.
const char* const kHolderAttr = "TTableRestrictions";

}  // namespace

// The handler is bound to this object's address, so the holder must not move while installed, and
// the destructor has to remove the same event and method pair.
TTableRestrictions::TTableRestrictions(ui::TDBSession& session) : connection_(session.Connection()) {
  core::InstallEventHandler(&connection_, evGetTableRestrictions,
                            core::EventMethod(this, &TTableRestrictions::OnGetTableRestrictions));
}

TTableRestrictions::~TTableRestrictions() {
  core::RemoveEventHandler(&connection_, evGetTableRestrictions,
                           core::EventMethod(this, &TTableRestrictions::OnGetTableRestrictions));
}

// The returned predicate still belongs to the holder. It dies with the holder, or when Add stores
// another one for the same table.
const TPredicate* TTableRestrictions::Find(const std::string& tableName) const {
  auto found = items_.find(tableName);
  return found == items_.end() ? nullptr : found->second.get();
}

void TTableRestrictions::Add(const std::string& tableName, std::unique_ptr<TPredicate> predicate) {
  items_[tableName] = std::move(predicate);
}

// event.Data carries the address of the sender's TTableRestrictions pointer, as set up in
// TryGetTableRestriction. A sender passing any other type would have its memory overwritten.
void TTableRestrictions::OnGetTableRestrictions(core::TComEvent& event) {
  *static_cast<TTableRestrictions**>(event.Data) = this;
  event.Handled = true;
}

// Works in two passes: the first parses and checks every row, the second translates, so no request
// reaches prepare until the whole set has been checked.
TTableRestrictions::TMap BuildTableRestrictions(const std::vector<TTableRestrictionRow>& rows, int level,
                                                const dataschema::IDBSchemaSpec& schema,
                                                const TPrepareRestrictionCursor& prepare) {
  std::map<std::string, reqkit::TStoredRequest, core::TextLess> requests;
  for (const TTableRestrictionRow& row : rows) {
    reqkit::TStoredRequest request = reqkit::ReadStoredRequest(row.Request);
    if (request.MainTable != row.TableName)
      core::ContractFailed(core::Format("Таблица \"%s\" запроса не соответствует ограничиваемой таблице \"%s\"",
                                        {request.MainTable, row.TableName}));
    // Checked before emplace, which would otherwise silently keep the first request and drop the
    // second.
    if (requests.count(row.TableName))
      core::ContractFailed(core::Format(
          "Для таблицы \"%s\", уровня пользователя %d определено более одного ограничения", {row.TableName, level}));
    requests.emplace(row.TableName, std::move(request));
  }
  TTableRestrictions::TMap items;
  for (const auto& [table, request] : requests) {
    std::unique_ptr<TCursorSpecification> cursor =
        reqkit::TranslateStoredRequest(request, schema, kRestrictedTableAlias);
    ReplaceParamsWithConst(*cursor);
    // The callback gets the owning pointer itself and may swap the cursor for another, so the
    // WHERE clause is looked up only afterwards.
    if (prepare) prepare(cursor);
    TConditions* where = nullptr;
    // A request without WHERE leaves no entry, so Find returns null and the table counts as
    // unrestricted. A WHERE that is present but empty is reported as an error instead.
    if (!cursor->GetSelect()->TryGetWhere(where)) continue;
    core::Contract(!where->IsEmpty(), core::Format("Ограничение таблицы \"%s\" задано пустым условием", {table}));
    // The predicate is detached from the tree because the cursor is destroyed at the end of this
    // iteration.
    items[table] = TakeOutAs<TPredicate>(where);
  }
  return items;
}

// Picks for each table the row with the highest level not above the given one. With rows at levels
// 1, 3 and 5, level 4 selects the row of level 3; level 0 makes MAX return NULL, the comparison
// fails and the table yields no row.
std::unique_ptr<TCursorSpecification> TableRestrictionRowsQuery(int level) {
  const std::string closInf(snCLOS_INF), tables(snS_TABLES);
  // ReadTableRestrictionRows reads these columns by position, name first and restriction second,
  // so their order must stay in step with it.
  ISelectPtr select =
      QuerySelect()->Column(QRName(tables, "Таблица"))->Column(QRName(closInf, "Ограничение"))->From(closInf, closInf);
  select->InnerJoin(tables, tables)->On(Compare(QRName(tables, "КодТаблицы"), coEqual, QRName(closInf, "КодТаблицы")));
  // The subquery is correlated through the table code, hence its own alias ci1. Its MAX literal is
  // split in two because the unbroken characters would form a trigraph under older language
  // standards.
  select->Where(Compare(
      QRName(closInf, "Уровень"), coEqual,
      Scalar(
          QuerySelect()
              ->Column(Expression("MAX(?"
                                  "?)",
                                  {QRName("ci1", "Уровень")}))
              ->From(closInf, "ci1")
              ->Where(And({Compare(QRName("ci1", "КодТаблицы"), coEqual, QRName(closInf, "КодТаблицы")),
                           Compare(QRName("ci1", "Уровень"), coLessEqual, Value(core::Variant(level), "INTEGER"))})))));
  std::unique_ptr<TSqlObject> built = Cursor()->SetSelect(select)->Build();
  // Build returns the base type. The cast relies on Cursor() producing a cursor specification, and
  // release passes ownership to the typed pointer.
  return std::unique_ptr<TCursorSpecification>(static_cast<TCursorSpecification*>(built.release()));
}

std::vector<TTableRestrictionRow> ReadTableRestrictionRows(ui::TDravoConnection& connection, int level) {
  std::unique_ptr<ui::TDataSet> data = connection.CreateDataSet();
  data->SetRequest(TableRestrictionRowsQuery(level));
  data->Open();
  std::vector<TTableRestrictionRow> rows;
  for (data->First(); !data->Eof(); data->Next()) {
    // The bytes go into the string unchanged; interpreting them is left to ReadStoredRequest.
    const core::Bytes blob = data->Fields(1).AsBytes();
    rows.push_back({data->Fields(0).AsString(), std::string(blob.begin(), blob.end())});
  }
  return rows;
}

void LoadTableRestrictions(ui::TDravoConnection& connection, const core::Variant& level) {
  ui::TDBSession* session = connection.DBSession();
  core::Contract(session != nullptr, "Соединение не открыло сеанс базы данных");
  // The previous holder has to go before the new one is constructed, so that its handler is no
  // longer on the connection to answer the same event.
  session->DeleteAttr(kHolderAttr);
  auto holder = std::make_unique<TTableRestrictions>(*session);
  // The session takes ownership through the attribute below, so this plain pointer is what remains
  // for filling the holder.
  TTableRestrictions* raw = holder.get();
  session->set_Attr(kHolderAttr, holder.release(), true);
  const int userLevel = static_cast<int>(level.AsInt64());
  TTableRestrictions::TMap items =
      BuildTableRestrictions(ReadTableRestrictionRows(connection, userLevel), userLevel, *connection.GetDBSchemaSpec());
  for (auto& [table, predicate] : items) raw->Add(table, std::move(predicate));
}

// The holder pointer stays null if no handler answers. That case and a table without a restriction
// both give false and a null predicate.
bool TryGetTableRestriction(ui::TDravoConnection& connection, const std::string& tableName,
                            const TPredicate*& predicate) {
  TTableRestrictions* holder = nullptr;
  core::SendEvent(&connection, evGetTableRestrictions, &holder);
  predicate = holder ? holder->Find(tableName) : nullptr;
  return predicate != nullptr;
}

bool IsTableRestrictionsExists(ui::TDravoConnection& connection, const std::string& tableName) {
  const TPredicate* predicate = nullptr;
  return TryGetTableRestriction(connection, tableName, predicate);
}

namespace {

// Walks the whole tree, since the placeholder alias can sit at any depth. Qualified fields hold
// the alias as a value that can be compared, while expressions hold it inside their text, where
// the qualified names have to be rewritten.
void ReplaceAliasIn(TSqlObject* node, const std::string& alias) {
  if (auto* field = SqlCast<TQualifiedField>(node)) {
    if (field->get_Alias() == kRestrictedTableAlias) field->set_Alias(alias);
  } else if (auto* expression = SqlCast<TExpression>(node)) {
    expression->set_Expr(EXPR_ReplaceAliasesForQNames(expression->get_Expr(), kRestrictedTableAlias, alias));
  }
  for (TSqlObject* child : *node) ReplaceAliasIn(child, alias);
}

}  // namespace

// Changes the tree in place, whereas lookups hand out const predicates, so a caller needs its own
// copy. Once replaced, the placeholder is gone and a second call with another alias finds nothing
// to change.
void ReplaceAliasParts(TPredicate& predicate, const std::string&, const std::string& alias) {
  ReplaceAliasIn(&predicate, alias);
}

}  // namespace qel
