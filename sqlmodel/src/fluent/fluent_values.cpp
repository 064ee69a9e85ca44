// Builders of column expressions: fields, values, parameters, expressions, CASE, scalars.
#include "fluent/fluent_builders.h"

#include "core/format.h"
#include "dataschema/fieldtypes.h"

namespace stmtree {

using core::Variant;

// ---- TColumnExpressionBuilder: predicates with this expression on the left -------------------

IPredicatePtr TColumnExpressionBuilder::In(const TColumnExpressionArray& items) {
  return std::make_shared<TPredicateInTupleBuilder>(SelfRef<IColumnExpression>(this), items);
}

IPredicatePtr TColumnExpressionBuilder::In(ISelectPtr select) {
  // A null sub-select is refused in this call. The predicate takes its left side as an array, so
  // this expression goes in as a list of one.
  core::Contract(select != nullptr);
  return std::make_shared<TPredicateInQueryBuilder>(TColumnExpressionArray{SelfRef<IColumnExpression>(this)},
                                                    std::move(select));
}

IPredicatePtr TColumnExpressionBuilder::Between(IColumnExpressionPtr low, IColumnExpressionPtr high) {
  return std::make_shared<TPredicateBetweenBuilder>(SelfRef<IColumnExpression>(this), std::move(low), std::move(high));
}

IPredicatePtr TColumnExpressionBuilder::Contains(IColumnExpressionPtr pattern) {
  return std::make_shared<TPredicateFullTextSearchBuilder>(SelfRef<IColumnExpression>(this), std::move(pattern));
}

ILikePtr TColumnExpressionBuilder::Like(IColumnExpressionPtr pattern) {
  return std::make_shared<TPredicateLikeBuilder>(SelfRef<IColumnExpression>(this), std::move(pattern), std::string());
}

IRegExpMatchPtr TColumnExpressionBuilder::RegExpMatch(IColumnExpressionPtr pattern) {
  return std::make_shared<TPredicateRegExpMatchBuilder>(SelfRef<IColumnExpression>(this), std::move(pattern), true,
                                                        false, false);
}

// ---- qualified fields ---------------------------------------------------------------------

std::unique_ptr<TSqlObject> TQualifiedFieldBuilder::DoBuildSqlObject() {
  return std::make_unique<TQualifiedField>(alias_, fieldName_);
}

std::unique_ptr<TSqlObject> TQualifiedRFieldBuilder::DoBuildSqlObject() {
  return std::make_unique<TQualifiedRField>(alias_, fieldName_);
}

// ---- constant values ----------------------------------------------------------------------

TValueConstBuilder::TValueConstBuilder() : valueType_(dataschema::kFieldTypeUnknown) {}

// The code is computed from the current type and value at each call and is not stored, so it
// follows later changes made through the setters.
std::string TValueConstBuilder::get_Code() { return get_CodeValue().AsHex(); }
dataschema::TCodeValue TValueConstBuilder::get_CodeValue() { return TValue::CodeValueOf(valueType_, value_); }
std::string TValueConstBuilder::get_ValueType() { return valueType_; }
Variant TValueConstBuilder::get_Value() { return value_; }
void TValueConstBuilder::set_Code(const std::string& code) { set_CodeValue(dataschema::TCodeValue::FromHex(code)); }
// Replaces type and value together without going through ApplyValueType or ApplyValue, so whatever
// the builder held before has no effect on the result. set_Code ends up here too, after parsing
// the hex text.
void TValueConstBuilder::set_CodeValue(const dataschema::TCodeValue& code) {
  valueType_ = dataschema::kFieldTypeCode;
  value_ = code.AsVariant();
}
void TValueConstBuilder::set_ValueType(const std::string& type) { TValueConst::ApplyValueType(value_, valueType_, type); }
void TValueConstBuilder::set_Value(const Variant& value) { TValueConst::ApplyValue(value_, valueType_, value); }

dataschema::TFieldValue TValueConstBuilder::GetFieldValue() {
  dataschema::TFieldValue result;
  result.SetTypeId(valueType_);
  result.SetAsVariant(value_);
  return result;
}

// A node of its own, so that later changes of the builder do not reach trees already built.
std::unique_ptr<TSqlObject> TValueConstBuilder::DoBuildSqlObject() { return TValueConst::CreateAsIs(value_, valueType_); }

std::unique_ptr<TSqlObject> TValueRecIdBuilder::DoBuildSqlObject() { return std::make_unique<TValueRecId>(recId_); }

IValueConstPtr TTypedValueBuilder::Value(const Variant& value) { return create_IValueConst(value, valueType_); }

IValueConstPtr create_IValueConst(const Variant& value, const std::string& valueType) {
  auto builder = std::make_shared<TValueConstBuilder>();
  // The type goes in before the value, so that ApplyValue works with the requested type already in
  // place; swapped, the value would first be applied against the unknown type of a new builder.
  builder->set_ValueType(valueType);
  builder->set_Value(value);
  return builder;
}

IValueConstPtr create_IValueEmpty(const std::string& valueType) { return create_IValueConst(Variant(), valueType); }

// ---- parameters in the query body -----------------------------------------------------------

std::string TParamStaticBuilder::get_ValueType() {
  // Only a constant can report a type. A value of another kind and a missing value both come out
  // as the unknown type.
  if (auto c = std::dynamic_pointer_cast<IValueConst>(value_)) return c->get_ValueType();
  return dataschema::kFieldTypeUnknown;
}

Variant TParamStaticBuilder::get_Value() {
  if (auto c = std::dynamic_pointer_cast<IValueConst>(value_)) return c->get_Value();
  if (auto r = std::dynamic_pointer_cast<IValueRecId>(value_)) return Variant(r->get_RecId());
  return Variant();
}

// With no value yet, an empty constant is created just to hold the type. That also makes value_
// non-null, so DoBuildSqlObject then builds a TParamStatic and not a TParamRef. A value that is
// not a constant stays as it is and the call changes nothing.
void TParamStaticBuilder::set_ValueType(const std::string& type) {
  if (value_) {
    if (auto c = std::dynamic_pointer_cast<IValueConst>(value_)) c->set_ValueType(type);
    return;
  }
  value_ = create_IValueEmpty(type);
}

// An existing value object is updated in place, so its kind is kept: a record id takes the text of
// the variant as its new id instead of turning into a constant. Only a parameter without a value
// gets a new object.
void TParamStaticBuilder::set_Value(const Variant& value) {
  if (value_) {
    if (auto c = std::dynamic_pointer_cast<IValueConst>(value_))
      c->set_Value(value);
    else if (auto r = std::dynamic_pointer_cast<IValueRecId>(value_))
      r->set_RecId(value.AsString());
    return;
  }
  value_ = create_IValueConst(value, dataschema::FieldTypeIdFromVariant(value));
}

bool TParamStaticBuilder::IsRecId() { return std::dynamic_pointer_cast<IValueRecId>(value_) != nullptr; }

void TParameterBuilder::set_ParameterName(const std::string& name) {
  // The check sees the trimmed name, but name_ keeps the text as passed and DoBuildSqlObject trims
  // it later. For " P1 " the check gets "P1", while name_ holds the blanks until the build.
  CheckParamName(FluentTrim(name), true);
  name_ = name;
}

std::unique_ptr<TSqlObject> TParamStaticBuilder::DoBuildSqlObject() {
  name_ = FluentTrim(name_);
  // A value or a known type leads to a TParamStatic, a bare name to a TParamRef. When only the
  // type was given, value_ is still null as it goes into BuildAs.
  if (value_ || paramType_ != ptUnknown) {
    auto param = std::make_unique<TParamStatic>(name_, paramType_);
    param->SetValueObj(BuildAs<TValue>(value_));
    return param;
  }
  auto ref = std::make_unique<TParamRef>(name_);
  // In this method only a reference is required to have a name. The node is created before the
  // check because the message quotes its class name.
  if (name_.empty())
    throw core::EWException(
        core::Format("Ссылка на параметр (%s) в теле запроса должна иметь имя", {ref->ClassName()}));
  return ref;
}

// ---- expressions ----------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TExpressionBuilder::DoBuildSqlObject() {
  auto expr = std::make_unique<TExpression>(text_, false);
  for (const auto& arg : args_) {
    ISqlObjectPtr item = arg->Item();
    std::unique_ptr<TSqlObject> node = item ? item->Build() : nullptr;
    // An argument without an item, or whose item builds to nothing, is left out with no error;
    // NamedExprArgument refuses null earlier, when the argument is created.
    if (!node) continue;
    // The reference name has to be set before the insert, since the move leaves node empty.
    node->set_Id(arg->RefName());
    expr->InsertItem(std::move(node));
  }
  return expr;
}

IExpressionArgumentWithRefNamePtr NamedExprArgument(const std::string& refName, ISelectPtr select) {
  core::Contract(select != nullptr);
  return std::make_shared<TExpressionArgumentWithRefNameBuilder>(refName, std::move(select));
}

IExpressionArgumentWithRefNamePtr NamedExprArgument(const std::string& refName, IColumnExpressionPtr expr) {
  core::Contract(expr != nullptr);
  return std::make_shared<TExpressionArgumentWithRefNameBuilder>(refName, std::move(expr));
}

// ---- CASE ----------------------------------------------------------------------------------

namespace {
const char* const kCaseMixed = "В конструкции CASE разделы WHEN должны содержать только выражения или только условия";
}

// Stores only the WHEN half; the returned object adds the THEN to this CASE. The halves are paired
// by position, so each When needs its Then before the next When. Two When calls with one Then give
// counts of 2 and 1, and the build is refused.
ICaseWhenThenPtr TCaseBuilder::When(IColumnExpressionPtr expr) {
  SqlContract(whenPredicates_.empty(), kCaseMixed);
  SqlContract(expr != nullptr, " В конструкции CASE не задано выражение в разделе WHEN");
  AppendTo(whenExprs_, std::move(expr));
  return std::make_shared<TCaseWhenThenBuilder>(SelfRef<TCaseBuilder>(this));
}

ICaseWhenThenPtr TCaseBuilder::When(IPredicatePtr predicate) {
  SqlContract(whenExprs_.empty(), kCaseMixed);
  SqlContract(predicate != nullptr, " В конструкции CASE не задано условие в разделе WHEN");
  AppendTo(whenPredicates_, std::move(predicate));
  return std::make_shared<TCaseWhenThenBuilder>(SelfRef<TCaseBuilder>(this));
}

// A later call replaces the earlier ELSE, and null removes it, because the build adds an ELSE only
// when else_ is set.
ICasePtr TCaseBuilder::Else(IColumnExpressionPtr expr) {
  else_ = std::move(expr);
  return SelfRef<ICase>(this);
}

void TCaseBuilder::AddThen(IColumnExpressionPtr expr) {
  SqlContract(expr != nullptr, "В конструкции CASE не задано выражение в разделе THEN");
  AppendTo(thenExprs_, std::move(expr));
}

ICasePtr TCaseWhenThenBuilder::Then(IColumnExpressionPtr expr) {
  // The CASE is held only weakly here, so the caller must keep it alive until Then is called; once
  // it is gone, lock() yields null and the contract fails.
  std::shared_ptr<TCaseBuilder> owner = owner_.lock();
  SqlContract(owner != nullptr, "В конструкции CASE раздел THEN задан после освобождения CASE");
  owner->AddThen(std::move(expr));
  return owner->End();
}

std::unique_ptr<TSqlObject> TCaseBuilder::DoBuildSqlObject() {
  SqlContract(!whenExprs_.empty() || !whenPredicates_.empty(),
              "Неверно сформирована конструкция CASE. Не заданы разделы WHEN.");
  SqlContract(whenExprs_.empty() || whenPredicates_.empty(),
              "Неверно сформирована конструкция CASE. В разделах WHEN должны быть только "
              "выражения или только условия.");
  if (!whenExprs_.empty())
    SqlContract(operand_ != nullptr,
                "Неверно сформирована конструкция CASE. Для простой конструкции "
                "\"CASE expr1 WHEN expr2 THEN expr3...\" должно быть задано выражение expr1");
  // An operand with predicate WHENs would build a simple CASE without any WHEN and lose
  // the conditions: refused.
  if (operand_)
    SqlContract(whenPredicates_.empty(),
                "Неверно сформирована конструкция CASE. Для простой конструкции CASE разделы "
                "WHEN должны содержать выражения, а не условия");
  // After the checks above exactly one of the two lists is non-empty, so its size is the number of
  // WHEN sections.
  size_t whenCount = whenExprs_.empty() ? whenPredicates_.size() : whenExprs_.size();
  SqlContract(thenExprs_.size() == whenCount,
              "Неверно сформирована конструкция CASE. Количество выражений/условий в разделах "
              "WHEN не соответствует количеству выражений в разделах THEN");
  std::unique_ptr<TCase> node;
  // By now an operand implies expression WHENs and a missing operand implies predicate WHENs. Each
  // branch therefore walks the full list, and the equal counts keep thenExprs_[i] in range.
  if (operand_) {
    auto simple = std::make_unique<TCaseSimple>();
    simple->set_Case(BuildAs<TColumnExpression>(operand_));
    for (size_t i = 0; i < whenExprs_.size(); ++i) {
      auto* item = simple->NewChild<TCaseSimpleWhenThen>();
      item->set_When(BuildAs<TColumnExpression>(whenExprs_[i]));
      item->set_Then(BuildAs<TColumnExpression>(thenExprs_[i]));
    }
    node = std::move(simple);
  } else {
    auto search = std::make_unique<TCaseSearch>();
    for (size_t i = 0; i < whenPredicates_.size(); ++i) {
      auto* item = search->NewChild<TCaseSearchWhenThen>();
      item->set_When(BuildAs<TPredicate>(whenPredicates_[i]));
      item->set_Then(BuildAs<TColumnExpression>(thenExprs_[i]));
    }
    node = std::move(search);
  }
  if (else_) node->set_Else(BuildAs<TColumnExpression>(else_));
  return node;
}

// ---- scalar sub-select ------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TScalarBuilder::DoBuildSqlObject() {
  auto scalar = std::make_unique<TScalar>();
  // Without a select the node is returned empty, and no error is raised here.
  if (select_) scalar->set_Select(BuildAs<TSelect>(select_));
  return scalar;
}

}  // namespace stmtree
