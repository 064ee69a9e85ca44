// Algorithm codes of decision kinds. A decision on an event (SB_RESH) has a kind
// (КодРешения, dictionary S_RESH); RESH_ALG attaches numbered codes 0..255 to each kind,
// and every rule of the decision card, the decision maker and its checks tests one code
// instead of naming kinds.
//
//   if (qel::GetDecisionAlgorithmCodes(decisions).test(qel::kAlgUnifiedNumber)) ...
//
// The set of a dataset's current kind is cached on the dataset (attribute "JC4IV6WWT",
// owned by it): reading it again for the same kind asks nothing, a changed kind asks once.
// The cache is never refreshed otherwise: RESH_ALG rows changed while the dataset lives
// are not seen by it.
#pragma once

#include <bitset>

#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
}

namespace qel {

// Bit n stands for code n.
using TSetOfByte = std::bitset<256>;

// The dataset attribute holding the cache.
inline constexpr const char* kDecisionAlgorithmCacheAttr = "JC4IV6WWT";

// The codes the decision subsystem acts on.
inline constexpr int kAlgCrimeOperations = 12;
inline constexpr int kAlgRelations = 13;
inline constexpr int kAlgPassToProsecutor = 14;
inline constexpr int kAlgAdmProtocols = 15;
inline constexpr int kAlgDestName = 22;
inline constexpr int kAlgAdmProceedings = 23;
inline constexpr int kAlgAfterOpening = 31;
inline constexpr int kAlgAfterRefusal = 32;
inline constexpr int kAlgWithoutVerification = 42;
inline constexpr int kAlgTransferByTerritory = 46;
inline constexpr int kAlgDestDepart = 47;
inline constexpr int kAlgCoveringLetter = 48;
inline constexpr int kAlgDestDepartRequired = 49;
inline constexpr int kAlgLetterDateRequired = 50;
inline constexpr int kAlgOncePerEvent = 51;
inline constexpr int kAlgAcceptedRegistration = 52;
inline constexpr int kAlgNomenclatureCase = 54;
inline constexpr int kAlgCaseFileRequired = 55;
inline constexpr int kAlgVolumeRequired = 56;
inline constexpr int kAlgLeadingKusp = 57;
inline constexpr int kAlgDoubleNumber = 59;
inline constexpr int kAlgSingleUpkPoint = 60;
inline constexpr int kAlgUnifiedNumber = 62;
inline constexpr int kAlgArticleUK = 63;
inline constexpr int kAlgArticleUPK = 64;
inline constexpr int kAlgMaterialTypeRequired = 65;
inline constexpr int kAlgAfterGroup290 = 67;
inline constexpr int kAlgAdmTermSet = 68;
inline constexpr int kAlgAdmTermRequired = 69;
inline constexpr int kAlgRemark = 70;
inline constexpr int kAlgAdmTermCleared = 71;
inline constexpr int kAlgProtocolNumberRequired = 72;

// The set loaded for the last kind read from one dataset.
class TDecisionAlgorithmCache : public core::TWBaseClass {
 public:
  explicit TDecisionAlgorithmCache(ui::TDataSet& dataSet) : dataSet_(dataSet) {}
  const char* ClassName() const override { return "TDecisionAlgorithmCache"; }

  ui::TDataSet& DataSet() const { return dataSet_; }
  // Null until a filled kind was read.
  const core::Variant& LastCode() const { return lastCode_; }
  const TSetOfByte& Codes() const { return codes_; }
  // The codes of the kind value (Null: none); RESH_ALG is read only when the value differs
  // from the last one. Codes outside 0..255 are ignored.
  const TSetOfByte& CodesOf(const core::Variant& kind);

 private:
  ui::TDataSet& dataSet_;
  core::Variant lastCode_ = core::Variant::Null();
  TSetOfByte codes_;
};

// The codes of the current record's КодРешения (a decision record or an S_RESH row alike).
// The dataset must be open (contract failure otherwise).
TSetOfByte GetDecisionAlgorithmCodes(ui::TDataSet* dataSet);
// Whether the current record's kind has the code.
bool HasDecisionAlgorithm(ui::TDataSet& dataSet, int code);
// The codes of a kind read straight from RESH_ALG, without a cache (Null: none).
TSetOfByte ReadDecisionAlgorithmCodes(ui::TDataSet& anyDataSetOfConnection, const core::Variant& kind);

}  // namespace qel
