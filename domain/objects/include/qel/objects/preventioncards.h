// The cards of preventive work with persons: the preventive-accounting record (LC_D_PRF),
// the prevention measure (PROFWORK), the persons who attended a measure (PRW_PRES) and the
// link of a person measure with an address measure (PRA_L_A), and the person-address
// restriction that a measure card opened from such a link gets.
//
//   qel::InstallPreventionCards(true);   // the prepare-form entries of the four tables
//   qel::AddPersonRestrictionByAddressOrViceVersa(card, "DBEditFrame_Person");
#pragma once

#include <string>

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace qel {

inline constexpr int kGroupPreventiveAccounting = 235;  // kinds of accounting that are preventive
inline constexpr int kGroupNotPreventive = 236;         // kinds that are not
inline constexpr int kGroupJuvenileCategories = 238;    // categories of juvenile affairs

extern const char* const SPersonNotLinkedToAddress;   // "Данное Лицо не связано с адресом, ..."
extern const char* const SAddressNotLinkedToPerson;   // "Данный Адрес не связан с лицом, ..."
extern const char* const SPersonMeasureLinkedAtAddress;  // "... проведена %s по адресу %s."
extern const char* const SPersonMeasureLinked;        // "... проведена по адресу."
extern const char* const SReleaseDataFirst;           // "До внесения данных в этот раздел ..."
extern const char* const SJuvenileDataDeleted;        // "Т.к. указанная категория учета не является ..."
extern const char* const kProphAccountingField;       // "ПрофУчёт"

// On a PROFWORK or PROFADR card opened in the context of a PRA_L_A card whose other
// measure is set: the named choice offers only persons (addresses) linked to the other
// measure's address (person) and refuses any other. Another table fails the contract.
void AddPersonRestrictionByAddressOrViceVersa(ui::tCommonViewEditForm& card, const std::string& frameName);

void InstallFormHandlers_ProfAcc(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_ProfWork(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_PRW_PRES(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_PersonsPreventionByAddress(ui::tCommonViewEditForm& form, ui::TRowCommand command);

// Fills the prepare-form entries of LC_D_PRF, PROFWORK, PRW_PRES and PRA_L_A (true); the
// list itself is emptied as a whole when the library unloads.
void InstallPreventionCards(bool install);

}  // namespace qel
