// The person card's age rules: the number of full years shown in the card's memory dataset
// DataSet_Age (field ПолныхЛет, never stored), and the marks the administrative-protocol
// section's dataset gets so that no protocol is written against a deceased person or one
// under 16 (the row-command checker reads kAttrPersonDead / kAttrPersonUnderSixteen).
// A new appearance record takes the person's sex. Handlers live as long as the card.
//
//   new qel::TFHPerson_CheckAge(card);
//   new qel::TFHFullYearsAge(card);     // core::EError without DataSource_Age
#pragma once

#include <optional>

#include "core/datetime.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
}

namespace qel {

inline constexpr int kAdmProtocolMinimumAge = 16;

// Full years on today of a person born on birth; nothing when birth lies after today.
std::optional<int> FullYears(core::TDateTime birth, core::TDateTime today);
// Born later than the same day 16 years before today (so 16 today is not under 16).
bool IsUnderSixteen(core::TDateTime birth, core::TDateTime today);

class TFHPerson_CheckAge : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPerson_CheckAge(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHPerson_CheckAge"; }
  // Adds the death or under-16 mark of the card's person to a dataset of the section.
  void MarkSectionDataSet(ui::TDataSet& dataSet);
};

// A new appearance record (section Vneshnost, OB_P_VN) takes the person's sex, when known.
class TFHExterior_PresetSex : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHExterior_PresetSex(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHExterior_PresetSex"; }
  // Lists the sex preset for a new record of a dataset of the section.
  void WatchSectionDataSet(ui::TDataSet& dataSet);

 private:
  void OnGetPresets(core::TComEvent& event);
};

class TFHFullYearsAge : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHFullYearsAge(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHFullYearsAge"; }

 private:
  void Update(const ui::TField& birth);
};

}  // namespace qel
