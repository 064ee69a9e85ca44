/*
 * Runs query trees straight on an engine session for rules that work on the server. A request is
 * built, distilled against the engine's dictionary, serialized to JSON and translated for the
 * engine's driver, then opened as a cursor or executed as a change. DistilledWhere stops after
 * distilling and hands out only the condition. ReadEngineSessionUser builds on the row reader to
 * find a login's personal code, department and territorial organ.
 */
#include "qel/core/enginereads.h"

#include <atomic>

#include "appserver/sqltranslation.h"
#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"

namespace qel::detail {

using namespace stmtree;

namespace {

// A row shorter than expected reads as Null, so callers need only the IsEmptyOrNull test and no
// size check.
core::Variant Cell(const core::VariantArray& row, size_t i) { return i < row.size() ? row[i] : core::Variant::Null(); }

// The built tree is owned here and query merely points into it, so it has to live until
// DistilateQuery returns. A request that builds to something other than a query raises.
std::unique_ptr<TSqlQuery> Distilled(appserver::IEngine& engine, const ISqlQueryPtr& request) {
  std::unique_ptr<TSqlObject> built = request->Build();
  auto* query = SqlCast<TSqlQuery>(built.get());
  core::Contract(query != nullptr, "Запрос правила сервера не построен");
  return DistilateQuery(query, UnownedDictionary(engine), engine.DriverId(), false);
}

}  // namespace

// The deleter does nothing: the engine keeps its dictionary, and the pointer must not be used
// after the engine is gone. The const_cast is there only because the pointer type is not const.
dataschema::IDBSchemaSpecPtr UnownedDictionary(const appserver::IEngine& engine) {
  return dataschema::IDBSchemaSpecPtr(const_cast<dataschema::IDBSchemaSpec*>(&engine.Dictionary()),
                                      [](dataschema::IDBSchemaSpec*) {});
}

// Raises when the driver has no translator. Values travel inside the serialized tree, since the
// translator gets empty braces for its other arguments.
std::vector<core::VariantArray> ReadEngineRows(appserver::IEngine& engine, appserver::IEngineSession& db,
                                               const ICursorSpecificationPtr& request) {
  const std::unique_ptr<TSqlQuery> distilled = Distilled(engine, request);
  const appserver::TSqlTranslator translate = appserver::FindSqlTranslator(engine.DriverId());
  core::Contract(static_cast<bool>(translate), "Нет перевода деревьев запросов для ядра базы данных");
  const appserver::TEngineStatement statement =
      translate(SerializeToJson(distilled.get()), {}, engine.Dictionary(), {});
  // The flag is a local constant that stays false, so a caller has no way to cancel the read
  // through it.
  const std::atomic<bool> cancel{false};
  std::unique_ptr<appserver::IEngineCursor> cursor = db.OpenCursor(statement, cancel);
  bool finished = false;
  std::vector<core::VariantArray> rows;
  // Entries that are not arrays are dropped, so each returned element can be indexed by column,
  // within its size.
  for (const core::Variant& row : cursor->Fetch(0, finished, cancel))
    if (row.Type() == core::VarType::Array) rows.push_back(row.AsArray());
  return rows;
}

// Takes the same path as ReadEngineRows up to the translated statement, but executes it and
// answers the number of rows affected.
long long ExecuteEngineChange(appserver::IEngine& engine, appserver::IEngineSession& db, const ISqlQueryPtr& change) {
  const std::unique_ptr<TSqlQuery> distilled = Distilled(engine, change);
  const appserver::TSqlTranslator translate = appserver::FindSqlTranslator(engine.DriverId());
  core::Contract(static_cast<bool>(translate), "Нет перевода деревьев запросов для ядра базы данных");
  const appserver::TEngineStatement statement =
      translate(SerializeToJson(distilled.get()), {}, engine.Dictionary(), {});
  // The kind is checked before Execute, so a tree that translates to anything but a data change
  // raises without reaching the database.
  core::Contract(statement.Kind == appserver::TStatementKind::DataChange, "Дерево не является изменением данных");
  const std::atomic<bool> cancel{false};
  return db.Execute(statement, cancel).RowsAffected;
}

// The caller owns the returned predicate. It is taken out of the distilled tree because that tree
// is destroyed on return. A request without a WHERE raises, so a rule cannot end up with no
// condition unnoticed.
std::unique_ptr<TPredicate> DistilledWhere(appserver::IEngine& engine, const ICursorSpecificationPtr& request) {
  const std::unique_ptr<TSqlQuery> distilled = Distilled(engine, request);
  auto* cursor = SqlCast<TCursorSpecification>(distilled.get());
  TConditions* where = nullptr;
  core::Contract(cursor && cursor->GetSelect()->TryGetWhere(where), "Условие правила сервера не построено");
  return TakeOutAs<TPredicate>(where);
}

// Fills the user step by step and returns what is known at the first gap, without raising for a
// missing row. For example, a USERS row with "ЛичныйКод" 15 and a Null "КодОМ" gives Personal 15
// and leaves Depart and Territorial at their defaults.
TEngineSessionUser ReadEngineSessionUser(const std::string& login, appserver::IEngine& engine,
                                         appserver::IEngineSession& db) {
  TEngineSessionUser user;
  // USERS names its user by a code: an account whose login is no code has no USERS row.
  dataschema::TCodeValue code;
  try {
    code = dataschema::TCodeValue::FromHex(login);
  } catch (const core::EConvertError&) {
    return user;
  }
  if (code.IsNull()) return user;
  const std::vector<core::VariantArray> users = ReadEngineRows(
      engine, db,
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("u", "ЛичныйКод"))
                              ->Column(QRName("u", "КодОМ"))
                              ->From(std::string(snUSERS), "u")
                              ->Where(Compare(QRName("u", "КодПольз."), coEqual, Value(code)))));
  if (users.empty()) return user;
  if (!Cell(users[0], 0).IsEmptyOrNull()) user.Personal = Cell(users[0], 0).AsInt64();
  const core::Variant depart = Cell(users[0], 1);
  if (depart.IsEmptyOrNull()) return user;
  user.Depart = dataschema::TCodeValue::FromVariant(depart);
  // The territorial organ is not in USERS: it takes a second read, of the S_OVD row of the user's
  // department. With no such row Depart stays set and Territorial keeps its default.
  const std::vector<core::VariantArray> ovd = ReadEngineRows(
      engine, db,
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("o", "Терр.орган"))
                              ->From(std::string(snS_OVD), "o")
                              ->Where(Compare(QRName("o", "КодОМ"), coEqual,
                                              Value(dataschema::TCodeValue::FromVariant(depart))))));
  if (!ovd.empty()) user.Territorial = dataschema::TCodeValue::FromVariant(Cell(ovd[0], 0));
  return user;
}

}  // namespace qel::detail
