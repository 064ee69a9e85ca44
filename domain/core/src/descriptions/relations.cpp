/*
 * Decides which column of a relation row holds which object, and creates such rows. The smaller
 * category goes to the "from" side, so for two different categories the columns do not depend on
 * the order in which the objects are named. The table-name overloads look the categories up and
 * use the same rule, and CreateRelation relies on them for its two key columns.
 */
#include "qel/core/relations.h"

#include <memory>

#include "core/clock.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/schemaspec.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

const char* const kRelFieldFrom = "Связь от";
const char* const kRelFieldTo = "Связь к";
const char* const kRelCategoryFieldFrom = "Откуда";
const char* const kRelCategoryFieldTo = "Куда";

namespace {

const char* const kRelTypeField = "ТипСвязи";
const char* const kRelDateField = "ДатаУстан.";

// A missing category counts as 0 and so sorts before any positive one.
std::int64_t CategoryValue(const core::Variant& category) { return category.IsEmptyOrNull() ? 0 : category.AsInt64(); }

// Whether the object of the first category sits in the "from" column: the smaller
// category does, and of two equal ones the first named.
bool FirstSitsInFrom(std::int64_t first, std::int64_t second) { return first <= second; }

}  // namespace

// Returns the column of the first object, which is not always the "from" column: categories 3 and
// 5 give "Связь от", while 5 and 3 give "Связь к".
std::string GetRelFieldFrom(const core::Variant& category1, const core::Variant& category2) {
  return FirstSitsInFrom(CategoryValue(category1), CategoryValue(category2)) ? kRelFieldFrom : kRelFieldTo;
}

// Returns the column of the second object. It tests the same condition with the results swapped,
// so the two functions never name the same column for one pair.
std::string GetRelFieldTo(const core::Variant& category1, const core::Variant& category2) {
  return FirstSitsInFrom(CategoryValue(category1), CategoryValue(category2)) ? kRelFieldTo : kRelFieldFrom;
}

// The category column follows the key column chosen for the first object: "Откуда" goes with
// "Связь от" and "Куда" with "Связь к".
std::string GetRelCategoryFieldFrom(const core::Variant& category1, const core::Variant& category2) {
  return GetRelFieldFrom(category1, category2) == kRelFieldFrom ? kRelCategoryFieldFrom : kRelCategoryFieldTo;
}

std::string GetRelCategoryFieldTo(const core::Variant& category1, const core::Variant& category2) {
  return GetRelFieldTo(category1, category2) == kRelFieldFrom ? kRelCategoryFieldFrom : kRelCategoryFieldTo;
}

std::string GetRelFieldFrom(ui::TDravoConnection& connection, std::string_view table1, std::string_view table2) {
  return GetRelFieldFrom(AccObjectCategory(connection, table1), AccObjectCategory(connection, table2));
}

std::string GetRelFieldTo(ui::TDravoConnection& connection, std::string_view table1, std::string_view table2) {
  return GetRelFieldTo(AccObjectCategory(connection, table1), AccObjectCategory(connection, table2));
}

// Writes one relation dated today. An end without data or a type below 1 writes nothing and gives
// kRelationNothingToWrite; a row refused with a compound error gives kRelationDuplicate.
int CreateRelation(ui::TDravoConnection& connection, std::string_view tableFrom,
                   const dataschema::TFieldValue& valueFrom, std::string_view tableTo,
                   const dataschema::TFieldValue& valueTo, int relType) {
  if (!valueFrom.HasData() || !valueTo.HasData() || relType < 1) return kRelationNothingToWrite;
  // Both lookups get the tables in the same order, so fieldFrom belongs to valueFrom and fieldTo
  // to valueTo, whichever columns these turn out to be.
  const std::string fieldFrom = GetRelFieldFrom(connection, tableFrom, tableTo);
  const std::string fieldTo = GetRelFieldTo(connection, tableFrom, tableTo);
  // The request is given explicitly: a server-side dataset sends only requests it was given.
  std::unique_ptr<ui::TDataSet> relations = ui::CreateDataSet(connection, std::string(snA_RELAT));
  ui::WriteAtOnce(*relations);
  dataschema::ITableSpecPtr table;
  relations->SetRequest(
      stmtree::Cursor()->SetSelect(ui::SelectTableFields(connection, std::string(snA_RELAT), {}, "r", table)));
  // Only an insert is needed, so no existing relations are fetched.
  relations->OpenEmpty();
  relations->Insert();
  relations->FieldByName(kRelTypeField).set_Value(relType);
  relations->FieldByName(fieldFrom).set_Value(valueFrom.AsVariant());
  relations->FieldByName(fieldTo).set_Value(valueTo.AsVariant());
  relations->FieldByName(kRelDateField).set_Value(core::Variant::FromDateTime(core::Today()));
  return PostWithNoCompoundError(*relations) ? kRelationCreated : kRelationDuplicate;
}

// Only ECompoundError is turned into false; any other failure of Post reaches the caller as an
// exception.
bool PostWithNoCompoundError(ui::TDataSet& dataSet) {
  try {
    dataSet.Post();
  } catch (const ui::ECompoundError&) {
    return false;
  }
  return true;
}

}  // namespace qel
