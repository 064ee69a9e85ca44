/*
 * Fills a dependent choice field after a master field of the card is edited: if exactly one row of
 * the choice table meets the choice's composite request, the key of that row is written, otherwise
 * the field is cleared. SetupDependentChoiceFieldAssignment finds the choice on the card by name
 * and creates the handler, whose notifier calls MasterChanged. The handler is not handed back to
 * the caller, because its life is tied to the card.
 */
#include "qel/core/dependentchoicefield.h"

#include "core/exceptions.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

TSetupDependentChoiceField::TSetupDependentChoiceField(ui::tCommonViewEditForm& card,
                                                       const std::string& masterFieldName,
                                                       ui::TDBObjectChoice& dependent)
    : card_(card), dependent_(dependent) {
  core::CloseSelf(this, &card);
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *card.MainDataSource(), masterFieldName, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { MasterChanged(field); });
}

TSetupDependentChoiceField::~TSetupDependentChoiceField() = default;

void TSetupDependentChoiceField::MasterChanged(ui::TField& master) {
  ui::TDataSet* data = ui::EditFrameDataSet(dependent_);
  if (!data) return;
  ui::TField* target = data->FindField(dependent_.FieldName);
  if (!target) return;
  // A field that the record controller holds disabled keeps its value, even when the master is
  // cleared.
  if (ui::TDataSetRecordController* controller = ui::GetRecordController(data))
    if (!controller->IsFieldEnabled(dependent_.FieldName)) return;
  if (master.IsNull()) {
    target->Clear();
    return;
  }
  ui::TDravoConnection* connection = data->GetDBConnection();
  dataschema::ITableSpecPtr table;
  // The tests run left to right, so a null connection is never dereferenced. The key must be a
  // single field because the target takes one value.
  core::Contract(connection && connection->GetDBSchemaSpec()->TryGetTableSpec(dependent_.TableName, table) &&
                     table->RecordIdFieldNames().size() == 1,
                 "Таблица выбора зависимого поля должна иметь простой ключ");
  using namespace stmtree;
  const std::string key = table->RecordIdFieldNames().front();
  ISelectPtr select = QuerySelect()->Column(QRName("t", key))->From(dependent_.TableName, "t");
  // With no composite request the whole table counts, so the field is then filled only when the
  // table holds a single row.
  if (IPredicatePtr request = dependent_.CompositeRequest()) select->Where(request);
  std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
  // Two rows are enough to tell one candidate from several.
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(2));
  rows->Open();
  // No rows or two rows clear the target. If 500 rows match, only two are fetched and the result
  // is the same as for two.
  if (rows->RecordCount() == 1)
    target->set_Value(rows->Fields(0).get_Value());
  else
    target->Clear();
}

void SetupDependentChoiceFieldAssignment(ui::tCommonViewEditForm& card, const std::string& masterFieldName,
                                         const std::string& dependentFrameName) {
  auto* dependent = card.FindComponentAs<ui::TDBObjectChoice>(dependentFrameName);
  core::ContractFmt(dependent != nullptr, "На карточке нет выбора записи %s", {dependentFrameName});
  new TSetupDependentChoiceField(card, masterFieldName, *dependent);
}

}  // namespace qel
