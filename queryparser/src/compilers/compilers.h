// The standard compilers (internal): one class per node kind of the parse result.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "queryparser/compiler.h"
#include "queryparser/nodes.h"
#include "queryparser/parseresult.h"
#include "sqlmodel/stmtree.h"

namespace stmtreeparser {

// ---- shape helpers ----------------------------------------------------------------------

// The result as a list (contract, naming the node kind expected).
const TParseResult_List& AsList(const TParseResult& result, std::string_view kind);
// The result as a dict, or nullptr.
const TParseResult_Dict* AsDict(const TParseResult& result);
// The dict of a leaf: the result itself, or (acceptList) item 0 of a list.
const TParseResult_Dict& LeafDict(const TParseResult& result, bool acceptList);
// True when the result is a dict whose kind is the given one (ASCII case ignored).
bool IsDictOfKind(const TParseResult& result, std::string_view kind);
// The dict of the given kind (contract).
const TParseResult_Dict& DictOfKind(const TParseResult& result, std::string_view kind);
// Contract: the list has min..max items.
void CheckCount(const TParseResult_List& list, int min, int max, std::string_view kind);

// Contract failure naming the class of an unexpected node.
[[noreturn]] void FailNodeClass(const stmtree::TSqlObject* node);
// This form also tells which node kind was being compiled and which class was expected there. A
// null node can arrive too, because the cast in Expect fails on null.
[[noreturn]] void FailNodeClass(const stmtree::TSqlObject* node, std::string_view kind, std::string_view expected);

// The node as T; otherwise it is freed and the contract fails (see FailNodeClass).
template <class T>
std::unique_ptr<T> Expect(std::unique_ptr<stmtree::TSqlObject> node, std::string_view kind, std::string_view expected) {
  // The check comes before release(), so on failure the parameter still owns the node and frees it
  // as the exception unwinds. Classes derived from T pass, as a TExpression does where a
  // TColumnExpression is expected.
  if (!dynamic_cast<T*>(node.get())) FailNodeClass(node.get(), kind, expected);
  return std::unique_ptr<T>(static_cast<T*>(node.release()));
}
// Same check and transfer as Expect, for callers that have no node kind or expected class to put
// in the message.
template <class T>
std::unique_ptr<T> ExpectNamed(std::unique_ptr<stmtree::TSqlObject> node) {
  if (!dynamic_cast<T*>(node.get())) FailNodeClass(node.get());
  return std::unique_ptr<T>(static_cast<T*>(node.release()));
}
// Transfers ownership without a check: the caller must already have proved the type with
// dynamic_cast, since a wrong T is undefined behaviour. The argument is taken by reference and is
// null afterwards, so nothing may read the node through it again. The CASE compilers use this
// after testing a child against several classes in turn.
template <class T>
std::unique_ptr<T> Take(std::unique_ptr<stmtree::TSqlObject>& node) {
  return std::unique_ptr<T>(static_cast<T*>(node.release()));
}

// Adds a predicate to a group as WHERE does: a non-negated group with the same
// operator gives its children, anything else is inserted whole.
void AddToConditions(stmtree::TConditions* group, std::unique_ptr<stmtree::TSqlObject> node, std::string_view kind);

// ---- class declarations -------------------------------------------------------------------

#define PARSED_COMPILER(Cls, Base)         \
 public:                                   \
  using Base::Base;                        \
  static const TParsedCompilerClass Class; \
  const TParsedCompilerClass& GetClass() const override { return Class; }

// Defines the static Class declared by PARSED_COMPILER: the class name, the node kind and a
// factory. It belongs in one source file per compiler, because the registry stores and compares
// the address of this object. For example, (TParsedQNameCompiler, "qname") makes a node of kind
// "qname" create a TParsedQNameCompiler with the caller's mode and strings.
#define DEFINE_PARSED_COMPILER(Cls, KindText)                                                                  \
  const TParsedCompilerClass Cls::Class{                                                                       \
      #Cls, KindText, [](TCompileMode mode, const TStringArray& strings) -> std::unique_ptr<TParsedCompiler> { \
        return std::make_unique<Cls>(mode, strings);                                                           \
      }};

// For a compiler with its own Compile, which has to be defined in a source file. PARSED_COMPILER
// leaves the access at public, so Compile is public, and it inherits the constructors that the
// factory calls with mode and strings.
#define SIMPLE_COMPILER(Cls, Base)                                                                                \
  class Cls : public Base {                                                                                       \
    PARSED_COMPILER(Cls, Base)                                                                                    \
    std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery* query, const TParseResult& result) override; \
  };

// For a node kind compiled exactly as its base: only Class is new, and Compile is inherited. Thus
// "arithmetic_node" runs the code of "arithmetic_expr", while GetClass still reports the subclass.
#define SUB_COMPILER(Cls, Base) \
  class Cls : public Base {     \
    PARSED_COMPILER(Cls, Base)  \
  };

// Statements and clauses.
class TParsedSelectCompiler : public TParsedCompiler {
  PARSED_COMPILER(TParsedSelectCompiler, TParsedCompiler)
  std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery* query, const TParseResult& result) override;

 protected:
  // The SELECT, or a TCursorSpecification over it when an ORDER BY came.
  static std::unique_ptr<stmtree::TSqlObject> Finish(std::unique_ptr<stmtree::TSelect> select,
                                                     std::unique_ptr<stmtree::TOrderBy> orderBy);
};
// Derives from the SELECT compiler, which gives it access to the protected Finish.
SIMPLE_COMPILER(TParsedUnitedSelectsCompiler, TParsedSelectCompiler)
SIMPLE_COMPILER(TParsedColumnsCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedColumnCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedFromCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedTableExprCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedTableSourceCompiler, TParsedCompiler)

class TParsedConditionsCompiler : public TParsedCompiler {
 public:
  using TParsedCompiler::TParsedCompiler;
  // Shared by the two subclasses below. This class has no PARSED_COMPILER block and so no Class of
  // its own to register; each subclass adds one.
  std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery* query, const TParseResult& result) override;
};
SUB_COMPILER(TParsedWhereCompiler, TParsedConditionsCompiler)
SUB_COMPILER(TParsedHavingCompiler, TParsedConditionsCompiler)
SIMPLE_COMPILER(TParsedGroupByCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedOrderByCompiler, TParsedCompiler)
SUB_COMPILER(TParsedSortTupleCompiler, TParsedOrderByCompiler)
SIMPLE_COMPILER(TParsedOrderByItemCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedTupleCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedWithCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedCTERequestCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedCTEHeaderCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedCTEColumnsCompiler, TParsedCompiler)
SUB_COMPILER(TParsedCycleColumnsCompiler, TParsedCTEColumnsCompiler)
SIMPLE_COMPILER(TParsedCTEColumnCompiler, TParsedCompiler)
SUB_COMPILER(TParsedCycleColumnCompiler, TParsedCTEColumnCompiler)
SIMPLE_COMPILER(TParsedWithCycleCompiler, TParsedCompiler)

// Expressions and values.
SIMPLE_COMPILER(TParsedValueCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedQNameCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedQNativeNameCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedParameterCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedArithmeticExprCompiler, TParsedCompiler)
SUB_COMPILER(TParsedArithmeticExprNodeCompiler, TParsedArithmeticExprCompiler)

// Function parts: name, specifier, argument tuple and OVER clause.
class TParsedFunctionCompiler : public TParsedCompiler {
 public:
  using TParsedCompiler::TParsedCompiler;
  std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery* query, const TParseResult& result) override;

 protected:
  // The function's expression from the collected parts.
  virtual std::unique_ptr<stmtree::TExpression> Build() = 0;
  // Moves the argument tuple's children into the expression.
  void MoveArguments(stmtree::TExpression* expr);

  // These fields are filled by one Compile call and not cleared, so an object must serve a single
  // node. The name stays empty if no identifier child came.
  std::string functionName_;
  // Empty, "distinct" or "all"; TParsedFuncWithArgsCompiler translates it into the word for the
  // current mode.
  std::string specifier_;
  std::unique_ptr<stmtree::TTupleExpressions> arguments_;
  // Keeps the original OVER nodes; the finished expression receives clones of their expressions.
  std::unique_ptr<TFunctionOver> over_;
  std::string argumentPlaces_;
  std::string overText_;

 private:
  // Needs over_ to be set and must run after argumentPlaces_ is built, because it appends to
  // arguments_. It creates that tuple when the function has no arguments, as a row count over a
  // partition does.
  void BuildOverText();
};

// Such a compiler supplies only Build, which turns the collected fields into the expression; the
// walk over the node is inherited.
#define FUNCTION_COMPILER(Cls)                              \
  class Cls : public TParsedFunctionCompiler {              \
    PARSED_COMPILER(Cls, TParsedFunctionCompiler)           \
   protected:                                               \
    std::unique_ptr<stmtree::TExpression> Build() override; \
  };
FUNCTION_COMPILER(TParsedFuncRowsCountCompiler)
FUNCTION_COMPILER(TParsedFuncNoArgsCompiler)
FUNCTION_COMPILER(TParsedFuncWithArgsCompiler)

SIMPLE_COMPILER(TFunctionOverCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsed_ExtractField, TParsedCompiler)
SIMPLE_COMPILER(TParsed_Expr_Extract, TParsedCompiler)
SIMPLE_COMPILER(TParsedScalarCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedCaseSimpleCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedCaseSearchCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedCaseSimpleWhenThenCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedCaseSearchWhenThenCompiler, TParsedCompiler)

// Predicates.
SIMPLE_COMPILER(TParsedBooleanExprCompiler, TParsedCompiler)
SUB_COMPILER(TParsedBooleanExprNodeCompiler, TParsedBooleanExprCompiler)
SIMPLE_COMPILER(TParsedPredicateComparisonCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedPredicateBetweenCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedPredicateInTupleCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedPredicateInSelectCompiler, TParsedCompiler)

class TParsedPredicateExistsCompiler : public TParsedCompiler {
  PARSED_COMPILER(TParsedPredicateExistsCompiler, TParsedCompiler)
  std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery* query, const TParseResult& result) override;

 protected:
  // The single point in which the two EXISTS compilers differ.
  virtual bool Negated() const { return false; }
};
// Inherits Compile but needs its own PARSED_COMPILER block: without it GetClass would return the
// Class of the base, and with it the base's kind.
class TParsedPredicateNotExistsCompiler : public TParsedPredicateExistsCompiler {
  PARSED_COMPILER(TParsedPredicateNotExistsCompiler, TParsedPredicateExistsCompiler)

 protected:
  bool Negated() const override { return true; }
};

SIMPLE_COMPILER(TParsedPredicateLikeCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedPredicateRegExpMatchCompiler, TParsedCompiler)
SIMPLE_COMPILER(TParsedPredicateIsNullCompiler, TParsedCompiler)

// The six code comparisons differ only in their operation.
class TParsedPredicateCodeComparison : public TParsedCompiler {
 public:
  using TParsedCompiler::TParsedCompiler;
  std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery* query, const TParseResult& result) override;

 protected:
  // Pure virtual, so this class cannot be created itself; the generated classes below each return
  // one constant.
  virtual stmtree::TComparisonCodeOperation Operation() const = 0;
};

// Op is pasted in as the constant that Operation returns. Each generated class also declares its
// own Class, so a new comparison needs a DEFINE_PARSED_COMPILER line and registration besides its
// line here.
#define CODE_COMPARISON_COMPILER(Cls, Op)                                       \
  class Cls : public TParsedPredicateCodeComparison {                           \
    PARSED_COMPILER(Cls, TParsedPredicateCodeComparison)                        \
   protected:                                                                   \
    stmtree::TComparisonCodeOperation Operation() const override { return Op; } \
  };
CODE_COMPARISON_COMPILER(TParsedPredicateCodeVassalComparison, stmtree::ccoCodeVassal)
CODE_COMPARISON_COMPILER(TParsedPredicateRootVassalComparison, stmtree::ccoRootVassal)
CODE_COMPARISON_COMPILER(TParsedPredicateCodeLeafComparison, stmtree::ccoCodeLeaf)
CODE_COMPARISON_COMPILER(TParsedPredicateRootLeafComparison, stmtree::ccoRootLeaf)
CODE_COMPARISON_COMPILER(TParsedPredicateCodeAllComparison, stmtree::ccoCodeAll)
CODE_COMPARISON_COMPILER(TParsedPredicateRootAllComparison, stmtree::ccoRootAll)

}  // namespace stmtreeparser
