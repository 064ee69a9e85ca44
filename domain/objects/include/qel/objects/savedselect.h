// Saved selections: every table browser whose table has a whole-number key (the first
// record-id field, else the first unique field, of type INTEGER, WORD or LARGEINT) gets two
// commands in its pop-up menu:
//
//   "SaveSelect"     stores, under a name the user gives, the key of every row the browser's
//                    whole request selects (fetched to the client or not): one SSEL$CTG row
//                    owned by the user ("Ответств." = the user's personal code) and, by one
//                    INSERT ... SELECT built from that request, one SSEL$DATA row per key, in
//                    one transaction;
//   "RestoreSelect"  offers the user's own selections of the table and adds the chosen one
//                    to the browser's dataset as a restriction of its own (a request named
//                    kSavedSelectRequestPrefix plus a fresh GUID), then reads the rows again.
//
//   qel::InstallSavedSelect(true);   // the library's start-up does it; false removes it
#pragma once

namespace qel {

inline constexpr const char* kSaveSelectAction = "SaveSelect";
inline constexpr const char* kRestoreSelectAction = "RestoreSelect";
inline constexpr const char* kRestoreSelectMenuCaption = "Восстановить выборку";
inline constexpr int kSaveSelectShortCut = 16467;     // Ctrl+S
inline constexpr int kRestoreSelectShortCut = 49235;  // Ctrl+Alt+S
inline constexpr const char* kSavedSelectRequestPrefix = "3P44DUTPM_sav_sel";
inline constexpr const char* kSaveSelectCaption = "Сохранить выборку";
inline constexpr const char* kRestoreSelectCaption = "Выберите выборку для восстановления";
// A stored row whose "ИмяПоля" is no whole-number field of the browsed table.
extern const char* const SSavedSelectBadField;  // "Выборка сохранена для поля \"%s\", которого нет в таблице \"%s\""

void InstallSavedSelect(bool install);

}  // namespace qel
