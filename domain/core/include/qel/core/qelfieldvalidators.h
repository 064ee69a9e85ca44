// The field-validator factory: one ordered chain of table tests. The first entry whose
// names match the table of the controller's dataset (without regard to case; for an
// accounting object its database-object name) attaches that entry's validators, in the
// entry's order, and ends the walk; a table of no entry, or a dataset without a table,
// gets nothing from here.
//
//   qel::CreateQelFieldValidators(controller);   // from the record-controller-created handler
//
// Validators that other units of the library build are reached through named factories,
// filled by their owners at start-up (an empty one is skipped):
//
//   qel::SetFieldValidatorsFactory("CreateFieldValidators_SU_ADM", &CreateFieldValidators_SU_ADM);
//
// FieldValidatorsFactoryNames() lists every name the chain calls; setting any other name
// fails the core framework's contract.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {
class TDataSetRecordController;
}

namespace qel {

using TFieldValidatorsFactory = std::function<void(ui::TDataSetRecordController&)>;

void CreateQelFieldValidators(ui::TDataSetRecordController& controller);

// Fill (or, with an empty function, empty) the named factory.
void SetFieldValidatorsFactory(const std::string& name, TFieldValidatorsFactory factory);
// The names of the factories the chain calls, in chain order, each once.
std::vector<std::string> FieldValidatorsFactoryNames();
// Empties every named factory (at library unload).
void ClearFieldValidatorsFactories();

}  // namespace qel
