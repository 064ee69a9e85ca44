#include "sqlmodel/codecmp.h"

#include <functional>

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/writer_dbsupport.h"

namespace stmtree {

namespace {

const char* const kLeafAlias = "LEAF_75WZOQ3JL";

// The six operands of the relation table.
enum TOperand { opRoot, opLo, opHi, opLevel, opCsb1, opCsb2 };
const char* const kOperandSuffix[6] = {"_$_ROOT", "_$_LO", "_$_HI", "_$_LEVEL", "_$_CSB1", "_$_CSB2"};
const char* const kOperandType[6] = {"CODE", "CODE", "CODE", "INTEGER", "BYTE", "BYTE"};

using TOperandMaker = std::function<std::unique_ptr<TColumnExpression>(TOperand)>;

// The operands each relation uses (CSB column present or not).
std::vector<TOperand> UsedOperands(TComparisonCodeOperation op, bool csb) {
  switch (op) {
    case ccoCodeVassal:
      return csb ? std::vector<TOperand>{opLo, opHi, opCsb1, opCsb2} : std::vector<TOperand>{opLo, opHi, opLevel};
    case ccoRootVassal:
      return csb ? std::vector<TOperand>{opLo, opHi, opCsb1, opCsb2, opRoot}
                 : std::vector<TOperand>{opRoot, opHi, opLevel};
    case ccoCodeLeaf: return {opLo, opHi};
    case ccoRootLeaf: return {opLo, opHi, opRoot};
    case ccoCodeAll: return {opLo, opHi};
    case ccoRootAll: return {opRoot, opHi};
  }
  core::Contract(false, "TPredicateForCodeComparisonTranslator: неизвестное отношение кодов");
  return {};
}

class TBuilder {
 public:
  TBuilder(const TPredicateForCodeComparisonTranslator& translator, TQualifiedField* field, const TOperandMaker& make)
      : t_(translator), field_(field), make_(make) {
    csb_ = GetCSBFieldName(field);
  }

  bool HasCsb() const { return !csb_.empty(); }

  std::unique_ptr<TPredicate> Build(TComparisonCodeOperation op) const {
    bool csb = HasCsb();
    switch (op) {
      case ccoCodeVassal: return csb ? VassalByCSB(opLo, opHi, opCsb1, opCsb2) : Vassal(opLo, opHi, opLevel);
      case ccoRootVassal:
        return csb ? OrRoot(VassalByCSB(opLo, opHi, opCsb1, opCsb2), opRoot) : Vassal(opRoot, opHi, opLevel);
      case ccoCodeLeaf: return CodeLeaf(opLo, opHi);
      case ccoRootLeaf: return OrRoot(CodeLeaf(opLo, opHi), opRoot);
      case ccoCodeAll: return Range(opLo, opHi);
      case ccoRootAll: return Range(opRoot, opHi);
    }
    core::Contract(false, "TPredicateForCodeComparisonTranslator: неизвестное отношение кодов");
    return nullptr;
  }

 private:
  std::unique_ptr<TQualifiedField> F() const { return field_->CloneAs<TQualifiedField>(); }
  std::unique_ptr<TColumnExpression> Unknown(TOperand op) const {
    std::unique_ptr<TColumnExpression> e = make_(op);
    BuildTechInfoForExpr(e.get(), "UNKNOWN");
    return e;
  }

  std::unique_ptr<TPredicate> Range(TOperand a, TOperand b) const {
    auto p = std::make_unique<TPredicateBetween>();
    p->set_Expr(F());
    p->set_Left(Unknown(a));
    p->set_Right(Unknown(b));
    return p;
  }
  std::unique_ptr<TPredicate> LevelTest(TOperand c) const {
    auto p = std::make_unique<TPredicateComparison>(coLessEqual);
    std::unique_ptr<TColumnExpression> level = t_.CodeLevelExpression(*field_);
    BuildTechInfoForExpr(level.get(), "UNKNOWN");
    p->set_Left(std::move(level));
    auto plusOne = std::make_unique<TExpression>(core::Format("%s + 1", {"??"}), true);
    plusOne->InsertItem(make_(c));
    BuildTechInfoForExpr(plusOne.get(), "UNKNOWN");
    p->set_Right(std::move(plusOne));
    return p;
  }
  std::unique_ptr<TPredicate> LevelTestByCSB(TOperand c, TOperand d) const {
    auto p = std::make_unique<TPredicateInTuple>(false, std::string());
    p->set_Expr(std::make_unique<TQualifiedField>(field_->get_Alias(), csb_));
    p->TupleAdd(make_(c));
    p->TupleAdd(make_(d));
    return p;
  }
  std::unique_ptr<TPredicate> Root(TOperand a) const {
    auto p = std::make_unique<TPredicateComparison>(coEqual);
    p->set_Left(F());
    p->set_Right(Unknown(a));
    return p;
  }
  std::unique_ptr<TPredicate> Leaf() const {
    const TStmtreeDBSupport& hooks = t_.SyntaxConvertor()->GetDBSupport();
    if (HasCsb()) {
      auto p = std::make_unique<TPredicateComparison>(coLessEqual);
      p->set_Left(std::make_unique<TQualifiedField>(field_->get_Alias(), csb_));
      p->set_Right(hooks.CreateColumnExprForValue(core::Variant(127), "BYTE"));
      return p;
    }
    auto select = std::make_unique<TSelect>();
    select->NewColumns()->AddColumn(TExpression::CreateOne(), "");
    select->NewFrom()->AddTable(GetTechInfo(field_).TableName, kLeafAlias, nullptr);
    TConditions* where = select->NewWhere();
    auto leafField = [this]() {
      auto f = F();
      f->set_Alias(kLeafAlias);
      return f;
    };
    auto above = std::make_unique<TPredicateComparison>(coGreat);
    above->set_Left(leafField());
    above->set_Right(F());
    where->AddCondition(std::move(above));
    auto concat = std::make_unique<TExpression>("?? || ??", true);
    concat->InsertItem(F());
    concat->InsertItem(std::make_unique<TExpression>(t_.MaxCodeStr(GetBytesForCode(field_)), true));
    BuildTechInfoForExpr(concat.get(), "UNKNOWN");
    auto below = std::make_unique<TPredicateComparison>(coLessEqual);
    below->set_Left(leafField());
    below->set_Right(std::move(concat));
    where->AddCondition(std::move(below));
    auto exists = std::make_unique<TPredicateExists>(true, std::string());
    exists->set_Select(std::move(select));
    return exists;
  }
  std::unique_ptr<TPredicate> And(std::unique_ptr<TPredicate> a, std::unique_ptr<TPredicate> b) const {
    auto c = std::make_unique<TConditions>(boAnd);
    c->AddCondition(std::move(a));
    c->AddCondition(std::move(b));
    return c;
  }
  std::unique_ptr<TPredicate> Vassal(TOperand a, TOperand b, TOperand c) const {
    return And(Range(a, b), LevelTest(c));
  }
  std::unique_ptr<TPredicate> VassalByCSB(TOperand a, TOperand b, TOperand c, TOperand d) const {
    return And(Range(a, b), LevelTestByCSB(c, d));
  }
  std::unique_ptr<TPredicate> CodeLeaf(TOperand a, TOperand b) const { return And(Range(a, b), Leaf()); }
  std::unique_ptr<TPredicate> OrRoot(std::unique_ptr<TPredicate> x, TOperand a) const {
    auto c = std::make_unique<TConditions>(boOr);
    c->AddCondition(std::move(x));
    c->AddCondition(Root(a));
    return c;
  }

  const TPredicateForCodeComparisonTranslator& t_;
  TQualifiedField* field_;
  const TOperandMaker& make_;
  std::string csb_;
};

// The values of the six operands for a code.
core::Variant OperandValue(TOperand op, const dataschema::TCodeValue& v) {
  switch (op) {
    case opRoot: return v.AsVariant();
    case opLo: return CodeComparison_RangeLo(v).AsVariant();
    case opHi: return CodeComparison_RangeHi(v).AsVariant();
    case opLevel: return core::Variant(CodeComparison_Level(v));
    case opCsb1: return core::Variant(CodeComparison_CSB1(v));
    case opCsb2: return core::Variant(static_cast<int>(CodeComparison_CSB2(v)));
  }
  return {};
}

TQualifiedField* FieldOf(TPredicateForCodeComparison* predicate) {
  auto* field = SqlCast<TQualifiedField>(predicate->get_Left());
  SqlContract(field != nullptr, "TPredicateForCodeComparisonTranslator: не задано поле");
  return field;
}

}  // namespace

std::unique_ptr<TExpression> TPredicateForCodeComparisonTranslator::CodeLevelExpression(
    const TColumnExpression& field) const {
  auto e = std::make_unique<TExpression>("LENGTH(??)/2", true);
  e->InsertItem(field.CloneAs<TColumnExpression>());
  return e;
}

std::string TPredicateForCodeComparisonTranslator::MaxCodeStr(int bytes) const {
  return "'" + std::string(static_cast<size_t>(2 * (bytes > 0 ? bytes : 0)), 'F') + "'";
}

TStmtreeConvertorClass TPredicateForCodeComparisonTranslator::SyntaxConvertor() const {
  return StmtreeConvertorClass();
}

std::unique_ptr<TParameter> TPredicateForCodeComparisonTranslator::create_ParamExpr(
    std::unique_ptr<TParamRef> ref, const std::string& valueType) const {
  return SyntaxConvertor()->GetDBSupport().CreateColumnExprForParameter(*ref, valueType);
}

std::unique_ptr<TPredicate> TPredicateForCodeComparisonTranslator::Translate(
    TPredicateForCodeComparison* predicate) const {
  TColumnExpression* value = predicate->get_CodeValue();
  SqlContract(value != nullptr, "TPredicateForCodeComparisonTranslator: не задано значение кода");
  if (value->IsA(TParameter::ClassInfo)) return TranslatePredicateWithParameter(predicate);
  if (value->IsA(TValueConst::ClassInfo)) return TranslatePredicateWithValue(predicate);
  core::Contract(false, value->ClassName());
  return nullptr;
}

std::unique_ptr<TPredicate> TPredicateForCodeComparisonTranslator::TranslatePredicateWithValue(
    TPredicateForCodeComparison* predicate) const {
  TQualifiedField* field = FieldOf(predicate);
  auto* constant = SqlCast<TValueConst>(predicate->get_CodeValue());
  SqlContract(constant != nullptr, "TPredicateForCodeComparisonTranslator: значение кода не константа");
  if (constant->get_Value().IsNull()) {
    auto p = std::make_unique<TPredicateComparison>(coEqual, predicate->get_Not());
    p->set_Left(field->CloneAs<TQualifiedField>());
    p->set_Right(constant->CloneAs<TColumnExpression>());
    return p;
  }
  dataschema::TCodeValue v = constant->get_CodeValue();
  const TStmtreeDBSupport& hooks = SyntaxConvertor()->GetDBSupport();
  TOperandMaker make = [&](TOperand op) -> std::unique_ptr<TColumnExpression> {
    return hooks.CreateColumnExprForValue(OperandValue(op, v), kOperandType[op]);
  };
  TBuilder builder(*this, field, make);
  std::unique_ptr<TPredicate> result = builder.Build(predicate->get_Comparison());
  result->set_Not(predicate->get_Not());
  return result;
}

std::unique_ptr<TPredicate> TPredicateForCodeComparisonTranslator::TranslatePredicateWithParameter(
    TPredicateForCodeComparison* predicate) const {
  TQualifiedField* field = FieldOf(predicate);
  auto* ref = SqlCast<TParamRef>(predicate->get_CodeValue());
  if (!ref) throw EStmtree("Invalid class typecast");
  const std::string name = ref->get_ParameterName();
  TQueryParams* params = GetRootQuery(predicate)->NewParams();
  auto* declared = SqlCast<TParamWithValue>(params->FindParam(name));
  if (!declared) core::Contract(false, "TPredicateForCodeComparisonTranslator: не объявлен параметр " + name);
  dataschema::TCodeValue v;
  declared->GetCodeValue(v);

  const TStmtreeDBSupport& hooks = SyntaxConvertor()->GetDBSupport();
  TBuilder probe(*this, field, TOperandMaker());
  // Only the parameters the chosen relation uses are added (once per name).
  std::vector<TQueryParam*> added;
  try {
    for (TOperand op : UsedOperands(predicate->get_Comparison(), probe.HasCsb())) {
      std::string derived = name + kOperandSuffix[op];
      if (params->IsExistParam(derived)) continue;
      added.push_back(params->AddQueryParam(
          derived, hooks.CreateColumnExprForValue(OperandValue(op, v), kOperandType[op]), ptInput));
    }
    TOperandMaker make = [&](TOperand op) -> std::unique_ptr<TColumnExpression> {
      return create_ParamExpr(std::make_unique<TParamRef>(name + kOperandSuffix[op]), kOperandType[op]);
    };
    TBuilder builder(*this, field, make);
    std::unique_ptr<TPredicate> result = builder.Build(predicate->get_Comparison());
    result->set_Not(predicate->get_Not());
    return result;
  } catch (...) {
    for (TQueryParam* p : added) params->RemoveItem(p);
    throw;
  }
}

}  // namespace stmtree
