/*
 * Connects the card-field handlers to the card preparation slots, so that code preparing a card
 * can call a slot without knowing the handler class. Installing puts a small function into each
 * slot that creates the handler for the given form or controller; uninstalling empties the same
 * slots. The request for employees who are not discharged is registered with the same flag.
 */
#include "qel/core/cardfieldhandlers.h"

#include <memory>

#include "cardfields/checkinsearch.h"
#include "cardfields/modelfields.h"
#include "qel/core/employeefields.h"
#include "qel/core/qelprepareform.h"
#include "ui/objectchoice.h"

namespace qel {

void InstallCardFieldHandlers(bool install) {
  TCardPreparationSlots& slots = CardPreparationSlots();
  RegisterNotDischargedEmployeesRequest(install);
  // Both halves must cover the same slots: one that is filled below but not cleared here would
  // survive uninstalling.
  if (!install) {
    slots.ThingWeaponModel = nullptr;
    slots.NameWithModel = nullptr;
    slots.NewCodePrepare = nullptr;
    slots.EnsureOperPostSet = nullptr;
    slots.NotDischargedEmployee = nullptr;
    slots.NeedCheckInSearch = nullptr;
    slots.CheckInSearch = nullptr;
    slots.CheckInSearchOnSelect = nullptr;
    return;
  }
  // Handlers for a whole card are passed to the form as a unique_ptr, which makes the form their
  // owner.
  slots.ThingWeaponModel = [](ui::tCommonViewEditForm& form) {
    form.AddHandler(std::make_unique<TFHThing_WeaponModel>(form));
  };
  slots.NameWithModel = [](ui::tCommonViewEditForm& form, const std::string& nameField, const std::string& codeField,
                           const std::string& modelTable) {
    form.AddHandler(std::make_unique<TFHNameWithModel>(form, nameField, codeField, modelTable));
  };
  slots.NewCodePrepare = [](ui::tCommonViewEditForm& form, ui::TDataSet* memoryData) {
    form.AddHandler(std::make_unique<TFHNewCodePrepare>(form, memoryData));
  };
  slots.EnsureOperPostSet = [](ui::tCommonViewEditForm& form, const std::string& employeeFrame) {
    form.AddHandler(std::make_unique<TFHEnsureOperPostSet>(form, employeeFrame));
  };
  slots.NotDischargedEmployee = [](ui::TDBInputController& controller) {
    // A controller that is not an object choice fails the cast and gets no handler.
    if (auto* choice = dynamic_cast<ui::TDBObjectChoiceController*>(&controller)) new TFHNotDischargedEmployee(*choice);
  };
  slots.NeedCheckInSearch = [](ui::TDataSet& dataSet, const std::string& tableName) {
    // Calls the free function, not the slot of the same name; the dataset converts implicitly to
    // the owner parameter.
    return NeedCheckInSearch(dataSet, tableName);
  };
  slots.CheckInSearch = [](ui::tCommonViewEditForm& form) {
    form.AddHandler(std::make_unique<TFHCheckInSearch>(form));
  };
  slots.CheckInSearchOnSelect = [](ui::TDBInputController& controller) {
    // The pointer is not kept because TCheckInSearchOnSelect ties its own life to the controller.
    if (auto* choice = dynamic_cast<ui::TDBObjectChoiceController*>(&controller)) new TCheckInSearchOnSelect(*choice);
  };
}

}  // namespace qel
