// The wanted-record card (OB_P_ROZ, for things and documents): the departments of who put
// the object on the list and who took it off follow the employees, the plot must be
// filled, and the registration categories offered fit the wanted object (documents or
// things).
//
//   qel::InstallWantedRecordCard();   // the OB_P_ROZ entry of the prepare-form dispatcher
#pragma once

#include "ui/card.h"

namespace qel {

extern const char* const kWantedPlotFrame;        // "DBEditFrame_SearchPlot"
extern const char* const kWantedCategoryFrame;    // "DBEditFrame_MatterCategory"
extern const char* const kWantedCategoryRequest;  // "58VBNWT8"
extern const char* const SWantedPlotRequired;  // "Необходимо заполнить фабулу розыска."

void InstallFormHandlers_Search(ui::tCommonViewEditForm& form);
void InstallFormHandlers_Search_Thing(ui::tCommonViewEditForm& form);
void InstallFormHandlers_Search_Document(ui::tCommonViewEditForm& form);
void InstallWantedRecordCard();

}  // namespace qel
