// The control file of a wanted person (KND): its end fields follow the end date and are
// locked while an appeal of the file has a court decision of the group that ends it by
// itself; a cause of the search that needs a description refuses an empty one.
//
//   qel::InstallControlFileCard(true);   // prepare-form entry and "CreateFieldValidators_KND"
#pragma once

#include "ui/card.h"
#include "ui/recordcontroller.h"

namespace qel {

extern const char* const kControlFileStopLock;  // "9ZD4FKU6O"
// "При выбранной причине объявления в розыск необходимо заполнить описание причины."
extern const char* const SControlFileCauseNeedsDescription;

void InstallFormHandlers_KND(ui::tCommonViewEditForm& form);
void CreateFieldValidators_KND(ui::TDataSetRecordController& controller);
void InstallControlFileCard(bool install);

}  // namespace qel
