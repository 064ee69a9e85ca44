// The card of preventive work at an address (PROFADR): the check-date rule, the employee
// and the activity line, and the rented-housing mark (PRA_MARK row of mark 1) edited as a
// virtual Boolean that goes to the save logic in the attribute "CTPII68M6".
//
//   auto marks = qel::GetAddressPreventionMarkRec(prevention, qel::kRentalHousingMark);
//   bool rented = !marks->IsEmpty();
#pragma once

#include <memory>

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TDataSetRecordController;
}  // namespace ui

namespace qel {

inline constexpr int kRentalHousingMark = 1;
extern const char* const kRentalHousingField;  // "Съемное_жилье"
extern const char* const SEmployeeWithoutActivityLine;  // "Для выбранного сотрудника не указано поле ..."
extern const char* const SCheckDateTooEarly;   // "Дата проверки (%s) не может быть меньше текущей минус 10 дней (%s)"

// The open selection of the PRA_MARK rows of the dataset's "id_PRFADR" with markCode
// (empty when the mark is absent).
std::unique_ptr<ui::TDataSet> GetAddressPreventionMarkRec(ui::TDataSet& dataSet, int markCode);

// "ДатаПровер" not later than today and not earlier than ten days back.
void CreateFieldValidators_AddressPrevention(ui::TDataSetRecordController& controller);
// The rented-housing mark of the card ("VFLink_RentalHousing"), the employee choice
// (an employee needs an activity line) and the activity line that follows the employee.
void InstallFormHandlers_AddressPrevention(ui::tCommonViewEditForm& form, ui::TRowCommand command);

// Fills the PROFADR prepare-form entry and the named validator factory.
void InstallAddressPreventionCard(bool install);

}  // namespace qel
