// The unified criminal case number of a decision (SB_RESH "ЕдНомУД", 17 characters): the
// material type (1 character, an S_TYPMAT code), a middle part of 10 formed from the
// decision's year and the ГАС ПС code of the department that took it, and a number of 6
// digits. On the card the three parts are the virtual fields ЕдНомУД1..3 of the memory
// dataset MemoryDataSet_UnifiedCriminalCaseNumber.
//
//   parts = qel::SplitUnifiedNumber("10900004512000123");  // "1", "0900004512", "000123"
//   qel::FormUnifiedNumberMiddlePart(2009, "4512", name);  // "0900004512"
//
// A middle part that cannot be formed raises EGetGAS_PSCodeError naming the department.
#pragma once

#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TField;
}  // namespace ui

namespace qel {

// Decisions numbered as criminal cases, and as refusal materials (GR_RESH groups).
inline constexpr int kGroupCriminalCaseNumbered = 253;
inline constexpr int kGroupRefusalNumbered = 254;
// The longest ГАС ПС code the middle part holds.
inline constexpr int kGasPsCodeLength = 8;

inline constexpr const char* kUnifiedNumberField = "ЕдНомУД";
inline constexpr const char* kMaterialTypePart = "ЕдНомУД1";
inline constexpr const char* kMiddlePart = "ЕдНомУД2";
inline constexpr const char* kNumberPart = "ЕдНомУД3";
// Components of the decision card.
inline constexpr const char* kUnifiedNumberMemoryDataSet = "MemoryDataSet_UnifiedCriminalCaseNumber";
inline constexpr const char* kUnifiedNumberLink = "VirtualFieldsLink_UnifiedCriminalCaseNumber";

// The advice that ends messages about settings only an administrator can mend.
extern const char* const SGasPsCodeMissing;       // "%s": the department's name
extern const char* const SGasPsCodeTooLong;       // "%s", "%d": the name, the longest length
extern const char* const SWrongMaterialType;
extern const char* const SMaterialTypeNotForDecision;  // type, its name, the kind's name
extern const char* const SMiddlePartMissing;
extern const char* const SNumberPartMissing;      // "%s": the part's name
extern const char* const SNumberPartDigitsOnly;   // "%s": the part's name, capitalised
extern const char* const SCannotFormNumber;       // the prefix of messages not given to typing

class EGetGAS_PSCodeError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EGetGAS_PSCodeError"; }
};

struct TUnifiedNumberParts {
  std::string MaterialType;  // the first character
  std::string Middle;        // up to the last six
  std::string Number;        // the last six
};

// Characters, not bytes: a stored number of any text splits whole.
TUnifiedNumberParts SplitUnifiedNumber(const std::string& number);
// The parts joined, the number left-padded with "0" to six when not empty.
std::string JoinUnifiedNumber(const TUnifiedNumberParts& parts);
// The year modulo 100 as two digits and the code left-padded with "0" to eight; an empty
// or too long code raises EGetGAS_PSCodeError with departName.
std::string FormUnifiedNumberMiddlePart(int year, const std::string& gasPsCode, const std::string& departName);
// REK_OVDR "КодГАС_ПС" of the department ("" when it has no row).
std::string ReadGasPsCode(ui::TDravoConnection& connection, const core::Variant& depart);

// Whether the decision's date (ДатаРешен) is on or after the region's start date of the
// unified number.
bool UnifiedNumberApplies(ui::TDataSet& decision);

// How the decision is numbered: 1 criminal case (group 253 only), 2 refusal material (254
// only), 3 neither (both or none).
int GetDecisionNumberKind(ui::TDravoConnection& connection, const core::Variant& kind);
// The name of the number part for the kind of numbering.
std::string NumberPartName(int numberKind);

// Splits ЕдНомУД into the virtual fields and joins them back before the card's post;
// the virtual fields are enabled exactly while ЕдНомУД is (reason "2A2LEH333").
class TFVH_UnifiedCriminalCaseNumber : public ui::TVirtualFieldsHandler {
 public:
  TFVH_UnifiedCriminalCaseNumber(ui::tCommonViewEditForm& form, ui::TDataSet& virtualFields);
  const char* ClassName() const override { return "TFVH_UnifiedCriminalCaseNumber"; }
  void SetVirtualFields() override;
  void SetFromVirtualFields() override;
  void CheckVirtualFieldsEnabled();

 private:
  core::TSafeRef<ui::TDataSet> virtualFields_;
};

// Keeps the parts in step with the decision being entered: the material type is offered
// only from the region's start date, the middle part is formed from the decision's date and
// department, the number is offered only with a material type and is copied into the
// decision's own number ("N уг дела" for criminal cases, "N решения" for refusals). Frees
// itself with either dataset.
class TFHUnifiedCriminalCaseNumber : public core::TWBaseClass {
 public:
  TFHUnifiedCriminalCaseNumber(ui::TDataSet& decision, ui::TDataSet& event, ui::TDataSet& virtualFields);
  ~TFHUnifiedCriminalCaseNumber() override;
  const char* ClassName() const override { return "TFHUnifiedCriminalCaseNumber"; }

  bool Applies() const { return applies_ == 1; }
  int NumberKind() const { return numberKind_; }
  // Whether the decision's date is on or after the region's start date of the number.
  bool AppliesTest() const;
  void SetApplies(bool value);
  // Raises EGetGAS_PSCodeError (after clearing ЕдНомУД2) when the code is missing or long.
  void FormMiddlePart();
  void UpdateNumberEnabling();
  void CopyNumber();

 private:
  void OnDestroying(core::TComEvent& event);
  ui::TDataSet& Decision() const { return *decision_.Get(); }
  ui::TDataSet& Virtual() const { return *virtualFields_.Get(); }

  core::TSafeRef<ui::TDataSet> decision_;
  core::TSafeRef<ui::TDataSet> event_;
  core::TSafeRef<ui::TDataSet> virtualFields_;
  std::string gasPsCode_;
  core::Variant gasPsDepartment_ = core::Variant::Null();
  bool gasPsCached_ = false;
  int numberKind_ = 0;
  int applies_ = -1;  // unset
};

// Checks of the virtual fields, on the memory dataset's record controller.
class TFVUnifiedCriminalCaseNumberVirtualFields : public ui::TFieldValidator {
 public:
  TFVUnifiedCriminalCaseNumberVirtualFields(ui::TDataSetRecordController& controller, ui::TDataSet& decision,
                                            ui::TDataSet& decisionKind);
  const char* ClassName() const override { return "TFVUnifiedCriminalCaseNumberVirtualFields"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  core::TSafeRef<ui::TDataSet> decision_;
  core::TSafeRef<ui::TDataSet> decisionKind_;
};

extern const char* const SMisconfiguredArticleAlgorithmsTitle;
extern const char* const SMisconfiguredArticleAlgorithms;  // kind's name, 63, 64

// Whether the decision's article matches the material type of its number (RESH_PAR), on
// the record validation of the decision's controller, after the other checks; only while
// the unified number applies. A refusal is shown (focus on ЕдНомУД1) and raised as
// ui::EAbortValidation. A kind with both or neither of algorithms 63 and 64 gets a pop-up
// and passes. Frees itself with the controller.
class TRCHMaterialTypeAndArticleCorrespondence : public core::TWBaseClass {
 public:
  TRCHMaterialTypeAndArticleCorrespondence(ui::TDataSetRecordController& controller, ui::TDataSet& decisionKind,
                                           ui::TDataSet& virtualFields);
  const char* ClassName() const override { return "TRCHMaterialTypeAndArticleCorrespondence"; }
  // The refusal message, "" when the record passes.
  std::string Check();

 private:
  void OnValidateRecord(core::TComEvent& event);
  void OnDestroying(core::TComEvent& event);

  core::TSafeRef<ui::TDataSetRecordController> controller_;
  core::TSafeRef<ui::TDataSet> decisionKind_;
  core::TSafeRef<ui::TDataSet> virtualFields_;
};

// The memory dataset of the three parts, made on the card's data-set component when it
// has none yet, opened on the decision's connection with one record.
ui::TDataSet& PrepareUnifiedNumberVirtualFields(ui::tCommonViewEditForm& form);

}  // namespace qel
