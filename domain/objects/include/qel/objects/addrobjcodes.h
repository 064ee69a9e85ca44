// The code chain of one federal address object (a row of ADDROBJ): the ten code fields
// from region to sub-element, and the position of the object's own code in them. The
// chain writes the conditions that select the objects below it without loading the
// hierarchy.
//
//   qel::IAddrObjCodesPtr codes = qel::GetAddrObjCodesByKey(connection, aoid);
//   select->From("ADDROBJ", "")->Where(codes->GetSubordinatesConditions(true));
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

class EAddrObjCodesError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EAddrObjCodesError"; }
};

inline constexpr int kAddrObjCodePositions = 10;

class IAddrObjCodes {
 public:
  virtual ~IAddrObjCodes() = default;
  // The hierarchy level ("КодУровИер") of the object's own position.
  virtual int GetLevel() const = 0;
  // The objects below this one (every lower level, all repeating its codes), only actual
  // versions when actualOnly; unqualified ADDROBJ field names, AND-ed. At the lowest
  // position nothing is below: the list holds only the comparison 0 = 1.
  virtual stmtree::IConditionsPtr GetSubordinatesConditions(bool actualOnly) const = 0;
};
using IAddrObjCodesPtr = std::shared_ptr<IAddrObjCodes>;

class TAddrObjCodes : public IAddrObjCodes {
 public:
  using TCodes = std::array<std::string, kAddrObjCodePositions>;
  using TCodeFieldSpecs = std::array<dataschema::IFieldSpecPtr, kAddrObjCodePositions>;

  // position: 1..10, the position whose level is the object's.
  TAddrObjCodes(TCodes codes, int position, TCodeFieldSpecs specs);

  int GetLevel() const override;
  stmtree::IConditionsPtr GetSubordinatesConditions(bool actualOnly) const override;

  // The code field and the level of a position (1..10).
  static const char* CodeFieldName(int position);
  static int LevelOfPosition(int position);

 private:
  // 0 the object itself, 1 its subordinates.
  stmtree::IConditionsPtr BuildConditions(int kind, bool actualOnly) const;
  std::string ZeroCode(int position) const;

  TCodes codes_;
  int position_;
  TCodeFieldSpecs specs_;
};

// The chain of the dataset's current ADDROBJ row. The dataset must be open and not empty
// (contract); a level outside the chain's table raises EAddrObjCodesError.
IAddrObjCodesPtr GetAddrObjCodesFromRec(const ui::TDataSet& dataSet);

// The chain of the ADDROBJ row whose "AOID" is key; EAddrObjCodesError when there is none.
IAddrObjCodesPtr GetAddrObjCodesByKey(ui::TDravoConnection& connection, const dataschema::TFieldValue& key);

// Fills the domain core's slot of the subordinates condition with this chain (true) or
// empties it (false); qel::Initialize calls it.
void InstallAddrObjCodes(bool install);

}  // namespace qel
