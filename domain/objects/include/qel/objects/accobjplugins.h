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
//   "TStopRelationPlugIn" (A_RELAT browsers whose relations may change): kStopRelationAction
//   edits the stop date "ДатаПрекр." of the current relation in the dialog
//   kStopRelationDialogCaption, taken from the card the modify command prepares (a link
//   section's: the related object's card with the relation frame, whose data source is
//   "DataSource_A_RELAT"); a card without that frame does nothing, a date the person may not
//   change is refused (kStopRelationNotEditableText), a relation already stopped asks first.
//   OK posts the relation through its record controller; anything else drops the change.
//
//   "InstallTableBrowserHandlers_AccObjects" (browsers of accounting objects and A_OBJEKT):
//   - kInformationOutAction: the issue record the person enters on the OUTPUTIN card
//     (without object) is written once for every object of the browser's selection, in one
//     transaction. The selection may hold at most REK_REG."МаксКолЗап" rows of the region
//     (kInfoOutNoLimitText, kInfoOutTooManyText); the person confirms the count first; an
//     object that already has the same issue (a compound-key duplicate) is skipped; more
//     than one row shows a progress window whose cancel writes nothing.
//   - kFindAccObjectLinksAction, kSelectGXBaseObjectsAction: the link export and the choice
//     of a graph-map base's objects, ordered through GXExportSlots() (qel/core/gxexportslots.h).
//     A browser made while a slot is empty gets no such item.
//
//   qel::InstallAccObjectPlugIns(true);   // the library's start-up does it; false removes them
#pragma once

#include <string>

namespace ui {
class TDataSet;
}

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

inline constexpr const char* kStopRelationAction = "Action_StopRelation";
inline constexpr const char* kStopRelationCaption = "Прекратить связь...";
inline constexpr const char* kStopRelationDialogCaption = "Прекращение связи";
inline constexpr const char* kStopRelationFrameCaption = "Прекратить связь с:";
inline constexpr const char* kStopRelationNotEditableText = "Невозможно отредактировать дату прекращения";
inline constexpr const char* kStopRelationAlreadyStoppedText =
    "Эта связь уже прекращена. Хотите изменить дату прекращения связи?";

inline constexpr const char* kInformationOutAction = "InformationOut";
inline constexpr const char* kInformationOutCaption = "Отметка о выдаче информации";
inline constexpr const char* kInfoOutCardCaption = "Установка отметки о выдаче информации:";
inline constexpr const char* kInfoOutProgressText = "Установка отметки о выдаче информации";
inline constexpr const char* kInfoOutWaitCaption = "Пожалуйста, подождите...";
inline constexpr const char* kInfoOutNoLimitText =
    "Не удалось получить ограничение на количество записей в выборке.\r\nНеобходимо заполнить параметр "
    "\"Максимальное кол-во записей для отметки выдачи информации\" в таблице \"Реквизиты региона\"";
inline constexpr const char* kInfoOutTooManyText =
    "В выборке слишком много записей - %d. Добавление отметки о выдаче информации разрешено только для выборки из "
    "не более чем %d %s.";
inline constexpr const char* kInfoOutConfirmText =
    "Отметка о выдаче информации будет установлена для %d %s в выборке. Продолжить?";

inline constexpr const char* kFindAccObjectLinksAction = "FindAccObjectLinks";
inline constexpr const char* kFindAccObjectLinksCaption = "Экспорт связей для графического представления";
inline constexpr const char* kGxExportRunningText =
    "Экспорт связей выполняется.\r\nПодождите его окончания и повторите попытку.";
inline constexpr const char* kGxExportDialogCaption = "Экспорт для графического представления";
inline constexpr const char* kGxExportParamsData = "FindParamsDataSet";
inline constexpr const char* kGxExportParamsSource = "FindParamsDataSource";
inline constexpr const char* kGxExportFolder = "КаталогЭкспорта";
inline constexpr const char* kSelectGXBaseObjectsAction = "SelectGXBaseObjects";
inline constexpr const char* kSelectGXBaseObjectsCaption = "Объекты в карте анализа связей";

// Stops the current relation of rows (see "TStopRelationPlugIn" above).
void DoStopRelation(ui::TDataSet& rows);

void InstallAccObjectPlugIns(bool install);

}  // namespace qel
