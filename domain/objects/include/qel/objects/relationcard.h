// The card of one relation row of A_RELAT, in its three uses: the table's own card (both
// objects picked by the person; the offered relation types follow the objects'
// categories), the card that inserts a relation from a link section, and the relation
// frame embedded on top of a related object's card. In the last two the relation is in
// object context: its dataset carries the owner table ("750U3JEGR") and the related table
// ("I4V86MJNF"), so the pair of categories is known, the type choice offers only the
// types of that pair in the direction the categories give, and a pair with exactly one
// selectable type gets it preset (and locked) on a new relation.
//
//   qel::PrepareRelationForm(card);                // the A_RELAT card itself
//   qel::PrepareRelationForm(objectCard, &relation);  // the embedded relation frame
//
// Handlers made here live as long as the card.
#pragma once

#include <map>
#include <string>

#include "core/variant.h"
#include "core/wbase.h"
#include "sqlmodel/fluent.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TDBObjectChoice;
class TDravoConnection;
class TField;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

inline constexpr const char* kRelationOwnerTableAttr = "750U3JEGR";
inline constexpr const char* kRelationRelatedTableAttr = "I4V86MJNF";
// The type choice's request and its two parameters (for "Откуда" and "Куда"; request
// parameters are Latin identifiers): the SPR045 rows of one pair of categories that may be
// chosen.
inline constexpr const char* kRelationTypeRequest = "BTUFLZ2RV";
inline constexpr const char* kRelationTypeFromParam = "OTKUDA";
inline constexpr const char* kRelationTypeToParam = "KUDA";
inline constexpr const char* kRelationTypeFrame = "DBEditFrame_RelationType";
inline constexpr const char* kRelationFromFrame = "DBEditFrame_RelationFrom";
inline constexpr const char* kRelationToFrame = "DBEditFrame_RelationTo";
// The connection attribute holding the TUniqueRelTypeMap.
inline constexpr const char* kUniqueRelTypeMapAttr = "UniqueCategoriesRelationTypeMap";

// True when the dataset carries both the owner-table and the related-table attribute.
bool IsRelationDataSetInObjectContext(const ui::TDataSet& dataSet);

// Prepares a relation card (dataSet null: the card's own main dataset) or the relation
// frame embedded in an object card (dataSet: the relation dataset the frame edits). A type
// frame that is no record choice fails the core framework's contract.
void PrepareRelationForm(ui::tCommonViewEditForm& form, ui::TDataSet* dataSet = nullptr);

// The condition of the type choice's request on SPR045 (alias "t"): "Откуда" and "Куда"
// equal to the request's two parameters (given these values), and "Выбирать" true.
stmtree::IPredicatePtr RelationTypeChoiceCondition(int from = 0, int to = 0);

// The SPR045 row of a relation type may be chosen: its "Выбирать" is not false (a row
// loaded without the value reads as choosable). False for a type that is not in SPR045.
bool IsRelationTypeChoosable(ui::TDravoConnection& connection, const core::Variant& relationType);

// Keeps "Связь от" and "Связь к" of an existing relation disabled (lock "5QHQ72SSX"), at
// once and at every preparation of the record.
class TFHRelat : public core::TWBaseClass {
 public:
  TFHRelat(ui::tCommonViewEditForm& form, ui::TDataSet& relation);
  ~TFHRelat() override;
  const char* ClassName() const override { return "TFHRelat"; }

 private:
  void OnPrepareRecord(core::TComEvent& event);
  void Disable();
  ui::TDataSet& relation_;
};

// The general relation card: a picked object sets its frame's choice table to the
// accounting-object table of its category (A_OBJEKT when none) and the type choice's
// parameter of that side to the category (0 when none).
class TFHNotInObjectContext : public core::TWBaseClass {
 public:
  explicit TFHNotInObjectContext(ui::tCommonViewEditForm& form);
  ~TFHNotInObjectContext() override;
  const char* ClassName() const override { return "TFHNotInObjectContext"; }
  // The change of one of the two object fields to value; another field fails the contract.
  void ObjectChanged(const std::string& fieldName, const core::Variant& value);

 private:
  ui::tCommonViewEditForm& form_;
  ui::TDBObjectChoice* type_;
  ui::TDBObjectChoice* from_;
  ui::TDBObjectChoice* to_;
};

// Per connection: the one selectable relation type of a pair of categories, or Null when
// the pair has none or several. Kept for the connection's lifetime: a change of SPR045
// shows on the next connection.
class TUniqueRelTypeMap : public core::TWBaseClass {
 public:
  explicit TUniqueRelTypeMap(ui::TDravoConnection& connection) : connection_(connection) {}
  const char* ClassName() const override { return "TUniqueRelTypeMap"; }
  // The map of the connection, made on first use.
  static TUniqueRelTypeMap& Of(ui::TDravoConnection& connection);
  // ownerCategory is this object's, relatedCategory the other's.
  core::Variant UniqueType(int ownerCategory, int relatedCategory);

 private:
  ui::TDravoConnection& connection_;
  std::map<std::string, core::Variant> cache_;
};

}  // namespace qel
