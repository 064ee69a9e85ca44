#include "appserverbridge/javadatabus.h"

#include <cmath>
#include <cstdio>

#include "appserverbridge/functionutils.h"
#include "appserverbridge/javaquery.h"
#include "core/exceptions.h"
#include "dataschema/fieldtypes.h"

namespace apsbridge {

const char* const SFmtBcdChangeNotSupported = "Изменение записи с полем типа FMTBCD не поддерживается.";

std::string FmtBcdFixedText(double value) {
  // Round to 15 significant digits first, then write 18 decimals.
  char rounded[64];
  std::snprintf(rounded, sizeof rounded, "%.15g", value);
  char text[128];
  std::snprintf(text, sizeof text, "%.18f", std::strtod(rounded, nullptr));
  // %.18f of the rounded double may show binary noise beyond the 15 digits: cut it.
  std::string out = text;
  const std::size_t point = out.find('.');
  int significant = 0;
  bool started = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c < '0' || c > '9') continue;
    if (c != '0') started = true;
    if (started && ++significant > 15 && i > point) out[i] = '0';
  }
  return out;
}

stmtree::TFieldType TJavaServerDBusDriver::JavaDataTypeOf(const ui::TField& field) {
  if (auto* query = dynamic_cast<const TkbmMWJavaDBQuery*>(&field.DataSet()))
    if (query->JavaFieldDataType(field.Index()) != stmtree::ftUnknown) return query->JavaFieldDataType(field.Index());
  // A field described by the dictionary: by its value type.
  const std::string& type = field.DataType();
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeString})) return stmtree::ftString;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeMemo})) return stmtree::ftMemo;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeDate})) return stmtree::ftDate;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeTime})) return stmtree::ftTime;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeDateTime})) return stmtree::ftDateTime;
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeBlob})) return stmtree::ftBlob;
  return stmtree::ftUnknown;
}

void TJavaServerDBusDriver::MakeServerInnerFormValue(ui::TField& field, const core::Variant& value) {
  using namespace stmtree;
  switch (JavaDataTypeOf(field)) {
    case ftString:
    case ftMemo:
      field.set_Value(value.Type() == core::VarType::String ? core::Variant(ConvStrFromAppServer(value.AsString()))
                                                            : value);
      return;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
      if (value.Type() == core::VarType::Int || value.Type() == core::VarType::Double) {
        field.set_Value(core::Variant::FromDateTime(JavaTimeToDateTime(value.AsInt64())));
        return;
      }
      break;
    case ftBlob:
      if (value.Type() == core::VarType::Bytes) {
        field.set_Value(value);
        return;
      }
      break;
    case ftFMTBcd:
      if (value.Type() == core::VarType::Double) {
        field.set_Value(core::Variant(FmtBcdFixedText(value.AsDouble())));
        return;
      }
      break;
    default: break;
  }
  field.set_Value(value);
}

core::Variant TJavaServerDBusDriver::MakeServerOuterFormValue(const ui::TField& field, const core::Variant& value) {
  core::Contract(JavaDataTypeOf(field) != stmtree::ftFMTBcd || value.IsEmptyOrNull(), SFmtBcdChangeNotSupported);
  return value;
}

}  // namespace apsbridge
