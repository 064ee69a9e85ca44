// The handlers that adjust single compound keys (private to the key catalogue): each
// installer puts its handlers on one key's events; the handlers free themselves with it.
#pragma once

namespace ui {
class TCompoundKey;
}

namespace qel::detail {

// Skip rules on the key's check: no search for a record whose field is empty (fieldName
// lives as long as the program: a literal).
void InstallSkipWhenNull(ui::TCompoundKey& key, const char* fieldName);
// No search for a weapon with neither number nor mark.
void InstallSkipWeaponWithoutNumberAndMark(ui::TCompoundKey& key);
// No search for a control card whose КодТипаУч is not 1.
void InstallSkipControlCardOfOtherKind(ui::TCompoundKey& key);
// The phone rule: checksum and condition of a long number by its last ten characters.
void InstallPhoneRule(ui::TCompoundKey& key);
// The thing rule: check, checksum and condition of colouring 16.13.00.
void InstallThingRule(ui::TCompoundKey& key);
// The relation rule: a duplicate relation names its type.
void InstallRelationRule(ui::TCompoundKey& key);
// The wanted-person rule: the person, a field of the object's person part, is searched
// through that part's rows.
void InstallWantedPersonRule(ui::TCompoundKey& key);
// The case file's department, a field of its object's abstract part, searched through
// A_OBJEKT.
void InstallCaseFileDepartmentRule(ui::TCompoundKey& key);

}  // namespace qel::detail
