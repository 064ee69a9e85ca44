// Column expressions: fields, parameters, free expressions, scalar sub-selects, tuples
// and the full-text score marker. Values are in values.h, CASE in cases.h.
#pragma once

#include <memory>
#include <string>

#include "dataschema/qualifiedname.h"
#include "sqlmodel/sqlobject.h"
#include "sqlmodel/techinfo.h"

namespace stmtree {

class TSelect;
struct TSqlQuery_TechInfo;

class TColumnExpression : public TSqlObject {
  STMTREE_CLASS()
 public:
  void DoCollectProperties(TSqlPropertyList& props) const override;

  TTechInfoRef TechInfo;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
};

// The field FieldName of the table expression Alias ("*": all its fields; empty: the
// record identifier of its row).
class TQualifiedField : public TColumnExpression {
  STMTREE_CLASS()
 public:
  TQualifiedField() = default;
  // Names are copied or moved straight into place: a request makes such nodes by the
  // hundred, and a by-value parameter would add a move and a destruction to each name.
  TQualifiedField(const std::string& alias, const std::string& fieldName) : alias_(alias), fieldName_(fieldName) {}
  TQualifiedField(std::string&& alias, const std::string& fieldName)
      : alias_(std::move(alias)), fieldName_(fieldName) {}
  TQualifiedField(std::string&& alias, std::string&& fieldName)
      : alias_(std::move(alias)), fieldName_(std::move(fieldName)) {}

  const std::string& get_Alias() const { return alias_; }
  void set_Alias(const std::string& v) { alias_ = v; }
  const std::string& get_FieldName() const { return fieldName_; }
  void set_FieldName(const std::string& v) { fieldName_ = v; }
  dataschema::TQualifiedName get_QName() const { return {alias_, fieldName_}; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  std::string alias_;
  std::string fieldName_;
};

// A field named by its schema-level name; distillation resolves it.
class TQualifiedRField : public TQualifiedField {
  STMTREE_CLASS()
 public:
  using TQualifiedField::TQualifiedField;
};

class TParameter : public TColumnExpression {
  STMTREE_CLASS()
 public:
  TParameter() = default;
  explicit TParameter(std::string name) : parameterName_(std::move(name)) {}

  const std::string& get_ParameterName() const { return parameterName_; }
  // The name must be a parameter name (CheckParamName); a value-carrying parameter may
  // also get an empty or blank one, which makes it a technical parameter.
  void set_ParameterName(const std::string& v);
  // True for a declared parameter (its parent is a parameter list).
  bool IsContainedInParamsClause() const;
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  std::string parameterName_;
};

// A use of a query parameter in an expression.
class TParamRef : public TParameter {
  STMTREE_CLASS()
 public:
  using TParameter::TParameter;
};

// Free SQL text; each "??" is an argument place filled by the next child.
class TExpression : public TColumnExpression {
  STMTREE_CLASS()
 public:
  TExpression() = default;
  TExpression(const std::string& text, bool pureSql) : expr_(text), isPureSql_(pureSql) {}
  // The asterisk of an alias: "alias.*" ("*" for an empty alias), as pure SQL.
  static std::unique_ptr<TExpression> CreateAsterisk(const std::string& alias);
  static std::unique_ptr<TExpression> CreateNull();  // "NULL"
  static std::unique_ptr<TExpression> CreateInt(long long value);
  static std::unique_ptr<TExpression> CreateOne();  // "1"

  const std::string& get_Expr() const { return expr_; }
  virtual void set_Expr(const std::string& text);
  bool get_IsPureSql() const { return isPureSql_; }
  // Sets the flag as given; set_Expr derives it from the text, so set the text first.
  void set_IsPureSql(bool value) { isPureSql_ = value; }
  void SetPureSql() { isPureSql_ = true; }
  // True when Expr ends with "*"; alias gets the text before the final ".*".
  bool IsPureAsterisk(std::string& alias) const;
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;

 private:
  std::string expr_;
  bool isPureSql_ = false;
};

// The score expression of one full-text search.
class TOraFTSRange : public TExpression {
  STMTREE_CLASS()
 public:
  using TExpression::TExpression;
};

// A scalar sub-select.
class TScalar : public TColumnExpression {
  STMTREE_CLASS()
 public:
  TSelect* get_Select() const;
  void set_Select(std::unique_ptr<TSelect>&& select);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

// An ordered list of expressions.
class TTupleExpressions : public TSqlObject {
  STMTREE_CLASS()
 public:
  TSqlObjectTypedEnumerator<TColumnExpression> GetEnumerator() const {
    return TSqlObjectTypedEnumerator<TColumnExpression>(this);
  }
  int IndexOf(const TColumnExpression* expr) const;
  // Places a parentless expression at index without the class checks.
  TColumnExpression* InsertAt(int index, std::unique_ptr<TColumnExpression> expr);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};
using TTupleExpressionsEnumerator = TSqlObjectTypedEnumerator<TColumnExpression>;

// Place holder for the label number of one full-text search; registers with its root
// statement when loaded.
class TOraFTSMarker : public TColumnExpression {
  STMTREE_CLASS()
 public:
  ~TOraFTSMarker() override;
  bool get_SortByScore() const { return sortByScore_; }
  void set_SortByScore(bool v) { sortByScore_ = v; }
  TOraFTSMarker* SetSortByScore(bool v) {
    sortByScore_ = v;
    return this;
  }
  void Loaded() override;
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  friend struct TSqlQuery_TechInfo;
  bool sortByScore_ = false;
  TSqlQuery_TechInfo* registeredIn_ = nullptr;  // the list that references it
};

bool IsAsterisk(const std::string& text);
bool IsAsterisk(const TQualifiedField* field);
bool IsAsterisk(const TSqlObject* node);
bool IsPureAsterisk(const TSqlObject* node, std::string& alias);
bool IsRecordId(const TQualifiedField* field);
bool IsRecordId(const TSqlObject* node);

}  // namespace stmtree
