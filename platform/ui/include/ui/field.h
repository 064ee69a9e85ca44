// Fields of a dataset: their description (TFieldInfo, and the description text that
// carries a list of them between the two sides) and the field objects (TField and the
// time and bytes kinds) through which code reads and writes the current record.
//
// Values: a field holds a Variant of its value type's kind (fieldtypes.h). Writing
// converts to that kind and raises EFieldError when the value does not fit; reading
// with As... converts from it and raises EFieldError when it cannot. Writing is allowed
// only while the dataset is in insert or edit state.
//
// Nulls: on a connection that keeps NULLs (`UseStandartNulls` true) only Null is null.
// Otherwise the database stores the empty value of the type instead (text ' ', numbers
// 0, the date 1872-01-01, a zero code), and `IsNull` reads those as null, except for a
// Boolean field, whose false is a value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "dataschema/field.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemaspec.h"

namespace ui {

class TDataSet;

// A field value of the wrong type, or a description text that cannot be read.
class EFieldError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EFieldError"; }
};

// The description of one field of a dataset.
struct TFieldInfo {
  std::string Name;    // schema-level name (or the column label of a result)
  std::string TypeId;  // value-type name
  int Size = 0;        // characters of a text, bytes of a code
  bool Required = false;
  std::string Caption{};
  std::string TableName{};           // schema-level table of the field; "" for a computed column
  dataschema::IFieldSpecPtr Spec{};  // the dictionary entry; nullptr for a computed column

  static TFieldInfo FromSpec(const dataschema::IFieldSpecPtr& spec);
};
using TFieldInfoList = std::vector<TFieldInfo>;

TFieldInfoList FieldInfoListFromSpecs(const dataschema::IFieldSpecArray& specs);

// The description text of a field list: a JSON array of objects with "name", "type",
// "size", "required", "caption" and "table". Reading it back finds each field's
// dictionary entry in schema (when given and the table holds the field); a text that is
// not such an array raises EFieldError.
std::string FieldInfoListToFieldsDescription(const TFieldInfoList& list);
TFieldInfoList FieldsDescriptionToFieldInfoList(const std::string& text, const dataschema::IDBSchemaSpec* schema);

class TField : public dataschema::IField {
 public:
  TField(TDataSet& dataSet, TFieldInfo info, int index);
  ~TField() override = default;
  virtual const char* ClassName() const { return "TField"; }

  // IField
  std::string FieldName() const override { return info_.Name; }
  core::Variant Value() const override { return get_Value(); }
  std::shared_ptr<dataschema::IFieldSpec> FieldSpec() const override { return info_.Spec; }

  const TFieldInfo& Info() const { return info_; }
  // Whether the field must hold a value; the next open takes it from the dictionary again.
  void SetRequired(bool required) { info_.Required = required; }
  const std::string& DataType() const { return info_.TypeId; }
  int Index() const { return index_; }
  TDataSet& DataSet() const { return dataSet_; }

  // The value of the current record (in insert or edit state: the edited value).
  core::Variant get_Value() const;
  void set_Value(const core::Variant& value);
  // The value as set_Value would store it, in any state and without touching the
  // dataset (raises EFieldError when it does not fit): for code that builds records
  // itself, such as a memory table loading rows.
  core::Variant ValueForWrite(core::Variant&& value) const { return ConvertForWrite(std::move(value)); }
  // True when ValueForWrite would answer value itself, unchanged: a loader keeps such a
  // value where it is.
  virtual bool KeepsForWrite(const core::Variant& value) const;
  void Clear() { set_Value(core::Variant::Null()); }
  // The value read from the database for the record being edited; Null while inserting.
  core::Variant OldValue() const;
  // While editing: the value differs from the old one; while inserting: a value is set.
  bool FieldChanged() const;
  bool IsNull() const;
  // A read-only field is shown but not offered for editing (writing it is still allowed
  // to program code, except to a calculated field outside its calculation).
  bool ReadOnly() const { return readOnly_; }
  // A field whose value the dataset's "FQ7UXR3UX" handlers compute (dataset.h).
  bool Calculated() const;
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // Input rules a card sets for the person's typing: the edit mask ("" none) and the
  // characters the field takes (a number field starts with its digits and signs; ""
  // for any character).
  std::string EditMask;
  std::string ValidChars;

  std::string AsString() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  core::TDateTime AsDateTime() const;
  core::Bytes AsBytes() const;

 protected:
  // The value as the field stores it; raises EFieldError when it does not fit.
  virtual core::Variant ConvertForWrite(core::Variant&& value) const;
  [[noreturn]] void RaiseRead(const char* asKind) const;

 private:
  TDataSet& dataSet_;
  TFieldInfo info_;
  dataschema::TFieldValueConversion conversion_;  // of info_.TypeId
  int index_;
  bool readOnly_ = false;
};

// A "TIME" field: a time of day, stored on the empty date 1872-01-01; its text is
// "HH:MM:SS".
class TDravoDB_TimeField : public TField {
 public:
  using TField::TField;
  const char* ClassName() const override { return "TDravoDB_TimeField"; }
  std::string AsText() const;
  // A date-time value is put on the empty date: only Null and Empty stay as they are.
  bool KeepsForWrite(const core::Variant& value) const override { return value.IsEmptyOrNull(); }

 protected:
  core::Variant ConvertForWrite(core::Variant&& value) const override;
};

// A "CODE" or "BYTE"-array field: raw bytes, written from bytes or hex text; its text
// is upper-case hex.
class TDravoDB_BytesField : public TField {
 public:
  using TField::TField;
  const char* ClassName() const override { return "TDravoDB_BytesField"; }
  std::string AsHex() const;
};

// The framework's null test on a value of a type, for a database that stores empty
// values: Null, Empty and the type's empty value are null; a Boolean never is (false
// is a value). Text: '' or ' '; a code: all bytes zero.
bool SFieldIsNull(const core::Variant& value, const std::string& typeId);
bool SFieldIsNull(const TField& field);

}  // namespace ui
