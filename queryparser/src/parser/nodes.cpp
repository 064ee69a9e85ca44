/*
 * Gives the parser's own tree nodes, such as the CTE header, their property lists and their
 * cloning. Each override of DoCollectProperties and DoCopyPropertiesToClone calls the TSqlObject
 * version first and then handles the node's own fields, so a new field has to be added to both.
 */
#include "queryparser/nodes.h"

namespace stmtreeparser {

namespace {

// Packs the names into one Variant array, so a whole column list takes a single property; no names
// give an empty array.
core::Variant NameList(const std::vector<std::string>& names) {
  core::VariantArray items(names.begin(), names.end());
  return core::Variant(std::move(items));
}

}  // namespace

STMTREE_DEFINE_CLASS(TCTEHeader, stmtree::TSqlObject)
STMTREE_DEFINE_CLASS(TCTEColumns, stmtree::TSqlObject)
STMTREE_DEFINE_CLASS(TCTEColumn, stmtree::TSqlObject)
STMTREE_DEFINE_CLASS(TExtractField, stmtree::TSqlObject)
STMTREE_DEFINE_CLASS(TFunctionOver, stmtree::TSqlObject)

void TCTEHeader::DoCollectProperties(stmtree::TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Alias", alias_);
  props.emplace_back("Columns", NameList(columns_));
}

void TCTEHeader::DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  // The cast is unchecked: clone has to be a TCTEHeader, as this object is.
  auto* c = static_cast<TCTEHeader*>(clone);
  c->alias_ = alias_;
  c->columns_ = columns_;
}

// Lets TCTEColumn children through and leaves the verdict on every other class to TSqlObject.
void TCTEHeader::DoValidateClassOfChild(const stmtree::TSqlObject* child) const {
  if (child->IsA(TCTEColumn::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

void TCTEColumns::DoCollectProperties(stmtree::TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Columns", NameList(columns_));
}

void TCTEColumns::DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  static_cast<TCTEColumns*>(clone)->columns_ = columns_;
}

void TCTEColumn::DoCollectProperties(stmtree::TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Name", name_);
}

void TCTEColumn::DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  static_cast<TCTEColumn*>(clone)->name_ = name_;
}

void TExtractField::DoCollectProperties(stmtree::TSqlPropertyList& props) const {
  TSqlObject::DoCollectProperties(props);
  props.emplace_back("Field", field_);
}

void TExtractField::DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const {
  TSqlObject::DoCopyPropertiesToClone(clone);
  static_cast<TExtractField*>(clone)->field_ = field_;
}

}  // namespace stmtreeparser
