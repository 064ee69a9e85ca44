// The numbering of weapon control cards (KART_OR): the highest card number of a department
// in a year and the quittance number of a card. The staff-and-weapons area fills the slot;
// the card trigger asks through it, so the trigger builds and runs before that area exists.
// While the slot is empty both calls raise core::EWException with kWeaponCardNumberingMissing,
// so a new control-registered card is refused rather than numbered by a guess.
//
//   qel::SetWeaponCardNumbering({GetMax, FormQuittance});
//   std::int64_t next = qel::GetMaxKART_OR_CardNo(connection, department, date) + 1;
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/variant.h"
#include "dataschema/fieldvalue.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const kWeaponCardNumberingMissing;

struct TWeaponCardNumbering {
  // MAX("N карточки") of the department's control-registered cards of the date's year.
  std::function<std::int64_t(ui::TDravoConnection&, const dataschema::TFieldValue& department,
                             const core::Variant& registrationDate)>
      GetMaxCardNo;
  // The quittance number of the card number in the department.
  std::function<std::string(ui::TDravoConnection&, std::int64_t cardNo, const dataschema::TFieldValue& department)>
      FormQuittanceNumber;
};

// Fills (or, with empty functions, empties) the slot.
void SetWeaponCardNumbering(TWeaponCardNumbering numbering);
bool HasWeaponCardNumbering();

std::int64_t GetMaxKART_OR_CardNo(ui::TDravoConnection& connection, const dataschema::TFieldValue& department,
                                  const core::Variant& registrationDate);
std::string FormKART_OR_QuittanceNumber(ui::TDravoConnection& connection, std::int64_t cardNo,
                                        const dataschema::TFieldValue& department);

}  // namespace qel
