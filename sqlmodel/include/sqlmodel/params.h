// Declared query parameters and the parameter list of a statement.
#pragma once

#include <memory>
#include <string>

#include "dataschema/codevalue.h"
#include "dataschema/fieldvalue.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/enums.h"

namespace stmtree {

class TValue;
class TValueConst;

// A declared parameter (abstract).
class TQueryParam : public TParameter {
  STMTREE_CLASS()
 public:
  using TParameter::TParameter;
};

// A declared parameter with a value (abstract: the value operations are supplied by
// TParamStatic).
class TParamWithValue : public TQueryParam {
  STMTREE_CLASS()
 public:
  using TQueryParam::TQueryParam;

  virtual TParamType get_ParamType() const;
  virtual core::Variant get_Value() const;
  virtual std::string get_ValueType() const;
  virtual void set_Value(const core::Variant& value);
  virtual void set_ValueType(const std::string& type);

  // A new parentless reference to this parameter by its name.
  std::unique_ptr<TParamRef> CreateParam() const;
  void get_FieldValue(dataschema::TFieldValue& value) const;
  void set_FieldValue(const dataschema::TFieldValue& value);  // type first, then value
  bool IsNull() const { return get_Value().IsNull(); }
  bool IsEmpty() const { return get_Value().IsEmpty(); }
  // The type must be "CODE" (any case); an Empty value gives a one-byte zero code.
  void GetCodeValue(dataschema::TCodeValue& code) const;
};

// A parameter whose value object (a TValueConst or a TValueRecId) it owns as a field.
class TParamStatic : public TParamWithValue {
  STMTREE_CLASS()
 public:
  TParamStatic();  // ptInput, Null value of type "UNKNOWN"
  explicit TParamStatic(const std::string& name, TParamType direction = ptInput);
  ~TParamStatic() override;
  // ptInput, an Empty value of type "UNKNOWN".
  static std::unique_ptr<TParamStatic> CreateParamEmpty(const std::string& name);

  TParamType get_ParamType() const override { return paramType_; }
  void set_ParamType(TParamType v) { paramType_ = v; }
  core::Variant get_Value() const override;
  std::string get_ValueType() const override;
  void set_Value(const core::Variant& value) override;
  void set_ValueType(const std::string& type) override;

  TValue* GetValueObj() const { return value_.get(); }
  // nullptr sets Null; otherwise the node (parentless; use TakeOut for a node in a tree)
  // becomes the value object. Only TValueConst and TValueRecId are accepted.
  void SetValueObj(std::unique_ptr<TValue> value);
  void SetNull();
  void SetEmpty(const std::string& type);
  void SetRecId(const std::string& serialized);
  bool IsRecId() const;
  std::string GetRecId() const;  // contract failure when not a record id
  // The value object becomes a copy of value (a TValueConst or a TValueRecId).
  void AssignFrom(const TValue* value);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  TParamType paramType_ = ptInput;
  std::unique_ptr<TValue> value_;
};

class TQueryParams : public TSqlObject {
  STMTREE_CLASS()
 public:
  // Adds the parameter unless one of that name (any letter case) is there: the same node
  // stays, another raises the duplicate message and the given one is freed.
  TQueryParam* AddQueryParam(std::unique_ptr<TQueryParam> param);
  TParamStatic* AddQueryParam(const std::string& name, std::unique_ptr<TValueConst> value, TParamType direction);
  TParamStatic* AddQueryParam(const std::string& name, TParamType direction);
  TParamStatic* AddQueryParam(const std::string& name, const std::string& valueType, TParamType direction);
  TParamStatic* AddQueryParam(const std::string& name, const core::Variant& value, const std::string& valueType,
                              TParamType direction);
  // Moves a parameter that sits in another tree into this list; a parameter already here
  // stays; a duplicate name raises and leaves the node where it was.
  TQueryParam* MoveQueryParam(TQueryParam* param);
  bool TryFindParam(const std::string& name, TQueryParam*& param) const;
  bool IsExistParam(const std::string& name) const;
  TQueryParam* FindParam(const std::string& name) const;
  bool TryGetValueType(const std::string& name, std::string& type) const;
  std::string GetValueType(const std::string& name) const;
  TSqlObjectTypedEnumerator<TQueryParam> GetEnumerator() const { return TSqlObjectTypedEnumerator<TQueryParam>(this); }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;

 private:
  void CheckNoDuplicate(const std::string& name) const;
};
using TQueryParamsEnumerator = TSqlObjectTypedEnumerator<TQueryParam>;

// Direction of two merged parameters of the same name; conflicting given directions raise.
TParamType do_ParamTypesCast(TParamType a, TParamType b, const std::string& name);

// True for an empty or blank name: a value-carrying parameter so named is a technical one,
// named when the statement's parameter list is rebuilt.
bool IsBlankParamName(const std::string& name);
// Parameter names reach SQL text as ":" + name, so every name that enters a tree is
// checked: EStmtree unless IsValidParamName(name), or the name is blank and blankAllowed.
void CheckParamName(const std::string& name, bool blankAllowed);

}  // namespace stmtree
