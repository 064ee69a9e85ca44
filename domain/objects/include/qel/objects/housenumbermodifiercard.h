// The house-number modifiers on a card: four pairs of virtual fields (type and value) in
// the memory dataset behind "DataSource_Modifiers" (link "VFLink_Modifiers"), filled from
// the record's modifier rows and handed to the save as the list attribute "H7ORHYIIK"
// (the application triggers write the rows); a card text field kept equal to the
// composite text of the pairs; and the check of the pairs.
//
//   qel::InstallHouseNumberModifiers(form, "Корп.", "MDF_ADDR", "КодАдреса", "адресе");
#pragma once

#include <string>

#include "ui/card.h"
#include "core/saferef.h"
#include "ui/fieldvalidator.h"

namespace qel {

// The four pairs of virtual fields, in slot order.
struct THouseNumberModifierPairNames {
  const char* Type;
  const char* Value;
};
extern const THouseNumberModifierPairNames nmHouseNumberModifiers[4];

extern const char* const SModifierTypeMissing;   // "Если указано значение модификатора, ..."
extern const char* const SModifierTypeTwice;     // "В %s не должно быть нескольких модификаторов одного типа."
extern const char* const SModifierValueMissing;  // "Если указан тип модификатора, ..."

// Keeps the card's target field equal to the composite text of the pairs (registered on
// the form as "I5MXQZU7I").
class TFHHouseNumberModifiers : public ui::TCommonViewEditFormHandler {
 public:
  TFHHouseNumberModifiers(ui::tCommonViewEditForm& form, std::string targetField, ui::TDataSet& modifiers,
                          const std::string& placeText);
  const char* ClassName() const override { return "TFHHouseNumberModifiers"; }
  // The instance of the form; the contract fails when there is none.
  static TFHHouseNumberModifiers& GetSelf(ui::tCommonViewEditForm& form);
  static TFHHouseNumberModifiers* TryGetSelf(ui::tCommonViewEditForm& form);
  ui::TDataSet* GetModifiersDataSet() const { return modifiers_.Get(); }
  // Puts the card's record into edit (insert when empty) and writes the composite text.
  void SetCompositeModifier();

 private:
  void OnModifiersPrepareRecord(core::TComEvent& event);
  std::string targetField_;
  core::TSafeRef<ui::TDataSet> modifiers_;
};

// Refuses a pair with a value and no type, a type and no value, or a type twice.
class TModifiersFieldValidator : public ui::TFieldValidator {
 public:
  TModifiersFieldValidator(ui::TDataSetRecordController& controller, std::string placeText);
  const char* ClassName() const override { return "TModifiersFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  std::string placeText_;
};

// The type choice of a pair ("Modifiers_EditFrame1".."4") offers no type another pair holds.
class TFHHouseNumberModifiersViewEdit : public ui::TCommonViewEditFormHandler {
 public:
  TFHHouseNumberModifiersViewEdit(ui::tCommonViewEditForm& form, ui::TDataSet& modifiers);
  const char* ClassName() const override { return "TFHHouseNumberModifiersViewEdit"; }

 private:
  void OnPrepareChoiceBrowser(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> modifiers_;
};

// Everything a card needs for its modifiers: the virtual pairs over modifierTable (owner
// key field ownerKeyField), the composite text in targetField (none when empty), the pair
// validator and the one-type-per-slot choices.
void InstallHouseNumberModifiers(ui::tCommonViewEditForm& form, const std::string& targetField,
                                 const std::string& modifierTable, const std::string& ownerKeyField,
                                 const std::string& placeText);

}  // namespace qel
