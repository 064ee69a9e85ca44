/*
 * Turns a parsed stored request into nodes of the SQL statement tree. Both entry points look up
 * the main table in the dictionary and then let one translation object walk the condition tree
 * recursively. They differ in the parameters: the cursor form refers to them by name and declares
 * them on the cursor, while the condition form carries each value inside the predicate. Constant
 * texts are converted to typed values before a node is made from them, and whatever does not fit
 * the dictionary or its type leaves as EBadStoredRequest.
 */
#include <charconv>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemaspec.h"
#include "reqkit/storedrequest.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"

namespace reqkit {

using namespace stmtree;

namespace {

// The attribute lets a function end in this call without a return, as ConstantValue does for a
// type it does not handle.
[[noreturn]] void Refuse(const std::string& reason) {
  throw EBadStoredRequest("Некорректный сохранённый запрос: " + reason);
}

bool IsIntegerType(const std::string& type) {
  using namespace dataschema;
  return FieldTypeIDIs(type, {kFieldTypeInteger, kFieldTypeLargeInt, kFieldTypeWord, kFieldTypeByte});
}

// The constant of the given type from its text; anything that is not of the type is refused.
core::Variant ConstantValue(const std::string& text, const std::string& type) {
  using namespace dataschema;
  // Declared to return a Variant so that it can stand in a return statement, although it leaves by
  // an exception.
  const auto refuseValue = [&]() -> core::Variant {
    Refuse(core::Format("значение \"%s\" не соответствует типу %s", {text, type}));
  };
  if (FieldTypeIDIs(type, {kFieldTypeString, kFieldTypeMemo})) return core::Variant(text);
  if (IsIntegerType(type)) {
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be the number: for "12a" parsing stops at the "a", so end falls short
    // of the end of the text. An empty text, or a number too large for long long, sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return refuseValue();
    return core::Variant(v);
  }
  if (FieldTypeIDIs(type, {kFieldTypeFloat})) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars takes a dot as the decimal mark whatever the locale, so "1,5" stops at the comma
    // and is refused.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return refuseValue();
    return core::Variant(v);
  }
  if (FieldTypeIDIs(type, {kFieldTypeBoolean})) {
    // The four spellings are matched exactly; "True" is refused.
    if (text == "1" || text == "true") return core::Variant(true);
    if (text == "0" || text == "false") return core::Variant(false);
    return refuseValue();
  }
  // What the date and code parsers throw becomes the same refusal as for a bad number. The refusal
  // of an unsupported type stands after this block, so its own text is not replaced.
  try {
    if (FieldTypeIDIs(type, {kFieldTypeDate, kFieldTypeTime, kFieldTypeDateTime}))
      return core::Variant::FromDateTime(core::ParseStorageDateTime(text));
    if (FieldTypeIDIs(type, {kFieldTypeCode})) {
      dataschema::TCodeValue::FromHex(text);  // checks the hex digits
      return core::Variant(text);
    }
  } catch (const std::exception&) {
    return refuseValue();
  }
  Refuse(core::Format("тип %s не допускается в условии", {type}));
}

// Accepts the same types as ConstantValue, and the two have to be kept in step. The separate check
// is needed because a parameter without a value does not reach ConstantValue.
void CheckParamType(const TStoredParam& p) {
  if (!dataschema::FieldTypeIDIs(
          p.ValueType, {dataschema::kFieldTypeString, dataschema::kFieldTypeMemo, dataschema::kFieldTypeInteger,
                        dataschema::kFieldTypeLargeInt, dataschema::kFieldTypeWord, dataschema::kFieldTypeByte,
                        dataschema::kFieldTypeFloat, dataschema::kFieldTypeBoolean, dataschema::kFieldTypeDate,
                        dataschema::kFieldTypeTime, dataschema::kFieldTypeDateTime, dataschema::kFieldTypeCode}))
    Refuse(core::Format("тип %s параметра \"%s\" не допускается", {p.ValueType, p.Name}));
}

const dataschema::ITableSpec& MainTableOf(const TStoredRequest& request, const dataschema::IDBSchemaSpec& schema) {
  dataschema::ITableSpecPtr table;
  if (!schema.TryGetTableSpec(request.MainTable, table) || !table)
    Refuse(core::Format("таблица \"%s\" не найдена в словаре данных", {request.MainTable}));
  return *table;
}

// A null inlined_ leaves parameters as references by name; otherwise their values go into the
// tree. The request, the table and the bound list are not copied, so they must outlive the
// translation.
class TTranslation {
 public:
  TTranslation(const TStoredRequest& request, const dataschema::ITableSpec& table, const std::string& alias,
               const TBoundParamValues* inlined = nullptr)
      : request_(request), table_(table), alias_(alias), inlined_(inlined) {}

  // Builds the items before the group that joins them. Negation wraps the finished node, so a
  // negated OR group of A and B gives NOT (A OR B), not a negation of each item.
  IPredicatePtr Condition(const TStoredCondition& cond) {
    IPredicatePtr made;
    switch (cond.Kind) {
      case TStoredCondKind::Group: {
        TPredicateArray items;
        for (const TStoredCondition& item : cond.Items) items.push_back(Condition(item));
        made = cond.OrGroup ? Or(items) : And(items);
        break;
      }
      case TStoredCondKind::IsNull: made = IsNull(Field(cond.Field)); break;
      case TStoredCondKind::Compare: {
        // The field first: the operand's type may come from it.
        IColumnExpressionPtr field = Field(cond.Field);
        made = Compare(field, Operation(cond.Operation), Operand(cond));
        break;
      }
    }
    return cond.Negated ? Not(made) : made;
  }

 private:
  IColumnExpressionPtr Field(const std::string& name) {
    // A name from the stored XML gets into the tree only after the dictionary has confirmed it.
    if (!table_.FindField(name)) Refuse(core::Format("поле \"%s\" не найдено в таблице \"%s\"", {name, table_.Name()}));
    return QRName(alias_, name);
  }

  // Relies on the reader having admitted just six operations: what is none of the first five is
  // taken as >=.
  static TComparisonOperation Operation(const std::string& op) {
    if (op == "=") return coEqual;
    if (op == "<>") return coNotEqual;
    if (op == "<") return coLess;
    if (op == "<=") return coLessEqual;
    if (op == ">") return coGreat;
    return coGreatEqual;
  }

  IColumnExpressionPtr Operand(const TStoredCondition& cond) {
    if (!cond.ParamName.empty()) {
      const TStoredParam* declared = nullptr;
      // The first declaration that matches without regard to Latin case is used.
      for (const TStoredParam& p : request_.Params)
        if (!declared && core::SameTextLatin(p.Name, cond.ParamName)) declared = &p;
      if (!declared) Refuse(core::Format("параметр \"%s\" не объявлен в запросе", {cond.ParamName}));
      if (!inlined_) return Parameter(cond.ParamName);
      return Parameter(declared->Name, Value(InlineValue(*declared), declared->ValueType));
    }
    // FindField has a result here, since Condition has already passed the same name through Field.
    const std::string type =
        cond.ValueType.empty() ? table_.FindField(cond.Field)->DataType().TypeId() : cond.ValueType;
    // Runs for codes too, so that bad hex digits are refused before ValueCode gets the text.
    const core::Variant value = ConstantValue(cond.ValueText, type);
    if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeCode})) return ValueCode(cond.ValueText);
    return Value(value, type);
  }

  // A bound value wins over the declared one, even when it is Null, and is passed on as the caller
  // gave it. With LVL declared as INTEGER 5, a bound "lvl" of 7 gives 7; with nothing bound the
  // text "5" is parsed to 5; a declaration without text gives Null.
  core::Variant InlineValue(const TStoredParam& param) const {
    CheckParamType(param);
    for (const auto& [name, value] : *inlined_)
      if (core::SameTextLatin(name, param.Name)) return value;
    return param.HasValue ? ConstantValue(param.ValueText, param.ValueType) : core::Variant::Null();
  }

  const TStoredRequest& request_;
  const dataschema::ITableSpec& table_;
  std::string alias_;
  const TBoundParamValues* inlined_;
};

}  // namespace

std::unique_ptr<TCursorSpecification> TranslateStoredRequest(const TStoredRequest& request,
                                                             const dataschema::IDBSchemaSpec& schema,
                                                             const std::string& alias) {
  const dataschema::ITableSpec& table = MainTableOf(request, schema);
  TTranslation translation(request, table, alias);
  ISelectPtr select = QuerySelect()->Column(SAsterisk(alias))->From(table.Name(), alias);
  if (!request.Where.Items.empty()) select->Where(translation.Condition(request.Where));
  // Build returns the base type, so ownership is released and taken up again under the cursor
  // type.
  std::unique_ptr<TSqlObject> built = Cursor()->SetSelect(select)->Build();
  std::unique_ptr<TCursorSpecification> cursor(static_cast<TCursorSpecification*>(built.release()));
  if (!request.Params.empty()) {
    // Starts null: the free ParamIn opens the list with the first parameter and later ones are
    // chained to it. Params is not empty here, so the list exists by the time Build is called.
    IQueryParamsPtr params;
    for (const TStoredParam& p : request.Params) {
      CheckParamType(p);
      const core::Variant value = p.HasValue ? ConstantValue(p.ValueText, p.ValueType) : core::Variant::Null();
      params = params ? params->ParamIn(p.Name, value, p.ValueType) : ParamIn(p.Name, value, p.ValueType);
    }
    std::unique_ptr<TSqlObject> declared = params->Build();
    cursor->SetParams(std::unique_ptr<TQueryParams>(static_cast<TQueryParams*>(declared.release())));
  }
  return cursor;
}

IPredicatePtr TranslateStoredCondition(const TStoredRequest& request, const dataschema::IDBSchemaSpec& schema,
                                       const std::string& alias, const TBoundParamValues& bound) {
  const dataschema::ITableSpec& table = MainTableOf(request, schema);
  // Comes before the early return, so an inadmissible type is refused even when no condition uses
  // the parameter or there are no conditions at all.
  for (const TStoredParam& p : request.Params) CheckParamType(p);
  if (request.Where.Items.empty()) return nullptr;
  TTranslation translation(request, table, alias, &bound);
  return translation.Condition(request.Where);
}

}  // namespace reqkit
