// The cards of the administrative-site model: the cutting element (RIFLING), whose one
// federal key "AOID" is edited as a settlement and a street, whose street side follows a
// single-house range and which lists after the save what the save changed; and the zone
// row (ZONES), whose site must lie in the zone's department.
//
//   qel::InstallAdmSiteCards();                      // from qel::Initialize
//   ui::PerformRowCommand(cutting, ui::rcModify);    // the card with its handlers
#pragma once

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace qel {

// The virtual dataset of the settlement and the street ("MemoryDataSource_AddrObj").
extern const char* const kVirtualTownField;    // "НаселПункт"
extern const char* const kVirtualStreetField;  // "Улица"

extern const char* const SCuttingTownIncorrect;     // hint: the element's object is no settlement
extern const char* const SRegionCentreNeedsStreet;  // a region's centre without a street
extern const char* const SCuttingStreetMismatch;    // the street lies outside the settlement
extern const char* const SEvenSignChanged;          // "Сторона улицы изменена на \"%s\"."
extern const char* const SEvenSignMismatch;         // hint: the side does not fit the house
extern const char* const SCuttingChangesHeading;    // the heading of the notices after a save
extern const char* const SZoneBeforeSite;           // a site chosen before the zone
extern const char* const SSiteOutsideZone;          // "Адм. участок из %s не может входить в состав зоны из %s."

void InstallFormHandlers_AdmSiteCut(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_Zones(ui::tCommonViewEditForm& form, ui::TRowCommand command);

// Fills the prepare-form entries of RIFLING and ZONES.
void InstallAdmSiteCards();

}  // namespace qel
