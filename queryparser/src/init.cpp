/*
 * Keeps the query parser's compiler classes registered for as long as they are needed. Initialize
 * and Finalize are a counted pair sharing initCount: the Initialize that finds it at zero hands
 * the list from StandardCompilers to RegisterCompilerClasses, and the Finalize that brings it back
 * to zero hands the same list to UnregisterCompilerClasses. Calls in between only move the count,
 * so each Initialize needs its own Finalize.
 */
#include "compilers/compilers.h"
#include "queryparser/queryparser.h"

namespace stmtreeparser {

namespace {

int initCount = 0;

// The standard compilers in their fixed order.
const std::vector<const TParsedCompilerClass*>& StandardCompilers() {
  // Built on the first call and then kept, so registering and unregistering work on the same
  // pointers in the same order. The list holds addresses of static members and owns nothing;
  // Initialize registers only what stands here.
  static const std::vector<const TParsedCompilerClass*> classes = {
      &TParsed_ExtractField::Class,
      &TParsed_Expr_Extract::Class,
      &TParsedSortTupleCompiler::Class,
      &TParsedUnitedSelectsCompiler::Class,
      &TParsedSelectCompiler::Class,
      &TParsedWithCompiler::Class,
      &TParsedCTERequestCompiler::Class,
      &TParsedCTEHeaderCompiler::Class,
      &TParsedCTEColumnsCompiler::Class,
      &TParsedCTEColumnCompiler::Class,
      &TParsedWithCycleCompiler::Class,
      &TParsedCycleColumnsCompiler::Class,
      &TParsedCycleColumnCompiler::Class,
      &TParsedColumnsCompiler::Class,
      &TParsedColumnCompiler::Class,
      &TParsedFromCompiler::Class,
      &TParsedTableExprCompiler::Class,
      &TParsedTableSourceCompiler::Class,
      &TParsedWhereCompiler::Class,
      &TParsedGroupByCompiler::Class,
      &TParsedHavingCompiler::Class,
      &TParsedOrderByCompiler::Class,
      &TParsedOrderByItemCompiler::Class,
      &TParsedArithmeticExprCompiler::Class,
      &TParsedArithmeticExprNodeCompiler::Class,
      &TParsedBooleanExprCompiler::Class,
      &TParsedBooleanExprNodeCompiler::Class,
      &TParsedCaseSimpleCompiler::Class,
      &TParsedCaseSimpleWhenThenCompiler::Class,
      &TParsedCaseSearchCompiler::Class,
      &TParsedCaseSearchWhenThenCompiler::Class,
      &TParsedFuncRowsCountCompiler::Class,
      &TParsedFuncNoArgsCompiler::Class,
      &TParsedFuncWithArgsCompiler::Class,
      &TFunctionOverCompiler::Class,
      &TParsedParameterCompiler::Class,
      &TParsedQNameCompiler::Class,
      &TParsedQNativeNameCompiler::Class,
      &TParsedScalarCompiler::Class,
      &TParsedValueCompiler::Class,
      &TParsedTupleCompiler::Class,
      &TParsedPredicateBetweenCompiler::Class,
      &TParsedPredicateCodeAllComparison::Class,
      &TParsedPredicateRootAllComparison::Class,
      &TParsedPredicateCodeVassalComparison::Class,
      &TParsedPredicateRootVassalComparison::Class,
      &TParsedPredicateCodeLeafComparison::Class,
      &TParsedPredicateRootLeafComparison::Class,
      &TParsedPredicateComparisonCompiler::Class,
      &TParsedPredicateExistsCompiler::Class,
      &TParsedPredicateNotExistsCompiler::Class,
      &TParsedPredicateInSelectCompiler::Class,
      &TParsedPredicateInTupleCompiler::Class,
      &TParsedPredicateLikeCompiler::Class,
      &TParsedPredicateRegExpMatchCompiler::Class,
      &TParsedPredicateIsNullCompiler::Class,
  };
  return classes;
}

}  // namespace

void Initialize() {
  // The test reads the old value: a first call sees 0, registers and leaves 1; a second sees 1 and
  // only makes it 2.
  if (initCount++ == 0) RegisterCompilerClasses(StandardCompilers());
}

void Finalize() {
  // A Finalize too many does nothing. Without this test the count would drop to -1 and the next
  // Initialize would skip the registration.
  if (initCount == 0) return;
  if (--initCount == 0) UnregisterCompilerClasses(StandardCompilers());
}

}  // namespace stmtreeparser
