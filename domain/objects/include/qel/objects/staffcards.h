// The staff cards: employees (SO_OPER), subdivisions (SO_OTDEL), users (USERS) and the
// requisites of a department (REKV_OVD). The employee card keeps its subdivision, office
// subdivision and department codes in step and, for users of access level 10 and below,
// lets filled fields be changed only where the dismissal date, the note and the rank are
// concerned; a subdivision cannot be its own parent; a user takes its name from the chosen
// employee, chosen in its department or above; a department's chief is written with the
// name declined into the genitive and the dative. InstallStaffCards fills the prepare-form
// entries of the domain core (qel::Initialize).
//
//   qel::InstallStaffCards();
//   ui::PerformRowCommand(employees, ui::rcModify);   // the card with its handlers
#pragma once

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
}

namespace qel {

// Record choices and lock reasons the cards use.
extern const char* const kParentSubDivFrame;     // "DBEditFrame_ParentSubDivCode"
extern const char* const kParentSubDivRequest;   // "CLO4YM1U4"
extern const char* const kSoOperFrame;           // "DBEditFrame_SoOper"
extern const char* const kSoOperChoiceRequest;   // "L3F5ZYIST"
extern const char* const kSubdivLock;            // "528LVO7YK"
extern const char* const kAccessLevelLock;       // "4G61DI8ZL"
extern const char* const kChiefDeclensionLock;   // "HXLBWJ6W1"

// The lowest access level (0 is the highest) whose users may not change filled employee fields.
inline constexpr int kEmployeeLockAccessLevel = 10;

void InstallFormHandlers_SO_OPER(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_SO_OTDEL(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_Users(ui::tCommonViewEditForm& form);
void InstallFormHandlers_REKV_OVD(ui::tCommonViewEditForm& form);
// For a REKV_OVD dataset edited by a user whose access level is not 0: the declined names
// are the program's to write.
void Disable_REKV_OVD_Fields(ui::TDataSet& dataSet);

// The user name formed from an employee's surname field and names: the surname field as it
// is, then the initial of each name ("И."), blank-separated; an empty name gives no initial.
std::string UserNameOfEmployee(const std::string& surname, const std::string& name, const std::string& patronymic);

void InstallStaffCards();

}  // namespace qel
