/*
 * Tells whether a choice on a card leaves exactly one record to pick, and returns that record's
 * key. The query applies the choice's own combined conditions, so the answer follows any
 * restriction set on it.
 */
#include "qel/objects/onerecordforchoice.h"

#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectchoice.h"

namespace qel {

using namespace stmtree;

bool IsOneRecordForChoice(ui::TComponent& owner, const std::string& editFrameName, core::Variant& keyValue) {
  // Cleared first, so each return of false leaves the key Null.
  keyValue = core::Variant::Null();
  auto* choice = dynamic_cast<ui::TDBObjectChoice*>(owner.FindComponent(editFrameName));
  if (!choice) return false;
  ui::TDataSet* edited = ui::EditFrameDataSet(*choice);
  ui::TDravoConnection* connection = edited ? edited->GetDBConnection() : nullptr;
  if (!connection) return false;
  ISelectPtr select = QuerySelect()->Column(QRName("t", choice->KeyField), "KeyValue")->From(choice->TableName, "t");
  if (IPredicatePtr request = choice->CompositeRequest()) select->Where(request);
  std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
  // Two rows are enough to tell one match from several, without reading the rest.
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(2));
  rows->Open();
  if (rows->RecordCount() != 1) return false;
  keyValue = rows->FieldByName("KeyValue").get_Value();
  return true;
}

}  // namespace qel
