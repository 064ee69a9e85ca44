/*
 * Gives each engine session the row restrictions of its level and answers two server functions
 * about them. The provider reads the restriction rows, has them built into one predicate per table
 * with each cursor distilled for the engine, and returns an object that adds a copy of the right
 * predicate to a query's conditions. The function handler never reads those predicates itself: it
 * asks the session through a procedure. InstallServerRowRestrictions switches provider and handler
 * together.
 */
#include "qel/core/serverrowrestrictions.h"

#include <atomic>
#include <memory>

#include "appserver/procedures.h"
#include "appserver/server.h"
#include "appserverbridge/engine_sql_translation.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "mwhost/queryservice.h"
#include "mwhost/serverconnection.h"
#include "qel/core/sessionprocedure.h"
#include "qel/core/tablerestrictions.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"

namespace qel {

using namespace stmtree;

const char* const kLoadTableRestrictionsFunc = "load_table_restrictions";
const char* const kIsTableRestrictionsExistsFunc = "is_table_restrictions_exists";

namespace {

// The predicates belong to this object and do not change after construction: its methods are const
// and hand out copies.
class TServerTableRestrictions : public apsbridge::ITreeRowRestrictions {
 public:
  explicit TServerTableRestrictions(TTableRestrictions::TMap items) : items_(std::move(items)) {}

  // Answers false and adds nothing for a table without a restriction. The copy is needed because
  // replacing the alias alters the tree, and the same table may appear in the next query under
  // another alias.
  bool AddTableRestriction(const std::string& tableName, const std::string& alias,
                           TConditions& conditions) const override {
    auto found = items_.find(tableName);
    if (found == items_.end()) return false;
    std::unique_ptr<TPredicate> clone = found->second->CloneAs<TPredicate>();
    ReplaceAliasParts(*clone, tableName, alias);
    conditions.AddCondition(std::move(clone));
    return true;
  }
  // Looks in the same map as AddTableRestriction, so the two agree on which tables are restricted,
  // but copies nothing.
  bool Restricts(const std::string& tableName) const override { return items_.count(tableName) != 0; }

 private:
  TTableRestrictions::TMap items_;
};

// The engine's dictionary as a shared pointer that does not own it (it outlives the call).
dataschema::IDBSchemaSpecPtr Unowned(const dataschema::IDBSchemaSpec& dictionary) {
  return dataschema::IDBSchemaSpecPtr(const_cast<dataschema::IDBSchemaSpec*>(&dictionary),
                                      [](dataschema::IDBSchemaSpec*) {});
}

// Distils a cursor and narrows the result to the cursor type, which callers need for the
// restriction map.
std::unique_ptr<TCursorSpecification> Distilled(const TCursorSpecification& cursor, appserver::IEngine& engine) {
  std::unique_ptr<TSqlQuery> distilled =
      DistilateQuery(&cursor, Unowned(engine.Dictionary()), engine.DriverId(), false);
  auto* spec = SqlCast<TCursorSpecification>(distilled.get());
  core::Contract(spec != nullptr, "Ограничение таблицы не приведено к виду курсора");
  // The cast pointer takes over ownership, so the first owner must let go or the tree would be
  // deleted twice. The contract stands before the release so that a failed cast still frees the
  // tree.
  distilled.release();
  return std::unique_ptr<TCursorSpecification>(spec);
}

// The query that reads the restrictions is itself a tree and goes through the same distilling and
// translating as other requests. A driver without a translator raises.
std::vector<TTableRestrictionRow> RowRestrictionReadRows(int level, appserver::IEngine& engine,
                                                         appserver::IEngineSession& db) {
  const std::unique_ptr<TCursorSpecification> query = Distilled(*TableRestrictionRowsQuery(level), engine);
  const appserver::TSqlTranslator translate = appserver::FindSqlTranslator(engine.DriverId());
  core::Contract(static_cast<bool>(translate), "Нет перевода деревьев запросов для ядра базы данных");
  const appserver::TEngineStatement statement = translate(SerializeToJson(query.get()), {}, engine.Dictionary(), {});
  const std::atomic<bool> cancel{false};
  std::unique_ptr<appserver::IEngineCursor> cursor = db.OpenCursor(statement, cancel);
  std::vector<TTableRestrictionRow> rows;
  bool finished = false;
  for (const core::Variant& row : cursor->Fetch(0, finished, cancel)) {
    const core::VariantArray& cells = row.AsArray();
    // The two cells are read as the table name and the restriction request. Any other width raises
    // instead of building restrictions from a misread row.
    core::Contract(cells.size() == 2, "Неверная строка ограничений таблиц");
    std::string request;
    // The request may arrive as bytes or as text. Bytes are copied one for one, text is taken as a
    // string, and an empty or Null cell leaves the request empty.
    if (cells[1].Type() == core::VarType::Bytes)
      request.assign(cells[1].AsBytes().begin(), cells[1].AsBytes().end());
    else if (!cells[1].IsEmptyOrNull())
      request = cells[1].AsString();
    rows.push_back({cells[0].AsString(), std::move(request)});
  }
  return rows;
}

// The level comes from the session and goes both into the reading query and into the building of
// the map. A dictionary without CLOS_INF yields no restrictions object at all.
std::shared_ptr<const appserver::ISessionRowRestrictions> LoadForSession(const appserver::TSessionInfo& session,
                                                                         appserver::IEngine& engine,
                                                                         appserver::IEngineSession& db) {
  dataschema::ITableSpecPtr closInf;
  if (!engine.Dictionary().TryGetTableSpec("CLOS_INF", closInf)) return nullptr;
  // The callback replaces each cursor it is given with its distilled form, so the predicates kept
  // for the session are already in the engine's terms.
  TTableRestrictions::TMap items = BuildTableRestrictions(
      RowRestrictionReadRows(session.Level, engine, db), session.Level, engine.Dictionary(),
      [&](std::unique_ptr<TCursorSpecification>& cursor) { cursor = Distilled(*cursor, engine); });
  // An empty map still gives an object, one that restricts no table; a null pointer is returned
  // only when CLOS_INF is absent.
  return std::make_shared<const TServerTableRestrictions>(std::move(items));
}

// Functions with other names pass through untouched, with Done and Handled left as they were, so
// another handler can answer them.
void RowRestrictionOnServerFunction(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TServerFunctionData>();
  if (data->FuncName == kLoadTableRestrictionsFunc) {
    // The engine session holds the restrictions of its own level since its login; a client's
    // level argument must not widen them.
    data->Result = core::Variant::Null();
    data->Done = true;
    event.Handled = true;
  } else if (data->FuncName == kIsTableRestrictionsExistsFunc) {
    // The engine's session knows its restrictions, on either route: it is asked, not this process.
    const bool named = data->Args && !data->Args->empty() && (*data->Args)[0].Type() == core::VarType::String;
    // A missing or non-string first argument, or no connection, gives false without an error: the
    // && chain stops before the session is called.
    data->Result =
        core::Variant(named && data->Connection && IsSessionTableRestricted(*data->Connection, (*data->Args)[0].AsString()));
    data->Done = true;
    event.Handled = true;
  }
}

}  // namespace

// The procedure answers an integer: 1 means restricted, and any other number counts as not
// restricted.
bool IsSessionTableRestricted(ui::TDravoConnection& connection, const std::string& tableName) {
  return CallSessionProcedure(connection, appserver::kTableRestrictedProcedure, {tableName}, "INTEGER").AsInt64() == 1;
}

// Removing sets an empty provider in place of the loader and takes the function handler off with
// the same flag.
void InstallServerRowRestrictions(bool install) {
  appserver::SetRowRestrictionProvider(install ? appserver::TRowRestrictionProvider(&LoadForSession)
                                               : appserver::TRowRestrictionProvider());
  core::SetupAppEventHandler(mwhost::evServerFunction, core::ProcToEventHandler(&RowRestrictionOnServerFunction),
                             install);
}

}  // namespace qel
