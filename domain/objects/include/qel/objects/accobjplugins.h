// Plug-ins of accounting-object browsers that the browser handler of the domain core asks
// for by name (qel/core/tablebrowserplugins.h):
//
//   "TDepartEditingPlugIn" (browsers of tables marked kDepartEditingTableMark that have
//   "КодОМ", for a user with extra right 1): the pop-up item kEditDepartCodeAction moves the
//   current record to another department. The dialog kEditDepartCaption offers the
//   departments (S_OVD) with the record's own preset; OK with another department writes it
//   to the record (read again by its record id), the same department or a cancel writes
//   nothing.
//
//   qel::InstallAccObjectPlugIns(true);   // the library's start-up does it; false removes them
#pragma once

namespace qel {

inline constexpr const char* kEditDepartCodeAction = "Action_EditDepartCode";
inline constexpr const char* kEditDepartCodeCaption = "Редактировать поле КодОМ";
inline constexpr const char* kEditDepartCaption = "Изменение привязки записи к ОП";
inline constexpr const char* kEditDepartChoice = "DBEditFrame";
inline constexpr const char* kEditDepartChoiceCaption = "Отделение полиции:";
inline constexpr const char* kEditDepartMemoryData = "MemoryDataSet";

void InstallAccObjectPlugIns(bool install);

}  // namespace qel
