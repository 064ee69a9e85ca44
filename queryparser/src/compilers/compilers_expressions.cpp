// Compilers of column expressions: literal values, names, parameters, arithmetic,
// functions with their OVER clause, EXTRACT, scalar sub-selects and CASE.
#include <cctype>
#include <climits>
#include <cmath>

#include "compilers/compilers.h"
#include "core/casefold.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "queryparser/queryparser.h"
#include "sqlmodel/exprutil_tags.h"

namespace stmtreeparser {

using namespace stmtree;

const char* const kArithmOperatorAttr = "6E7IDOLR";

namespace {

// A floating-point number written with the workstation's decimal separator only
// ("4.5" is not a number when the separator is a comma).
bool TryWorkstationFloat(const std::string& text, double& value) {
  const char separator = core::FormatSettings().DecimalSeparator;
  for (char c : text) {
    const bool allowed = std::isdigit(static_cast<unsigned char>(c)) || c == separator || c == '+' || c == '-' ||
                         c == 'e' || c == 'E' || c == ' ';
    if (!allowed) return false;
  }
  return core::TryStrToFloat(text, value) && std::isfinite(value);
}

// A date or time part: 0 when absent; false when not an integer within its range.
bool ReadDatePart(const TParseResult_Dict& dict, const char* key, int low, int high, int& part) {
  part = 0;
  std::string text;
  if (!dict.TryGetItem(key, text)) return true;
  long long value = 0;
  if (!core::TryStrToInt64(text, value) || value < low || value > high) return false;
  part = static_cast<int>(value);
  return true;
}

std::unique_ptr<TValueConst> DateTimeValue(const TParseResult_Dict& dict, const std::string& type) {
  const std::string valueType = core::UpperCaseLatin(type);
  int day, month, year, hh, mm, ss;
  const bool ok = ReadDatePart(dict, "day", 0, 31, day) && ReadDatePart(dict, "month", 0, 12, month) &&
                  ReadDatePart(dict, "year", 0, 9999, year) && ReadDatePart(dict, "hh", 0, 23, hh) &&
                  ReadDatePart(dict, "mm", 0, 59, mm) && ReadDatePart(dict, "ss", 0, 59, ss);
  if (!ok) return TValueConst::CreateEmpty(valueType);
  core::TDateTime moment = 0;
  if (valueType == dataschema::kFieldTypeTime) {
    moment = core::CombineDateTime(core::SDateNulInDate, core::EncodeTime(hh, mm, ss));
  } else {
    if (!core::IsValidDate(year, month, day)) return TValueConst::CreateEmpty(valueType);
    moment = core::EncodeDate(year, month, day);
    if (valueType == dataschema::kFieldTypeDateTime)
      moment = core::CombineDateTime(moment, core::EncodeTime(hh, mm, ss));
  }
  // The empty-date mark 1872-01-01 00:00:00 is the empty value of the type.
  if (moment == core::SDateNulInDateTime) return TValueConst::CreateEmpty(valueType);
  return std::make_unique<TValueConst>(core::Variant::FromDateTime(moment), valueType);
}

// The operator last appended to an arithmetic expression ("" when none).
std::string OperatorOf(const TSqlObject* node) {
  if (!node->HasAttr(kArithmOperatorAttr)) return {};
  return node->get_Attr(kArithmOperatorAttr).AsString();
}

// Whether an operand with operator b needs parentheses after operator a.
bool NeedsParentheses(const std::string& a, const std::string& b) {
  auto in = [](const std::string& text, std::initializer_list<const char*> items) {
    for (const char* item : items)
      if (core::SameText(text, item)) return true;
    return false;
  };
  if (in(a, {"*", "/"}) && in(b, {"||", "+", "-"})) return true;
  if (in(a, {"||"}) && in(b, {"+", "-"})) return true;
  if (in(a, {"-"}) && in(b, {"+", "-"})) return true;
  if (in(a, {"/"}) && in(b, {"*", "/"})) return true;
  return false;
}

}  // namespace

// ---- values and names ---------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedValueCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_Dict& dict = LeafDict(result, true);
  std::string type;
  if (!dict.TryGetItem("type", type)) return TValueConst::CreateNull(dataschema::kFieldTypeUnknown);

  if (core::SameText(type, "code")) return TValueConst::CreateCode(dict.GetItem("cnt"));
  if (core::SameText(type, "string")) {
    // '' arrives as an empty "cnt", which the dict wrapper leaves out.
    std::string text;
    dict.TryGetItem("cnt", text);
    return std::make_unique<TValueConst>(core::Variant(text), dataschema::kFieldTypeString);
  }
  if (core::SameText(type, "date") || core::SameText(type, "time") || core::SameText(type, "datetime"))
    return DateTimeValue(dict, type);
  if (core::SameText(type, "boolean"))
    return std::make_unique<TValueConst>(core::Variant(core::SameText(dict.GetItem("cnt"), "TRUE")),
                                         dataschema::kFieldTypeBoolean);
  if (core::SameText(type, "number")) {
    const std::string text = dict.GetItem("cnt");
    core::Variant value;
    long long integer = 0;
    double real = 0;
    if (core::TryStrToInt64(text, integer))
      value = core::Variant(integer);
    else if (TryWorkstationFloat(text, real))
      value = core::Variant(real);
    else
      throw core::EWException(core::Format("Не удалось распознать формат числа \"%s\"", {text}));
    return std::make_unique<TValueConst>(value, dataschema::FieldTypeIdFromVariant(value));
  }
  throw core::EWException(core::Format("Неизвестный тип значения \"%s\"", {type}));
}

std::unique_ptr<TSqlObject> TParsedQNameCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const dataschema::TQualifiedName name = IdentifierStringToQualifiedName(LeafDict(result, true).GetItem("cnt"));
  return std::make_unique<TQualifiedRField>(name.Alias, name.Name);
}

std::unique_ptr<TSqlObject> TParsedQNativeNameCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  // The split also removes the double quotes of each part.
  const dataschema::TQualifiedName name = dataschema::StringToQualifiedName(LeafDict(result, true).GetItem("cnt"));
  return std::make_unique<TQualifiedField>(name.Alias, name.Name);
}

std::unique_ptr<TSqlObject> TParsedParameterCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const std::string name = LeafDict(result, true).GetItem("cnt");
  if (!query) core::ContractFmt(false, "Параметр \"%s\" вне запроса", {name});
  TQueryParams* params = query->NewParams();
  if (!params->IsExistParam(name)) params->AddQueryParam(name, ptInput);
  return std::make_unique<TParamRef>(name);
}

// ---- arithmetic -----------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedArithmeticExprCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  CheckCount(list, 2, 2, Kind());
  const TParseResult_List& items = AsList(list.Items(1), Kind());
  std::unique_ptr<TColumnExpression> accumulator;
  // The accumulator's text is built here and set once: the text setter looks the whole
  // text through, which would make long operator chains quadratic.
  TExpression* expr = nullptr;
  std::string text;
  auto takeText = [&]() {
    if (expr) return;
    expr = dynamic_cast<TExpression*>(accumulator.get());
    if (!expr) core::ContractFmt(false, "Узел \"%s\": два операнда подряд в %s", {Kind(), items.AsString()});
    text = expr->get_Expr();
  };
  for (int i = 0; i < items.Count(); ++i) {
    const TParseResult& item = items.Items(i);
    std::string op;
    if (IsDictOfKind(item, "op_arithm") && AsDict(item)->TryGetItem("cnt", op)) {
      if (!accumulator) {
        accumulator = std::make_unique<TExpression>();
      } else if (!dynamic_cast<TExpression*>(accumulator.get())) {
        auto wrapper = std::make_unique<TExpression>();
        wrapper->set_Expr("??");
        wrapper->InsertItem(std::move(accumulator));
        accumulator = std::move(wrapper);
      }
      takeText();
      text += op;
      expr->set_Attr(kArithmOperatorAttr, core::Variant(op));
      continue;
    }
    auto operand = Expect<TColumnExpression>(CompileChild(query, item), Kind(), "TColumnExpression");
    if (!accumulator) {
      accumulator = std::move(operand);
      continue;
    }
    takeText();
    const bool parentheses = NeedsParentheses(OperatorOf(expr), OperatorOf(operand.get()));
    text += parentheses ? "(??)" : "??";
    expr->InsertItem(std::move(operand));
  }
  if (!accumulator) core::ContractFmt(false, "Узел \"%s\": пустое выражение", {Kind()});
  if (expr) expr->set_Expr(text);
  return accumulator;
}

// ---- functions --------------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedFunctionCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  for (int i = 1; i < list.Count(); ++i) {
    const TParseResult& child = list.Items(i);
    if (IsDictOfKind(child, "identifier")) {
      functionName_ = AsDict(child)->GetItem("cnt");
      continue;
    }
    if (IsDictOfKind(child, "specifier_distinct")) {
      specifier_ = "distinct";
      continue;
    }
    if (IsDictOfKind(child, "specifier_all")) {
      specifier_ = "all";
      continue;
    }
    std::unique_ptr<TSqlObject> node = CompileChild(query, child);
    if (dynamic_cast<TTupleExpressions*>(node.get()))
      arguments_ = Take<TTupleExpressions>(node);
    else if (dynamic_cast<TFunctionOver*>(node.get()))
      over_ = Take<TFunctionOver>(node);
    else
      FailNodeClass(node.get(), Kind(), "TTupleExpressions или TFunctionOver");
  }

  std::vector<std::string> places;
  if (arguments_)
    for (TSqlObject* argument : arguments_->get_SubItems()) {
      if (!dynamic_cast<TColumnExpression*>(argument)) FailNodeClass(argument, Kind(), "TColumnExpression");
      places.push_back("??");
    }
  argumentPlaces_ = core::Join(places, ", ");
  if (over_) BuildOverText();
  return Build();
}

void TParsedFunctionCompiler::BuildOverText() {
  std::string partition, order;
  std::vector<std::unique_ptr<TColumnExpression>> partitionCopies, orderCopies;
  for (TSqlObject* child : over_->get_SubItems()) {
    if (auto* tuple = dynamic_cast<TTupleExpressions*>(child)) {
      std::vector<std::string> places;
      for (TColumnExpression* expr : tuple->GetEnumerator()) {
        places.push_back("??");
        partitionCopies.push_back(
            std::unique_ptr<TColumnExpression>(static_cast<TColumnExpression*>(CloneSqlObject(expr).release())));
      }
      partition = " PARTITION BY " + core::Join(places, ", ");
    } else if (auto* orderBy = dynamic_cast<TOrderBy*>(child)) {
      std::vector<std::string> items;
      for (TOrderByItem* item : orderBy->GetEnumerator()) {
        std::vector<std::string> places;
        for (TSqlObject* part : item->get_SubItems())
          if (auto* expr = dynamic_cast<TColumnExpression*>(part)) {
            places.push_back("??");
            orderCopies.push_back(
                std::unique_ptr<TColumnExpression>(static_cast<TColumnExpression*>(CloneSqlObject(expr).release())));
          }
        items.push_back(core::Join(places, ", ") + " " + OrderDirectionToStr[item->get_Direction()]);
      }
      order = " ORDER BY " + core::Join(items, ", ");
    } else {
      FailNodeClass(child);
    }
  }
  overText_ = " OVER(" + partition + order + ")";
  // The copies follow the order of the argument places: partition first.
  if (!arguments_) arguments_ = std::make_unique<TTupleExpressions>();
  for (auto& copy : partitionCopies) arguments_->InsertItem(std::move(copy));
  for (auto& copy : orderCopies) arguments_->InsertItem(std::move(copy));
}

void TParsedFunctionCompiler::MoveArguments(TExpression* expr) {
  if (!arguments_) return;
  for (TSqlObject* argument : arguments_->get_SubItems()) expr->MoveItem(argument);
}

std::unique_ptr<TExpression> TParsedFuncRowsCountCompiler::Build() {
  std::string text;
  if (Mode() == cmForDesigner)
    text = "КОЛИЧЕСТВО(*)";
  else if (Mode() == cmForFinishing)
    text = EXPR_Count("*");
  else
    core::ContractFmt(false, "Неизвестный режим компиляции %d", {static_cast<int>(Mode())});
  auto expr = std::make_unique<TExpression>(text + overText_, false);
  MoveArguments(expr.get());
  return expr;
}

std::unique_ptr<TExpression> TParsedFuncNoArgsCompiler::Build() {
  return std::make_unique<TExpression>(functionName_ + "()", false);
}

std::unique_ptr<TExpression> TParsedFuncWithArgsCompiler::Build() {
  std::string specifier;
  if (!specifier_.empty()) {
    const bool all = core::SameTextLatin(specifier_, "ALL");
    if (!all && !core::SameTextLatin(specifier_, "DISTINCT"))
      core::ContractFmt(false, "Неизвестный описатель функции \"%s\"", {specifier_});
    if (Mode() == cmForDesigner)
      specifier = all ? "ВСЕ" : "УНИКАЛЬНЫЙ";
    else if (Mode() == cmForFinishing)
      specifier = all ? "all" : "distinct";
    else
      core::ContractFmt(false, "Неизвестный режим компиляции %d", {static_cast<int>(Mode())});
    // A blank keeps the word apart from the argument written in its place.
    specifier += " ";
  }
  auto expr = std::make_unique<TExpression>(functionName_ + "(" + specifier + argumentPlaces_ + ")" + overText_, false);
  MoveArguments(expr.get());
  return expr;
}

std::unique_ptr<TSqlObject> TFunctionOverCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "over");
  auto over = std::make_unique<TFunctionOver>();
  for (int i = 1; i < list.Count(); ++i) over->InsertItem(CompileChild(query, list.Items(i)));
  return over;
}

// ---- EXTRACT, scalar sub-select ------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsed_ExtractField::Compile(TSqlQuery* query, const TParseResult& result) {
  return std::make_unique<TExtractField>(LeafDict(result, false).GetItem("cnt"));
}

std::unique_ptr<TSqlObject> TParsed_Expr_Extract::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "expr_extract");
  CheckCount(list, 3, 3, "expr_extract");
  const std::string field =
      Expect<TExtractField>(CompileChild(query, list.Items(1)), "expr_extract", "TExtractField")->get_Field();
  auto operand = Expect<TColumnExpression>(CompileChild(query, list.Items(2)), "expr_extract", "TColumnExpression");
  auto expr = std::make_unique<TExpression>(core::Format("EXTRACT(%s FROM %s)", {field, "??"}), true);
  expr->InsertItem(std::move(operand));
  return expr;
}

std::unique_ptr<TSqlObject> TParsedScalarCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "scalar");
  CheckCount(list, 2, 2, "scalar");
  auto scalar = std::make_unique<TScalar>();
  scalar->set_Select(Expect<TSelect>(CompileChild(query, list.Items(1)), "scalar", "TSelect"));
  return scalar;
}

// ---- CASE -----------------------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedCaseSimpleCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "case_simple");
  CheckCount(list, 3, INT_MAX, "case_simple");
  auto node = std::make_unique<TCaseSimple>();
  bool hasOperand = false;
  for (int i = 1; i < list.Count(); ++i) {
    std::unique_ptr<TSqlObject> child = CompileChild(query, list.Items(i));
    if (dynamic_cast<TCaseSimpleWhenThen*>(child.get())) {
      node->InsertItem(std::move(child));
    } else if (dynamic_cast<TColumnExpression*>(child.get())) {
      if (hasOperand) {
        node->set_Else(Take<TColumnExpression>(child));
      } else {
        node->set_Case(Take<TColumnExpression>(child));
        hasOperand = true;
      }
    } else {
      FailNodeClass(child.get());
    }
  }
  return node;
}

std::unique_ptr<TSqlObject> TParsedCaseSearchCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "case_search");
  CheckCount(list, 2, INT_MAX, "case_search");
  auto node = std::make_unique<TCaseSearch>();
  for (int i = 1; i < list.Count(); ++i) {
    std::unique_ptr<TSqlObject> child = CompileChild(query, list.Items(i));
    if (dynamic_cast<TCaseSearchWhenThen*>(child.get()))
      node->InsertItem(std::move(child));
    else if (dynamic_cast<TColumnExpression*>(child.get()))
      node->set_Else(Take<TColumnExpression>(child));
    else
      FailNodeClass(child.get());
  }
  return node;
}

std::unique_ptr<TSqlObject> TParsedCaseSimpleWhenThenCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "when_then_simple");
  CheckCount(list, 3, 3, "when_then_simple");
  auto node = std::make_unique<TCaseSimpleWhenThen>();
  node->set_When(
      Expect<TColumnExpression>(CompileChild(query, list.Items(1)), "when_then_simple", "TColumnExpression"));
  node->set_Then(
      Expect<TColumnExpression>(CompileChild(query, list.Items(2)), "when_then_simple", "TColumnExpression"));
  return node;
}

std::unique_ptr<TSqlObject> TParsedCaseSearchWhenThenCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "when_then_search");
  CheckCount(list, 3, 3, "when_then_search");
  auto node = std::make_unique<TCaseSearchWhenThen>();
  node->set_When(Expect<TPredicate>(CompileChild(query, list.Items(1)), "when_then_search", "TPredicate"));
  node->set_Then(
      Expect<TColumnExpression>(CompileChild(query, list.Items(2)), "when_then_search", "TColumnExpression"));
  return node;
}

DEFINE_PARSED_COMPILER(TParsedValueCompiler, "value")
DEFINE_PARSED_COMPILER(TParsedQNameCompiler, "qname")
DEFINE_PARSED_COMPILER(TParsedQNativeNameCompiler, "q_native_name")
DEFINE_PARSED_COMPILER(TParsedParameterCompiler, "param")
DEFINE_PARSED_COMPILER(TParsedArithmeticExprCompiler, "arithmetic_expr")
DEFINE_PARSED_COMPILER(TParsedArithmeticExprNodeCompiler, "arithmetic_node")
DEFINE_PARSED_COMPILER(TParsedFuncRowsCountCompiler, "func_rows_count")
DEFINE_PARSED_COMPILER(TParsedFuncNoArgsCompiler, "func_no_args")
DEFINE_PARSED_COMPILER(TParsedFuncWithArgsCompiler, "func_with_args")
DEFINE_PARSED_COMPILER(TFunctionOverCompiler, "over")
DEFINE_PARSED_COMPILER(TParsed_ExtractField, "extract_field")
DEFINE_PARSED_COMPILER(TParsed_Expr_Extract, "expr_extract")
DEFINE_PARSED_COMPILER(TParsedScalarCompiler, "scalar")
DEFINE_PARSED_COMPILER(TParsedCaseSimpleCompiler, "case_simple")
DEFINE_PARSED_COMPILER(TParsedCaseSearchCompiler, "case_search")
DEFINE_PARSED_COMPILER(TParsedCaseSimpleWhenThenCompiler, "when_then_simple")
DEFINE_PARSED_COMPILER(TParsedCaseSearchWhenThenCompiler, "when_then_search")

}  // namespace stmtreeparser
