/*
 * Copies the property rows of one event to another, table by table, and can delete an event's rows
 * from the same tables. CopyEventProperties walks a fixed table list and picks a copier class for
 * each entry. Copy then opens the source rows and for each one appends a target row, fills it,
 * sets the new key, posts it and lets the subclass follow up. The field plan is made at the first
 * row and kept for the copier's life, so one copier serves one table.
 */
#include "qel/incidents/propertycopier.h"

#include <utility>

#include "../decisions/decisionrows.h"
#include "core/casefold.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/departpresetinfo.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

using namespace stmtree;

const char* const fExterior = "КодВнешн";
const char* const fPropertyCopierDepart = "КодОМ";

// The change stamps every copy gets anew.
bool IsStampField(const std::string& name) {
  for (const char* stamp : {"ДатаИзмен.", "ВремяИзмен", "Ответств.", "ДатаПост.", "ВремяПост.", "КтоВвел", "КатгДоступ"})
    if (core::SameText(name, stamp)) return true;
  return false;
}

// The plan leaves these two out, so a plain copier drops them; TPropertyWithBinDataCopier brings
// them over itself.
bool IsBlobField(const std::string& name) { return core::SameText(name, "Binary") || core::SameText(name, "Text"); }

IPredicatePtr KeyEquals(const std::string& field, const core::Variant& value) {
  return Compare(QRName("t", field), coEqual, Value(value, "LARGEINT"));
}

}  // namespace

TPropertyCopier::TPropertyCopier(ui::TDravoConnection& connection, std::string keyField, std::string table)
    : connection_(connection), keyField_(std::move(keyField)), table_(std::move(table)) {}

TPropertyCopier::~TPropertyCopier() = default;

// The target id stays unnamed because the base choice depends on the source alone; TColoringCopier
// needs both.
std::unique_ptr<ui::TDataSet> TPropertyCopier::OpenSourceRows(const core::Variant& sourceId, const core::Variant&) {
  return decisions::OpenRows(connection_, table_, KeyEquals(keyField_, sourceId));
}

// Sorts the target's fields into fields_, copied from each source row, and presets_, whose values
// are worked out once. A field the spec does not know is skipped, so without a spec nothing is
// planned.
void TPropertyCopier::MakePlan(ui::TDataSet& target) {
  planned_ = true;
  const dataschema::ITableSpecPtr spec = target.GetTableSpec();
  const std::vector<std::string>& recordId = spec ? spec->RecordIdFieldNames() : std::vector<std::string>{};
  for (int i = 0; i < target.FieldCount(); ++i) {
    const std::string name = target.Fields(i).FieldName();
    const dataschema::IFieldSpecPtr field = spec ? spec->FindField(name) : nullptr;
    if (!field || IsBlobField(name) || IsStampField(name) || core::SameText(name, keyField_)) continue;
    // A surrogate id is the engine's to give; the parts of a compound key name the row.
    if (field->IsRecordId() && recordId.size() == 1) continue;
    // Matched by domain as well as by name, so such a column under another name is preset too. The
    // source's value is not carried over: with no preset found, a Null is kept and CopyFields
    // leaves the field unset.
    if (core::SameText(field->Domain(), fPropertyCopierDepart) || core::SameText(name, fPropertyCopierDepart)) {
      dataschema::TFieldValue preset;
      presets_[name] = TryGetPresetValueForDepartField(connection_, target, *field, preset) ? preset.AsVariant()
                                                                                            : core::Variant::Null();
      continue;
    }
    fields_.push_back(name);
  }
}

// Null or missing source values are not written, so whatever the new row already holds there
// stays.
void TPropertyCopier::CopyFields(ui::TDataSet& source, ui::TDataSet& target) {
  for (const std::string& name : fields_)
    if (const ui::TField* from = source.FindField(name); from && !from->IsNull())
      target.FieldByName(name).set_Value(from->get_Value());
  for (const auto& [name, value] : presets_)
    if (!value.IsEmptyOrNull()) target.FieldByName(name).set_Value(value);
}

void TPropertyCopier::Copy(const core::Variant& sourceId, const core::Variant& targetId) {
  std::unique_ptr<ui::TDataSet> source = OpenSourceRows(sourceId, targetId);
  if (source->IsEmpty()) return;
  std::unique_ptr<ui::TDataSet> target = decisions::EmptyTable(connection_, table_);
  for (source->First(); !source->Eof(); source->Next()) {
    target->Append();
    // The plan reads its fields and spec from the target, so it waits for the first row; later
    // Copy calls on this copier reuse it.
    if (!planned_) MakePlan(*target);
    CopyFields(*source, *target);
    // The plan leaves the key out, so it has to be set here, before Post, for the row to be saved
    // under its new owner.
    target->FieldByName(keyField_).set_Value(targetId);
    target->Post();
    AfterCopy(*source, *target);
  }
}

void TPropertyWithBinDataCopier::CopyFields(ui::TDataSet& source, ui::TDataSet& target) {
  TPropertyCopier::CopyFields(source, target);
  for (const char* blob : {"Binary", "Text"})
    if (const ui::TField* from = source.FindField(blob); from && !from->IsNull())
      if (ui::TField* to = target.FindField(blob)) to->set_Value(from->get_Value());
}

// Leaves out colorings the target already has, so that a copy does not double them. If the target
// holds 3 and the source 3 and 5, only the row with 5 is opened.
std::unique_ptr<ui::TDataSet> TColoringCopier::OpenSourceRows(const core::Variant& sourceId,
                                                              const core::Variant& targetId) {
  std::unique_ptr<ui::TDataSet> own = decisions::OpenRows(Connection(), Table(), KeyEquals(KeyField(), targetId));
  TColumnExpressionArray held;
  // Nulls stay out of the list: in SQL, NOT IN over a list containing a null is true for no row,
  // so nothing would be copied.
  for (own->First(); !own->Eof(); own->Next())
    if (!own->FieldByName("Окраска").IsNull()) held.push_back(Value(own->FieldByName("Окраска").get_Value(), "INTEGER"));
  IPredicatePtr where = KeyEquals(KeyField(), sourceId);
  if (!held.empty()) where = And({where, Not(QRName("t", "Окраска")->In(held))});
  return decisions::OpenRows(Connection(), Table(), where);
}

// The two inner copiers work on the child tables and are keyed by the exterior id, not by the
// outer key field. They live as long as this object, so their plans serve each exterior row it
// copies.
TExteriorCopier::TExteriorCopier(ui::TDravoConnection& connection, std::string keyField, std::string table)
    : TPropertyCopier(connection, std::move(keyField), std::move(table)),
      signs_(std::make_unique<TPropertyCopier>(connection, fExterior, std::string(snVN_PRIM))),
      features_(std::make_unique<TPropertyCopier>(connection, fExterior, std::string(snVN_OSOB))) {}

TExteriorCopier::~TExteriorCopier() = default;

void TExteriorCopier::CopyFields(ui::TDataSet& source, ui::TDataSet& target) {
  TPropertyCopier::CopyFields(source, target);
  // The signs and features name the copy: it takes its id before the post.
  target.FieldByName(fExterior).set_Value(core::Variant(Connection().GetNextTableSequenceValue(Table())));
}

// Runs after Post with both datasets on the row just copied, so the old and new ids can be read as
// a pair for the children.
void TExteriorCopier::AfterCopy(ui::TDataSet& source, ui::TDataSet& target) {
  const core::Variant from = source.FieldByName(fExterior).get_Value();
  const core::Variant to = target.FieldByName(fExterior).get_Value();
  signs_->Copy(from, to);
  features_->Copy(from, to);
}

namespace {

enum class TCopierKind { Plain, WithBinData, Coloring, Exterior };
struct TEventPropertyTable {
  std::string_view Table;
  const char* KeyField;
  TCopierKind Kind;
};
// In the order an acceptance copies them.
const TEventPropertyTable kEventPropertyTables[] = {
    {snSB_EXAMN, "КодСобытия", TCopierKind::WithBinData}, {snOB_P_OKR, "КодОбъекта", TCopierKind::Coloring},
    {snOB_P_DTF, "КодОбъекта", TCopierKind::Plain},       {snSB_VESCH, "КодСобытия", TCopierKind::Plain},
    {snSB_NARK, "КодСобытия", TCopierKind::Plain},        {snSB_ORNT, "КодСобытия", TCopierKind::Plain},
    {snOB_PHOTO, "КодОбъекта", TCopierKind::WithBinData}, {snOB_P_VN, "КодОбъекта", TCopierKind::Exterior},
    {snOB_P_NCK, "КодОбъекта", TCopierKind::Plain},       {snSB_LINOT, "КодСобытия", TCopierKind::Plain},
    {snSB_RASKR, "КодСобытия", TCopierKind::Plain},       {snOB_FILE, "КодОбъекта", TCopierKind::Plain},
};

// Each Delete shortens the open set, so returning to the first row until it is empty removes all
// rows.
void DeleteRows(ui::TDataSet& rows) {
  while (!rows.IsEmpty()) {
    rows.First();
    rows.Delete();
  }
}

}  // namespace

// The same event id is matched against КодСобытия or КодОбъекта, whichever the table entry names.
// Each table gets its own temporary copier, so no plan passes from one table to another.
void CopyEventProperties(ui::TDravoConnection& connection, const core::Variant& sentEvent,
                         const core::Variant& newEvent) {
  for (const TEventPropertyTable& t : kEventPropertyTables) {
    const std::string table(t.Table);
    switch (t.Kind) {
      case TCopierKind::Plain:
        TPropertyCopier(connection, t.KeyField, table).Copy(sentEvent, newEvent);
        break;
      case TCopierKind::WithBinData:
        TPropertyWithBinDataCopier(connection, t.KeyField, table).Copy(sentEvent, newEvent);
        break;
      case TCopierKind::Coloring:
        TColoringCopier(connection, t.KeyField, table).Copy(sentEvent, newEvent);
        break;
      case TCopierKind::Exterior:
        TExteriorCopier(connection, t.KeyField, table).Copy(sentEvent, newEvent);
        break;
    }
  }
}

void DeleteEventProperties(ui::TDravoConnection& connection, const core::Variant& event) {
  for (const TEventPropertyTable& t : kEventPropertyTables) {
    std::unique_ptr<ui::TDataSet> rows = decisions::OpenRows(connection, t.Table, KeyEquals(t.KeyField, event));
    if (t.Kind == TCopierKind::Exterior)
      for (rows->First(); !rows->Eof(); rows->Next()) {
        // The child rows are found through this id, so they go before the parent row that holds
        // it. Each temporary dataset lives until its DeleteRows call ends.
        const core::Variant exterior = rows->FieldByName(fExterior).get_Value();
        DeleteRows(*decisions::OpenRows(connection, snVN_PRIM, KeyEquals(fExterior, exterior)));
        DeleteRows(*decisions::OpenRows(connection, snVN_OSOB, KeyEquals(fExterior, exterior)));
      }
    DeleteRows(*rows);
  }
}

}  // namespace qel
