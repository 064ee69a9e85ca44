// The wanted-record card (OB_P_ROZ, for things and documents): the departments of who put
// the object on the list and who took it off follow the employees, the plot must be
// filled, and the registration categories offered fit the wanted object (documents or
// things). The wanted persons', vehicles' and weapons' cards add to these their own part rules.
//
//   qel::InstallWantedRecordCard();   // the OB_P_ROZ and OBJECT_SEARCH_* entries of the prepare-form dispatcher
#pragma once

#include "ui/card.h"

namespace qel {

extern const char* const kWantedPlotFrame;        // "DBEditFrame_SearchPlot"
extern const char* const kWantedCategoryFrame;    // "DBEditFrame_MatterCategory"
extern const char* const kWantedCategoryRequest;  // "58VBNWT8"
extern const char* const SWantedPlotRequired;  // "Необходимо заполнить фабулу розыска."
extern const char* const kWantedBelongsFrame;    // "DBEditFrame_WeaponBelongs"
extern const char* const kWantedBelongsRequest;  // "BTUFLZ2RV": the belonging choice's own restriction
extern const char* const kWantedTriadLock;       // "3ZBOXURA4"
// Sent on a wanted card's dataset when its object was replaced: the part follows.
extern const char* const evWantedObjectChanged;  // "4C32Y0SC9"

void InstallFormHandlers_Search(ui::tCommonViewEditForm& form);
void InstallFormHandlers_Search_Thing(ui::tCommonViewEditForm& form);
void InstallFormHandlers_Search_Document(ui::tCommonViewEditForm& form);
// The wanted persons', vehicles' and weapons' cards (DB objects OBJECT_SEARCH_*): the
// wanted record's rules, the part's object key kept equal to the record's object, and for
// weapons the belonging by who lost it and the triad's kind, calibre and country.
void InstallFormHandlers_Search_Person(ui::tCommonViewEditForm& form);
void InstallFormHandlers_Search_Transport(ui::tCommonViewEditForm& form);
void InstallFormHandlers_Search_Weapon(ui::tCommonViewEditForm& form);
void InstallWantedRecordCard();

}  // namespace qel
