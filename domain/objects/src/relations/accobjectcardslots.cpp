/*
 * Plugs the relation, event and object-choice handlers into the function slots through which form
 * and card preparation reach them. One call to RegisterAccObjectCardSlots fills the slots and
 * installs the form handlers for snA_RELAT and snDESKMENU; a card prepared before that call gets
 * none of this. The relation section handlers tie themselves to their form, so the lambdas create
 * them with a bare new and keep no pointer.
 */
#include "qel/objects/accobjectcardslots.h"

#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qelformcreate.h"
#include "qel/core/qelprepareform.h"
#include "qel/objects/deskmenuitems.h"
#include "qel/objects/objectdescrfield.h"
#include "qel/objects/objectcategorypair.h"
#include "qel/objects/relationcard.h"
#include "qel/objects/relationcontrol.h"
#include "qel/objects/relationsections.h"
#include "qel/objects/searchscrollsync.h"
#include "ui/card.h"
#include "ui/tablebrowser.h"

namespace qel {

void RegisterAccObjectCardSlots() {
  FormCreateSlots().IsRelationDataSetInObjectContext = [](ui::TDataSet& dataSet) {
    return IsRelationDataSetInObjectContext(dataSet);
  };
  FormCreateSlots().BuildAccObjectAdditionalSections = BuildAccObjectAdditionalSections;
  CardPreparationSlots().RelateSectionHandler = [](ui::tCommonViewEditForm& form) -> core::TWBaseClass* {
    return new TFHRelateSectionHandler(form);
  };
  // Takes the relation control as a base pointer, the type RelateSectionHandler returns. The cast
  // finds the control again, and an object of another class gets no sorter.
  CardPreparationSlots().EventRelationControlSorter = [](core::TWBaseClass& relateSectionHandler) {
    if (auto* control = dynamic_cast<THRelationControl*>(&relateSectionHandler))
      new THEventRelationControlSorter(*control);
  };
  CardPreparationSlots().RelateSectionCustomHandler = [](ui::tCommonViewEditForm& form, const std::string& listName,
                                                         const std::string& objectTable) {
    // The slot passes the list name before the table, while the constructor wants the table first.
    // Both are strings, so a mix-up would still compile.
    new TFHRelateSectionCustomHandler(form, objectTable, listName);
  };
  SetFormHandlersInstaller(snA_RELAT,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { PrepareRelationForm(form); });
  SetFormHandlersInstaller(snDESKMENU,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_DeskMenu(form); });
  CardPreparationSlots().ObjectCategoryPair = [](ui::tCommonViewEditForm& form, const std::string& objectFrame,
                                                 const std::string& categoryFrame) {
    // A card whose frame does not hold the pair yet keeps its plain object field.
    if (form.FindComponent(categoryFrame) && form.FindComponent(objectFrame))
      new TFHObjectCategory(form, categoryFrame, objectFrame);
  };
  CardPreparationSlots().AddSHAlgKeyDescrField = [](ui::tCommonViewEditForm& card, const std::string& sectionName,
                                                    const std::string& label, int size, int width) {
    // A card frame without the section (one generated from the dictionary) shows none.
    if (auto* section = card.FindComponentAs<ui::TSection_Browser>(sectionName))
      AddSHAlgKeyDescrField(*section, label, size, width);
  };
  CardPreparationSlots().AddBrwHAlgObjDescrField = AddBrwHAlgObjDescrField;
  // Unlike the RelateSectionHandler slot, this one hands ownership to the caller, who must keep
  // the result for as long as it is to work.
  CardPreparationSlots().SearchScrollingSynchronizer = [](ui::TDataSet& list, ui::TDataSet& card) {
    return std::unique_ptr<core::TWBaseClass>(std::make_unique<TSearchScrollingSynchronizer>(list, card));
  };
}

}  // namespace qel
