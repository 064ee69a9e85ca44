/*
 * Gives typed access to one column of a dataset and converts field lists to and from JSON. A
 * TField stores no value: reads fetch it from the dataset by index, and writes convert it to the
 * field's type before passing it on. The time and bytes fields refine this for their types, and
 * SFieldIsNull decides what counts as null when standard nulls are off.
 */
#include "ui/field.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "ui/dataset.h"

namespace ui {

namespace {

const char* const kBadRead = "Поле \"%s\": значение %s не может быть прочитано как %s";
const char* const kBadWrite = "Поле \"%s\" типа %s: недопустимое значение %s";
const char* const kBadDescription = "Некорректное описание полей набора данных: %s";

}  // namespace

TFieldInfo TFieldInfo::FromSpec(const dataschema::IFieldSpecPtr& spec) {
  core::Contract(spec != nullptr, "Описание поля не задано");
  TFieldInfo info;
  info.Name = spec->Name();
  info.TypeId = spec->TypeId();
  info.Size = spec->Size();
  info.Required = spec->IsRequired();
  info.Caption = spec->Caption();
  info.TableName = spec->TableName();
  info.Spec = spec;
  return info;
}

TFieldInfoList FieldInfoListFromSpecs(const dataschema::IFieldSpecArray& specs) {
  TFieldInfoList list;
  for (const auto& spec : specs) list.push_back(TFieldInfo::FromSpec(spec));
  return list;
}

// Spec is not written, since it is a link into a schema; FieldsDescriptionToFieldInfoList looks it
// up again by table and field name.
std::string FieldInfoListToFieldsDescription(const TFieldInfoList& list) {
  nlohmann::json array = nlohmann::json::array();
  for (const TFieldInfo& info : list)
    array.push_back({{"name", info.Name},
                     {"type", info.TypeId},
                     {"size", info.Size},
                     {"required", info.Required},
                     {"caption", info.Caption},
                     {"table", info.TableName}});
  return array.dump();
}

TFieldInfoList FieldsDescriptionToFieldInfoList(const std::string& text, const dataschema::IDBSchemaSpec* schema) {
  TFieldInfoList list;
  try {
    const nlohmann::json array = nlohmann::json::parse(text);
    if (!array.is_array()) throw EFieldError(core::Format(kBadDescription, {"ожидается массив полей"}));
    for (const auto& item : array) {
      TFieldInfo info;
      // Name and type must be present, and the rest have defaults: an item with just "ID" and
      // "INTEGER" gives size 0, not required, and no caption or table. One bad item refuses the
      // whole list.
      info.Name = item.at("name").get<std::string>();
      info.TypeId = item.at("type").get<std::string>();
      info.Size = item.value("size", 0);
      info.Required = item.value("required", false);
      info.Caption = item.value("caption", std::string());
      info.TableName = item.value("table", std::string());
      if (info.Name.empty() || !dataschema::IsKnownFieldType(info.TypeId))
        throw EFieldError(core::Format(kBadDescription, {"поле \"" + info.Name + "\" типа \"" + info.TypeId + "\""}));
      dataschema::ITableSpecPtr table;
      // Without a schema or a known table the field is still accepted, with a null Spec.
      if (schema && !info.TableName.empty() && schema->TryGetTableSpec(info.TableName, table))
        info.Spec = table->FindField(info.Name);
      list.push_back(std::move(info));
    }
  } catch (const nlohmann::json::exception& e) {
    throw EFieldError(core::Format(kBadDescription, {e.what()}));
  }
  return list;
}

// ---- TField --------------------------------------------------------------------------------

TField::TField(TDataSet& dataSet, TFieldInfo info, int index)
    : dataSet_(dataSet),
      info_(std::move(info)),
      conversion_(dataschema::FieldValueConversionOf(info_.TypeId)),
      index_(index) {
  // These sets name characters, not valid numbers: "1-+" passes by characters and is left for
  // ConvertForWrite to judge. Other types keep the default set.
  if (dataschema::FieldTypeIDIs(info_.TypeId, {"INTEGER", "LARGEINT", "WORD", "BYTE"}))
    ValidChars = "+-0123456789";
  else if (dataschema::FieldTypeIDIs(info_.TypeId, {"FLOAT"}))
    ValidChars = "+-0123456789.,eE";
}

core::Variant TField::get_Value() const { return dataSet_.FieldValue(index_); }

core::Variant TField::OldValue() const { return dataSet_.FieldOldValue(index_); }

core::Variant TField::ConvertForWrite(core::Variant&& value) const {
  try {
    // The value moves out only when it converts: a refused one still names itself below.
    return dataschema::VariantToFieldType(std::move(value), conversion_, info_.TypeId);
  } catch (const core::EConvertError&) {
    throw EFieldError(core::Format(kBadWrite, {info_.Name, info_.TypeId, value.DebugString()}));
  }
}

bool TField::KeepsForWrite(const core::Variant& value) const {
  return dataschema::FieldTypeKeepsValue(value, conversion_);
}

bool TField::Calculated() const { return dataSet_.IsCalculatedField(*this); }

void TField::set_Value(const core::Variant& value) {
  // A calculated field goes its own way before the state check, because its value is set during
  // calculation, which also happens in browse state.
  if (Calculated()) return dataSet_.SetCalculatedValue(index_, ConvertForWrite(core::Variant(value)));
  if (dataSet_.State() != dsEdit && dataSet_.State() != dsInsert)
    throw EDataSetError("Набор данных не находится в режиме вставки или редактирования");
  dataSet_.SetFieldValue(index_, ConvertForWrite(core::Variant(value)));
}

// During an insert any non-null value counts as a change, as there is no old row to compare with.
// During an edit the buffer is compared with the stored row; in other states the answer is false.
bool TField::FieldChanged() const {
  if (Calculated()) return false;
  const core::Variant value = get_Value();
  if (dataSet_.State() == dsInsert) return !value.IsEmptyOrNull();
  if (dataSet_.State() != dsEdit) return false;
  return value != OldValue();
}

bool TField::IsNull() const {
  const core::Variant value = get_Value();
  if (value.IsEmptyOrNull()) return true;
  // With standard nulls a zero or a blank string is a real value. Otherwise SFieldIsNull applies
  // the wider rule by type.
  if (dataSet_.UseStandartNulls()) return false;
  return SFieldIsNull(value, info_.TypeId);
}

// Must not return: the readers call it in places where they have no value to give back.
void TField::RaiseRead(const char* asKind) const {
  throw EFieldError(core::Format(kBadRead, {info_.Name, get_Value().DebugString(), asKind}));
}

std::string TField::AsString() const {
  const core::Variant value = get_Value();
  // Bytes and dates are formatted here, as hex and in the storage format, so their text does not
  // depend on the variant's own conversion.
  if (value.Type() == core::VarType::Bytes) return dataschema::BytesToHex(value.AsBytes());
  if (value.Type() == core::VarType::DateTime) return core::FormatStorageDateTime(value.AsDateTime());
  try {
    return value.AsString();
  } catch (const core::EConvertError&) {
    RaiseRead("строка");
  }
}

std::int64_t TField::AsInteger() const {
  const core::Variant value = get_Value();
  // Null reads as 0, so a caller who must tell the two apart has to ask IsNull first.
  if (value.IsEmptyOrNull()) return 0;
  if (value.Type() == core::VarType::Double) {
    const double d = value.AsDouble();
    // A fraction is refused, not cut off: 3.0 reads as 3, while 3.5 raises an error.
    if (d != std::floor(d)) RaiseRead("целое число");
  }
  if (value.Type() != core::VarType::Int && value.Type() != core::VarType::Double &&
      value.Type() != core::VarType::Boolean && value.Type() != core::VarType::String)
    RaiseRead("целое число");
  try {
    return value.AsInt64();
  } catch (const core::EConvertError&) {
    RaiseRead("целое число");
  }
}

double TField::AsFloat() const {
  const core::Variant value = get_Value();
  if (value.IsEmptyOrNull()) return 0;
  if (!value.IsNumeric() && value.Type() != core::VarType::String) RaiseRead("число");
  try {
    return value.AsDouble();
  } catch (const core::EConvertError&) {
    RaiseRead("число");
  }
}

bool TField::AsBoolean() const {
  const core::Variant value = get_Value();
  if (value.IsEmptyOrNull()) return false;
  // Unlike AsInteger, this does not accept strings or doubles.
  if (value.Type() != core::VarType::Boolean && value.Type() != core::VarType::Int) RaiseRead("логическое значение");
  try {
    return value.AsBool();
  } catch (const core::EConvertError&) {
    RaiseRead("логическое значение");
  }
}

core::TDateTime TField::AsDateTime() const {
  const core::Variant value = get_Value();
  if (value.IsEmptyOrNull()) return 0;
  // A string is accepted if it is in the storage format, the same one AsString writes for dates.
  if (value.Type() == core::VarType::String) {
    try {
      return core::ParseStorageDateTime(value.AsString());
    } catch (const core::EConvertError&) {
      RaiseRead("дата и время");
    }
  }
  if (value.Type() != core::VarType::DateTime) RaiseRead("дата и время");
  return value.AsDateTime();
}

core::Bytes TField::AsBytes() const {
  const core::Variant value = get_Value();
  if (value.IsEmptyOrNull()) return {};
  if (value.Type() != core::VarType::Bytes) RaiseRead("двоичные данные");
  return value.AsBytes();
}

// ---- time and bytes fields ------------------------------------------------------------------

core::Variant TDravoDB_TimeField::ConvertForWrite(core::Variant&& value) const {
  core::Variant converted = TField::ConvertForWrite(std::move(value));
  if (converted.Type() != core::VarType::DateTime) return converted;
  // The date part is replaced by one fixed day, so 14:30 entered on two different dates is stored
  // as the same value and compares equal. Null has another type and was returned above.
  return core::Variant::FromDateTime(core::CombineDateTime(core::SDateNulInTime, core::TimeOf(converted.AsDateTime())));
}

std::string TDravoDB_TimeField::AsText() const {
  const core::Variant value = get_Value();
  if (value.IsEmptyOrNull()) return {};
  // Relies on the storage format having the time from the twelfth character on, after the date and
  // a separator.
  return core::FormatStorageDateTime(AsDateTime()).substr(11);
}

std::string TDravoDB_BytesField::AsHex() const { return dataschema::BytesToHex(AsBytes()); }

// ---- null test -------------------------------------------------------------------------------

bool SFieldIsNull(const core::Variant& value, const std::string& typeId) {
  if (value.IsEmptyOrNull()) return true;
  // Comes before the number test, because a boolean field may hold an integer 0; false is a value
  // and must not count as null.
  if (dataschema::IsBooleanDataType(typeId) || value.Type() == core::VarType::Boolean) return false;
  switch (value.Type()) {
    case core::VarType::String: {
      const std::string& text = value.AsString();
      // An empty string or exactly one space is null; two spaces are not.
      return text.empty() || text == " ";
    }
    case core::VarType::Bytes: {
      const core::Bytes& bytes = value.AsBytes();
      // all_of is true for an empty range, so an empty array is null as well as one made up of
      // zero bytes.
      return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    }
    case core::VarType::Int:
    case core::VarType::Double: return value.AsDouble() == 0;
    case core::VarType::DateTime: return value.AsDateTime() == core::SDateNulInDateTime;
    default: return false;
  }
}

bool SFieldIsNull(const TField& field) { return SFieldIsNull(field.get_Value(), field.DataType()); }

}  // namespace ui
