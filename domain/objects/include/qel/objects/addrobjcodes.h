// The code chain of one federal address object (a row of ADDROBJ): the ten code fields
// from region to sub-element, and the position of the object's own code in them. The
// chain writes the conditions that select the objects below it without loading the
// hierarchy: the parent is the nearest non-empty position above the object's own, found by
// the codes alone. Every chain is a new instance; GetParent and Clone never change the
// receiver.
//
//   qel::IAddrObjCodesPtr codes = qel::GetAddrObjCodesByKey(connection, aoid);
//   select->From("ADDROBJ", "")->Where(codes->GetSubordinatesConditions(true));
//   std::string ancestors = codes->GetAncestorsSelectStr(false);   // a request string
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
class TField;
}  // namespace ui

namespace qel {

class EAddrObjCodesError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EAddrObjCodesError"; }
};

inline constexpr int kAddrObjCodePositions = 10;

class IAddrObjCodes;
using IAddrObjCodesPtr = std::shared_ptr<IAddrObjCodes>;

// The conditions are on unqualified ADDROBJ field names; request strings
// (ui/requeststring.h) and fluent lists alike bind every code as a value.
class IAddrObjCodes {
 public:
  virtual ~IAddrObjCodes() = default;
  // The hierarchy level ("КодУровИер") of the object's own position.
  virtual int GetLevel() const = 0;
  // Whether a position above the object's own holds a code.
  virtual bool HasParent() const = 0;
  // A new chain moved to the parent; false (parent untouched) when there is none.
  virtual bool GetParent(IAddrObjCodesPtr& parent) const = 0;
  virtual void Clone(IAddrObjCodesPtr& copy) const = 0;
  // The object itself: its level and its codes down to its own position (all versions,
  // or only the actual one), as one AND group.
  virtual std::string GetSelfSelectStr(bool actualOnly) const = 0;
  // Every ancestor (all their versions), one OR group; AND-ed with the actual mark when
  // actualOnly. Without a parent: "AOID" = "" (no row).
  virtual std::string GetAncestorsSelectStr(bool actualOnly) const = 0;
  // Every object below this one (every lower level, all repeating its codes); at the
  // lowest position "AOID" = "" (no row).
  virtual std::string GetSubordinatesSelectStr(bool actualOnly) const = 0;
  virtual stmtree::IConditionsPtr GetSelfConditions(bool actualOnly) const = 0;
  // Not provided: fails the contract (the request-string form serves every caller).
  virtual stmtree::IConditionsPtr GetAncestorsConditions(bool actualOnly) const = 0;
  // The objects below this one, only actual versions when actualOnly, AND-ed. At the
  // lowest position nothing is below: the list holds only the comparison 0 = 1.
  virtual stmtree::IConditionsPtr GetSubordinatesConditions(bool actualOnly) const = 0;
};

class TAddrObjCodes : public IAddrObjCodes {
 public:
  using TCodes = std::array<std::string, kAddrObjCodePositions>;
  using TCodeFieldSpecs = std::array<dataschema::IFieldSpecPtr, kAddrObjCodePositions>;

  // position: 1..10, the position whose level is the object's.
  TAddrObjCodes(TCodes codes, int position, TCodeFieldSpecs specs);

  int GetLevel() const override;
  bool HasParent() const override;
  bool GetParent(IAddrObjCodesPtr& parent) const override;
  void Clone(IAddrObjCodesPtr& copy) const override;
  std::string GetSelfSelectStr(bool actualOnly) const override;
  std::string GetAncestorsSelectStr(bool actualOnly) const override;
  std::string GetSubordinatesSelectStr(bool actualOnly) const override;
  stmtree::IConditionsPtr GetSelfConditions(bool actualOnly) const override;
  stmtree::IConditionsPtr GetAncestorsConditions(bool actualOnly) const override;
  stmtree::IConditionsPtr GetSubordinatesConditions(bool actualOnly) const override;

  // The code field and the level of a position (1..10).
  static const char* CodeFieldName(int position);
  static int LevelOfPosition(int position);

 private:
  // 0 the object itself, 1 its subordinates.
  stmtree::IConditionsPtr BuildConditions(int kind, bool actualOnly) const;
  std::string BuildSelectStr(int kind, bool actualOnly) const;
  std::string ZeroCode(int position) const;
  // The nearest position above `position_` that holds a code; 0 when none does.
  int ParentPosition() const;

  TCodes codes_;
  int position_;
  TCodeFieldSpecs specs_;
};

// The chain of the dataset's current ADDROBJ row. The dataset must be open and not empty
// (contract); a level outside the chain's table raises EAddrObjCodesError.
IAddrObjCodesPtr GetAddrObjCodesFromRec(const ui::TDataSet& dataSet);

// The chain of the ADDROBJ row whose "AOID" is key; EAddrObjCodesError when there is none.
IAddrObjCodesPtr GetAddrObjCodesByKey(ui::TDravoConnection& connection, const dataschema::TFieldValue& key);

// Whether the ADDROBJ row whose "AOID" is key has a direct child ("PARENTGUID" = its
// "AOGUID") in its actual version; false for a key without data.
bool HasAddressObjectActualSubordinates(ui::TDravoConnection& connection, const dataschema::TFieldValue& key);
// The same for the field's value, on the field's connection.
bool HasAddressObjectActualSubordinates(const ui::TField& field);

// Fills the domain core's slot of the subordinates condition with this chain (true) or
// empties it (false); qel::Initialize calls it.
void InstallAddrObjCodes(bool install);

}  // namespace qel
