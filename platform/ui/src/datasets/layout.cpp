/*
 * Turns a data set layout (chosen fields, joins, sort items and named conditions) into cursor
 * statements over one table. SelectColumns lays down the columns, the FROM clause and the joins.
 * BuildTotalRequest then adds conditions, order and row limit for the whole row set, while
 * MakeFetchRecordQuery adds a match on one record id instead. CalcRecordCount runs a count under
 * the same conditions. Joined fields travel under aliases made from their position, so a statement
 * and the lookups between column and field must work from the same joined field list.
 */
#include "ui/layout.h"

#include <algorithm>
#include <string_view>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace ui {

const char* const kLayoutTableAlias = "t";
const char* const kFetchRecordParam = "RECID";

using namespace stmtree;

namespace {

// The match is exact, so the prefix of a field must be spelt as the join's alias is. The result
// points into the layout's own list and must not be kept across a change of the joins.
const TLayoutJoinItem* JoinOfAlias(const TCustomDataSetLayout& layout, std::string_view alias) {
  for (const TLayoutJoinItem& join : layout.Joins())
    if (join.Alias == alias) return &join;
  return nullptr;
}

// The column a join starts from: "ALIAS.FIELD" of a join before it, else the table's field
// (whose own name may hold a dot).
IQualifiedFieldPtr JoinSourceColumn(const dataschema::ITableSpec& table, const std::vector<TLayoutJoinItem>& joins,
                                    std::size_t index) {
  const std::string& source = joins[index].Source;
  const std::size_t dot = source.find('.');
  // The joins before this one are the candidates, because an ON clause can refer only to sources
  // already introduced. With joins a and b, a source "a.ID" on b gives column ID of a; on a itself
  // the loop finds nothing and the whole text is taken as a field of the table.
  if (dot != std::string::npos && dot + 1 < source.size())
    for (std::size_t i = 0; i < index; ++i)
      if (joins[i].Alias == std::string_view(source).substr(0, dot))
        return QRName(joins[i].Alias, source.substr(dot + 1));
  // Going through the table description puts the schema's spelling of the name into the statement,
  // not the caller's.
  return QRName(kLayoutTableAlias, table.FieldByName(source)->Name());
}

// The table's columns, then the joined fields under their column aliases, FROM the table
// and its joins.
ISelectPtr SelectColumns(const dataschema::ITableSpec& table, const TCustomDataSetLayout& layout) {
  ISelectPtr select = QuerySelect();
  for (const std::string& name : LayoutColumnNames(table, layout)) select->Column(QRName(kLayoutTableAlias, name));
  const std::vector<std::string>& joined = layout.JoinedFields();
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const std::size_t dot = joined[i].find('.');
    // A joined field whose join is absent would leave the statement naming an unknown source, so
    // it is stopped here. A name without a dot is compared whole with the aliases.
    core::Contract(JoinOfAlias(layout, std::string_view(joined[i]).substr(0, dot)) != nullptr,
                   core::Format("Поле \"%s\" раскладки не относится ни к одному соединению", {joined[i]}));
    // The alias number is the index in JoinedFields, not in the select list: the third joined
    // field is jf2 however many table columns come before it.
    select->Column(QRName(joined[i].substr(0, dot), joined[i].substr(dot + 1)), JoinedColumnAlias(i));
  }
  select->From(table.Name(), kLayoutTableAlias);
  const std::vector<TLayoutJoinItem>& joins = layout.Joins();
  for (std::size_t i = 0; i < joins.size(); ++i) {
    const TLayoutJoinItem& join = joins[i];
    const std::size_t dot = join.Target.find('.');
    // Target "DEPT.ID" joins table DEPT on its field ID; SetJoin has already checked that both
    // parts are there. A left join keeps the table's rows that have no match, with nulls in the
    // joined columns.
    select->LeftJoin(join.Target.substr(0, dot), join.Alias)
        ->On(Compare(JoinSourceColumn(table, joins, i), coEqual, QRName(join.Alias, join.Target.substr(dot + 1))));
  }
  return select;
}

// A sort item's column: "alias.field" of a joined table, else the table's own field.
IQualifiedFieldPtr SortColumn(const dataschema::ITableSpec& table, const TCustomDataSetLayout& layout,
                          const std::string& name) {
  const std::size_t dot = name.find('.');
  // An unknown prefix is not an error here: the full name is then looked up as a field of the
  // table, which lets a field with a dot in its own name be sorted by.
  if (dot != std::string::npos && JoinOfAlias(layout, std::string_view(name).substr(0, dot)))
    return QRName(name.substr(0, dot), name.substr(dot + 1));
  return QRName(kLayoutTableAlias, table.FieldByName(name)->Name());
}

// Takes over the built object and hands it on under its real type. The type check comes first
// because the static_cast is valid only for a cursor specification, and release() leaves the new
// pointer as sole owner.
std::unique_ptr<TCursorSpecification> AsCursor(std::unique_ptr<TSqlObject> built) {
  core::Contract(built && built->IsA<TCursorSpecification>(), "Запрос набора данных должен быть курсором");
  return std::unique_ptr<TCursorSpecification>(static_cast<TCursorSpecification*>(built.release()));
}

}  // namespace

// A condition whose name is already there is replaced in its place, so a caller that sets the same
// request again and again, as the master-detail link does, keeps one condition and does not pile
// them up.
void TCustomDataSetLayout::AddRequest(const std::string& name, IPredicatePtr condition) {
  // The statement builders pass the stored conditions to And without looking at them, so a null is
  // refused at the entrance.
  core::Contract(condition != nullptr, "Условие запроса не задано");
  for (auto& [n, c] : requests_)
    if (core::SameText(n, name)) {
      c = std::move(condition);
      return;
    }
  requests_.emplace_back(name, std::move(condition));
}

// AddRequest does not store a name twice, so erasing the first match is enough. False means there
// was nothing to remove.
bool TCustomDataSetLayout::RemoveRequest(const std::string& name) {
  auto it =
      std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return core::SameText(r.first, name); });
  if (it == requests_.end()) return false;
  requests_.erase(it);
  return true;
}

// A join with a known alias is overwritten where it stands. Its position matters, because a join
// can start only from those before it in the list.
void TCustomDataSetLayout::SetJoin(TLayoutJoinItem item) {
  const std::size_t dot = item.Target.find('.');
  // Both sides of the target's first dot must hold text: "DEPT.ID" passes, "DEPT." and ".ID" do
  // not.
  core::Contract(!item.Source.empty() && !item.Alias.empty() && dot != std::string::npos && dot > 0 &&
                     dot + 1 < item.Target.size(),
                 "Неполное описание соединения таблиц раскладки");
  for (TLayoutJoinItem& join : joins_)
    if (core::SameText(join.Alias, item.Alias)) {
      join = std::move(item);
      return;
    }
  joins_.push_back(std::move(item));
}

// Checks the form of the name alone; whether the alias has a join is checked when the select is
// built, so a field may be added before its join. Duplicates are dropped and new names go to the
// end, which leaves the column aliases already given out unchanged.
void TCustomDataSetLayout::AddJoinedField(const std::string& qualifiedName) {
  const std::size_t dot = qualifiedName.find('.');
  core::Contract(dot != std::string::npos && dot > 0 && dot + 1 < qualifiedName.size(),
                 core::Format("Поле соединённой таблицы \"%s\" названо без псевдонима", {qualifiedName}));
  for (const std::string& name : joinedFields_)
    if (core::SameText(name, qualifiedName)) return;
  joinedFields_.push_back(qualifiedName);
}

// Columns without a prefix, or with one that matches no join, are skipped silently, so the joins
// have to be set before this call.
void TCustomDataSetLayout::AddJoinedColumns(const std::vector<std::string>& columns) {
  for (const std::string& column : columns) {
    const std::size_t dot = column.find('.');
    if (dot != std::string::npos && JoinOfAlias(*this, std::string_view(column).substr(0, dot))) AddJoinedField(column);
  }
}

std::string JoinedColumnAlias(std::size_t index) { return "jf" + std::to_string(index); }

// Turns a result column back into its joined field by trying the alias of each position: jf1 gives
// the second joined field. An empty string means the column is not a joined one.
std::string JoinedFieldOfColumn(const TCustomDataSetLayout& layout, const std::string& column) {
  const std::vector<std::string>& joined = layout.JoinedFields();
  for (std::size_t i = 0; i < joined.size(); ++i)
    if (core::SameTextLatin(column, JoinedColumnAlias(i))) return joined[i];
  return {};
}

// The reverse lookup, from field to column alias; empty when the layout does not list the field.
std::string ColumnOfJoinedField(const TCustomDataSetLayout& layout, const std::string& qualifiedName) {
  const std::vector<std::string>& joined = layout.JoinedFields();
  for (std::size_t i = 0; i < joined.size(); ++i)
    if (core::SameText(joined[i], qualifiedName)) return JoinedColumnAlias(i);
  return {};
}

// A limit of 0 stands for no limit, so there is no row count to name and the text stays empty. A
// limit of 50 gives FIRST_ROWS(50).
std::string THintFirstRowsImpl::HintText(std::uint32_t rowLimit) const {
  if (!enabled_ || rowLimit == 0) return {};
  return "FIRST_ROWS(" + std::to_string(rowLimit) + ")";
}

// Names are compared after the schema has resolved them, so two spellings of one field yield a
// single column. An empty field list in the layout means the table's own field list is used.
std::vector<std::string> LayoutColumnNames(const dataschema::ITableSpec& table, const TCustomDataSetLayout& layout) {
  std::vector<std::string> names;
  auto add = [&](const std::string& name) {
    const std::string schemaName = table.FieldByName(name)->Name();
    for (const std::string& n : names)
      if (core::SameText(n, schemaName)) return;
    names.push_back(schemaName);
  };
  if (layout.FieldNames().empty()) {
    for (const auto& spec : dataschema::GetTableFieldSpecs(table, true)) add(spec->Name());
  } else {
    for (const std::string& name : layout.FieldNames()) add(name);
  }
  // The record id fields go in even when the layout leaves them out, so that a fetched row can be
  // identified; add skips those already present.
  for (const std::string& key : table.RecordIdFieldNames()) add(key);
  return names;
}

std::unique_ptr<TCursorSpecification> BuildTotalRequest(const dataschema::ITableSpec& table,
                                                        const TCustomDataSetLayout& layout, std::uint32_t rowLimit,
                                                        const THintFirstRowsImpl* hint) {
  ISelectPtr select = SelectColumns(table, layout);
  // Without requests there is no WHERE clause at all, and And is not called with an empty list.
  if (layout.HasRequests()) {
    TPredicateArray conditions;
    for (const auto& request : layout.Requests()) conditions.push_back(request.second);
    select->Where(And(conditions));
  }
  ICursorSpecificationPtr cursor = Cursor()->SetSelect(select);
  for (const TLayoutSortItem& item : layout.Sort())
    cursor->OrderBy(OrderItem(SortColumn(table, layout, item.FieldName), item.Descending ? odDesc : odAsc));
  if (rowLimit > 0) cursor->FetchFirst(rowLimit);
  auto result = AsCursor(cursor->Build());
  if (hint) {
    const std::string text = hint->HintText(rowLimit);
    TSelect* body = nullptr;
    // The hint belongs to the select inside the cursor, which can be reached only once the
    // statement is built. The loop stops at the first select; if there is none, the last failed
    // cast leaves body null and the hint is dropped.
    for (TSqlObject* child : result->get_SubItems())
      if ((body = SqlCast<TSelect>(child))) break;
    if (body && !text.empty()) body->set_Hint(text);
  }
  return result;
}

// The layout's requests, sort and limit are left out: the row is found by its record id alone,
// even if it no longer meets the conditions. The id is a parameter, so one statement can serve
// different rows, and the columns match those of BuildTotalRequest.
std::unique_ptr<TCursorSpecification> MakeFetchRecordQuery(const dataschema::ITableSpec& table,
                                                           const TCustomDataSetLayout& layout) {
  ISelectPtr select = SelectColumns(table, layout);
  select->Where(Compare(RecordId(kLayoutTableAlias), coEqual, Parameter(kFetchRecordParam, ValueRecId(""))));
  return AsCursor(Cursor()->SetSelect(select)->Build());
}

// The table alone is in the FROM clause, so the conditions must name their columns through the
// table's alias. No row limit applies, which makes the count independent of how many rows a data
// set fetches.
std::uint32_t CalcRecordCount(TDravoConnection& connection, const dataschema::ITableSpec& table,
                              const TCustomDataSetLayout& layout) {
  ISelectPtr select = QuerySelect()->Column(Expression("COUNT(*)"), "CNT")->From(table.Name(), kLayoutTableAlias);
  if (layout.HasRequests()) {
    TPredicateArray conditions;
    for (const auto& request : layout.Requests()) conditions.push_back(request.second);
    select->Where(And(conditions));
  }
  std::unique_ptr<TDataSet> counter = connection.CreateDataSet();
  counter->SetRequest(Cursor()->SetSelect(select));
  counter->Open();
  const std::int64_t count = counter->IsEmpty() ? 0 : counter->Fields(0).AsInteger();
  counter->Close();
  return static_cast<std::uint32_t>(count);
}

}  // namespace ui
