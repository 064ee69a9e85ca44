/*
 * Narrows a table dataset by named conditions kept in its layout. A cursor query is first turned
 * into a membership test on the table's record id fields, while a ready predicate goes to the
 * layout unchanged. The name given or returned when adding is the handle for removing the
 * condition later.
 */
#include "qel/core/datasetrequests.h"

#include <atomic>

#include "core/exceptions.h"
#include "ui/dataset.h"
#include "ui/layout.h"
#include "ui/table.h"

namespace qel {

namespace {

ui::TCustomDataSetLayout& LayoutOf(ui::TDataSet& dataSet) {
  ui::TCustomDataSetLayout* layout = ui::DataSetLayout(dataSet);
  core::Contract(layout != nullptr, "Набор данных не является таблицей");
  return *layout;
}

std::string FreshName() {
  static std::atomic<int> counter{0};
  return "QELREQ_" + std::to_string(++counter);
}

}  // namespace

std::string AddDataSetRequest(ui::TDataSet& dataSet, const std::string& name,
                              const stmtree::ICursorSpecificationPtr& request) {
  using namespace stmtree;
  ui::TCustomDataSetLayout& layout = LayoutOf(dataSet);
  const dataschema::ITableSpecPtr spec = dataSet.GetTableSpec();
  core::Contract(spec != nullptr && request != nullptr && request->IsSelectAssigned(),
                 "Нет описания таблицы или запроса");
  const std::vector<std::string>& keys = spec->RecordIdFieldNames();
  core::Contract(!keys.empty(), "У таблицы нет идентификатора записи");
  // The rows of the request, as a derived table, give the record ids the dataset keeps.
  ISelectPtr ids = QuerySelect();
  TColumnExpressionArray own;
  for (const std::string& key : keys) {
    // Both lists are filled in the same key order, because the tuple is compared with the select's
    // columns by position.
    ids->Column(QRName("q", key));
    own.push_back(QRName(ui::kLayoutTableAlias, key));
  }
  ids->From(FromQuery(request->GetSelect(), "q"));
  // One key K gives K IN (select q.K ...); two keys A and B give (A, B) IN (select q.A, q.B ...).
  IPredicatePtr condition = own.size() == 1 ? own.front()->In(ids) : Tuple(own)->In(ids);
  // An empty name is replaced by a process-wide unique one, QELREQ_1 for the first; the caller
  // needs the returned name to address the request again.
  const std::string used = name.empty() ? FreshName() : name;
  layout.AddRequest(used, condition);
  return used;
}

void AddDataSetCondition(ui::TDataSet& dataSet, const std::string& name, stmtree::IPredicatePtr condition) {
  LayoutOf(dataSet).AddRequest(name, std::move(condition));
}

bool RemoveDataSetRequest(ui::TDataSet& dataSet, const std::string& name) {
  return LayoutOf(dataSet).RemoveRequest(name);
}

}  // namespace qel
