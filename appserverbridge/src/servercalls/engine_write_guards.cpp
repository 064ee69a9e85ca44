/*
 * Adds the conditions of a session's write rules to a data change tree and builds the count
 * queries that show whether the change keeps to them. ApplyWriteRules goes through the rules in
 * order: for an UPDATE or DELETE it takes a condition on the stored rows, has CountQuery copy the
 * WHERE as it is, then narrows that WHERE; for an INSERT or UPDATE it takes a condition on the new
 * rows. The change is edited in place, so the order matters. No query is run here: the caller gets
 * pairs of trees.
 */
#include "servercalls/engine_write_guards.h"

#include "appserverbridge/engine_sql_translation.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/params.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"

namespace apsbridge {

namespace {

using namespace stmtree;

// The WHERE of an UPDATE or DELETE; null for an INSERT or a change without one.
TConditions* WhereOf(TDataChangeSqlQuery& change) {
  TConditions* where = nullptr;
  if (auto* update = SqlCast<TSqlQueryUpdate>(&change)) update->TryGetWhere(where);
  if (auto* remove = SqlCast<TSqlQueryDelete>(&change)) remove->TryGetWhere(where);
  return where;
}

// Gives an UPDATE or DELETE an empty AND group as its WHERE when it has none. An INSERT breaks the
// contract, so the caller must rule it out first.
TConditions& EnsureWhere(TDataChangeSqlQuery& change) {
  if (TConditions* where = WhereOf(change)) return *where;
  if (auto* update = SqlCast<TSqlQueryUpdate>(&change)) {
    update->SetWhere(std::make_unique<TConditions>(boAnd));
    return *update->GetWhere();
  }
  auto* remove = SqlCast<TSqlQueryDelete>(&change);
  core::Contract(remove != nullptr, "Условие добавляется только к UPDATE или DELETE");
  remove->SetWhere(std::make_unique<TConditions>(boAnd));
  return *remove->GetWhere();
}

// Empty unless the change is an UPDATE. An assignment whose target is not a TQualifiedField is
// left out.
std::vector<std::string> SetFields(TDataChangeSqlQuery& change) {
  std::vector<std::string> fields;
  auto* update = SqlCast<TSqlQueryUpdate>(&change);
  if (!update) return fields;
  for (TDMLFieldAssignment* assignment : update->get_Assignments()->GetEnumerator())
    if (auto* field = SqlCast<TQualifiedField>(assignment->get_Field())) fields.push_back(field->get_FieldName());
  return fields;
}

// SELECT COUNT(*) FROM <the change's table> WHERE <where> AND <rule>, with the change's
// parameters, so the statement's own values bind to it. The skeleton is distilled before the
// change's (already distilled) conditions join it.
std::unique_ptr<TSqlQuery> CountQuery(const TGuardContext& context, const TDataChangeSqlQuery& change,
                                      const TConditions* where, const TConditions* rule) {
  std::unique_ptr<TSqlObject> skeleton =
      Cursor()->SetSelect(QuerySelect()->Column(Expression("COUNT(*)"), "N")->From(context.Table, ""))->Build();
  // This shared pointer does not own the schema: its deleter does nothing, so the caller's object
  // is not destroyed when the pointer goes.
  const dataschema::IDBSchemaSpecPtr schema(const_cast<dataschema::IDBSchemaSpec*>(&context.Schema),
                                            [](dataschema::IDBSchemaSpec*) {});
  std::unique_ptr<TSqlQuery> built =
      DistilateQuery(SqlCast<TSqlQuery>(skeleton.get()), schema, context.DriverId, false);
  auto* cursor = SqlCast<TCursorSpecification>(built.get());
  core::Contract(cursor != nullptr, "Запрос проверки изменения не построен");
  TSelect* select = cursor->GetSelect();
  auto conditions = std::make_unique<TConditions>(boAnd);
  // Cloned, because the change and the rule keep their own conditions, and the WHERE of the change
  // is narrowed after this copy.
  if (where && !where->IsEmpty()) conditions->AddCondition(where->CloneAs<TConditions>());
  if (rule) conditions->AddCondition(rule->CloneAs<TConditions>());
  if (!conditions->IsEmpty()) select->SetWhere(std::move(conditions));
  TQueryParams* params = nullptr;
  if (change.TryGetParams(params)) cursor->SetParams(params->CloneAs<TQueryParams>());
  return built;
}

appserver::TTableAccess AccessOf(const TDataChangeSqlQuery& change) {
  if (SqlCast<TSqlQueryInsert>(&change)) return appserver::TTableAccess::Insert;
  if (SqlCast<TSqlQueryUpdate>(&change)) return appserver::TTableAccess::Update;
  return appserver::TTableAccess::Delete;
}

}  // namespace

std::vector<TGuardTrees> ApplyWriteRules(TDataChangeSqlQuery& change, const TGuardContext& context,
                                         const appserver::TSessionWriteRules& rules) {
  const std::string& table = context.Table;
  std::vector<TGuardTrees> guards;
  const appserver::TTableAccess access = AccessOf(change);
  const std::vector<std::string> setFields = SetFields(change);
  for (const std::shared_ptr<const appserver::ISessionWriteRule>& held : rules) {
    auto* rule = dynamic_cast<const ITreeWriteRule*>(held.get());
    if (!rule || !rule->Holds(table)) continue;
    if (access != appserver::TTableAccess::Insert) {
      TConditions stored(boAnd);
      if (rule->AddStoredRowCondition(table, access, setFields, stored) && !stored.IsEmpty()) {
        // Read inside the loop, as an earlier rule may have created or narrowed the WHERE. If five
        // rows match, rule A passes four and rule B three of those, the pairs count 5 and 4, then
        // 4 and 3.
        const TConditions* where = WhereOf(change);
        // Both counts are built before the WHERE is narrowed; afterwards they would hold the same
        // conditions and could not differ.
        guards.push_back({rule->Refusal(), CountQuery(context, change, where, nullptr), CountQuery(context, change, where, &stored), false});
        // The change itself is narrowed too: what the guard lets pass is all it may touch.
        EnsureWhere(change).AddCondition(stored.CloneAs<TConditions>(), boAnd);
      }
    }
    if (access != appserver::TTableAccess::Delete) {
      TConditions fresh(boAnd);
      // These counts leave out the WHERE of the change: an UPDATE may alter the very fields it
      // tests, and an INSERT has none. The last member, OnNewRows, sets the pair apart from those
      // on stored rows.
      if (rule->AddNewRowCondition(table, access, fresh) && !fresh.IsEmpty())
        guards.push_back({rule->Refusal(), CountQuery(context, change, nullptr, nullptr), CountQuery(context, change, nullptr, &fresh), true});
    }
  }
  return guards;
}

}  // namespace apsbridge
