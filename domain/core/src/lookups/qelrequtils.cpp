/*
 * Builds a condition on a date field and a time field that together stand for one moment. Two
 * overloads reduce their input, a moment or a dataset record, to separate date and time values and
 * call the first, which assembles the pieces. In each branch prior enters only the outermost list,
 * so it is joined once.
 */
#include "lookups/qelrequtils.h"

#include "core/exceptions.h"
#include "ui/dataset.h"

namespace qel {

namespace {

// The request type the date field is compared by when the time decides only on the date.
int DateRequestType(int requestType) {
  // An unsupported type gives 0, which the contract in GetSelectStrByDateTime catches.
  switch (requestType) {
    case ui::rqtLess:
    case ui::rqtLessOrEqual:
    case ui::rqtLessOrEmpty: return ui::rqtLess;
    case ui::rqtGreater:
    case ui::rqtGreaterOrEqual:
    case ui::rqtGreaterOrEmpty: return ui::rqtGreater;
    default: return 0;
  }
}

}  // namespace

std::string GetSelectStrByDateTime(const std::string& dateField, const std::string& timeField, int requestType,
                                   const core::Variant& date, const core::Variant& time, const std::string& prior,
                                   int limitKind) {
  using ui::GetSelectStr;
  using ui::GetSelectStrList;
  if (requestType == ui::rqtEqual) {
    const std::string both = GetSelectStr(dateField, ui::rqtEqual, date, {}, limitKind) +
                             GetSelectStr(timeField, ui::rqtEqual, time, {}, limitKind);
    return GetSelectStrList(both, ui::rqlAnd, prior);
  }
  // Not equal is the reverse of both parts being equal, hence OR: the same date with another time
  // still counts as another moment.
  if (requestType == ui::rqtNotEqual) {
    const std::string either = GetSelectStr(dateField, ui::rqtNotEqual, date, {}, limitKind) +
                               GetSelectStr(timeField, ui::rqtNotEqual, time, {}, limitKind);
    return GetSelectStrList(either, ui::rqlOr, prior);
  }
  const int dateType = DateRequestType(requestType);
  core::ContractFmt(dateType != 0, "Недопустимый тип запроса по дате и времени: %d", {requestType});
  // For rqtLessOrEqual and 05.03 14:30 the result is: date before 05.03, or date equal to 05.03
  // and time up to 14:30. With a non-strict date comparison, 05.03 18:00 would pass as well.
  const std::string sameDay = GetSelectStrList(GetSelectStr(dateField, ui::rqtEqual, date, {}, limitKind) +
                                                   GetSelectStr(timeField, requestType, time, {}, limitKind),
                                               ui::rqlAnd);
  return GetSelectStrList(GetSelectStr(dateField, dateType, date, {}, limitKind) + sameDay, ui::rqlOr, prior);
}

std::string GetSelectStrByDateTime(const std::string& dateField, const std::string& timeField, int requestType,
                                   core::TDateTime moment, const std::string& prior, int limitKind) {
  // A date with its time of day left in would not equal a stored plain date.
  return GetSelectStrByDateTime(dateField, timeField, requestType, core::Variant::FromDateTime(core::DateOf(moment)),
                                core::Variant::FromDateTime(core::TimeOf(moment)), prior, limitKind);
}

std::string GetSelectStrByDateTime(const std::string& dateField, const std::string& timeField, int requestType,
                                   const ui::TDataSet& dataSet, const std::string& dataSetDateField,
                                   const std::string& dataSetTimeField, const std::string& prior, int limitKind) {
  return GetSelectStrByDateTime(dateField, timeField, requestType, dataSet.FieldByName(dataSetDateField).get_Value(),
                                dataSet.FieldByName(dataSetTimeField).get_Value(), prior, limitKind);
}

}  // namespace qel
