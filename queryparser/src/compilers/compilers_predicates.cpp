// Compilers of conditions: AND/OR/NOT groups and the single predicates.
#include "compilers/compilers.h"

#include "core/casefold.h"
#include "core/format.h"
#include "core/strutils.h"

namespace stmtreeparser {

using namespace stmtree;

namespace {

// Strips spaces, tabs and line ends from both ends and leaves inner ones alone. Empty or all-blank
// text returns an empty string at the first check, so the second search is certain to find a
// character. For "\tAND \n" first is 1 and last is 3, so substr(1, 3) yields "AND".
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// ---- AND, OR, NOT ---------------------------------------------------------------------------

// Items are applied strictly from left to right: a, AND, b, OR, c gives OR(AND(a, b), c);
// the grammar groups by precedence. The NOT items of a node toggle its negation, which
// is set on the result at the end.
std::unique_ptr<TSqlObject> TParsedBooleanExprCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  // The node has the form [_, [item, item, ...]]: element 0 is not read here, and element 1 holds
  // operands mixed with op_bool leaves. Kind() supplies the node name for every shape error, so
  // the messages fit whichever kind the class stands for.
  const TParseResult_List& list = AsList(result, Kind());
  CheckCount(list, 2, 2, Kind());
  const TParseResult_List& items = AsList(list.Items(1), Kind());
  // Holds the condition built so far. It is empty until the first operand arrives, a plain
  // predicate or group after it, and a TConditions once any operator has been handled. The checks
  // below depend on these states.
  std::unique_ptr<TPredicate> accumulator;
  bool negated = false;
  for (int i = 0; i < items.Count(); ++i) {
    const TParseResult& item = items.Items(i);
    if (IsDictOfKind(item, "op_bool")) {
      const std::string text = AsDict(item)->GetItem("cnt");
      if (core::SameText(text, "NOT") || core::SameText(text, "НЕ")) {
        // Two NOT items cancel each other. The position of a NOT among the items does not matter,
        // because the flag applies to the node's whole result: a NOT meant for one operand must
        // come inside a nested node.
        negated = !negated;
        continue;
      }
      // An operator needs something on its left to wrap. A list that begins with AND, or with NOT
      // and then AND, stops here, since NOT does not fill the accumulator.
      if (!accumulator) core::ContractFmt(false, "Узел \"%s\": операция \"%s\" без левого операнда", {Kind(), text});
      // Trimming and upper-casing let the plain comparisons below accept text such as " or ",
      // which becomes "OR". The error for an unknown operation shows this normalized word, not the
      // source text.
      const std::string word = core::UpperCase(TrimBlanks(text));
      TBooleanOp op = boAnd;
      if (word == "AND" || word == "И")
        op = boAnd;
      else if (word == "OR" || word == "ИЛИ")
        op = boOr;
      else
        throw core::EWException(core::Format("Неизвестная двухместная логическая операция \"%s\"", {word}));
      // A negated group is kept whole: reusing it would drop its NOT.
      auto* group = dynamic_cast<TConditions*>(accumulator.get());
      // A run of the same operator shares one group. For a AND b AND c, the first AND wraps a as
      // AND(a), b is added, the second AND finds a matching group and changes nothing, and c
      // completes AND(a, b, c). A change of operator wraps what exists: a OR b AND c in one flat
      // list becomes AND(OR(a, b), c).
      if (!group || group->get_BooleanOp() != op || group->get_Not()) {
        auto wrapper = std::make_unique<TConditions>(op);
        // The old accumulator must be moved into the wrapper before the wrapper takes its place;
        // otherwise the left side would be destroyed by the assignment.
        wrapper->InsertItem(std::move(accumulator));
        accumulator = std::move(wrapper);
      }
      continue;
    }
    std::unique_ptr<TSqlObject> node = CompileChild(query, item);
    // The first operand is stored as it is, without a group around it, so a node holding one
    // predicate returns that predicate itself and not a group of one.
    if (!accumulator) {
      accumulator = Expect<TPredicate>(std::move(node), Kind(), "условие");
      continue;
    }
    auto* group = dynamic_cast<TConditions*>(accumulator.get());
    // Every operator leaves a TConditions in the accumulator, so a plain predicate at this point
    // means that two operands stand side by side with nothing between them.
    if (!group) core::ContractFmt(false, "Узел \"%s\": два условия без операции в %s", {Kind(), items.AsString()});
    // AddToConditions may merge instead of nest: with AND(a) as the group and a non-negated AND(b,
    // c) as the node, the result is AND(a, b, c).
    AddToConditions(group, std::move(node), Kind());
  }
  // Reached with no operand when the item list is empty or holds only NOT items. The check must
  // precede set_Not, which needs an object.
  if (!accumulator) core::ContractFmt(false, "Узел \"%s\": пустое условие", {Kind()});
  accumulator->set_Not(negated);
  return accumulator;
}

// ---- comparisons ------------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedPredicateComparisonCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "comparison");
  CheckCount(list, 2, 2, "comparison");
  // The operands sit one level deeper, as [_, [left, op_compare, right]], so both the outer and
  // the inner count are checked before any element is read.
  const TParseResult_List& items = AsList(list.Items(1), "comparison");
  CheckCount(items, 3, 3, "comparison");
  auto left = Expect<TColumnExpression>(CompileChild(query, items.Items(0)), "comparison", "TColumnExpression");
  const TComparisonOperation op = DecodeComparisonStr(DictOfKind(items.Items(1), "op_compare").GetItem("cnt"));
  auto right = Expect<TColumnExpression>(CompileChild(query, items.Items(2)), "comparison", "TColumnExpression");
  auto predicate = std::make_unique<TPredicateComparison>(op);
  predicate->set_Left(std::move(left));
  predicate->set_Right(std::move(right));
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateBetweenCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  // Unlike a comparison, this node is flat: [_, tested, left bound, right bound]. The count of 4
  // includes the unread element 0, and the positions alone decide which expression is which.
  const TParseResult_List& list = AsList(result, "between");
  CheckCount(list, 4, 4, "between");
  auto predicate = std::make_unique<TPredicateBetween>();
  predicate->set_Expr(Expect<TColumnExpression>(CompileChild(query, list.Items(1)), "between", "TColumnExpression"));
  predicate->set_Left(Expect<TColumnExpression>(CompileChild(query, list.Items(2)), "between", "TColumnExpression"));
  predicate->set_Right(Expect<TColumnExpression>(CompileChild(query, list.Items(3)), "between", "TColumnExpression"));
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateInTupleCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "in tuple");
  CheckCount(list, 3, 3, "in tuple");
  auto predicate = std::make_unique<TPredicateInTuple>();
  // The tested side must be a single TColumnExpression; a tuple on the left is accepted only by
  // the in_select compiler below.
  predicate->set_Expr(Expect<TColumnExpression>(CompileChild(query, list.Items(1)), "in tuple", "TColumnExpression"));
  predicate->set_Tuple(Expect<TTupleExpressions>(CompileChild(query, list.Items(2)), "in tuple", "TTupleExpressions"));
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateInSelectCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "in_select");
  CheckCount(list, 3, 3, "in_select");
  auto predicate = std::make_unique<TPredicateInQuery>();
  // The left side may be one expression or a tuple, so it is compiled first and sorted by its
  // class afterwards. A single expression is added to the predicate's tuple, while a ready tuple
  // is set whole. Any other class, or a null result, ends in FailNodeClass.
  std::unique_ptr<TSqlObject> tested = CompileChild(query, list.Items(1));
  if (dynamic_cast<TColumnExpression*>(tested.get()))
    predicate->TupleAdd(Take<TColumnExpression>(tested));
  else if (dynamic_cast<TTupleExpressions*>(tested.get()))
    predicate->set_Tuple(Take<TTupleExpressions>(tested));
  else
    FailNodeClass(tested.get());
  predicate->set_Select(Expect<TSelect>(CompileChild(query, list.Items(2)), "in_select", "TSelect"));
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateExistsCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  CheckCount(list, 2, 2, Kind());
  auto predicate = std::make_unique<TPredicateExists>();
  predicate->set_Select(Expect<TSelect>(CompileChild(query, list.Items(1)), Kind(), "TSelect"));
  // The negation comes from the compiler class through Negated(), not from the contents of the
  // node, whose shape is [_, select] either way.
  if (Negated()) predicate->set_Not(true);
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateLikeCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "like");
  CheckCount(list, 2, 2, "like");
  const TParseResult_List& items = AsList(list.Items(1), "like");
  // The inner list is [left, pattern] or [left, pattern, like_escape]. With two items set_Escape
  // is not called, so the predicate keeps its initial state for a missing ESCAPE.
  CheckCount(items, 2, 3, "like");
  auto predicate = std::make_unique<TPredicateLike>();
  predicate->set_Left(Expect<TColumnExpression>(CompileChild(query, items.Items(0)), "like", "TColumnExpression"));
  predicate->set_Right(Expect<TColumnExpression>(CompileChild(query, items.Items(1)), "like", "TColumnExpression"));
  if (items.Count() > 2) predicate->set_Escape(DictOfKind(items.Items(2), "like_escape").GetItem("cnt"));
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateRegExpMatchCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "regexp_match");
  CheckCount(list, 2, 2, "regexp_match");
  const TParseResult_List& items = AsList(list.Items(1), "regexp_match");
  CheckCount(items, 2, 3, "regexp_match");
  auto predicate = std::make_unique<TPredicate_RegExpMatch>();
  predicate->set_Left(
      Expect<TColumnExpression>(CompileChild(query, items.Items(0)), "regexp_match", "TColumnExpression"));
  predicate->set_Right(
      Expect<TColumnExpression>(CompileChild(query, items.Items(1)), "regexp_match", "TColumnExpression"));
  // Without the third item none of the three setters runs and the predicate's own defaults stand.
  // With it all three are set: "im" gives CaseSensitive false, PointAsCRLF false and MultiLine
  // true. The letters are searched in lower case, and other characters are ignored.
  if (items.Count() > 2) {
    const std::string flags = DictOfKind(items.Items(2), "regexp_match_params").GetItem("cnt");
    predicate->set_CaseSensitive(flags.find('i') == std::string::npos);
    predicate->set_PointAsCRLF(flags.find('s') != std::string::npos);
    predicate->set_MultiLine(flags.find('m') != std::string::npos);
  }
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateIsNullCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "is null");
  CheckCount(list, 2, 2, "is null");
  auto predicate = std::make_unique<TPredicateIsNull>();
  predicate->set_Expr(Expect<TColumnExpression>(CompileChild(query, list.Items(1)), "is null", "TColumnExpression"));
  return predicate;
}

std::unique_ptr<TSqlObject> TParsedPredicateCodeComparison::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  CheckCount(list, 3, 3, Kind());
  // Operation() and Kind() come from the concrete class, so the comparison is fixed by which node
  // kind was registered for it. The left side must be a TQualifiedField, not just any column
  // expression.
  auto predicate = std::make_unique<TPredicateForCodeComparison>(Operation());
  predicate->set_Field(Expect<TQualifiedField>(CompileChild(query, list.Items(1)), Kind(), "TQualifiedField"));
  predicate->set_CodeValue(Expect<TColumnExpression>(CompileChild(query, list.Items(2)), Kind(), "TColumnExpression"));
  return predicate;
}

// Each string has to match the node kind letter for letter, and the spelling is not uniform: "in
// tuple", "not exists" and "is null" have a space, while "in_select" and "regexp_match" have an
// underscore. A new compiler needs its own line here.
DEFINE_PARSED_COMPILER(TParsedBooleanExprCompiler, "boolean_expr")
DEFINE_PARSED_COMPILER(TParsedBooleanExprNodeCompiler, "boolean_node")
DEFINE_PARSED_COMPILER(TParsedPredicateComparisonCompiler, "comparison")
DEFINE_PARSED_COMPILER(TParsedPredicateBetweenCompiler, "between")
DEFINE_PARSED_COMPILER(TParsedPredicateInTupleCompiler, "in tuple")
DEFINE_PARSED_COMPILER(TParsedPredicateInSelectCompiler, "in_select")
DEFINE_PARSED_COMPILER(TParsedPredicateExistsCompiler, "exists")
DEFINE_PARSED_COMPILER(TParsedPredicateNotExistsCompiler, "not exists")
DEFINE_PARSED_COMPILER(TParsedPredicateLikeCompiler, "like")
DEFINE_PARSED_COMPILER(TParsedPredicateRegExpMatchCompiler, "regexp_match")
DEFINE_PARSED_COMPILER(TParsedPredicateIsNullCompiler, "is null")
DEFINE_PARSED_COMPILER(TParsedPredicateCodeVassalComparison, "code_vassal")
DEFINE_PARSED_COMPILER(TParsedPredicateRootVassalComparison, "root_vassal")
DEFINE_PARSED_COMPILER(TParsedPredicateCodeLeafComparison, "code_leaf")
DEFINE_PARSED_COMPILER(TParsedPredicateRootLeafComparison, "root_leaf")
DEFINE_PARSED_COMPILER(TParsedPredicateCodeAllComparison, "code_all")
DEFINE_PARSED_COMPILER(TParsedPredicateRootAllComparison, "root_all")

}  // namespace stmtreeparser
