// Translation of a hierarchical code comparison into ordinary predicates: a range of
// codes, a level test and a leaf test. A dialect may derive a translator and override
// the three virtual operations.
#pragma once

#include <memory>
#include <string>

#include "sqlmodel/writer.h"

namespace stmtree {

class TColumnExpression;
class TExpression;
class TParameter;
class TParamRef;
class TPredicate;
class TPredicateForCodeComparison;

class TPredicateForCodeComparisonTranslator {
 public:
  virtual ~TPredicateForCodeComparisonTranslator() = default;

  // The level of a code column: "LENGTH(??)/2" over a copy of the field.
  virtual std::unique_ptr<TExpression> CodeLevelExpression(const TColumnExpression& field) const;
  // A code literal of that many bytes 255: 'FF...'.
  virtual std::string MaxCodeStr(int bytes) const;
  // The writer whose hooks make the constant and parameter expressions.
  virtual TStmtreeConvertorClass SyntaxConvertor() const;

  // A new predicate owned by the caller. The parameter form adds the derived
  // parameters (name + "_$_ROOT", "_$_LO", "_$_HI", "_$_LEVEL", "_$_CSB1", "_$_CSB2") that
  // the result uses to the root statement's parameter list, once per name.
  std::unique_ptr<TPredicate> Translate(TPredicateForCodeComparison* predicate) const;
  std::unique_ptr<TPredicate> TranslatePredicateWithValue(TPredicateForCodeComparison* predicate) const;
  std::unique_ptr<TPredicate> TranslatePredicateWithParameter(TPredicateForCodeComparison* predicate) const;
  // The hook's parameter expression for ref (ref is consumed).
  std::unique_ptr<TParameter> create_ParamExpr(std::unique_ptr<TParamRef> ref, const std::string& valueType) const;
};

}  // namespace stmtree
