// A record-choice field that fills itself from a field it depends on: when the master
// field of the card's main dataset is edited, the dependent choice takes the one record
// its requests still leave, or is cleared when none or several remain (or the master is
// cleared). Nothing happens while the record controller disables the dependent field.
//
//   qel::SetupDependentChoiceFieldAssignment(card, "КодОМ", "DBObjectChoice_Department");
#pragma once

#include <string>

#include "core/wbase.h"

namespace ui {
class TDBObjectChoice;
class TField;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

class TSetupDependentChoiceField : public core::TWBaseClass {
 public:
  // dependent: a record choice of the card; freed with the card.
  TSetupDependentChoiceField(ui::tCommonViewEditForm& card, const std::string& masterFieldName,
                             ui::TDBObjectChoice& dependent);
  ~TSetupDependentChoiceField() override;
  const char* ClassName() const override { return "TSetupDependentChoiceField"; }

 private:
  void MasterChanged(ui::TField& master);
  ui::tCommonViewEditForm& card_;
  ui::TDBObjectChoice& dependent_;
};

// dependentFrameName names a record choice of the card; a card without it fails the
// contract.
void SetupDependentChoiceFieldAssignment(ui::tCommonViewEditForm& card, const std::string& masterFieldName,
                                         const std::string& dependentFrameName);

}  // namespace qel
