/*
 * Two handlers that tie refreshing to the value of one field. The first remembers the card field's
 * value each time the browser's dataset is opened and answers a later question about updating the
 * detail with no while the value is still the same. The second does the reverse: it requeries one
 * dataset when a field of another is edited.
 */
#include "qel/core/detailrefresh.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/tablebrowser.h"

namespace qel {

TFHDoNotUpdateTableBrowserIfFieldNotChanged::TFHDoNotUpdateTableBrowserIfFieldNotChanged(ui::tCommonViewEditForm& form,
                                                                                         const std::string& browserName,
                                                                                         const std::string& fieldName)
    : ui::TCommonViewEditFormHandler(form), fieldName_(fieldName) {
  auto* browser = form.FindComponentAs<ui::TTableBrowser>(browserName);
  core::ContractFmt(browser != nullptr && browser->DataSet() != nullptr, "Нет набора данных таблицы \"%s\" на форме",
                    {browserName});
  browserData_ = browser->DataSet();
  // The browser's rows are read again by every requery, which opens its dataset anew.
  core::InstallEventHandler(browser->DataSet(), ui::evDataSetAfterOpen,
                            core::EventMethod(this, &TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnBrowserRead));
  // This question is answered from remembered_, which the after-open handler above renews, so the
  // two handlers work as a pair.
  core::InstallEventHandler(browser->DataSet(), ui::evDetailNeedUpdate,
                            core::EventMethod(this, &TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnNeedUpdate));
  // An open card gives its value at once; a closed one has no current value yet, so the reading
  // waits for its first opening.
  if (ui::TDataSet* card = GetDataSet()) {
    if (card->Active())
      Remember();
    else
      core::InstallEventHandler(card, ui::evDataSetAfterOpen,
                                core::EventMethod(this, &TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnCardOpened));
  }
}

TFHDoNotUpdateTableBrowserIfFieldNotChanged::~TFHDoNotUpdateTableBrowserIfFieldNotChanged() {
  // The browser's dataset may be gone before this handler; the reference then yields null and
  // there is nothing to detach from.
  if (ui::TDataSet* data = browserData_.Get()) {
    core::RemoveEventHandler(data, ui::evDataSetAfterOpen,
                             core::EventMethod(this, &TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnBrowserRead));
    core::RemoveEventHandler(data, ui::evDetailNeedUpdate,
                             core::EventMethod(this, &TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnNeedUpdate));
  }
}

void TFHDoNotUpdateTableBrowserIfFieldNotChanged::Remember() {
  ui::TDataSet* card = GetDataSet();
  // While the card is closed the earlier value stays remembered.
  if (card && card->Active()) remembered_ = card->FieldByName(fieldName_).get_Value();
}

void TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnCardOpened(core::TComEvent& event) {
  core::PassEvent(event);
  Remember();
  // One opening is enough for the first value; from then on the browser's own openings renew it.
  core::RemoveEventHandler(GetDataSet(), ui::evDataSetAfterOpen,
                           core::EventMethod(this, &TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnCardOpened));
}

void TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnBrowserRead(core::TComEvent& event) {
  // The rest of the chain runs first, so the value is taken after the other handlers have done
  // their work.
  core::PassEvent(event);
  Remember();
}

void TFHDoNotUpdateTableBrowserIfFieldNotChanged::OnNeedUpdate(core::TComEvent& event) {
  ui::TDataSet* card = GetDataSet();
  if (!card || !card->Active()) return;
  // With 5 remembered, a card still holding 5 suppresses the update; a card now holding 7 leaves
  // the question untouched, and the next opening of the browser's dataset remembers 7.
  if (card->FieldByName(fieldName_).get_Value() != remembered_) return;
  event.DataAs<ui::TDetailUpdateQuestion>()->NeedUpdate = false;
  event.Handled = true;
}

TRefreshDataSetOnFieldChange::TRefreshDataSetOnFieldChange(ui::TDataSet& toRefresh, ui::TDataSet& watched,
                                                           const std::string& fieldName)
    : toRefresh_(&toRefresh) {
  // The handler's life is bound to the dataset it refreshes, which is why the callback below can
  // use toRefresh_ through this.
  core::CloseSelf(this, &toRefresh);
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, watched, fieldName, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
        // A dataset that does not offer the requery interface is left as it is.
        auto* requery = static_cast<ui::IRequeryDataSet*>(toRefresh_->GetInterface(ui::IRequeryDataSet::kIID));
        if (requery) requery->Requery();
      });
}

}  // namespace qel
