#include "sqlmodel/valuesupport.h"

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/exceptions.h"

namespace stmtree {

using core::Variant;
using core::VarType;

bool TValuesSupport::TryGetAsNullOrEmpty(const Variant& value, Variant& out) {
  out = value;
  return value.IsEmptyOrNull();
}

void TValuesSupport::CheckArray(const Variant& value, const std::string& type) {
  if (value.Type() != VarType::Bytes) throw EValuesSupport(vsetArrayNotBytes, ClassName());
  // Bytes are a code's raw form or the content of a BLOB (a BLOB column written back).
  if (!dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeCode, dataschema::kFieldTypeBlob}))
    throw EValuesSupport(vsetArrayNotCode, ClassName());
}

bool TValuesSupport::TryGetAsArray(const Variant& value, const std::string& type, Variant& out) {
  out = Variant();
  if (value.Type() != VarType::Bytes && value.Type() != VarType::Array) return false;
  CheckArray(value, type);
  out = value;
  return true;
}

dataschema::TCodeValue TValuesSupport::CodeValue_FromHexString(const std::string& hex) {
  return dataschema::TCodeValue::FromHex(hex);
}

dataschema::TCodeValue TValuesSupport::CodeValue_FromOneValue(const Variant& value) {
  // The code's bytes as they are: writing them as hex digits and reading them back would
  // give the same bytes.
  return dataschema::TCodeValue::FromVariant(value);
}

void TValuesSupport::CodeValue(const Variant& value, dataschema::TCodeValue& code) {
  if (value.Type() == VarType::String)
    code = CodeValue_FromHexString(value.AsString());
  else
    code = CodeValue_FromOneValue(value);
}

bool TValuesSupport::TryGetAsCode(const Variant& value, const std::string& type, Variant& out) {
  out = Variant();
  if (!dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeCode})) return false;
  dataschema::TCodeValue code;
  CodeValue(value, code);
  out = code.AsVariant();
  return true;
}

bool TValuesSupport::TryGetAsDateOrTime(const Variant& value, const std::string& type, Variant& out) {
  out = Variant();
  const bool isDate = dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeDate});
  const bool isTime = dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeTime});
  if (!isDate && !isTime) return false;
  core::TDateTime dt = dataschema::VariantToFieldType(value, type).AsDateTime();
  dt = isDate ? core::CombineDateTime(dt, core::SDateNulInTime) : core::CombineDateTime(core::SDateNulInDate, dt);
  out = Variant::FromDateTime(dt);
  return true;
}

Variant TValuesSupport::PrepareValue(const Variant& value, const std::string& type) {
  // Null and Empty stay as they are (checked before any copy of the value is made).
  if (value.IsEmptyOrNull()) return value;
  Variant out;
  if (TryGetAsArray(value, type, out)) return out;
  if (TryGetAsCode(value, type, out)) return out;
  if (TryGetAsDateOrTime(value, type, out)) return out;
  if (type.empty()) return value;  // a type not set yet leaves the value as given
  return dataschema::VariantToFieldType(value, type);
}

}  // namespace stmtree
