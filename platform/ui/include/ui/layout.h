// The dataset layout of a table dataset (which fields it shows, in which order its
// rows come, which named requests restrict them) and the requests built from it:
//
// - `BuildTotalRequest`: SELECT of the layout's fields (all fields "*" stands for when
//   the layout names none; the table's record-id fields are always added, so every row
//   can be found again) and of its joined fields FROM the table and its joins, the
//   layout's requests joined by AND, its sort,
//   FETCH FIRST the row limit (0: no limit) and the first-rows hint when one is given;
// - `MakeFetchRecordQuery`: the same columns (and joins) for one record, found by its record id
//   through exactly one parameter, "RECID", whose value is the serialised record id;
// - `CalcRecordCount`: the number of rows of the table that the layout's requests leave.
//
// Field names are schema-level names checked against the table's dictionary entry: an
// unknown one raises core::EError "Поле \"%s\" не найдено в таблице \"%s\"".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataschema/schemaspec.h"
#include "sqlmodel/fluent.h"

namespace stmtree {
class TCursorSpecification;
}

namespace ui {

class TDravoConnection;

// A sort item names a field of the table, or "alias.field" of a joined table.
struct TLayoutSortItem {
  std::string FieldName;
  bool Descending = false;
};

// A table joined to the rows (LEFT JOIN, so no row is lost) under Alias, so that sort items
// can order by its fields: Source is a field of the layout's table (or "ALIAS.FIELD" of a
// join set before it), Target "TABLE.FIELD" the joined table's field that equals it.
struct TLayoutJoinItem {
  std::string Source;
  std::string Target;
  std::string Alias;
};

class TCustomDataSetLayout {
 public:
  // Empty: every field "*" stands for.
  void SetFieldNames(std::vector<std::string> names) { fieldNames_ = std::move(names); }
  const std::vector<std::string>& FieldNames() const { return fieldNames_; }

  void AddSort(const std::string& fieldName, bool descending = false) { sort_.push_back({fieldName, descending}); }
  void ClearSort() { sort_.clear(); }
  const std::vector<TLayoutSortItem>& Sort() const { return sort_; }
  void SetSort(std::vector<TLayoutSortItem> sort) { sort_ = std::move(sort); }

  // Puts a join in place of the one of the same alias (by the alias, without regard to
  // case), or at the end. An item without source, "TABLE.FIELD" target or alias fails the
  // contract.
  void SetJoin(TLayoutJoinItem item);
  const std::vector<TLayoutJoinItem>& Joins() const { return joins_; }

  // A field of a joined table the rows carry beside the table's own, named "alias.field"
  // (alias: a join's, field: a field of the join's table). The request reads it under
  // JoinedColumnAlias of its place, and a table dataset's field takes the qualified name
  // (JoinedFieldOfColumn), so the browser's "alias.field" columns read their values. A
  // second one of the same name is kept once. The field is read only: a write of the
  // row leaves it out. Its value comes as the database gives it (dates as text on
  // SQLite).
  void AddJoinedField(const std::string& qualifiedName);
  // AddJoinedField for each of the columns that names a field of a join ("ALIAS.FIELD");
  // the others (the table's own fields, whose names may hold a dot) are left.
  void AddJoinedColumns(const std::vector<std::string>& columns);
  void ClearJoinedFields() { joinedFields_.clear(); }
  const std::vector<std::string>& JoinedFields() const { return joinedFields_; }

  // A named request (filter); a second one of the same name replaces the first.
  void AddRequest(const std::string& name, stmtree::IPredicatePtr condition);
  bool RemoveRequest(const std::string& name);
  void ClearRequests() { requests_.clear(); }
  bool HasRequests() const { return !requests_.empty(); }
  const std::vector<std::pair<std::string, stmtree::IPredicatePtr>>& Requests() const { return requests_; }

 private:
  std::vector<std::string> fieldNames_;
  std::vector<TLayoutSortItem> sort_;
  std::vector<TLayoutJoinItem> joins_;
  std::vector<std::string> joinedFields_;
  std::vector<std::pair<std::string, stmtree::IPredicatePtr>> requests_;
};

// The first-rows hint of a limited request (Oracle's optimiser goal; SQLite ignores it).
class THintFirstRowsImpl {
 public:
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  // "FIRST_ROWS(n)" for a row limit n > 0 while enabled; "" otherwise.
  std::string HintText(std::uint32_t rowLimit) const;

 private:
  bool enabled_ = true;
};

// The alias of the table in the requests built here.
extern const char* const kLayoutTableAlias;  // "t"
// The parameter of the fetch-record request.
extern const char* const kFetchRecordParam;  // "RECID"

// The column alias under which the requests below read the joined field at index.
std::string JoinedColumnAlias(std::size_t index);
// The qualified name of the joined field a reply column of that name carries; "" for
// any other column.
std::string JoinedFieldOfColumn(const TCustomDataSetLayout& layout, const std::string& column);
// The other way: the reply column of a joined field ("" when the layout has no such field),
// for code that reads a record on a dataset of its own, without the layout.
std::string ColumnOfJoinedField(const TCustomDataSetLayout& layout, const std::string& qualifiedName);

// The schema-level names of the columns of the requests below (the table's own).
std::vector<std::string> LayoutColumnNames(const dataschema::ITableSpec& table, const TCustomDataSetLayout& layout);

std::unique_ptr<stmtree::TCursorSpecification> BuildTotalRequest(const dataschema::ITableSpec& table,
                                                                 const TCustomDataSetLayout& layout,
                                                                 std::uint32_t rowLimit,
                                                                 const THintFirstRowsImpl* hint = nullptr);
std::unique_ptr<stmtree::TCursorSpecification> MakeFetchRecordQuery(const dataschema::ITableSpec& table,
                                                                    const TCustomDataSetLayout& layout);
// The record counter: opens a dataset of the connection on SELECT COUNT(*).
std::uint32_t CalcRecordCount(TDravoConnection& connection, const dataschema::ITableSpec& table,
                              const TCustomDataSetLayout& layout);

}  // namespace ui
