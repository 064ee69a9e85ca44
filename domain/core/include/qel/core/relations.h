// Relations between accounting objects: one A_RELAT row links two objects through its
// columns "Связь от" and "Связь к". Which column holds which object follows the objects'
// categories (accobjectcategories.h): the object of the smaller category sits in
// "Связь от"; for two objects of one category the first one named sits in "Связь от" and
// the second in "Связь к". A table without a category counts as category 0. The category
// columns of relation rows elsewhere follow the same rule, "Откуда" for "Связь от" and
// "Куда" for "Связь к".
//
//   if (CreateRelation(connection, snO_LICO, person, snO_ADRESS, address, type) == 0)
//     ...  // the relation exists already (a compound key on A_RELAT refused it)
#pragma once

#include <string>
#include <string_view>

#include "core/variant.h"

namespace dataschema {
class TFieldValue;
}
namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

extern const char* const kRelFieldFrom;          // "Связь от"
extern const char* const kRelFieldTo;            // "Связь к"
extern const char* const kRelCategoryFieldFrom;  // "Откуда"
extern const char* const kRelCategoryFieldTo;    // "Куда"

// The relation column holding the object of table1 (From) or of table2 (To) in a row that
// relates an object of table1 to one of table2.
std::string GetRelFieldFrom(ui::TDravoConnection& connection, std::string_view table1, std::string_view table2);
std::string GetRelFieldTo(ui::TDravoConnection& connection, std::string_view table1, std::string_view table2);
// The same rule on two categories given directly (Null or Empty counts as 0).
std::string GetRelFieldFrom(const core::Variant& category1, const core::Variant& category2);
std::string GetRelFieldTo(const core::Variant& category1, const core::Variant& category2);
std::string GetRelCategoryFieldFrom(const core::Variant& category1, const core::Variant& category2);
std::string GetRelCategoryFieldTo(const core::Variant& category1, const core::Variant& category2);

// Results of CreateRelation.
inline constexpr int kRelationCreated = 1;
inline constexpr int kRelationDuplicate = 0;
inline constexpr int kRelationNothingToWrite = 2;

// Writes one A_RELAT row relating valueFrom (an object of tableFrom) to valueTo (of
// tableTo) with the relation type and today's date: 1 written, 0 refused as a duplicate by
// a compound key, 2 nothing to write (a value without data or a type below 1). Every other
// error propagates.
int CreateRelation(ui::TDravoConnection& connection, std::string_view tableFrom,
                   const dataschema::TFieldValue& valueFrom, std::string_view tableTo,
                   const dataschema::TFieldValue& valueTo, int relType);

// Posts the dataset: true when posted, false when a compound key refused the record
// (`ui::ECompoundError`; the dataset keeps its edit state). Other errors propagate.
bool PostWithNoCompoundError(ui::TDataSet& dataSet);

}  // namespace qel
