#include "qel/incidents/crimesections.h"

#include "qel/core/qelprepareform.h"
#include "qel/incidents/relatesectionrefresh.h"
#include "qel/incidents/thingkind.h"
#include "ui/card.h"

namespace qel {

void RegisterCrimeSectionHandlers() {
  CardPreparationSlots().ThingKind = [](ui::tCommonViewEditForm& form, ui::TRowCommand) { new tfhThingKind(form); };
  CardPreparationSlots().RelateSectionRefreshHandler = [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    new tfhRelateSectionRefreshHandler(form);
  };
}

}  // namespace qel
