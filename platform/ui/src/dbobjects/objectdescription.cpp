/*
 * Makes a one-line text for a database record from a rule: a tree of fields, constant texts and
 * groups, plus left joins to related tables. The rule is filled through chained calls; Describe
 * then turns it into one select, reads at most one row and renders the tree from its values.
 * CollectReads and Render walk the same tree and must meet the fields in the same order, because
 * values are matched to fields by position alone. TryGetObjectDescription first puts the question
 * to the handlers of one event and falls back on a rule obtained through another.
 */
#include "ui/objectdescription.h"

#include <vector>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "dataschema/codevalue.h"
#include "dataschema/connectionspec.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace ui {

const char* const evGetObjDescrRule = "485PGU80";
const char* const evGetObjectDescription = "8Y3NRH0Z0";

namespace {

using namespace stmtree;

// The aliases of one query must not clash: the main table is "t0", joins are "j1", "j2" and so on.
const char* const kMainAlias = "t0";
const char* const kKeyColumn = "k";

// Numbered from zero, so the third field read is column "c2"; the "c" prefix keeps these names
// apart from the key column "k".
std::string ColumnAlias(int index) { return "c" + std::to_string(index); }

// One item of a level: a field (formatted or not) or a group with its own items.
struct TRuleItem {
  bool IsGroup = false;
  bool IsText = false;  // a constant text, kept in Format
  std::string Format;  // of a formatted field or of a group; "" for none
  std::string Alias;   // a field's table or join alias, as the rule was given it
  std::string FieldName;
  // a group's level
  std::vector<TRuleItem> Items;
  // Tells a separator set to "" from one that was not set: the first joins the items with nothing
  // between them, the second with a space.
  bool HasSeparator = false;
  std::string SeparatorText;
};

struct TRuleJoin {
  std::string SourceAlias;  // as given: the rule's table or an earlier alias
  std::string KeyField;
  std::string RefTable;
  std::string Alias;
};

// A field read by the query: its column alias and its dictionary type.
struct TReadField {
  std::string Column;
  std::string TypeId;
};

// Keeps what follows the first 11 characters, the room of a date such as 2024-01-31 and one
// separator. A storage text shorter than that would make substr throw.
std::string TimeText(core::TDateTime value) { return core::FormatStorageDateTime(value).substr(11); }

// The display text of a value of a field of type typeId; "" for a null (or empty) value.
std::string DisplayText(const core::Variant& raw, const std::string& typeId, bool standardNulls) {
  if (raw.IsEmptyOrNull()) return {};
  core::Variant value = raw;
  // A date-time value may arrive as text in the storage form, so it is parsed here; other values
  // are converted to the field's own type.
  if (dataschema::IsDateTimeDataType(typeId) && value.Type() == core::VarType::String)
    value = core::Variant::FromDateTime(core::ParseStorageDateTime(value.AsString()));
  else
    value = dataschema::VariantToFieldType(value, typeId);
  // Without standard nulls a field can hold a value that stands for null in its type. The test
  // needs the converted value, so it comes after the conversion above.
  if (!standardNulls && SFieldIsNull(value, typeId)) return {};
  if (dataschema::FieldTypeIDIs(typeId, {dataschema::kFieldTypeDate})) return core::DateToStr(value.AsDateTime());
  if (dataschema::FieldTypeIDIs(typeId, {dataschema::kFieldTypeTime})) return TimeText(value.AsDateTime());
  if (dataschema::FieldTypeIDIs(typeId, {dataschema::kFieldTypeDateTime}))
    return core::DateTimeToStr(value.AsDateTime());
  if (value.Type() == core::VarType::Double) return core::FloatToStr(value.AsDouble());
  if (value.Type() == core::VarType::Bytes) return dataschema::BytesToHex(value.AsBytes());
  return value.AsString();
}

// Every building call returns this same object, not a copy, so it must be owned by a shared_ptr
// for shared_from_this to work. Because open_ points into root_, a copied rule would go on adding
// items to the original.
class TObjectDescriptionRule : public IObjectDescriptionRule,
                               public std::enable_shared_from_this<TObjectDescriptionRule> {
 public:
  explicit TObjectDescriptionRule(std::string tableName) : tableName_(std::move(tableName)) { open_.push_back(&root_); }

  const std::string& TableName() const override { return tableName_; }

  IObjectDescriptionRulePtr Join(const std::string& table, const std::string& keyField, const std::string& refTable,
                                 std::string& alias) override {
    // The alias is handed back to the caller, who passes it as the table of later fields and
    // joins. Table and field names are not checked here; a wrong one shows up when Describe
    // resolves it.
    alias = "j" + std::to_string(joins_.size() + 1);
    joins_.push_back({table, keyField, refTable, alias});
    return shared_from_this();
  }

  IObjectDescriptionRulePtr BeginGroup(const std::string& format) override {
    TRuleItem group;
    group.IsGroup = true;
    group.Format = format;
    open_.back()->Items.push_back(std::move(group));
    // The address is taken after the push, because the local group has been moved from and the
    // push may have relocated the vector's items.
    open_.push_back(&open_.back()->Items.back());
    return shared_from_this();
  }

  IObjectDescriptionRulePtr EndGroup() override {
    // The root is the bottom entry and must stay, as the other building calls use open_.back()
    // without a check.
    core::Contract(open_.size() > 1, "Правило описания объекта: EndGroup без BeginGroup");
    open_.pop_back();
    return shared_from_this();
  }

  IObjectDescriptionRulePtr Separator(const std::string& text) override {
    // Applies to the whole innermost open level, including items added before this call; a second
    // call replaces the first.
    open_.back()->HasSeparator = true;
    open_.back()->SeparatorText = text;
    return shared_from_this();
  }

  IObjectDescriptionRulePtr Text(const std::string& text) override {
    TRuleItem item;
    item.IsText = true;
    item.Format = text;
    open_.back()->Items.push_back(std::move(item));
    return shared_from_this();
  }

  IObjectDescriptionRulePtr Field(const std::string& table, const std::string& field) override {
    return FormattedField("", table, field);
  }

  IObjectDescriptionRulePtr FormattedField(const std::string& format, const std::string& table,
                                           const std::string& field) override {
    TRuleItem item;
    item.Format = format;
    item.Alias = table;
    item.FieldName = field;
    open_.back()->Items.push_back(std::move(item));
    return shared_from_this();
  }

  // Returns false with an empty text when the key is null or no row matches. True means a row was
  // found, even if its fields are all empty.
  bool Describe(TDravoConnection& connection, const std::string& keyField, const core::Variant& keyValue,
                std::string& text) const override {
    text.clear();
    core::Contract(open_.size() == 1, core::Format("Правило описания объекта \"%s\": группа не закрыта", {tableName_}));
    if (keyValue.IsEmptyOrNull()) return false;
    const dataschema::IDBSchemaSpecPtr schema = dataschema::ExtractDBSchemaSpec(&connection);
    Query query(*schema, tableName_);
    // Joins go first, in the order they were declared: CollectReads, and each later join, can
    // resolve only aliases already registered.
    for (const TRuleJoin& join : joins_) query.AddJoin(join);
    std::vector<TReadField> reads;
    CollectReads(root_, query, reads);

    const dataschema::IFieldSpecPtr key = query.MainTable()->FieldByName(keyField);
    // Selecting the key gives the query a column even when the rule consists of constant texts
    // alone.
    query.Select()->Column(QRName(kMainAlias, key->Name()), kKeyColumn);
    query.Select()->Where(
        Compare(QRName(kMainAlias, key->Name()), coEqual, Parameter("KEY", Value(keyValue, key->TypeId()))));
    std::unique_ptr<TDataSet> dataSet = connection.CreateDataSet();
    // Nothing checks that keyField is unique. If several rows match, one of them is described, and
    // no ordering says which.
    dataSet->SetRequest(Cursor()->SetSelect(query.Select())->FetchFirst(1));
    dataSet->Open();
    if (dataSet->IsEmpty()) return false;

    std::vector<std::string> values;
    values.reserve(reads.size());
    for (const TReadField& read : reads)
      values.push_back(
          DisplayText(dataSet->FieldByName(read.Column).get_Value(), read.TypeId, connection.get_UseStandartNulls()));
    // One position is shared by all levels of the recursion, so a group goes on from where its
    // parent stopped.
    std::size_t next = 0;
    text = Render(root_, values, next);
    return true;
  }

 private:
  // The query being built: the main table, the joins and the tables behind their aliases.
  class Query {
   public:
    Query(const dataschema::IDBSchemaSpec& schema, const std::string& tableName)
        : schema_(schema), select_(QuerySelect()) {
      main_ = dataschema::GetTableSpecByName(schema_, tableName);
      select_->From(main_->Name(), kMainAlias);
    }
    const dataschema::ITableSpecPtr& MainTable() const { return main_; }
    const ISelectPtr& Select() const { return select_; }

    void AddJoin(const TRuleJoin& join) {
      const auto& [sourceAlias, source] = Resolve(join.SourceAlias);
      const dataschema::IFieldSpecPtr keyField = source->FieldByName(join.KeyField);
      const dataschema::ITableSpecPtr ref = dataschema::GetTableSpecByName(schema_, join.RefTable);
      const std::string refKey = ReferencedField(*source, *keyField, *ref);
      // A left join keeps the main row when the reference is empty or leads nowhere; the joined
      // fields then come back null and render as "".
      select_->LeftJoin(ref->Name(), join.Alias)
          ->On(Compare(QRName(sourceAlias, keyField->Name()), coEqual, QRName(join.Alias, refKey)));
      // Registered last, so a join cannot name itself as its own source.
      aliases_.push_back({join.Alias, ref});
    }

    // The query alias and the table of a rule table name or join alias.
    std::pair<std::string, dataschema::ITableSpecPtr> Resolve(const std::string& name) const {
      // Aliases are matched exactly and tried first. A joined table is reached by its alias, so
      // when a table is joined to itself its name still means the main row, "t0".
      for (const auto& [alias, table] : aliases_)
        if (alias == name) return {alias, table};
      core::Contract(
          core::SameText(name, main_->Name()),
          core::Format("Правило описания объекта \"%s\": неизвестная таблица \"%s\"", {main_->Name(), name}));
      return {kMainAlias, main_};
    }

   private:
    // The field of ref that source.keyField points to: the one the dictionary's foreign key
    // names, else ref's single record-id field.
    static std::string ReferencedField(const dataschema::ITableSpec& source, const dataschema::IFieldSpec& keyField,
                                       const dataschema::ITableSpec& ref) {
      // Keys of several fields are passed over, since the join compares a single pair. A matching
      // key that names no target fields ends the search and leaves the choice to the record id.
      for (const dataschema::TForeignKeySpec& fk : source.ForeignKeys()) {
        if (fk.Fields.size() != 1 || !core::SameText(fk.Fields[0], keyField.Name()) ||
            !core::SameText(fk.RefTable, ref.Name()))
          continue;
        if (!fk.RefFields.empty()) return ref.FieldByName(fk.RefFields[0])->Name();
        break;
      }
      core::Contract(ref.RecordIdFieldNames().size() == 1,
                     core::Format("Таблица \"%s\" не имеет простого ключа для связи по полю \"%s\"",
                                  {ref.Name(), keyField.Name()}));
      return ref.RecordIdFieldNames()[0];
    }

    const dataschema::IDBSchemaSpec& schema_;
    ISelectPtr select_;
    dataschema::ITableSpecPtr main_;
    std::vector<std::pair<std::string, dataschema::ITableSpecPtr>> aliases_;
  };

  // Adds a column per field item, in rule order (the order Render reads them back).
  static void CollectReads(const TRuleItem& level, Query& query, std::vector<TReadField>& reads) {
    for (const TRuleItem& item : level.Items) {
      if (item.IsGroup) {
        CollectReads(item, query, reads);
        continue;
      }
      if (item.IsText) continue;
      const auto& [alias, table] = query.Resolve(item.Alias);
      const dataschema::IFieldSpecPtr field = table->FieldByName(item.FieldName);
      // Taken before the push, so reads[i] has column "c" plus i. A field used twice in the rule
      // gets two columns, one for each use.
      const std::string column = ColumnAlias(static_cast<int>(reads.size()));
      query.Select()->Column(QRName(alias, field->Name()), column);
      reads.push_back({column, field->TypeId()});
    }
  }

  // With values "Bolt", "M6", "20" and a rule of one field and a group "(%s)" of two fields
  // separated by ", ", the root takes the first value and the group the next two. The group gives
  // "M6, 20", its format makes "(M6, 20)", and the root's default space yields "Bolt (M6, 20)".
  static std::string Render(const TRuleItem& level, const std::vector<std::string>& values, std::size_t& next) {
    std::vector<std::string> texts;
    for (const TRuleItem& item : level.Items) {
      std::string text;
      if (item.IsText) {
        // A constant text is not used as a format and takes no value, which matches CollectReads
        // adding no column for it.
        texts.push_back(item.Format);
        continue;
      }
      if (item.IsGroup) {
        text = Render(item, values, next);
      } else {
        // The position moves on for an empty value too; otherwise every later field would show its
        // neighbour's value.
        text = values[next++];
      }
      // An empty field or group skips its format, so "(%s)" does not leave bare brackets behind.
      // The empty text is still handed to Join.
      if (!text.empty() && !item.Format.empty()) text = core::Format(item.Format, {text});
      texts.push_back(std::move(text));
    }
    return core::Join(texts, level.HasSeparator ? level.SeparatorText : " ");
  }

  std::string tableName_;
  std::vector<TRuleJoin> joins_;
  TRuleItem root_;
  // The levels open for new items: the root, then each group begun and not ended. Items
  // live in vectors, so only the innermost level's vector grows while it is open.
  std::vector<TRuleItem*> open_;
};

}  // namespace

IObjectDescriptionRulePtr CreateObjectDescriptionRule(const std::string& tableName) {
  return std::make_shared<TObjectDescriptionRule>(tableName);
}

// The rule comes from whichever handler fills data.Rule, so callers must be ready for a null
// result.
IObjectDescriptionRulePtr GetObjectDescriptionRule(const std::string& tableName) {
  TGetObjDescrRuleData data;
  data.TableName = tableName;
  core::SendEvent(nullptr, evGetObjDescrRule, &data);
  return data.Rule;
}

bool TryGetObjectDescription(TDravoConnection& connection, const std::string& tableName,
                             const std::string& keyFieldName, const core::Variant& keyValue, std::string& description) {
  description.clear();
  TEvent_GetObjectDescription data;
  data.Connection = &connection;
  data.TableName = tableName;
  data.KeyFieldName = keyFieldName;
  data.KeyValue = keyValue;
  // A handled event settles the matter: even when the handler reports nothing found, no rule is
  // tried. The description is copied whatever Found says.
  if (core::SendEvent(nullptr, evGetObjectDescription, &data)) {
    description = data.Description;
    return data.Found;
  }
  const IObjectDescriptionRulePtr rule = GetObjectDescriptionRule(tableName);
  // No rule for the table counts as no description: the result is false and the text stays
  // cleared.
  return rule && rule->Describe(connection, keyFieldName, keyValue, description);
}

}  // namespace ui
