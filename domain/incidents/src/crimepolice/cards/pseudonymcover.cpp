/*
 * Keeps a cover's end date within its pseudonym's dismissal date and wires the object and category
 * frames of the PSVD_COV card. The validator looks the dismissal up in SO_PSEVD at each check
 * instead of relying on the card's own data. The form handler attaches an in-memory dataset for
 * the category before it pairs the two frames.
 */
#include <memory>

#include "core/datetime.h"
#include "qel/core/qelprepareform.h"
#include "qel/incidents/pseudonymcards.h"
#include "ui/form.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

void TFVEndDate::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  // The lookup runs only on the call where onLeave is false.
  if (onLeave || field.FieldName() != "ДатаОконч.") return;
  ui::TDataSet& cover = field.DataSet();
  ui::TDravoConnection* connection = cover.GetDBConnection();
  const ui::TField& pseudonym = cover.FieldByName("КодПсевдн");
  if (!connection || pseudonym.IsNull()) return;
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(*connection, "SO_PSEVD", {"ДатаУвольн"}, {{"КодПсевд", pseudonym.get_Value()}});
  // With no dismissal date there is no limit, so an open-ended cover passes.
  if (row->IsEmpty() || row->Fields(0).IsNull()) return;
  // Once a dismissal exists, an empty end date fails as well. Times are cut off: a dismissal on 10
  // May accepts 10 May 18:00 and rejects 11 May.
  if (field.IsNull() || core::DateOf(field.AsDateTime()) > core::DateOf(row->Fields(0).AsDateTime()))
    throw ui::EAbortValidation(SCoverEndAfterDismissal);
}

// The category pair: the object's category lives in a scratch row the stored frame names
// but cannot hold.
void InstallFormHandlers_PSVD_COV(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  const auto& pair = CardPreparationSlots().ObjectCategoryPair;
  if (!form.DataSet() || !pair) return;
  // A scratch dataset already attached is kept.
  if (auto* scratch = form.FindComponentAs<ui::TDataSetComponent>("DataSet_Virtual_ObjectCategory");
      scratch && !scratch->DataSet()) {
    ui::TFieldInfo category;
    category.Name = "КатгОбъект";
    category.TypeId = "INTEGER";
    scratch->SetDataSet(ui::MakeMemoryDataSet({category}));
  }
  pair(form, "DBEditFrame_Object", "DBEditFrame_ObjectCategory");
}

void CreateFieldValidators_PSVD_COV(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVEndDate>(controller);
}

}  // namespace qel
