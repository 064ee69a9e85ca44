// The weapon control card (KART_OR): its number within the territorial department and the
// registration year, its quittance number ("КодУДиР/number"), the owner it must name, and
// the event it belongs to, which only a card in input keeps open to change.
//
//   qel::InstallWeaponControlCard(true);   // the numbering slot and the KART_OR entry
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"
#include "dataschema/fieldvalue.h"
#include "ui/card.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const kControlCardRenumberedAttr;  // "1V0QQS0HC", set by the card's save trigger
extern const char* const kControlCardEventLock;       // "HJK1R1E3A"
extern const char* const SControlCardRenumberedCaption;
extern const char* const SControlCardNeedsOrganizationOrHead;
extern const char* const SControlCardNeedsOwner;

// The largest "N карточки" of the department's control-registered cards of the year of
// registrationDate; 0 when there is none.
std::int64_t MaxControlCardNo(ui::TDravoConnection& connection, const dataschema::TFieldValue& department,
                              const core::Variant& registrationDate);
// "КодУДиР/number" of the department's REK_OVDR row ("/number" when it has none).
std::string ControlCardQuittanceNumber(ui::TDravoConnection& connection, std::int64_t cardNo,
                                       const dataschema::TFieldValue& department);

void InstallFormHandlers_WeaponControlCard(ui::tCommonViewEditForm& form);
void InstallWeaponControlCard(bool install);

}  // namespace qel
