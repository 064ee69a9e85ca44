#include "ui/requeststring.h"

#include <cctype>
#include <cstdio>

#include "core/format.h"
#include "core/hex.h"
#include "dataschema/connectionspec.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/variant_serializer.h"
#include "sqlmodel/likepattern.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/selector.h"

namespace ui {

using namespace stmtree;

// The serialised form, one item after another:
//   condition  "C/" field "/" type "/" limit kind "/" value ";"
//   list       "L/" operation "/(" items ")" ";"  ("N/" in place of "L/": the list negated)
//   transfer   "T/" field "/" table "/" table field "/(" items ")" ";"
// The field name escapes "%", "/", ";", "(", ")" and control characters as "%" and two
// hex digits; the value is a TVariantSerializer text, which never holds "/" or ";".
namespace {

const char* const kRqsBadText = "Некорректная строка запроса: %s";
const char* const kRqsBadType = "Неизвестный тип запроса %s (поле \"%s\")";
const char* const kRqsBadListOp = "Неизвестная операция списка условий %s";
const char* const kRqsBadKind = "Неизвестный вид границы %s (поле \"%s\")";
const char* const kRqsNeedValue = "Для типа запроса %s поля \"%s\" нужно значение";
const char* const kRqsNeedText = "Для типа запроса 13 поля \"%s\" нужен текст регулярного выражения";
const char* const kRqsNeedSuffix = "Для типа запроса 101 поля \"%s\" нужен текст окончания значения";
const char* const kRqsUnserializable = "Значение поля \"%s\" не может войти в строку запроса";
const char* const kRqsNeedCode = "Тип запроса %s применим только к полю кода, а поле \"%s\" имеет тип %s";
const char* const kRqsBadValue = "Значение \"%s\" не подходит для поля \"%s\" типа %s";
const char* const kRqsNeedSchema = "Для перехода к таблице \"%s\" строке запроса нужна схема данных";

bool RqsKnownType(int type) {
  switch (type) {
    case rqtEqual:
    case rqtLess:
    case rqtLessOrEqual:
    case rqtGreater:
    case rqtGreaterOrEqual:
    case rqtNotEqual:
    case rqtGreaterOrEmpty:
    case rqtLessOrEmpty:
    case rqtRegExp:
    case rqtCodeBelow:
    case rqtCodeAtOrBelow:
    case rqtEndsWith: return true;
    default: return false;
  }
}

std::string RqsEscapeName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '%' || c == '/' || c == ';' || c == '(' || c == ')' || c < 0x20) {
      out += '%';
      core::AppendHex(out, std::span<const std::uint8_t>(&c, 1));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string RqsValueText(const core::Variant& value) {
  try {
    return value.AsString();
  } catch (const std::exception&) {
    return "?";
  }
}

struct TRqsItem {
  bool IsList = false;
  bool Negated = false;        // a list
  bool IsTransfer = false;     // Field of this table leads to LinkField of LinkTable
  std::string LinkTable;
  std::string LinkField;
  std::string Field;
  int Type = 0;
  int Kind = 0;
  core::Variant Value;
  int ListOp = 0;
  std::vector<TRqsItem> Items;
};

class TRqsParser {
 public:
  explicit TRqsParser(const std::string& text) : text_(text) {}

  std::vector<TRqsItem> ParseAll() {
    std::vector<TRqsItem> items = ParseItems();
    if (pos_ != text_.size()) Bad();
    return items;
  }

 private:
  [[noreturn]] void Bad() const { throw ERequestStringError(core::Format(kRqsBadText, {text_.substr(0, 200)})); }

  std::vector<TRqsItem> ParseItems() {
    std::vector<TRqsItem> items;
    while (pos_ < text_.size() && text_[pos_] != ')') items.push_back(ParseItem());
    return items;
  }

  void Expect(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) Bad();
    ++pos_;
  }

  int ParseInt() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && pos_ - start < 9) ++pos_;
    if (pos_ == start) Bad();
    return std::stoi(text_.substr(start, pos_ - start));
  }

  std::string ParseName() {
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '/') {
      char c = text_[pos_++];
      if (c == ';' || c == '(' || c == ')') Bad();
      if (c != '%') {
        out += c;
        continue;
      }
      if (pos_ + 2 > text_.size()) Bad();
      std::uint8_t byte = 0;
      if (!core::TryHexDecodeInto(std::string_view(text_).substr(pos_, 2), std::span(&byte, 1))) Bad();
      out += static_cast<char>(byte);
      pos_ += 2;
    }
    if (out.empty()) Bad();
    return out;
  }

  // "/(" items ")" ";" after a list's or a transfer's head.
  void ParseNestedItems(TRqsItem& item) {
    Expect('/');
    Expect('(');
    item.Items = ParseItems();
    Expect(')');
    Expect(';');
  }

  TRqsItem ParseItem() {
    if (pos_ + 2 > text_.size() || text_[pos_ + 1] != '/') Bad();
    const char tag = text_[pos_];
    pos_ += 2;
    TRqsItem item;
    if (tag == 'T') {
      item.IsTransfer = true;
      item.Field = ParseName();
      Expect('/');
      item.LinkTable = ParseName();
      Expect('/');
      item.LinkField = ParseName();
      ParseNestedItems(item);
      return item;
    }
    if (tag == 'L' || tag == 'N') {
      item.IsList = true;
      item.Negated = tag == 'N';
      item.ListOp = ParseInt();
      ParseNestedItems(item);
      return item;
    }
    if (tag != 'C') Bad();
    item.Field = ParseName();
    Expect('/');
    item.Type = ParseInt();
    Expect('/');
    item.Kind = ParseInt();
    Expect('/');
    const size_t end = text_.find(';', pos_);
    if (end == std::string::npos) Bad();
    try {
      item.Value = dataschema::TVariantSerializer::Deserialize(std::string_view(text_).substr(pos_, end - pos_));
    } catch (const core::EWException&) {
      Bad();
    }
    pos_ = end + 1;
    return item;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

class TRqsBuilder {
 public:
  TRqsBuilder(const dataschema::ITableSpec& table, std::string alias, std::string prefix,
              const dataschema::IDBSchemaSpec* schema, int* count = nullptr)
      : table_(table),
        alias_(std::move(alias)),
        prefix_(std::move(prefix)),
        schema_(schema),
        count_(count ? *count : ownCount_) {}

  IPredicatePtr Build(const std::vector<TRqsItem>& items, int listOp) {
    if (listOp != rqlAnd && listOp != rqlOr) throw ERequestStringError(core::Format(kRqsBadListOp, {listOp}));
    TPredicateArray predicates;
    for (const TRqsItem& item : items) {
      if (item.IsTransfer) {
        predicates.push_back(Transfer(item));
      } else if (item.IsList) {
        IPredicatePtr list = Build(item.Items, item.ListOp);
        predicates.push_back(item.Negated ? Not(list) : list);
      } else {
        predicates.push_back(Condition(item));
      }
    }
    // An empty list holds for no row under "or" and for every row under "and".
    if (predicates.empty())
      return Compare(Value(core::Variant(0)), coEqual, Value(core::Variant(listOp == rqlOr ? 1 : 0)));
    if (listOp == rqlOr) return Or(predicates);
    return And(predicates);
  }

 private:
  // EXISTS a row of the linked table whose link field equals this row's field and for
  // which the transfer's conditions hold; the linked table gets an alias of its own.
  IPredicatePtr Transfer(const TRqsItem& item) {
    if (!schema_) throw ERequestStringError(core::Format(kRqsNeedSchema, {item.LinkTable}));
    dataschema::IFieldSpecPtr own = table_.FieldByName(item.Field);
    dataschema::ITableSpecPtr linked = dataschema::GetTableSpecByName(*schema_, item.LinkTable);
    dataschema::IFieldSpecPtr linkField = linked->FieldByName(item.LinkField);
    const std::string alias = alias_ + "_t" + std::to_string(++transfers_);
    TRqsBuilder inner(*linked, alias, prefix_, schema_, &count_);
    TPredicateArray where = {Compare(QRName(alias, linkField->Name()), coEqual, QRName(alias_, own->Name()))};
    if (!item.Items.empty()) where.push_back(inner.Build(item.Items, rqlAnd));
    return Exists(QuerySelect()
                      ->Column(Value(core::Variant(1), dataschema::kFieldTypeInteger))
                      ->From(linked->Name(), alias)
                      ->Where(And(where)));
  }

  IPredicatePtr Condition(const TRqsItem& item) {
    if (!RqsKnownType(item.Type)) throw ERequestStringError(core::Format(kRqsBadType, {item.Type, item.Field}));
    if (item.Kind != rqkConstant) throw ERequestStringError(core::Format(kRqsBadKind, {item.Kind, item.Field}));
    dataschema::IFieldSpecPtr spec = table_.FieldByName(item.Field);
    IQualifiedFieldPtr field = QRName(alias_, spec->Name());
    const bool noValue = item.Value.IsEmptyOrNull();
    if (item.Type == rqtEqual && noValue) return IsNull(field);
    if (item.Type == rqtNotEqual && noValue) return Not(IsNull(field));
    if (noValue) throw ERequestStringError(core::Format(kRqsNeedValue, {item.Type, item.Field}));
    if (item.Type == rqtRegExp) {
      if (item.Value.Type() != core::VarType::String)
        throw ERequestStringError(core::Format(kRqsNeedText, {item.Field}));
      std::string pattern = item.Value.AsString();
      if (pattern.size() >= 2 && pattern.front() == '/' && pattern.back() == '/')
        pattern = pattern.substr(1, pattern.size() - 2);
      return field->RegExpMatch(NewParam(core::Variant(pattern), dataschema::kFieldTypeString))->CaseSensitive(true);
    }
    if (item.Type == rqtEndsWith) {
      if (item.Value.Type() != core::VarType::String)
        throw ERequestStringError(core::Format(kRqsNeedSuffix, {item.Field}));
      // A stored text may carry trailing blanks: they are cut before the comparison.
      IColumnExpressionPtr trimmed = Expression("RTRIM(??)", TListArgs{field});
      const std::string pattern = "%" + LikeLiteralPattern(item.Value.AsString());
      return Like(trimmed, NewParam(core::Variant(pattern), dataschema::kFieldTypeString), kLikeEscape);
    }
    core::Variant typed;
    try {
      typed = dataschema::VariantToFieldType(item.Value, spec->TypeId());
    } catch (const core::EWException&) {
      throw ERequestStringError(core::Format(kRqsBadValue, {RqsValueText(item.Value), item.Field, spec->TypeId()}));
    }
    IParamStaticPtr value = NewParam(typed, spec->TypeId());
    if (item.Type == rqtCodeBelow || item.Type == rqtCodeAtOrBelow) {
      if (spec->TypeId() != dataschema::kFieldTypeCode)
        throw ERequestStringError(core::Format(kRqsNeedCode, {item.Type, item.Field, spec->TypeId()}));
      return CompareCode(field, item.Type == rqtCodeBelow ? ccoCodeAll : ccoRootAll, value);
    }
    auto notEmpty = [&](TComparisonOperation op) {
      return IPredicatePtr(And({Compare(field, op, value), Not(IsNull(field))}));
    };
    auto orEmpty = [&](TComparisonOperation op) {
      return IPredicatePtr(Or({Compare(field, op, value), IsNull(field)}));
    };
    switch (item.Type) {
      case rqtEqual: return Compare(field, coEqual, value);
      case rqtLess: return notEmpty(coLess);
      case rqtLessOrEqual: return notEmpty(coLessEqual);
      case rqtLessOrEmpty: return orEmpty(coLess);
      case rqtGreater: return notEmpty(coGreat);
      case rqtGreaterOrEqual: return notEmpty(coGreatEqual);
      case rqtGreaterOrEmpty: return orEmpty(coGreat);
      default: return orEmpty(coNotEqual);  // rqtNotEqual
    }
  }

  IParamStaticPtr NewParam(const core::Variant& value, const std::string& type) {
    return Parameter(prefix_ + std::to_string(++count_), Value(value, type));
  }

  const dataschema::ITableSpec& table_;
  std::string alias_;
  std::string prefix_;
  const dataschema::IDBSchemaSpec* schema_;
  int ownCount_ = 0;
  int& count_;  // shared with the builders of nested transfers: parameter names stay unique
  int transfers_ = 0;
};

}  // namespace

std::string GetSelectStr(const std::string& fieldName, int requestType, const core::Variant& value,
                         const std::string& prior, int limitKind) {
  if (fieldName.empty()) throw ERequestStringError(core::Format(kRqsBadText, {"поле не задано"}));
  if (!RqsKnownType(requestType)) throw ERequestStringError(core::Format(kRqsBadType, {requestType, fieldName}));
  if (limitKind != rqkConstant) throw ERequestStringError(core::Format(kRqsBadKind, {limitKind, fieldName}));
  std::string valueText;
  try {
    valueText = dataschema::TVariantSerializer::Serialize(value);
  } catch (const core::EWException&) {
    throw ERequestStringError(core::Format(kRqsUnserializable, {fieldName}));
  }
  return prior + "C/" + RqsEscapeName(fieldName) + "/" + std::to_string(requestType) + "/" + std::to_string(limitKind) +
         "/" + valueText + ";";
}

std::string GetSelectStrList(const std::string& conditions, int listOperation, const std::string& prior,
                             bool negated) {
  if (listOperation != rqlAnd && listOperation != rqlOr)
    throw ERequestStringError(core::Format(kRqsBadListOp, {listOperation}));
  TRqsParser(conditions).ParseAll();  // a list holds only whole items
  return prior + (negated ? "N/" : "L/") + std::to_string(listOperation) + "/(" + conditions + ");";
}

std::string GetSelectStrTransfer(const std::string& fieldName, const std::string& linkTable,
                                 const std::string& linkField, const std::string& conditions,
                                 const std::string& prior) {
  if (fieldName.empty() || linkTable.empty() || linkField.empty())
    throw ERequestStringError(core::Format(kRqsBadText, {"переход не задан"}));
  TRqsParser(conditions).ParseAll();
  return prior + "T/" + RqsEscapeName(fieldName) + "/" + RqsEscapeName(linkTable) + "/" + RqsEscapeName(linkField) +
         "/(" + conditions + ");";
}

std::string GetSelectStrNoLinked(const std::string& fieldName, const std::string& linkTable,
                                 const std::string& linkField, const std::string& prior) {
  return GetSelectStrList(GetSelectStrTransfer(fieldName, linkTable, linkField, {}), rqlAnd, prior, true);
}

IPredicatePtr RequestStringToPredicate(const std::string& selectStr, const dataschema::ITableSpec& table,
                                       const std::string& alias, const std::string& paramPrefix,
                                       const dataschema::IDBSchemaSpec* schema) {
  std::vector<TRqsItem> items = TRqsParser(selectStr).ParseAll();
  if (items.empty()) return nullptr;
  return TRqsBuilder(table, alias, paramPrefix, schema).Build(items, rqlAnd);
}

ICursorSpecificationPtr CreateRequest(TDravoConnection& connection, const std::string& tableName,
                                      const std::string& selectStr, const std::vector<std::string>& fields) {
  const std::string alias = "r";
  dataschema::ITableSpecPtr table;
  ISelectPtr select = SelectTableFields(connection, tableName, fields, alias, table);
  dataschema::IDBSchemaSpecPtr schema = dataschema::ExtractDBSchemaSpec(&connection);
  if (IPredicatePtr where = RequestStringToPredicate(selectStr, *table, alias, "RQ", schema.get()))
    select->Where(where);
  return Cursor()->SetSelect(select);
}

std::unique_ptr<TDataSet> SelectByReqStr(TDravoConnection& connection, const std::string& tableName,
                                         const std::string& selectStr, const std::vector<std::string>& fields) {
  ICursorSpecificationPtr request = CreateRequest(connection, tableName, selectStr, fields);
  std::unique_ptr<TDataSet> dataSet = connection.CreateDataSet();
  dataSet->SetRequest(request);
  dataSet->Open();
  return dataSet;
}

bool CheckByReqStr(TDravoConnection& connection, const std::string& tableName, const std::string& selectStr) {
  dataschema::IDBSchemaSpecPtr schema = dataschema::ExtractDBSchemaSpec(&connection);
  dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*schema, tableName);
  const std::vector<std::string>& ids = table->RecordIdFieldNames();
  std::unique_ptr<TDataSet> rows =
      SelectByReqStr(connection, tableName, selectStr, {ids.empty() ? table->Field(0)->Name() : ids.front()});
  return !rows->IsEmpty();
}

}  // namespace ui
