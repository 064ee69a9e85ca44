// The application triggers of accounting objects, persons and reference tables, and the
// colouring routine other areas call too.
//
// The accounting objects carry their category, department and access-restriction reason;
// weapons get the colours of their model; the owner of a thing, the holder of a bank
// account and a kinship appear as relations (A_RELAT), a kinship with its mirror kinship;
// an object's wanted flag follows its searches; a weapon card's operation sets the state of
// the weapon or ammunition; person names are tidied; an appearance and its photo belong to
// one object; the subdivision tree gets no cycle; OKTMO codes are zero-padded; a new load
// job starts in status 1.
#pragma once

#include <string>
#include <string_view>

#include "core/events.h"

namespace ui {
class TDravoConnection;
class TDataSet;
class TField;
}  // namespace ui

namespace qel {

// Dataset attributes these triggers read or put.
inline constexpr const char* kAttrAccessLimitReason = "18XY19R5U";  // text: why the access is restricted
inline constexpr const char* kAttrMirrorKinship = "7K2X50O6M";      // the row is another kinship's mirror
inline constexpr const char* kAttrPreventionMark = "CTPII68M6";     // Boolean: the address carries mark 1

// The A_RELAT type of a kinship.
inline constexpr int kRelTypeKinship = 107;

extern const char* const SAccObjectCategoryUnknown;  // "Не удалось определить категорию объекта учёта. ..."
extern const char* const SAccessLimitReasonRequired;  // "Необходимо указать причину ограничения доступа ..."
extern const char* const SKinshipWithSelf;  // "Нельзя быть родственником себе самому!"
extern const char* const SRecordNotFoundByKey;  // "Не удалось найти запись в таблице %s, по ключу %s, поле %s."
extern const char* const SAppearanceAndPhotoObjects;  // "Внешность и фото должны быть заведены на один и тот же объект"
extern const char* const SSubdivisionSubordination;  // "Изменения записи не будут сохранены, ..."

// Gives the object its colour: when both fields hold a value and OB_P_OKR has no row of
// that "КодОбъекта" and "Окраска", inserts one.
void AddRecordInOkraska(ui::TDravoConnection& connection, const ui::TField& colour, const ui::TField& object);
// The same with the dataset's fields "Окраска" and "КодОбъекта".
void AddRecordInOkraska(ui::TDravoConnection& connection, const ui::TDataSet& dataSet);

// The OKTMO text padded on the left with "0" to the field's size, at most 11 characters;
// a text without digits stays as it is.
std::string ZeroPaddedOktmo(std::string_view text, int fieldSize);

void Trigger_ACCOBJECT(void* data, core::TComEvent& event);
void Trigger_OBJECT_WEAPON(void* data, core::TComEvent& event);
void Trigger_KAR_OPR(void* data, core::TComEvent& event);
void Trigger_VES_RAR(void* data, core::TComEvent& event);
void Trigger_OB_P_ROZ(void* data, core::TComEvent& event);
void Trigger_OB_P_SCH(void* data, core::TComEvent& event);
void Trigger_LC_RODST(void* data, core::TComEvent& event);
void Trigger_PROFADR(void* data, core::TComEvent& event);
void Trigger_OBJECT_PERSON(void* data, core::TComEvent& event);
void Trigger_VN_PHOTO(void* data, core::TComEvent& event);
void Trigger_SO_OTDEL(void* data, core::TComEvent& event);
void Trigger_REKV_OVD(void* data, core::TComEvent& event);
void Trigger_XML_JOBS(void* data, core::TComEvent& event);

// Puts the triggers above in the library's trigger list (rows 4, 5, 6, 8, 12, 16, 18, 21,
// 22, 23, 26, 27 and 28); qel::Initialize calls it before the list's feature handler is
// installed.
void RegisterObjectTriggers();

}  // namespace qel
