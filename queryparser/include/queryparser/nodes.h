// Query-tree nodes that exist only while request text is compiled: the compilers of
// WITH headers, EXTRACT and OVER build them and their parents consume them.
#pragma once

#include <string>
#include <vector>

#include "sqlmodel/sqlobject.h"

namespace stmtreeparser {

// The alias and column names of a WITH item.
class TCTEHeader : public stmtree::TSqlObject {
  STMTREE_CLASS()
 public:
  const std::string& get_Alias() const { return alias_; }
  void set_Alias(const std::string& v) { alias_ = v; }
  const std::vector<std::string>& get_Columns() const { return columns_; }
  void set_Columns(const std::vector<std::string>& v) { columns_ = v; }
  void DoCollectProperties(stmtree::TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const override;
  void DoValidateClassOfChild(const stmtree::TSqlObject* child) const override;

 private:
  std::string alias_;
  std::vector<std::string> columns_;
};

// A column name list of a WITH item or of its CYCLE clause.
class TCTEColumns : public stmtree::TSqlObject {
  STMTREE_CLASS()
 public:
  const std::vector<std::string>& get_Columns() const { return columns_; }
  void set_Columns(const std::vector<std::string>& v) { columns_ = v; }
  void AddColumn(const std::string& name) { columns_.push_back(name); }
  void DoCollectProperties(stmtree::TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const override;

 private:
  std::vector<std::string> columns_;
};

class TCTEColumn : public stmtree::TSqlObject {
  STMTREE_CLASS()
 public:
  TCTEColumn() = default;
  explicit TCTEColumn(std::string name) : name_(std::move(name)) {}
  const std::string& get_Name() const { return name_; }
  void set_Name(const std::string& v) { name_ = v; }
  void DoCollectProperties(stmtree::TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const override;

 private:
  std::string name_;
};

// The field word of an EXTRACT (YEAR, MONTH...).
class TExtractField : public stmtree::TSqlObject {
  STMTREE_CLASS()
 public:
  TExtractField() = default;
  explicit TExtractField(std::string field) : field_(std::move(field)) {}
  const std::string& get_Field() const { return field_; }
  void DoCollectProperties(stmtree::TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(stmtree::TSqlObject* clone) const override;

 private:
  std::string field_;
};

// The children of an OVER clause (a partition tuple and an ORDER BY); takes any child.
class TFunctionOver : public stmtree::TSqlObject {
  STMTREE_CLASS()

 protected:
  void DoValidateClassOfChild(const stmtree::TSqlObject* child) const override {}
};

}  // namespace stmtreeparser
