/*
 * Swaps the full-text search markers gathered on a query for numbered integer literals and, where
 * the cursor allows it, adds a score expression to its ORDER BY. CleanRequest ignores an object
 * that is not a query, and Clean stops early when the connection gives no schema or the query
 * holds no markers. The number that takes a marker's place is also passed to its score expression,
 * and that shared number is what pairs the two.
 */
#include "sqlmodel/cleanrequest.h"

#include <vector>

#include "core/exceptions.h"
#include "dataschema/connectionspec.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/writer_registry.h"

namespace stmtree {

namespace {

class TRequestCleaner {
 public:
  explicit TRequestCleaner(dataschema::IDBConnectionSpec* connection) : connection_(connection) {}

  void Clean(TSqlQuery* q) {
    dataschema::IDBSchemaSpecPtr schema;
    if (!dataschema::TryExtractDBSchemaSpec(connection_, schema) || q->TechInfo().Markers().empty()) return;
    const TStmtreeDBSupport& db = GetConvertor(&connection_->ConnectionObject())->GetDBSupport();
    TSqlQuery* root = q;
    TryGetRootQuery(q, root);
    auto* cs = dynamic_cast<TCursorSpecification*>(root);
    counter_ = 0;
    // Replacing a marker frees it, which takes it out of the live list: walk a copy.
    std::vector<TOraFTSMarker*> markers = q->TechInfo().Markers();
    for (TOraFTSMarker* m : markers) {
      // Worked out before do_Replace, which frees the marker: both the sort flag and the parent
      // query are read through it.
      bool addOrder = m->get_SortByScore() && cs && CanOrderByScore(cs, GetParentQuery(m));
      // Counts unsorted markers too: if only the third marker asks for sorting, its score
      // expression gets 3, matching its literal.
      ++counter_;
      TSqlObject* parent = m->get_Parent();
      core::Contract(parent != nullptr, "Маркер полнотекстового поиска вне дерева запроса");
      parent->do_Replace(m, TExpression::CreateInt(counter_));
      if (addOrder) {
        std::unique_ptr<TColumnExpression> score =
            db.CreateFTSRangeExpression(dataschema::GetFullTextEngine(*schema), counter_);
        TOrderBy* orderBy = nullptr;
        if (!cs->TryGetOrderBy(orderBy)) orderBy = cs->NewOrderBy();
        orderBy->AddOrder(std::move(score), odDesc, noNone, false);
      }
    }
    q->TechInfo().FreeOraFtsMarkers();
  }

 private:
  // The ORDER BY is absent, empty or holds score expressions only; the marker's statement
  // is the cursor's SELECT and that SELECT has no set operations.
  static bool CanOrderByScore(TCursorSpecification* cs, TSqlQuery* markerStatement) {
    TOrderBy* orderBy = nullptr;
    // Score items added for earlier markers pass this test, so several markers can each add one.
    if (cs->TryGetOrderBy(orderBy))
      for (TOrderByItem* item : orderBy->GetEnumerator())
        if (!item->get_Expr() || !item->get_Expr()->IsA(TOraFTSRange::ClassInfo)) return false;
    TSelect* select = nullptr;
    if (!cs->TryGetSelect(select) || select != markerStatement) return false;
    TUnionsContainer* unions = nullptr;
    return !select->TryGetUnions(unions) || unions->get_ItemCount() == 0;
  }

  dataschema::IDBConnectionSpec* connection_;
  int counter_ = 0;
};

}  // namespace

void CleanRequest(dataschema::IDBConnectionSpec* connection, TSqlObject* obj) {
  auto* q = dynamic_cast<TSqlQuery*>(obj);
  if (!q) return;
  TRequestCleaner(connection).Clean(q);
}

}  // namespace stmtree
