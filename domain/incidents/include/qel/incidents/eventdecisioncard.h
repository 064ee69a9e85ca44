// The decision card (SB_RESH, frame Frame_SB_RESH): what it shows and requires follows the
// decision kind, through its article flags (S_RESH "УК", "УПК", "Адм") and its algorithm
// codes (decisionalgorithms.h). Two handlers share one base: the first shows the panels of
// OsnDataGroupBox whose condition holds and stacks them in design order, the second marks
// fields required by algorithm. Both act only when the decision information changed: on
// construction and after a scroll to a record of another kind or flags.
//
//   qel::InstallFormHandlers_SB_RESH(card);  // prepare-form dispatcher, decision maker
//
// Required marks are only ever added: a field required for one kind stays required after a
// scroll to a kind that does not require it.
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "qel/incidents/decisionalgorithms.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TComponent;
class TPanel;
}  // namespace ui

namespace qel {

enum class TDecisionFlag : std::uint8_t { dfUK = 0, dfUPK = 1, dfAdm = 2 };
using TDecisionFlagSet = std::bitset<3>;
enum class TCondType : std::uint8_t { ctFlag = 0, ctAlgorithms = 1, ctAlways = 2 };

// The reason of the required marks this card sets.
inline constexpr const char* kDecisionRequiredReason = "I64ZNFKM6";

struct TCondItemRec {
  ui::TComponent* Component = nullptr;  // a control, or nullptr for a field item
  std::string FieldName;                // the field of a field item
  TCondType CondType = TCondType::ctAlways;
  TDecisionFlag Flag = TDecisionFlag::dfUK;
  TSetOfByte Algorithms;
  bool Inverse = false;
};

class TFHEventDecision_CustomFields : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEventDecision_CustomFields(ui::tCommonViewEditForm& form);
  ~TFHEventDecision_CustomFields() override;
  const char* ClassName() const override { return "TFHEventDecision_CustomFields"; }

  const std::vector<TCondItemRec>& Items() const { return items_; }
  // The union of the codes of all algorithm items.
  TSetOfByte get_AlgorithmsChangingState() const;
  // Reads the record's kind, its flags and the codes that matter here; changed is false
  // when all three equal those of the last check.
  void do_RenewDecisionInfo(bool& changed);
  const TDecisionFlagSet& LastFlags() const { return lastFlags_; }
  const TSetOfByte& LastAlgorithms() const { return lastAlgorithms_; }

 protected:
  // Called once by the derived constructor: collects the items, then checks the states.
  void Start();
  virtual void do_FindItems() = 0;
  virtual void do_CheckStates() = 0;
  // Whether the item's condition holds for the last decision information.
  bool Holds(const TCondItemRec& item) const;

  void do_AddCondItemRec(const TCondItemRec& item) { items_.push_back(item); }
  void do_AddCondItemRec(TCondType type, TDecisionFlag flag, ui::TComponent* component);
  void do_AddCondItemRec(TCondType type, const TSetOfByte& algorithms, ui::TComponent* component, bool inverse);
  void do_AddCondItemRec(ui::TComponent* component);
  void ClearItems() { items_.clear(); }

 private:
  void OnAfterScroll(core::TComEvent& event);

  std::vector<TCondItemRec> items_;
  bool initialized_ = false;
  std::int64_t lastDecisionCode_ = 0;
  TDecisionFlagSet lastFlags_;
  TSetOfByte lastAlgorithms_;
};

// Shows the panels of OsnDataGroupBox by the decision's flags and codes.
class TFHEventDecision_ShowFields : public TFHEventDecision_CustomFields {
 public:
  explicit TFHEventDecision_ShowFields(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHEventDecision_ShowFields"; }

  void CheckVisible(bool afterChange);
  // The nearest enclosing panel (the control itself when it is one); contract failure
  // when there is none.
  ui::TPanel* get_PanelFor(ui::TComponent* control) const;
  const std::vector<ui::TPanel*>& Panels() const { return panels_; }

 protected:
  void do_FindItems() override;
  void do_CheckStates() override { CheckVisible(true); }

 private:
  ui::TComponent* Find(const std::string& name) const;
  void HideItem(const TCondItemRec& item);
  void ShowItem(const TCondItemRec& item);
  void RecomputePanelOfEditFrame(ui::TComponent* frame);

  std::vector<ui::TPanel*> panels_;
  ui::TComponent* groupBox_ = nullptr;
};

// Marks fields required by the decision's codes: КодОМКуда 49, ДатаПисьма 50, "N дела"
// 55, "N тома", СтраницаС and СтраницаПо 56.
class TFHEventDesision_RequiredFields : public TFHEventDecision_CustomFields {
 public:
  explicit TFHEventDesision_RequiredFields(ui::tCommonViewEditForm& form);
  ~TFHEventDesision_RequiredFields() override;
  const char* ClassName() const override { return "TFHEventDesision_RequiredFields"; }

 protected:
  void do_FindItems() override;
  void do_CheckStates() override;

 private:
  void OnAfterOpen(core::TComEvent& event);
};

// Installs the visibility and required-field handlers and the unified number's virtual fields
// (TFVH_UnifiedCriminalCaseNumber, unifiedcasenumber.h) on a decision card.
void InstallFormHandlers_SB_RESH(ui::tCommonViewEditForm& form);
// Fills the SB_RESH entry of the card installers.
void RegisterEventDecisionCard();

}  // namespace qel
