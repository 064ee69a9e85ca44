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
//   "TObFileSavePlugIn", "TObFileViewPlugIn" (OB_FILE browsers): kObFileSaveAction writes the
//   current row's "Binary" to a file the user names (dialog kObFileSaveDialogCaption);
//   kObFileViewAction writes it into a fresh folder of this process's private temporary
//   folder under the row's name reduced to a plain base name and extension, created
//   exclusively, and shows it with the desktop's viewer. A file type that may run as a
//   program (kObFileNotOpenedText) is written but not opened. Both are enabled for a row
//   with a file name; a row without binary data does nothing.
//
//   qel::InstallAccObjectPlugIns(true);   // the library's start-up does it; false removes them
#pragma once

#include <string>

namespace qel {

inline constexpr const char* kEditDepartCodeAction = "Action_EditDepartCode";
inline constexpr const char* kEditDepartCodeCaption = "Редактировать поле КодОМ";
inline constexpr const char* kEditDepartCaption = "Изменение привязки записи к ОП";
inline constexpr const char* kEditDepartChoice = "DBEditFrame";
inline constexpr const char* kEditDepartChoiceCaption = "Отделение полиции:";
inline constexpr const char* kEditDepartMemoryData = "MemoryDataSet";

inline constexpr const char* kObFileSaveAction = "Action_Save";
inline constexpr const char* kObFileSaveCaption = "Сохранить в файле...";
inline constexpr const char* kObFileViewAction = "Action_View";
inline constexpr const char* kObFileViewCaption = "Просмотр бинарных данных...";
inline constexpr const char* kObFileSaveDialogCaption = "Сохранить в файле";
inline constexpr const char* kObFileSaveDialogData = "FileNameDataSet";  // field "FileName"
inline constexpr const char* kObFileSaveFilterAttr = "Filter";           // "*.%s|*.%s" on the dialog
inline constexpr const char* kObFileNotOpenedText =
    "Файл \"%s\" сохранён, но не открыт: файлы этого типа могут оказаться программами";

// The name a file row is written under for viewing: the last part of name (no folders, no
// "." or ".."), then "." and the extension reduced to letters, digits, "_" and "-".
std::string ObFileSafeName(const std::string& name, const std::string& extension);
// Whether a file of that name may run as a program when opened.
bool ObFileMayRun(const std::string& fileName);

void InstallAccObjectPlugIns(bool install);

}  // namespace qel
