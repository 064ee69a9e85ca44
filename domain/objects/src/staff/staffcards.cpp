#include "qel/objects/staffcards.h"

#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"

namespace qel {

const char* const kParentSubDivFrame = "DBEditFrame_ParentSubDivCode";
const char* const kParentSubDivRequest = "CLO4YM1U4";
const char* const kSoOperFrame = "DBEditFrame_SoOper";
const char* const kSoOperChoiceRequest = "L3F5ZYIST";
const char* const kSubdivLock = "528LVO7YK";
const char* const kAccessLevelLock = "4G61DI8ZL";
const char* const kChiefDeclensionLock = "HXLBWJ6W1";

void InstallStaffCards() {
  SetFormHandlersInstaller(snSO_OPER, &InstallFormHandlers_SO_OPER);
  SetFormHandlersInstaller(snSO_OTDEL, &InstallFormHandlers_SO_OTDEL);
  SetFormHandlersInstaller(snUSERS, [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_Users(form); });
  SetFormHandlersInstaller(snREKV_OVD,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_REKV_OVD(form); });
}

}  // namespace qel
