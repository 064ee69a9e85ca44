/*
 * Tells, in answer to an application-wide event, whether algorithms 33 and 34 are assigned to the
 * table of a department code field. The answering object belongs to a database link and listens
 * from its construction to its destruction. The first question that passes the checks reads the
 * assignments of all tables with one query; later questions are answered from the map kept in the
 * object.
 */
#include "qel/core/modifyflagsinfo.h"

#include <memory>

#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"

namespace qel {

using namespace stmtree;

const char* const evGetFieldSpecModifyFlags = "CF5Y5XGR2";

namespace {

const char* const kModifyFlagsInfoAttr = "TFieldSpecModifyFlagsInfo";
const char* const kDepartmentCodeName = "КодОМ";
constexpr int kModifyAlgorithm33 = 33;
constexpr int kModifyAlgorithm34 = 34;

}  // namespace

TFieldSpecModifyFlagsInfo::TFieldSpecModifyFlagsInfo(ui::TDBLink& link) : link_(link) {
  core::InstallAppEventHandler(evGetFieldSpecModifyFlags,
                               core::EventMethod(this, &TFieldSpecModifyFlagsInfo::hnd_GetFieldSpecModifyFlags));
}

TFieldSpecModifyFlagsInfo::~TFieldSpecModifyFlagsInfo() {
  // The handler is bound to a pointer to this object, so it must be removed before the object is
  // gone.
  core::RemoveAppEventHandler(evGetFieldSpecModifyFlags,
                              core::EventMethod(this, &TFieldSpecModifyFlagsInfo::hnd_GetFieldSpecModifyFlags));
}

const TFieldSpecModifyFlagsInfo::TModifyFlagsMap& TFieldSpecModifyFlagsInfo::get_ModifyFlagsMap() {
  // An empty map counts as loaded too, so a database without assignments is queried once.
  if (modifyFlagsMap_) return *modifyFlagsMap_;
  TModifyFlagsMap map;
  ui::TDravoConnection& connection = link_.Connection();
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr table;
  // Without the algorithm tables no table carries a flag.
  if (schema->TryGetTableSpec(snTAB_ALG, table) && schema->TryGetTableSpec(snS_TABLES, table)) {
    ISelectPtr select =
        QuerySelect()
            ->Column(QRName("s", "Таблица"), "Таблица")
            ->Column(QRName("a", "КодАлг."))
            ->From(std::string(snTAB_ALG), "a")
            ->InnerJoin(std::string(snS_TABLES), "s")
            ->On(Compare(QRName("a", "КодТаблицы"), coEqual, QRName("s", "КодТаблицы")))
            ->Where(
                Or({Compare(QRName("a", "КодАлг."), coEqual, Value(core::Variant(kModifyAlgorithm33), "INTEGER")),
                    Compare(QRName("a", "КодАлг."), coEqual, Value(core::Variant(kModifyAlgorithm34), "INTEGER"))}));
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next()) {
      // The query gives one row for each table and algorithm, and the first row of a table creates
      // its entry. The rows (T, 33) and (T, 34) thus end as one entry with both flags set.
      TModifyFlags& flags = map[rows->Fields(0).AsString()];
      const std::int64_t algorithm = rows->Fields(1).AsInteger();
      if (algorithm == kModifyAlgorithm33) flags.Flag33 = true;
      if (algorithm == kModifyAlgorithm34) flags.Flag34 = true;
    }
  }
  // The member is set only after the last row has been read. A query that raises leaves it unset,
  // and the next question tries again.
  modifyFlagsMap_ = std::move(map);
  return *modifyFlagsMap_;
}

void TFieldSpecModifyFlagsInfo::hnd_GetFieldSpecModifyFlags(core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_GetFieldSpecModifyFlags>();
  const dataschema::IFieldSpecPtr& field = data->FieldSpec;
  // Each early return leaves Handled alone, so a question this object does not answer stays open
  // to other handlers.
  if (!field || field->TableName().empty() || !data->Schema) return;
  if (field->Domain() != kDepartmentCodeName) return;
  // A field without a name passes on its domain alone; a named one must also be called like the
  // domain.
  if (!field->Name().empty() && field->Name() != kDepartmentCodeName) return;
  dataschema::ITableSpecPtr table;
  if (!data->Schema->TryGetTableSpec(field->TableName(), table)) return;
  const TModifyFlagsMap& map = get_ModifyFlagsMap();
  const auto found = map.find(field->TableName());
  // A known table without assignments is a valid answer: both flags become 0 and the event is
  // handled.
  const TModifyFlags flags = found == map.end() ? TModifyFlags() : found->second;
  data->Flag33 = flags.Flag33 ? 1 : 0;
  data->Flag34 = flags.Flag34 ? 1 : 0;
  event.Handled = true;
}

TFieldSpecModifyFlagsInfo* FindFieldSpecModifyFlagsInfo(ui::TDBLink& link) {
  return ui::FindLinkObject<TFieldSpecModifyFlagsInfo>(link, kModifyFlagsInfoAttr);
}

// Uses the same attribute name as FindFieldSpecModifyFlagsInfo, which is how that function finds
// the object made here.
TFieldSpecModifyFlagsInfo& CreateFieldSpecModifyFlagsInfo(ui::TDBLink& link) {
  return ui::LinkObject<TFieldSpecModifyFlagsInfo>(
      link, kModifyFlagsInfoAttr, [&link] { return std::make_unique<TFieldSpecModifyFlagsInfo>(link); });
}

}  // namespace qel
