// Requests that narrow a table dataset: a cursor over the dataset's table (a select in any
// shape, with its own parameters) added under a name, so that the dataset lists only the
// rows that the cursor selects as well. The dataset's other named requests stay; a second
// request of a name replaces the first.
//
//   qel::AddDataSetRequest(*browser.DataSet(), "VX9XY6QM", cursor);
//   qel::AddDataSetRequest(*dataSet, {}, cursor);  // an extra request under a fresh name
#pragma once

#include <string>

#include "sqlmodel/fluent.h"

namespace ui {
class TDataSet;
}

namespace qel {

// Narrows dataSet (a table dataset with a table description: a contract fails otherwise)
// to the rows whose record id the cursor's rows hold. name empty: a fresh name. Answers
// the name used. Takes effect at the dataset's next open.
std::string AddDataSetRequest(ui::TDataSet& dataSet, const std::string& name,
                              const stmtree::ICursorSpecificationPtr& request);
// A plain condition on the dataset's table (alias "t") under a name.
void AddDataSetCondition(ui::TDataSet& dataSet, const std::string& name, stmtree::IPredicatePtr condition);
// Removes the named request; false when the dataset has none of that name.
bool RemoveDataSetRequest(ui::TDataSet& dataSet, const std::string& name);

}  // namespace qel
