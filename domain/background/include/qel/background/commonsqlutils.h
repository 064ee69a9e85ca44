// The domain's common SQL services: the answers to the database-specific questions of the
// domain core (qel/core/qeldbmsspec.h) built as query trees with recursive common table
// expressions. Every recursive item carries a cycle clause over its two columns with the
// marker column "cycle_marker" ('X' on the row that closes a loop, '_' otherwise), so a loop
// in the data ends the walk. The "ora" writer keeps the clause; the "sqlite" writer emulates
// it with a path column.
//
//   std::unique_ptr<ui::TDataSet> persons;
//   if (qel::CommonSQLTryGetRelatedSamePersons(connection, personCode, persons)) use(*persons);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "dataschema/fieldvalue.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

// The link type of the same-person relation ("ОН ЖЕ") in A_RELAT.
inline constexpr int kSamePersonLinkType = 109;
// The status of a person's record that is no longer current (O_LICO "ТекущПреб.").
inline constexpr int kPersonStatusNotCurrent = 11;

// The persons reachable from personCode over a chain of same-person links ("Связь от" to
// "Связь к"), the person itself excluded: every column of O_LICO. personCode is bound as the
// input parameter "PersonCode".
stmtree::ISelectPtr RelatedSamePersonsSelect(ui::TDravoConnection& connection,
                                             const dataschema::TFieldValue& personCode);
// Opens that select; with rows hands the open dataset over (the caller owns it) and returns
// true, else false and no dataset.
bool CommonSQLTryGetRelatedSamePersons(ui::TDravoConnection& connection, const dataschema::TFieldValue& personCode,
                                       std::unique_ptr<ui::TDataSet>& persons);

// The O_LICO rows of the current records of the person's same-person chain ("ТекущПреб."
// other than 11), unopened and without columns (the caller adds them).
stmtree::ISelectPtr CommonSQLGetActualPersonReq(ui::TDravoConnection& connection,
                                                const dataschema::TFieldValue& personCode);

// Every column of table for the rows whose resultField is among the nodes of the walk that
// starts at the rows where resultField = startValue and goes on to the rows whose keyField
// equals a reached row's parentField, keeping the nodes whose parentField = nodeValue.
// The values are written as constants; the field and table names come from the data
// dictionary (an unknown one raises before anything is built).
stmtree::ISelectPtr CommonSQL_BuildSearchTreeCycleReq(ui::TDravoConnection& connection,
                                                      const std::string& resultField,
                                                      const dataschema::TFieldValue& startValue,
                                                      const dataschema::TFieldValue& nodeValue,
                                                      const std::string& parentField, const std::string& keyField,
                                                      const std::string& table);

// The highest O_SOBIT "N регистр" of the journal and department among the events registered
// in the calendar year of date; 0 when there is none.
std::int64_t SelectMaxEventRegNumber(ui::TDravoConnection& connection, const dataschema::TFieldValue& journal,
                                     const dataschema::TFieldValue& department, core::TDateTime date);

}  // namespace qel
