// Value nodes: a constant with its value-type name, and a record identifier.
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"
#include "dataschema/codevalue.h"
#include "dataschema/recid.h"
#include "sqlmodel/columns.h"

namespace stmtree {

// An abstract value: every value access raises EStmtree_Value.
class TValue : public TColumnExpression {
  STMTREE_CLASS()
 public:
  virtual core::Variant get_Value() const;
  virtual std::string get_ValueType() const;
  virtual void set_Value(const core::Variant& value);
  virtual void set_ValueType(const std::string& type);

  bool IsNull() const { return get_Value().IsNull(); }
  bool IsEmpty() const { return get_Value().IsEmpty(); }
  // The value type must be exactly "CODE"; an Empty value gives a one-byte zero code.
  dataschema::TCodeValue get_CodeValue() const;
  std::string get_Code() const { return get_CodeValue().AsHex(); }
  // get_CodeValue of a value of the type.
  static dataschema::TCodeValue CodeValueOf(const std::string& type, const core::Variant& value);
};

class TValueConst : public TValue {
  STMTREE_CLASS()
 public:
  TValueConst() = default;
  // Sets the type first, then the value (with their rules).
  TValueConst(const core::Variant& value, const std::string& type);
  // A copy of another value node (Null and Empty keep their type as given).
  static std::unique_ptr<TValueConst> CreateFrom(const TValue& other);
  static std::unique_ptr<TValueConst> CreateCode(const std::string& codeText);
  static std::unique_ptr<TValueConst> CreateCode(const dataschema::TCodeValue& code);
  static std::unique_ptr<TValueConst> CreateNull(const std::string& type);
  static std::unique_ptr<TValueConst> CreateEmpty(const std::string& type);
  // A node of the value and type as they are (both already under the rules below).
  static std::unique_ptr<TValueConst> CreateAsIs(const core::Variant& value, const std::string& type);
  // The rules of set_ValueType and set_Value on a value and its type held elsewhere: the
  // value builder keeps them without a node of its own.
  static void ApplyValueType(core::Variant& value, std::string& valueType, const std::string& type);
  static void ApplyValue(core::Variant& value, std::string& valueType, const core::Variant& newValue);

  core::Variant get_Value() const override { return value_; }
  std::string get_ValueType() const override { return valueType_; }
  void set_Value(const core::Variant& value) override;
  void set_ValueType(const std::string& type) override;
  void set_Code(const std::string& codeText);
  void set_CodeValue(const dataschema::TCodeValue& code);
  // "[TYPE]" followed by NULL, EMPTY, the code text, a formatted date or the value.
  std::string get_ValueAsString() const;
  void set_ValueAsString(const std::string&) {}
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  core::Variant value_;
  std::string valueType_;
};

// A record identifier (possibly composite) in its serialized text form; type "UNKNOWN".
class TValueRecId : public TValue {
  STMTREE_CLASS()
 public:
  TValueRecId() = default;
  explicit TValueRecId(const std::string& serialized);

  core::Variant get_Value() const override;
  std::string get_ValueType() const override { return "UNKNOWN"; }
  void set_Value(const core::Variant& value) override;
  void set_ValueType(const std::string& type) override;
  const dataschema::TRecIdValueWrapper& get_RecId() const { return recId_; }
  std::string get_Serialized() const { return recId_.Serialized(); }
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  dataschema::TRecIdValueWrapper recId_;
};

}  // namespace stmtree
