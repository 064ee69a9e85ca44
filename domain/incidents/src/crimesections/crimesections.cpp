/*
 * Fills the card preparation slots with functions that create form handlers or look up the object
 * search context. Code that prepares cards can then call these features through the slots without
 * depending on their classes. Registration must come before the cards that use the slots are
 * prepared.
 */
#include "qel/incidents/crimesections.h"

#include "qel/core/qelprepareform.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/incidents/employeeperson.h"
#include "qel/incidents/objectsearchsection.h"
#include "qel/incidents/relatesectionrefresh.h"
#include "qel/incidents/thingkind.h"
#include "ui/card.h"

namespace qel {

void RegisterCrimeSectionHandlers() {
  // No pointer to the new handler is kept. The employee and object search handlers pass themselves
  // to core::CloseSelf together with the form, which ties their lifetime to it.
  CardPreparationSlots().ThingKind = [](ui::tCommonViewEditForm& form, ui::TRowCommand) { new tfhThingKind(form); };
  CardPreparationSlots().RelateSectionRefreshHandler = [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    new tfhRelateSectionRefreshHandler(form);
  };
  CardPreparationSlots().EmployeePersonHandler = [](ui::tCommonViewEditForm& form) {
    new tfhEmployeePersonHandler(form);
  };
  CardPreparationSlots().ObjectSearchSection = [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    new tfhObjectSearchSection(form);
  };
  CardPreparationSlots().ObjectSearchContext = [](ui::TDataSet& dataSet) {
    return tfhObjectSearchSection::GetSearchContext(dataSet);
  };
  SetObjectSearchFormSource([](ui::TDataSet& dataSet) -> ui::tCommonViewEditForm* {
    ui::tCommonViewEditForm* form = nullptr;
    // A dataset with no form attached gives null, which callers must expect.
    return tfhObjectSearchSection::TryGetObjectForm(dataSet, form) ? form : nullptr;
  });
}

}  // namespace qel
