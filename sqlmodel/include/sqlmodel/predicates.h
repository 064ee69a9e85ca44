// Predicates: condition groups and single conditions (WHERE, HAVING, ON, searched CASE).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sqlmodel/columns.h"
#include "sqlmodel/enums.h"

namespace stmtree {

class TSelect;

class TPredicate : public TSqlObject {
  STMTREE_CLASS()
 public:
  TPredicate() = default;
  TPredicate(bool negated, std::string hint) : hint_(std::move(hint)), not_(negated) {}

  virtual bool get_Not() const { return not_; }
  virtual void set_Not(bool v) { not_ = v; }
  const std::string& get_Hint() const { return hint_; }
  void set_Hint(const std::string& v) { hint_ = v; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  // The flag last: a derived predicate's own small members (its operation) fill the
  // padding that follows it.
  std::string hint_;
  bool not_ = false;
};

// Predicates joined by AND or OR.
class TConditions : public TPredicate {
  STMTREE_CLASS()
 public:
  TConditions() = default;
  explicit TConditions(TBooleanOp op, bool negated = false, std::string hint = {})
      : TPredicate(negated, std::move(hint)), booleanOp_(op) {}

  TBooleanOp get_BooleanOp() const { return booleanOp_; }
  void set_BooleanOp(TBooleanOp v) { booleanOp_ = v; }

  // Appends (nullptr ignored).
  TConditions* AddCondition(std::unique_ptr<TPredicate>&& predicate);
  // Appends under op, regrouping the present predicates when needed.
  TConditions* AddCondition(std::unique_ptr<TPredicate>&& predicate, TBooleanOp op);
  TConditions* AddConditions(TBooleanOp op, std::vector<std::unique_ptr<TPredicate>>&& predicates);
  TConditions* AddConditions(TBooleanOp innerOp, std::vector<std::unique_ptr<TPredicate>>&& predicates,
                             TBooleanOp outerOp);
  // No children, or only empty groups.
  bool IsEmpty() const;
  TSqlObjectTypedEnumerator<TPredicate> GetEnumerator() const { return TSqlObjectTypedEnumerator<TPredicate>(this); }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;

 private:
  // Moves all predicates into a new group with the current op and the given Not,
  // appended to this group.
  void NestCurrentPredicates(bool negated);

  TBooleanOp booleanOp_ = boAnd;
};
using TConditionsEnumerator = TSqlObjectTypedEnumerator<TPredicate>;

// The WHERE of a DELETE or UPDATE: refuses (EStmtree) a group, at any depth of nested
// groups, that is empty (IsEmpty) and either an OR group or negated. The writer leaves an
// empty group out, which is right for an AND group (true) but would widen the statement
// to rows such a group does not select. statement names the statement for the message.
void CheckDataChangeWhere(const TPredicate* where, const char* statement);

extern const char* const kComparisonLeft;   // "COMPARISON_LEFT"
extern const char* const kComparisonRight;  // "COMPARISON_RIGHT"

// Two-operand predicates: operands told apart by Id.
class TPredicateComparison_Common : public TPredicate {
  STMTREE_CLASS()
 public:
  using TPredicate::TPredicate;

  TColumnExpression* get_Left() const;
  TColumnExpression* get_Right() const;
  virtual void set_Left(std::unique_ptr<TColumnExpression>&& expr);
  virtual void set_Right(std::unique_ptr<TColumnExpression>&& expr);
  TColumnExpression* GetOperand(const std::string& id) const;
  void SetOperand(std::unique_ptr<TColumnExpression>&& expr, const std::string& id);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
};

class TPredicateComparison : public TPredicateComparison_Common {
  STMTREE_CLASS()
 public:
  TPredicateComparison() = default;
  explicit TPredicateComparison(TComparisonOperation op, bool negated = false, std::string hint = {})
      : TPredicateComparison_Common(negated, std::move(hint)), comparison_(op) {}

  TComparisonOperation get_Comparison() const { return comparison_; }
  void set_Comparison(TComparisonOperation v) { comparison_ = v; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  TComparisonOperation comparison_ = coEqual;
};

// A codifier field (left) compared with a code (right) by a hierarchy relation.
class TPredicateForCodeComparison : public TPredicateComparison_Common {
  STMTREE_CLASS()
 public:
  TPredicateForCodeComparison() = default;
  explicit TPredicateForCodeComparison(TComparisonCodeOperation op, bool negated = false, std::string hint = {})
      : TPredicateComparison_Common(negated, std::move(hint)), comparison_(op) {}

  TComparisonCodeOperation get_Comparison() const { return comparison_; }
  void set_Comparison(TComparisonCodeOperation v) { comparison_ = v; }
  // Left must be a TQualifiedField; right a "CODE" constant, a Null, or a parameter.
  void set_Left(std::unique_ptr<TColumnExpression>&& expr) override;
  void set_Right(std::unique_ptr<TColumnExpression>&& expr) override;
  TQualifiedField* get_Field() const;
  void set_Field(std::unique_ptr<TQualifiedField>&& field);
  TColumnExpression* get_CodeValue() const { return get_Right(); }
  void set_CodeValue(std::unique_ptr<TColumnExpression>&& expr) { set_Right(std::move(expr)); }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  TComparisonCodeOperation comparison_ = ccoRootAll;
};

// expr BETWEEN left AND right.
class TPredicateBetween : public TPredicateComparison_Common {
  STMTREE_CLASS()
 public:
  using TPredicateComparison_Common::TPredicateComparison_Common;
  TColumnExpression* get_Expr() const { return GetOperand("BETWEEN_EXPR"); }
  void set_Expr(std::unique_ptr<TColumnExpression>&& expr) { SetOperand(std::move(expr), "BETWEEN_EXPR"); }
};

class TPredicateTextSearch : public TPredicateComparison_Common {
  STMTREE_CLASS()
 public:
  using TPredicateComparison_Common::TPredicateComparison_Common;
};

// left LIKE right [ESCAPE].
class TPredicateLike : public TPredicateTextSearch {
  STMTREE_CLASS()
 public:
  TPredicateLike() = default;
  explicit TPredicateLike(std::string escape, bool negated = false, std::string hint = {})
      : TPredicateTextSearch(negated, std::move(hint)), escape_(std::move(escape)) {}
  const std::string& get_Escape() const { return escape_; }
  void set_Escape(const std::string& v) { escape_ = v; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  std::string escape_;
};

// left matches the regular expression right.
class TPredicate_RegExpMatch : public TPredicateTextSearch {
  STMTREE_CLASS()
 public:
  using TPredicateTextSearch::TPredicateTextSearch;
  bool get_CaseSensitive() const { return caseSensitive_; }
  void set_CaseSensitive(bool v) { caseSensitive_ = v; }
  bool get_PointAsCRLF() const { return pointAsCRLF_; }
  void set_PointAsCRLF(bool v) { pointAsCRLF_ = v; }
  bool get_MultiLine() const { return multiLine_; }
  void set_MultiLine(bool v) { multiLine_ = v; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  bool caseSensitive_ = true;
  bool pointAsCRLF_ = false;
  bool multiLine_ = false;
};

// Full-text search of the column left for the text right.
class TPredicateFullTextSearch : public TPredicateTextSearch {
  STMTREE_CLASS()
 public:
  using TPredicateTextSearch::TPredicateTextSearch;
  bool get_SortByResult() const { return sortByResult_; }
  void set_SortByResult(bool v) { sortByResult_ = v; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  bool sortByResult_ = false;
};

class TPredicateIsNull : public TPredicate {
  STMTREE_CLASS()
 public:
  using TPredicate::TPredicate;
  TColumnExpression* get_Expr() const { return FindFirst<TColumnExpression>(); }
  void set_Expr(std::unique_ptr<TColumnExpression>&& expr);
  bool get_IsRaw() const { return isRaw_; }
  void set_IsRaw(bool v) { isRaw_ = v; }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  bool isRaw_ = false;
};

class TPredicateIn : public TPredicate {
  STMTREE_CLASS()
 public:
  TPredicateIn() = default;
  // Also creates the empty tuple.
  TPredicateIn(bool negated, std::string hint);
  TTupleExpressions* get_Tuple();  // created when absent
  void set_Tuple(std::unique_ptr<TTupleExpressions>&& tuple);
  // Inserts into the tuple (nullptr ignored; freed on failure).
  TPredicateIn* TupleAdd(std::unique_ptr<TColumnExpression>&& expr);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

// expr IN (tuple).
class TPredicateInTuple : public TPredicateIn {
  STMTREE_CLASS()
 public:
  using TPredicateIn::TPredicateIn;
  TColumnExpression* get_Expr() const { return FindFirst<TColumnExpression>(); }
  void set_Expr(std::unique_ptr<TColumnExpression>&& expr);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

// (tuple) IN (sub-select).
class TPredicateInQuery : public TPredicateIn {
  STMTREE_CLASS()
 public:
  using TPredicateIn::TPredicateIn;
  TSelect* get_Select() const;
  void set_Select(std::unique_ptr<TSelect>&& select);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

class TPredicateExists : public TPredicate {
  STMTREE_CLASS()
 public:
  using TPredicate::TPredicate;
  TSelect* get_Select() const;  // contract failure when absent
  void set_Select(std::unique_ptr<TSelect>&& select);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

}  // namespace stmtree
