// Request-string conditions (ui/requeststring.h) that compare a pair of a date field and a
// time field with one moment, as structured conditions, never SQL text.
//
//   std::string before = qel::GetSelectStrByDateTime("ДатаПост.", "ВремяПост.", ui::rqtLess, moment);
//
// Request types: 2 the same moment; 3, 4, 12 before the moment (an earlier date, or the
// same date and the time compared by the type); 6, 7, 10 after it likewise; 9 another
// moment (another date or another time). Any other type fails the contract.
#pragma once

#include <string>

#include "core/datetime.h"
#include "core/variant.h"
#include "ui/requeststring.h"

namespace ui {
class TDataSet;
}

namespace qel {

std::string GetSelectStrByDateTime(const std::string& dateField, const std::string& timeField, int requestType,
                                   const core::Variant& date, const core::Variant& time, const std::string& prior = {},
                                   int limitKind = ui::rqkConstant);
// The moment split into its date and its time of day.
std::string GetSelectStrByDateTime(const std::string& dateField, const std::string& timeField, int requestType,
                                   core::TDateTime moment, const std::string& prior = {},
                                   int limitKind = ui::rqkConstant);
// The moment read from the current record of dataSet.
std::string GetSelectStrByDateTime(const std::string& dateField, const std::string& timeField, int requestType,
                                   const ui::TDataSet& dataSet, const std::string& dataSetDateField,
                                   const std::string& dataSetTimeField, const std::string& prior = {},
                                   int limitKind = ui::rqkConstant);

}  // namespace qel
