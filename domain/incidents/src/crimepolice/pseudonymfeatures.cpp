/*
 * Narrows the list offered when a pseudonym's feature is chosen on a PSVD_OSB card. Before the
 * choice browser is shown, the user picks a concept from S_PSEVD in a dialog, and the browser's
 * dataset is then limited to that concept. The handler listens to an application-wide event, so it
 * first checks that the event comes from the right table, field and edition.
 */
#include "qel/incidents/pseudonymfeatures.h"

#include <memory>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/incidents/criminalpoliceedition.h"
#include "sqlmodel/fluent.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

using namespace stmtree;

void PseudonymFeatureOnPrepareChoiceBrowser(void*, core::TComEvent& event) {
  auto* prepare = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  // A browser without a dataset has nothing to filter, so no dialog is opened.
  if (!prepare || !prepare->Choice || !prepare->Browser || !prepare->Browser->DataSet()) return;
  ui::TDBObjectChoice& choice = *prepare->Choice;
  ui::TDataSet* card = ui::EditFrameDataSet(choice);
  // These tests must precede the dialog; otherwise it would pop up for every other choice field in
  // the application.
  if (!card || !core::SameText(card->GetTableName(), "PSVD_OSB") || !core::SameText(choice.FieldName, "Особеннст."))
    return;
  ui::TDravoConnection* connection = card->GetDBConnection();
  if (!connection || !FindDBSpecificityHandler(*connection, kCriminalPoliceEdition)) return;
  std::unique_ptr<ui::TDataSet> chosenConcept;
  // Both a cancelled dialog and one that returns no record abort the whole choice, so the browser
  // never opens unfiltered.
  if (!CreateDialogRecordSelector(connection, "S_PSEVD")->SetCaption(kPseudonymFeatureConceptCaption).Choice(chosenConcept) ||
      !chosenConcept)
    throw ui::EAbort();
  // Picking the concept with code 4 leaves only rows whose ПонятиеАг is 4. The column is qualified
  // with the layout's table alias, since a layout may join other tables.
  AddDataSetCondition(*prepare->Browser->DataSet(), {},
                      Compare(QRName(ui::kLayoutTableAlias, "ПонятиеАг"), coEqual,
                              Value(chosenConcept->FieldByName("ПонятиеАг").get_Value())));
}

const core::TEventHandler& PrepareChoiceBrowserHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&PseudonymFeatureOnPrepareChoiceBrowser);
  return handler;
}

}  // namespace

void InstallChoiceHandlers_PSVD_OSB(bool install) {
  core::SetupAppEventHandler(ui::evPrepareChoiceBrowser, PrepareChoiceBrowserHandler(), install);
}

}  // namespace qel
