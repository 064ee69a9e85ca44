// Request merging: copies, analysis, merge of the copies into one SELECT.
#include "sqlmodel/merge_requests.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/format.h"
#include "merge/merge_index.h"
#include "sqlmodel/joinpath.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {
namespace {

using merge::TRenamingIndex;
using TCopies = std::vector<std::unique_ptr<TSelect>>;

// Gives the merge a tree it owns, so that later renaming and moving of nodes works on the copy and
// not on the caller's request. The request is dereferenced at once, so nulls have to be filtered
// out before the call.
std::unique_ptr<TSelect> CopyOfRequest(const TSqlQuery* request) {
  // The IsA test is what makes the downcast valid; release and rewrap only hand the ownership on
  // under the narrower type.
  if (request->IsA(TSelect::ClassInfo))
    return std::unique_ptr<TSelect>(static_cast<TSelect*>(CloneRequest(request).release()));
  if (request->IsA(TCursorSpecification::ClassInfo))
    // A copy: the TCursorSpecification itself stays as it is.
    return const_cast<TCursorSpecification*>(static_cast<const TCursorSpecification*>(request))->ToSelect(true);
  throw EStmtree(core::Format("Неверный тип (%s) запроса. Ожидается тип %s или %s",
                              {request->ClassName(), "TSelect", "TCursorSpecification"}));
}

// Merges the analysed copies into one SELECT.
class TMergeRequests {
 public:
  // Holds references to the copies and the index, so both must outlive the object. Merge empties
  // the copies by moving their nodes out.
  TMergeRequests(TCopies& copies, const TRenamingIndex& index, TBooleanOp op)
      : copies_(copies), index_(index), op_(op) {}

  // Works once per object, because the result is moved out at the end. All checks that can refuse
  // the requests as a whole run before the first node is moved. Each step then takes its clause
  // out of every copy, renaming a node with its copy's number before moving it: once nodes of
  // several copies stand in one container, nothing tells which dictionary applies.
  std::unique_ptr<TSelect> Merge() {
    CheckMainTables();
    // A lone copy needs no merging and is returned itself, which leaves a null pointer in copies_.
    // It may keep its GROUP BY, since the check below concerns later copies.
    if (copies_.size() == 1) {
      index_.MapNames(0, copies_[0].get());
      return std::move(copies_[0]);
    }
    // Starts at 1 because the first copy may group. A later copy may still carry a GROUP BY node
    // as long as it holds no items.
    for (size_t i = 1; i < copies_.size(); ++i) {
      TGroupBy* groupBy = nullptr;
      if (copies_[i]->TryGetGroupBy(groupBy) && HasGroupItems(groupBy))
        throw EStmtree("Раздел GROUP BY должен быть в только в первом из объединяемых запросов");
    }
    result_ = std::make_unique<TSelect>();
    // Created here with the joining operator; MergeWhere fetches this node, fills it, and takes it
    // out again if it must not restrict anything.
    result_->SetWhere(std::make_unique<TConditions>(op_, false));
    MergeParams();
    MergeWith();
    MergeFrom();
    MergeWhere();
    MergeGroupBy();
    MergeColumns();
    for (auto& copy : copies_) result_->TechInfo().AssignFrom(copy->TechInfo());
    return std::move(result_);
  }

 private:
  // A GROUP BY without a tuple, or with an empty one, counts as no grouping.
  static bool HasGroupItems(const TGroupBy* groupBy) {
    const auto* items = groupBy->FindFirst<TTupleExpressions>();
    return items && items->get_ItemCount() > 0;
  }

  // Requires every copy to start its FROM with a table, and all those tables to have the same
  // name. It also runs for a single copy, so a lone request that starts with a subquery is refused
  // too.
  void CheckMainTables() const {
    std::string mainTable;
    for (size_t i = 0; i < copies_.size(); ++i) {
      TFromContainer* from = nullptr;
      TFromClauseItem* first = nullptr;
      if (copies_[i]->TryGetFrom(from)) first = from->FindFirst<TFromClauseItem>();
      const TTableExpression* tableExpr = first ? first->FindFirst<TTableExpression>() : nullptr;
      // A missing FROM, item, table expression or source ends in false here instead of a null
      // dereference. A table source for which FindCTE finds a WITH item is refused as well, since
      // it names a query and not a table.
      const bool isTable = tableExpr && tableExpr->get_Source() &&
                           tableExpr->get_Source()->IsA(TSource_Table::ClassInfo) && !FindCTE(first);
      if (!isTable)
        throw EStmtree("Первый элемент раздела FROM участвующего в объединении запроса должен быть таблицей");
      const std::string table = GetRequestTableName(copies_[i].get());
      // Copy 0 sets the name that the others are compared with.
      if (i == 0)
        mainTable = table;
      else if (!core::SameText(table, mainTable))
        throw EStmtree("Основные таблицы объединяемых запросов должны быть одинаковыми");
    }
  }

  // Declared parameters move without the duplicate-name check: a reserved parameter
  // stands once per request, and the rebuilding of the parameter list merges them.
  void MergeParams() {
    TQueryParams* target = nullptr;
    for (size_t i = 0; i < copies_.size(); ++i) {
      TQueryParams* params = nullptr;
      if (!copies_[i]->TryGetParams(params)) continue;
      // Created on the first copy that has parameters, so a merge without any leaves the result
      // without a parameter node.
      if (!target) target = result_->NewParams();
      for (TQueryParam* param : params->GetEnumerator()) {
        index_.MapNames(i, param);
        target->MoveItem(param);
      }
    }
  }

  void MergeWith() {
    // Made up front, unlike the parameter list, so the result has this container even when no copy
    // has WITH items.
    TCTEsContainer* target = result_->NewWith();
    for (size_t i = 0; i < copies_.size(); ++i) {
      TCTEsContainer* with = nullptr;
      if (!copies_[i]->TryGetWith(with)) continue;
      for (TCommonTableExpression* item : with->GetEnumerator()) {
        index_.MapNames(i, item);
        target->MoveItem(item);
      }
    }
  }

  void MergeFrom() {
    TFromContainer* target = result_->NewFrom();
    for (size_t i = 0; i < copies_.size(); ++i) {
      TFromContainer* from = nullptr;
      if (!copies_[i]->TryGetFrom(from)) continue;
      for (TFromClauseItem* item : from->GetEnumerator()) {
        // The index looks items up by address, so these must be the very objects that were
        // analysed; cloning a copy between Analyse and Merge would break the lookup.
        if (!index_.IsFirstWithItsPath(item)) {
          TakeOut(item);  // the same join stands already
          continue;
        }
        const TTableExpression* tableExpr = item->FindFirst<TTableExpression>();
        const TSource* source = tableExpr ? tableExpr->get_Source() : nullptr;
        // Only tables and subqueries can be moved. The failure names the class of the source, or
        // of the item when there is no source.
        core::Contract(source && (source->IsA(TSource_Table::ClassInfo) || source->IsA(TSource_Query::ClassInfo)),
                       source ? source->ClassName() : item->ClassName());
        index_.MapNames(i, item);
        target->MoveItem(item);
      }
    }
  }

  // Each copy's WHERE moves as one nested node and so keeps its own operator: (a OR b) and (c)
  // merged under AND give (a OR b) AND (c).
  void MergeWhere() {
    TConditions* target = result_->GetWhere();
    bool everyRowPasses = false;
    for (size_t i = 0; i < copies_.size(); ++i) {
      TConditions* where = nullptr;
      // Matters only under OR. With x = 1 in one request and no WHERE in another, OR must give no
      // WHERE at all, while AND gives just x = 1.
      if (!copies_[i]->TryGetWhere(where) || where->IsEmpty()) everyRowPasses = true;
      if (!where) continue;
      index_.MapNames(i, where);
      target->MoveItem(where);
    }
    // Under OR, a request without conditions lets every row pass; an empty branch would
    // be written as nothing and so lose those rows.
    if (target->IsEmpty() || (op_ == boOr && everyRowPasses)) TakeOut(target);
  }

  // Takes the first GROUP BY found and stops. Merge has already made sure that copies after the
  // first have no group items, so no grouping is lost.
  void MergeGroupBy() {
    for (size_t i = 0; i < copies_.size(); ++i) {
      TGroupBy* groupBy = nullptr;
      if (!copies_[i]->TryGetGroupBy(groupBy)) continue;
      index_.MapNames(i, groupBy);
      result_->MoveItem(groupBy);
      return;
    }
  }

  // Joins the column lists in copy order. Columns that are skipped stay in their copy and are
  // freed with it.
  void MergeColumns() {
    TSelectedColumnsContainer* target = nullptr;
    for (size_t i = 0; i < copies_.size(); ++i) {
      TSelectedColumnsContainer* columns = nullptr;
      if (!copies_[i]->TryGetColumns(columns)) continue;
      if (!target) target = result_->NewColumns();
      for (TSelectedColumn* column : columns->GetEnumerator()) {
        index_.MapNames(i, column);
        const TColumnExpression* expr = column->get_ColExpr();
        const auto* field = dynamic_cast<const TQualifiedField*>(expr);
        // Compared after MapNames, because two copies may use different aliases for the same item
        // until then. If T1.ID is in the target and a later T2.ID is renamed to T1.ID, the later
        // one is skipped. A column with an alias of its own is not treated as a duplicate.
        if (column->get_Alias().empty() && field && IsColumnInColumns(field->get_QName(), target)) continue;
        // An asterisk is accepted from the first copy only.
        if (i > 0 && IsAsterisk(expr)) continue;
        target->MoveItem(column);
      }
    }
  }

  TCopies& copies_;
  const TRenamingIndex& index_;
  TBooleanOp op_;
  // Set only while Merge is building; moved out when it returns.
  std::unique_ptr<TSelect> result_;
};

}  // namespace

// Looks for a plain field with the same alias and name, compared with == and not with SameText.
// Aliased columns and other expressions do not match, and a null container holds nothing.
bool IsColumnInColumns(const dataschema::TQualifiedName& name, const TSelectedColumnsContainer* columns) {
  if (!columns) return false;
  for (const TSelectedColumn* column : columns->GetEnumerator()) {
    if (!column->get_Alias().empty()) continue;
    const auto* field = dynamic_cast<const TQualifiedField*>(column->get_ColExpr());
    if (field && field->get_Alias() == name.Alias && field->get_FieldName() == name.Name) return true;
  }
  return false;
}

std::unique_ptr<TCursorSpecification> BulkMergeRequests(std::span<const TSqlQuery* const> requests, TBooleanOp op,
                                                        TRequestRenamings& renamings) {
  // Afterwards there is one entry per request, in request order, with null for a null request. If
  // all requests are null the list stays empty and the result is null.
  renamings.clear();
  TCopies copies;
  // Links request numbers to copy numbers, which drift apart at nulls: requests A, null, B give 0,
  // -1, 1.
  std::vector<long> copyOfRequest(requests.size(), -1);
  for (size_t i = 0; i < requests.size(); ++i) {
    if (!requests[i]) continue;
    copies.push_back(CopyOfRequest(requests[i]));
    copyOfRequest[i] = static_cast<long>(copies.size()) - 1;
  }
  if (copies.empty()) return nullptr;

  // Under OR a row may qualify through one request alone, so an inner join needed by another must
  // not remove it. Done before the analysis, so that the index sees the joins as they will be
  // merged.
  if (op == boOr && copies.size() >= 2)
    for (auto& copy : copies) ConvertInnerJoinsToLeftJoins(copy.get());

  TRenamingIndex index(copies.size());
  // A single copy is not analysed and keeps its names. Items are dropped only after the last
  // Analyse, as dropping frees them.
  if (copies.size() >= 2) {
    for (size_t i = 0; i < copies.size(); ++i) index.Analyse(i, copies[i].get());
    index.DropMarkedItems();
  }
  std::unique_ptr<TCursorSpecification> result = ToCursorSpecification(TMergeRequests(copies, index, op).Merge());
  // Full-text markers are listed with the root statement, as a loaded tree lists them.
  result->TechInfo().AssignFrom(result->GetSelect()->TechInfo());

  // The first request is the one the first copy was made from.
  const TSqlQuery* firstRequest = *std::find_if(requests.begin(), requests.end(), [](auto* r) { return r; });
  // ORDER BY comes from the first non-null request and only if that is a cursor specification. It
  // is cloned from the original request, hence it still has the old names and needs the renaming
  // of copy 0.
  if (auto* first = dynamic_cast<const TCursorSpecification*>(firstRequest)) {
    TOrderBy* orderBy = nullptr;
    if (first->TryGetOrderBy(orderBy)) {
      auto order = orderBy->CloneAs<TOrderBy>();
      index.MapNames(0, order.get());
      result->SetOrderBy(std::move(order));
    }
  }
  // The smallest limit wins and 0 counts as no limit: 0, 50 and 20 give 20.
  std::uint32_t fetchFirst = 0;
  for (const TSqlQuery* request : requests)
    if (auto* cursor = dynamic_cast<const TCursorSpecification*>(request))
      if (cursor->get_FetchFirst() != 0 && (fetchFirst == 0 || cursor->get_FetchFirst() < fetchFirst))
        fetchFirst = cursor->get_FetchFirst();
  result->set_FetchFirst(fetchFirst);

  // Must stay last, since TakeAliases hands the dictionaries out and MapNames needs them until
  // here.
  for (long copy : copyOfRequest)
    renamings.push_back(copy >= 0 ? index.TakeAliases(static_cast<size_t>(copy)) : nullptr);
  return result;
}

std::unique_ptr<TCursorSpecification> BulkMergeRequests(std::span<const TSqlQuery* const> requests, TBooleanOp op,
                                                        std::unique_ptr<dataschema::TRenamingDict>& dict) {
  // Cleared first so that no old dictionary survives an early return. Afterwards it holds the
  // aliases of the first request, or null if that request is null.
  dict.reset();
  TRequestRenamings renamings;
  auto result = BulkMergeRequests(requests, op, renamings);
  if (!renamings.empty()) dict = std::move(renamings.front());
  return result;
}

std::unique_ptr<TCursorSpecification> BulkMergeRequests(std::span<const TSqlQuery* const> requests, TBooleanOp op) {
  TRequestRenamings renamings;
  return BulkMergeRequests(requests, op, renamings);
}

}  // namespace stmtree
