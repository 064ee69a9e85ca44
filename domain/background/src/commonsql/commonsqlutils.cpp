/*
 * Builds SQL statement trees that follow links between rows, and opens datasets for two of its
 * queries. The recursive selects share one shape: an anchor picks the first links, a step joins
 * the table to the rows found so far, UNION ALL glues them together and a cycle clause stops
 * rings. An outer select then fetches the full rows whose codes the walk reached.
 * RelatedSamePersonsSelect is run by CommonSQLTryGetRelatedSamePersons, while the other two
 * recursive builders hand back a select that has not been run. SelectMaxEventRegNumber is a plain
 * aggregate and opens its own dataset.
 */
#include "qel/background/commonsqlutils.h"

#include <vector>

#include "dataschema/schemaspec.h"
#include "qel/core/qeldbc.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

using namespace stmtree;

namespace {

const char* const fCommonSqlUtilFrom = "Связь от";
const char* const fCommonSqlUtilTo = "Связь к";
const char* const fCommonSqlUtilLinkType = "ТипСвязи";
// This column is added to the recursive rows by the cycle clause itself, so its name must not
// match a column listed in the same WITH item.
const char* const kCycleMarker = "cycle_marker";

// A row whose pair of values has already occurred on its path is marked "X" and not followed
// further; other rows carry "_". UNION ALL does not drop repeats, so without this a ring would
// recurse forever. With links 1→2 and 2→1 walked from 1, the rows are (1,2), (2,1) and (1,2)
// again, and that third one is marked and ends the path.
ICTECycleClausePtr CycleOver(const std::string& first, const std::string& second) {
  return CTECycle({first, second})->Set(kCycleMarker)->To("X")->Default("_");
}

// The table's description; raises for a table the connection's dictionary does not hold.
dataschema::ITableSpecPtr TableSpec(ui::TDravoConnection& connection, std::string_view table) {
  return dataschema::GetTableSpecByName(*connection.GetDBSchemaSpec(), table);
}

// A field name as the dictionary spells it; raises for a field the table does not hold.
std::string CheckedField(const dataschema::ITableSpecPtr& table, const std::string& field) {
  return table->FieldByName(field)->Name();
}

// The dataset comes back already open and belongs to the caller.
std::unique_ptr<ui::TDataSet> Opened(ui::TDravoConnection& connection, const ISelectPtr& select) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  return rows;
}

}  // namespace

// Finds the persons reachable from personCode through links of type kSamePersonLinkType. Links are
// followed from their start to their end only, so a link that merely points at the person is not
// found. With links 1→2, 2→3 and 3→1 and person 1, the anchor gives (1,2), the step adds (2,3) and
// drops (3,1), and the result is persons 2 and 3.
ISelectPtr RelatedSamePersonsSelect(ui::TDravoConnection& connection, const dataschema::TFieldValue& personCode) {
  const std::string relations(snA_RELAT);
  ISelectPtr anchor =
      QuerySelect()
          ->ColumnsR("RELAT", {fCommonSqlUtilFrom, fCommonSqlUtilTo})
          ->From(relations, "RELAT")
          ->Where(And({Compare(QRName("RELAT", fCommonSqlUtilLinkType), coEqual, Value(kSamePersonLinkType, "INTEGER")),
                       Compare(QRName("RELAT", fCommonSqlUtilFrom), coEqual, Parameter("PersonCode"))}));
  // Each round continues where the last one ended: the end of a found link must be the start of
  // the next. Links leading back to the starting person are dropped here, which keeps that person
  // out of the rows the step adds.
  ISelectPtr step =
      QuerySelect()
          ->ColumnsR("NEXT_RELAT", {fCommonSqlUtilFrom, fCommonSqlUtilTo})
          ->From(relations, "NEXT_RELAT")
          ->InnerJoin("r", "PREV_RELAT")
          ->On(Compare(QRName("PREV_RELAT", fCommonSqlUtilTo), coEqual, QRName("NEXT_RELAT", fCommonSqlUtilFrom)))
          ->Where(And(
              {Compare(QRName("NEXT_RELAT", fCommonSqlUtilLinkType), coEqual, Value(kSamePersonLinkType, "INTEGER")),
               Compare(QRName("NEXT_RELAT", fCommonSqlUtilTo), coNotEqual, Parameter("PersonCode"))}));
  const std::string persons(snO_LICO);
  const dataschema::ITableSpecPtr spec = TableSpec(connection, persons);
  // The columns are listed one by one from the dictionary, so the result holds the fields it
  // describes, in its order.
  std::vector<std::string> fields;
  for (const dataschema::IFieldSpecPtr& field : spec->Fields()) fields.push_back(field->Name());
  ISelectPtr select = QuerySelect()->ColumnsR(persons, fields)->From(persons, persons);
  // The step above already reads from "r", so the name given here has to stay the same as the one
  // in its join.
  select->With("r", {fCommonSqlUtilFrom, fCommonSqlUtilTo})
      ->As(anchor->UnionAll(step), CycleOver(fCommonSqlUtilFrom, fCommonSqlUtilTo));
  select->Where(QRName(persons, "КодОбъекта")->In(QuerySelect()->ColumnsR("r", {fCommonSqlUtilTo})->From("r", "r")));
  // One bound value serves both uses of "PersonCode", in the anchor and in the step, and is passed
  // with the field's own type.
  select->Params(ParamIn("PersonCode", personCode.AsVariant(), personCode.TypeId()));
  return select;
}

// The output is cleared before the query runs, so on false persons is null, and a dataset from an
// earlier call is gone even if the query raises. On true it owns an open dataset with at least one
// row.
bool CommonSQLTryGetRelatedSamePersons(ui::TDravoConnection& connection, const dataschema::TFieldValue& personCode,
                                       std::unique_ptr<ui::TDataSet>& persons) {
  persons.reset();
  std::unique_ptr<ui::TDataSet> rows = Opened(connection, RelatedSamePersonsSelect(connection, personCode));
  if (rows->IsEmpty()) return false;
  persons = std::move(rows);
  return true;
}

// Walks the same kind of links as RelatedSamePersonsSelect but keeps only persons whose status
// differs from kPersonStatusNotCurrent. With links 1→2, 2→3 and 2→1 and person 1, the walk reaches
// 2 and 3; if 2 has that status, only 3 is left. The starting person is never part of the result,
// so a person without links yields no row.
ISelectPtr CommonSQLGetActualPersonReq(ui::TDravoConnection& /*connection*/,
                                       const dataschema::TFieldValue& personCode) {
  const std::string relations(snA_RELAT);
  // Link type and return links are filtered once here, so neither the anchor nor the step needs to
  // repeat these conditions.
  ISelectPtr links = QuerySelect()
                         ->ColumnsR("sub", {fCommonSqlUtilFrom, fCommonSqlUtilTo})
                         ->From(relations, "sub")
                         ->Where(And({Compare(QRName("sub", fCommonSqlUtilLinkType), coEqual, Parameter("LinkType")),
                                      Compare(QRName("sub", fCommonSqlUtilTo), coNotEqual, Parameter("PersonCode"))}));
  ISelectPtr anchor = QuerySelect()
                          ->ColumnsR("t0", {fCommonSqlUtilFrom, fCommonSqlUtilTo})
                          ->From("sub_select", "t0")
                          ->Where(Compare(QRName("t0", fCommonSqlUtilFrom), coEqual, Parameter("PersonCode")));
  ISelectPtr step =
      QuerySelect()
          ->ColumnsR("NEXT_RELAT", {fCommonSqlUtilFrom, fCommonSqlUtilTo})
          ->From("sub_select", "NEXT_RELAT")
          ->InnerJoin("ttt", "PREV_RELAT")
          ->On(Compare(QRName("PREV_RELAT", fCommonSqlUtilTo), coEqual, QRName("NEXT_RELAT", fCommonSqlUtilFrom)));
  const std::string persons(snO_LICO);
  ISelectPtr select = QuerySelect()->From(persons, persons);
  // Declared ahead of "ttt", whose anchor and step both read from it.
  select->With("sub_select", {fCommonSqlUtilFrom, fCommonSqlUtilTo})->As(links);
  select->With("ttt", {fCommonSqlUtilFrom, fCommonSqlUtilTo})
      ->As(anchor->UnionAll(step), CycleOver(fCommonSqlUtilFrom, fCommonSqlUtilTo));
  select->Where(
      And({Compare(QRName(persons, "ТекущПреб."), coNotEqual, Parameter("StatusCode")),
           QRName(persons, "КодЛица")->In(QuerySelect()->ColumnsR("ttt", {fCommonSqlUtilTo})->From("ttt", "ttt"))}));
  select->Params(ParamIn("StatusCode", core::Variant(kPersonStatusNotCurrent), "BYTE")
                     ->ParamIn("LinkType", core::Variant(kSamePersonLinkType), "WORD")
                     ->ParamIn("PersonCode", personCode.AsVariant(), personCode.TypeId()));
  return select;
}

// Climbs from the row whose resultField equals startValue, going from each row's parentField to
// the row with that keyField, and returns the row on this path whose parent is nodeValue. Take
// resultField and keyField as the same code, with 5 under 3 and 3 under 1: starting at 5 the path
// is (5,3), (3,1), (1,null), and for node 1 the answer is row 3, the branch of 1 that holds 5. If
// nodeValue is not above the start, the result is empty.
ISelectPtr CommonSQL_BuildSearchTreeCycleReq(ui::TDravoConnection& connection, const std::string& resultField,
                                             const dataschema::TFieldValue& startValue,
                                             const dataschema::TFieldValue& nodeValue,
                                             const std::string& parentField, const std::string& keyField,
                                             const std::string& table) {
  const dataschema::ITableSpecPtr spec = TableSpec(connection, table);
  const std::string tableName = spec->Name();
  // Identifiers cannot be bound as parameters, so the caller's names are swapped for the
  // dictionary's before they enter the statement, and a wrong one raises before anything is built.
  const std::string f1 = CheckedField(spec, resultField);
  const std::string f2 = CheckedField(spec, parentField);
  const std::string f3 = CheckedField(spec, keyField);
  ISelectPtr anchor = QuerySelect()
                          ->ColumnsR("tbl0", {f1, f2})
                          ->From(tableName, "tbl0")
                          ->Where(Compare(QRName("tbl0", f1), coEqual, Value(startValue)));
  ISelectPtr step = QuerySelect()
                        ->ColumnsR("NEXT_RELAT", {f1, f2})
                        ->From(tableName, "NEXT_RELAT")
                        ->InnerJoin("ttt", "PREV_RELAT")
                        ->On(Compare(QRName("PREV_RELAT", f2), coEqual, QRName("NEXT_RELAT", f3)));
  ISelectPtr nodes = QuerySelect()->ColumnsR("ttt", {f1, f2})->From("ttt", "ttt");
  ISelectPtr select = QuerySelect()->Column(SAsterisk(tableName))->From(tableName, tableName);
  select->With("ttt", {f1, f2})->As(anchor->UnionAll(step), CycleOver(f1, f2));
  select->With("nodepath", {f1, f2})->As(nodes);
  // The node is tested on the finished path and not in the step, so the climb goes on past
  // nodeValue up to the root.
  select->Where(QRName(tableName, f1)
                    ->In(QuerySelect()
                             ->ColumnsR("nodepath", {f1})
                             ->From("nodepath", "nodepath")
                             ->Where(Compare(QRName("nodepath", f2), coEqual, Value(nodeValue)))));
  return select;
}

// Gives the highest registration number in the journal and department within the calendar year of
// date; month and day of date do not matter. For 15 May 2023 the range runs from 1 January 2023 to
// the last millisecond of 31 December 2023.
std::int64_t SelectMaxEventRegNumber(ui::TDravoConnection& connection, const dataschema::TFieldValue& journal,
                                     const dataschema::TFieldValue& department, core::TDateTime date) {
  const int year = core::DecodeDateTime(date).year;
  const core::Variant first = core::Variant::FromDateTime(core::EncodeDate(year, 1, 1));
  // BETWEEN includes both ends, so the upper one carries a time of day; with the bare date, events
  // registered later on 31 December would be left out.
  const core::Variant last =
      core::Variant::FromDateTime(core::EncodeDate(year, 12, 31) + core::EncodeTime(23, 59, 59, 999));
  ISelectPtr select =
      QuerySelect()
          // The engine takes only identifiers as column aliases: the maximum is read by position.
          // The number is stored as text: compared as text, "9" would outrank "10".
          ->Column(Expression("MAX(CAST(?? AS INTEGER))", TListArgs{QRName("event", "N регистр")}),
                   "MAX_REG_NUMBER")
          ->From(std::string(snO_SOBIT), "event")
          ->Where(And({Between(QRName("event", "ДатаРегист"), Value(first, "DATE"), Value(last, "DATE")),
                       Compare(QRName("event", "Журнал"), coEqual, Value(core::Variant(journal.AsInt64()), "BYTE")),
                       Compare(QRName("event", "КодОМ"), coEqual, Value(department))}));
  std::unique_ptr<ui::TDataSet> rows = Opened(connection, select);
  // A year without events gives one row with a null maximum, which counts as 0.
  if (rows->IsEmpty() || rows->Fields(0).IsNull()) return 0;
  return rows->Fields(0).AsInteger();
}

}  // namespace qel
