/*
 * Implements the literal values of a statement tree: a base class whose accessors raise, a typed
 * constant, and a record identifier kept in serialized form. TValueConst holds a type and a value
 * that influence each other: setting either one passes the value through
 * TValuesSupport::PrepareValue, so the type is normally set first. CreateNull, CreateEmpty and
 * CreateAsIs write both fields directly and skip that conversion.
 */
#include "sqlmodel/values.h"

#include <cstdio>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/valuesupport.h"

namespace stmtree {

STMTREE_DEFINE_CLASS(TValue, TColumnExpression)
STMTREE_DEFINE_CLASS(TValueConst, TValue)
STMTREE_DEFINE_CLASS(TValueRecId, TValue)

using core::Variant;

// ---- TValue ------------------------------------------------------------------------

Variant TValue::get_Value() const { throw EStmtree_Value(etGetValueNotImplemented, this); }
std::string TValue::get_ValueType() const { throw EStmtree_Value(etGetValueTypeNotImplemented, this); }
void TValue::set_Value(const Variant&) { throw EStmtree_Value(etSetValueNotImplemented, this); }
void TValue::set_ValueType(const std::string&) { throw EStmtree_Value(etSetValueTypeNotImplemented, this); }

dataschema::TCodeValue TValue::get_CodeValue() const { return CodeValueOf(get_ValueType(), get_Value()); }

// Empty gives the zero code, but Null is not caught here and goes on to TValuesSupport::CodeValue.
// That call reads a string as hex digits and hands other kinds to TCodeValue::FromVariant.
dataschema::TCodeValue TValue::CodeValueOf(const std::string& type, const Variant& value) {
  if (type != dataschema::kFieldTypeCode) throw core::EWException("Значение не является кодом кодификатора");
  if (value.IsEmpty()) return dataschema::TCodeValue::Zero();
  dataschema::TCodeValue code;
  TValuesSupport::CodeValue(value, code);
  return code;
}

// ---- TValueConst -------------------------------------------------------------------

TValueConst::TValueConst(const Variant& value, const std::string& type) {
  // The type goes first because set_Value converts to the type already stored; the reverse order
  // would prepare the value for whatever type the object had before. A value that does not convert
  // makes the constructor raise.
  set_ValueType(type);
  set_Value(value);
}

std::unique_ptr<TValueConst> TValueConst::CreateFrom(const TValue& other) {
  Variant v = other.get_Value();
  // Null and Empty take their own factories, which keep the source's type as it is; through
  // set_Value an unknown type would be replaced by one derived from the value.
  if (v.IsNull()) return CreateNull(other.get_ValueType());
  if (v.IsEmpty()) return CreateEmpty(other.get_ValueType());
  return std::make_unique<TValueConst>(v, other.get_ValueType());
}

std::unique_ptr<TValueConst> TValueConst::CreateCode(const std::string& codeText) {
  auto c = std::make_unique<TValueConst>();
  c->set_Code(codeText);
  return c;
}

std::unique_ptr<TValueConst> TValueConst::CreateCode(const dataschema::TCodeValue& code) {
  auto c = std::make_unique<TValueConst>();
  c->set_CodeValue(code);
  return c;
}

std::unique_ptr<TValueConst> TValueConst::CreateNull(const std::string& type) {
  auto c = std::make_unique<TValueConst>();
  c->valueType_ = type;
  c->value_ = Variant::Null();
  return c;
}

std::unique_ptr<TValueConst> TValueConst::CreateEmpty(const std::string& type) {
  auto c = std::make_unique<TValueConst>();
  c->valueType_ = type;
  return c;
}

// Stores the pair without conversion, so the caller answers for the value suiting the type.
std::unique_ptr<TValueConst> TValueConst::CreateAsIs(const Variant& value, const std::string& type) {
  auto c = std::make_unique<TValueConst>();
  c->valueType_ = type;
  c->value_ = value;
  return c;
}

void TValueConst::set_ValueType(const std::string& type) { ApplyValueType(value_, valueType_, type); }

void TValueConst::set_Value(const Variant& value) { ApplyValue(value_, valueType_, value); }

void TValueConst::ApplyValueType(Variant& value, std::string& valueType, const std::string& type) {
  // The comparison ignores case, and a match leaves both the value and the stored spelling of the
  // type untouched.
  if (core::SameText(type, valueType)) return;
  valueType = type;
  if (core::SameText(type, dataschema::kFieldTypeUnknown)) {
    value = Variant();
    return;
  }
  if (value.IsEmptyOrNull()) return;
  try {
    value = TValuesSupport::PrepareValue(value, valueType);
  } catch (const std::exception&) {
    // Changing the type does not fail on a value that cannot follow: text that FromHex rejects,
    // for instance, becomes Empty when the type turns into a code. ApplyValue differs and lets the
    // error out.
    value = Variant();
  }
}

void TValueConst::ApplyValue(Variant& value, std::string& valueType, const Variant& newValue) {
  if (core::SameText(valueType, dataschema::kFieldTypeUnknown)) {
    // With an unknown type the value decides it. If no type can be derived, the value is cleared
    // and the type stays unknown.
    std::string derived = dataschema::FieldTypeIdFromVariant(newValue);
    if (derived.empty()) {
      value = Variant();
      return;
    }
    valueType = derived;
  }
  // An error raised here reaches the caller before the assignment, so value keeps its former
  // content.
  value = TValuesSupport::PrepareValue(newValue, valueType);
}

void TValueConst::set_Code(const std::string& codeText) {
  valueType_ = dataschema::kFieldTypeCode;
  // Kept in the variant form of TCodeValue, the same form PrepareValue produces for a code.
  value_ = dataschema::TCodeValue::FromHex(codeText).AsVariant();
}

void TValueConst::set_CodeValue(const dataschema::TCodeValue& code) {
  valueType_ = dataschema::kFieldTypeCode;
  value_ = code.AsVariant();
}

// Gives readable text such as "[type]NULL"; a value that fails to convert is shown as <UNKNOWN>
// instead of raising.
std::string TValueConst::get_ValueAsString() const {
  std::string result = "[" + valueType_ + "]";
  if (value_.IsNull()) return result + "NULL";
  if (value_.IsEmpty()) return result + "EMPTY";
  if (valueType_ == dataschema::kFieldTypeCode) {
    try {
      return result + get_Code();
    } catch (const std::exception&) {
      return result + "<UNKNOWN>";
    }
  }
  try {
    if (dataschema::IsDateTimeDataType(valueType_)) {
      core::DateParts p = core::DecodeDateTime(value_.AsDateTime());
      // The usual text takes 19 characters and a terminator, with numbers padded so that hour 7
      // reads 07; snprintf cuts anything longer than the buffer.
      char buf[40];
      std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                    p.second);
      return result + buf;
    }
    return result + value_.AsString();
  } catch (const std::exception&) {
    return result + "<UNKNOWN>";
  }
}

void TValueConst::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TValue::DoCopyPropertiesToClone(clone);
  // The cast relies on the clone having been created with the same class as this object.
  auto* c = static_cast<TValueConst*>(clone);
  c->valueType_ = valueType_;
  c->value_ = value_;
}

void TValueConst::DoCollectProperties(TSqlPropertyList& props) const {
  TValue::DoCollectProperties(props);
  props.emplace_back("ValueType", valueType_);
  props.emplace_back("Value", value_);
}

// ---- TValueRecId -------------------------------------------------------------------

TValueRecId::TValueRecId(const std::string& serialized) { set_Value(serialized); }

Variant TValueRecId::get_Value() const {
  // An empty identifier reads as Null, and set_Value turns both Null and Empty back into an empty
  // identifier, so the pair is consistent.
  if (recId_.IsEmpty()) return Variant::Null();
  return Variant(recId_.Serialized());
}

void TValueRecId::set_Value(const Variant& value) {
  if (value.IsEmptyOrNull()) {
    recId_.Clear();
    return;
  }
  if (value.Type() != core::VarType::String)
    throw core::EWException(core::Format(
        "Значением для %s должна быть строка с сериализованным представлением идентификатора записи", {ClassName()}));
  recId_.SetSerialized(value.AsString());
}

// The type of a record identifier is fixed, so an attempt to set it is a contract failure.
void TValueRecId::set_ValueType(const std::string&) { core::Contract(false, "TValueRecId.set_ValueType"); }

void TValueRecId::DoCopyPropertiesToClone(TSqlObject* clone) const {
  TValue::DoCopyPropertiesToClone(clone);
  static_cast<TValueRecId*>(clone)->recId_.SetSerialized(recId_.Serialized());
}

void TValueRecId::DoCollectProperties(TSqlPropertyList& props) const {
  TValue::DoCollectProperties(props);
  props.emplace_back("RecId", recId_.Serialized());
}

}  // namespace stmtree
