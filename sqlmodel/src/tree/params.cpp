#include "sqlmodel/params.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/exprutil_tokens.h"
#include "sqlmodel/valuesupport.h"
#include "sqlmodel/values.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TQueryParam, TParameter)
STMTREE_DEFINE_CLASS(TParamWithValue, TQueryParam)
STMTREE_DEFINE_CLASS(TParamStatic, TParamWithValue)
STMTREE_DEFINE_CLASS(TQueryParams, TSqlObject)

using core::Variant;

// ---- TParamWithValue ---------------------------------------------------------------

TParamType TParamWithValue::get_ParamType() const { core::AbstractMethodError(ClassName(), "get_ParamType"); }
Variant TParamWithValue::get_Value() const { core::AbstractMethodError(ClassName(), "get_Value"); }
std::string TParamWithValue::get_ValueType() const { core::AbstractMethodError(ClassName(), "get_ValueType"); }
void TParamWithValue::set_Value(const Variant&) { core::AbstractMethodError(ClassName(), "set_Value"); }
void TParamWithValue::set_ValueType(const std::string&) { core::AbstractMethodError(ClassName(), "set_ValueType"); }

std::unique_ptr<TParamRef> TParamWithValue::CreateParam() const {
  return std::make_unique<TParamRef>(get_ParameterName());
}

void TParamWithValue::get_FieldValue(dataschema::TFieldValue& value) const {
  value.SetTypeId(get_ValueType());
  value.SetAsVariant(get_Value());
}

void TParamWithValue::set_FieldValue(const dataschema::TFieldValue& value) {
  set_ValueType(value.TypeId());
  set_Value(value.AsVariant());
}

void TParamWithValue::GetCodeValue(dataschema::TCodeValue& code) const {
  const std::string type = get_ValueType();
  core::Contract(core::SameText(type, dataschema::kFieldTypeCode), type);
  Variant v = get_Value();
  if (v.IsEmpty()) {
    code = dataschema::TCodeValue::Zero();
    return;
  }
  TValuesSupport::CodeValue(v, code);
}

// ---- TParamStatic ------------------------------------------------------------------

TParamStatic::TParamStatic() { SetNull(); }

TParamStatic::TParamStatic(const std::string& name, TParamType direction)
    : TParamWithValue(name), paramType_(direction) {
  SetNull();
}

TParamStatic::~TParamStatic() = default;

std::unique_ptr<TParamStatic> TParamStatic::CreateParamEmpty(const std::string& name) {
  auto p = std::make_unique<TParamStatic>(name, ptInput);
  p->value_ = TValueConst::CreateEmpty(dataschema::kFieldTypeUnknown);
  return p;
}

Variant TParamStatic::get_Value() const { return value_->get_Value(); }
std::string TParamStatic::get_ValueType() const { return value_->get_ValueType(); }
void TParamStatic::set_Value(const Variant& value) { value_->set_Value(value); }
void TParamStatic::set_ValueType(const std::string& type) { value_->set_ValueType(type); }

void TParamStatic::SetValueObj(std::unique_ptr<TValue> value) {
  if (!value) {
    SetNull();
    return;
  }
  if (value.get() == value_.get()) {
    (void)value.release();  // already ours
    return;
  }
  SqlContract(value->get_Parent() == nullptr, "Значение параметра уже имеет владельца");
  core::Contract(value->IsA(TValueConst::ClassInfo) || value->IsA(TValueRecId::ClassInfo), value->ClassName());
  value_ = std::move(value);
}

void TParamStatic::SetNull() { value_ = TValueConst::CreateNull(dataschema::kFieldTypeUnknown); }

void TParamStatic::SetEmpty(const std::string& type) {
  value_->set_Value(Variant());
  if (!type.empty()) value_->set_ValueType(type);
}

void TParamStatic::SetRecId(const std::string& serialized) { value_ = std::make_unique<TValueRecId>(serialized); }

bool TParamStatic::IsRecId() const { return value_->IsA(TValueRecId::ClassInfo); }

std::string TParamStatic::GetRecId() const {
  auto* r = SqlCast<TValueRecId>(value_.get());
  SqlContract(r != nullptr, "Значение параметра не является идентификатором записи");
  return r->get_Serialized();
}

void TParamStatic::AssignFrom(const TValue* value) {
  SqlContract(value != nullptr, "Значение параметра не задано");
  if (auto* c = SqlCast<TValueConst>(value)) {
    value_ = TValueConst::CreateFrom(*c);
  } else if (auto* r = SqlCast<TValueRecId>(value)) {
    value_ = std::make_unique<TValueRecId>(r->get_Serialized());
  } else {
    core::Contract(false, value->ClassName());
  }
}

void TParamStatic::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TParamWithValue::DoCopyPropertiesToClone(clone);
  auto* c = static_cast<TParamStatic*>(clone);
  c->paramType_ = paramType_;
  c->value_.reset(static_cast<TValue*>(value_->GetClone().release()));
}

void TParamStatic::DoCollectProperties(TSqlPropertyList& props) const {
  TParamWithValue::DoCollectProperties(props);
  props.emplace_back("ParamType", static_cast<int>(paramType_));
  props.emplace_back("ValueClass", value_->ClassName());
  TSqlPropertyList valueProps;
  value_->DoCollectProperties(valueProps);
  for (auto& p : valueProps) props.emplace_back("Value." + p.first, p.second);
}

// ---- TQueryParams ------------------------------------------------------------------

void TQueryParams::CheckNoDuplicate(const std::string& name) const {
  if (IsExistParam(name)) throw core::EWException(core::Format("Дублирование имён параметров запроса (%s)", {name}));
}

TQueryParam* TQueryParams::AddQueryParam(std::unique_ptr<TQueryParam> param) {
  SqlContract(param != nullptr, "Параметр запроса не задан");
  SqlContract(!param->get_ParameterName().empty(), "Не задано имя параметра запроса");
  CheckParamName(param->get_ParameterName(), false);
  CheckNoDuplicate(param->get_ParameterName());
  return InsertItem(std::move(param));
}

TQueryParam* TQueryParams::MoveQueryParam(TQueryParam* param) {
  SqlContract(param != nullptr, "Параметр запроса не задан");
  if (param->get_Parent() == this) return param;
  SqlContract(!param->get_ParameterName().empty(), "Не задано имя параметра запроса");
  CheckNoDuplicate(param->get_ParameterName());
  MoveItem(param);
  return param;
}

TParamStatic* TQueryParams::AddQueryParam(const std::string& name, std::unique_ptr<TValueConst> value,
                                          TParamType direction) {
  SqlContract(!name.empty(), "Не задано имя параметра запроса");
  CheckParamName(name, false);
  CheckNoDuplicate(name);
  auto param = std::make_unique<TParamStatic>(name, direction);
  if (value) param->SetValueObj(std::move(value));
  return InsertItem(std::move(param));
}

TParamStatic* TQueryParams::AddQueryParam(const std::string& name, TParamType direction) {
  return AddQueryParam(name, std::unique_ptr<TValueConst>(), direction);
}

TParamStatic* TQueryParams::AddQueryParam(const std::string& name, const std::string& valueType, TParamType direction) {
  return AddQueryParam(name, TValueConst::CreateEmpty(valueType), direction);
}

TParamStatic* TQueryParams::AddQueryParam(const std::string& name, const Variant& value, const std::string& valueType,
                                          TParamType direction) {
  SqlContract(!name.empty(), "Не задано имя параметра запроса");
  CheckParamName(name, false);
  CheckNoDuplicate(name);
  return AddQueryParam(name, std::make_unique<TValueConst>(value, valueType), direction);
}

bool TQueryParams::TryFindParam(const std::string& name, TQueryParam*& param) const {
  param = nullptr;
  // A lookup changes nothing: the live list is walked, not a snapshot.
  for (TSqlObject* child : *this)
    if (auto* p = SqlCast<TQueryParam>(child); p && core::SameText(p->get_ParameterName(), name)) {
      param = p;
      return true;
    }
  return false;
}

bool TQueryParams::IsExistParam(const std::string& name) const {
  TQueryParam* p = nullptr;
  return TryFindParam(name, p);
}

TQueryParam* TQueryParams::FindParam(const std::string& name) const {
  TQueryParam* p = nullptr;
  if (!TryFindParam(name, p)) throw core::EWException(core::Format("Параметр %s не найден", {name}));
  return p;
}

bool TQueryParams::TryGetValueType(const std::string& name, std::string& type) const {
  type = dataschema::kFieldTypeUnknown;
  TQueryParam* p = nullptr;
  if (!TryFindParam(name, p)) return false;
  if (auto* v = SqlCast<TParamWithValue>(p)) type = v->get_ValueType();
  return true;
}

std::string TQueryParams::GetValueType(const std::string& name) const {
  TQueryParam* p = FindParam(name);
  auto* v = SqlCast<TParamWithValue>(p);
  return v ? v->get_ValueType() : std::string(dataschema::kFieldTypeUnknown);
}

void TQueryParams::DoValidateClassOfChild(const TSqlObject* child) const {
  if (child->IsA(TQueryParam::ClassInfo)) return;
  TSqlObject::DoValidateClassOfChild(child);
}

bool IsBlankParamName(const std::string& name) { return name.find_first_not_of(" \t\r\n") == std::string::npos; }

void CheckParamName(const std::string& name, bool blankAllowed) {
  if (IsValidParamName(name) || (blankAllowed && IsBlankParamName(name))) return;
  throw EStmtree(core::Format(
      "Недопустимое имя параметра запроса \"%s\": ожидается латинская буква, затем латинские буквы, цифры, $ или _",
      {name}));
}

TParamType do_ParamTypesCast(TParamType a, TParamType b, const std::string& name) {
  if (a != ptUnknown && b != ptUnknown && a != b)
    throw core::EWException(core::Format("Конфликт типов (%s - %s) одноимённых (%s) параметров",
                                         {ParamTypeToString[a], ParamTypeToString[b], name}));
  return a == ptUnknown ? b : a;
}

}  // namespace stmtree
