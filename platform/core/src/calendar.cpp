/*
 * Converts between civil dates and day counts, using the proleptic Gregorian calendar of <chrono>.
 * Day counts start either at 1970-01-01 or at the Delphi day zero, and the two differ by the
 * constant kUnixEpochDelphiDay. The Delphi functions check their input and raise EConvertError,
 * then hand the work to the Unix ones, which check nothing.
 */
#include "core/calendar.h"

#include <chrono>
#include <string>

#include "core/exceptions.h"

namespace core {

namespace {

std::chrono::year_month_day ToChrono(const TCivilDate& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year},
                                     std::chrono::month{static_cast<unsigned>(date.month)},
                                     std::chrono::day{static_cast<unsigned>(date.day)}};
}

// Used for the error text only; parts are not padded, as in 2023-2-30.
std::string DateText(const TCivilDate& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

}  // namespace

bool IsLeapYear(int year) { return std::chrono::year{year}.is_leap(); }

// Asks <chrono> for the last day of the month: 2024 and 2 give 29, 2023 and 2 give 28.
int DaysInMonth(int year, int month) {
  Contract(month >= 1 && month <= 12, "Номер месяца вне 1..12");
  const std::chrono::year_month_day_last last{std::chrono::year{year} /
                                              std::chrono::month{static_cast<unsigned>(month)} / std::chrono::last};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool IsValidDate(int year, int month, int day) {
  // The month and day are checked before <chrono> sees them: it keeps only 0..255.
  return year >= kFirstCalendarYear && year <= kLastCalendarYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= 31 && ToChrono({year, month, day}).ok();
}

// The date must already be valid: 2023-02-30 would not fail here but roll over to the day number
// of March 2.
std::int64_t DaysFromUnixEpoch(const TCivilDate& date) {
  return std::chrono::sys_days{ToChrono(date)}.time_since_epoch().count();
}

// Days before 1970 are negative: -1 gives 1969-12-31.
TCivilDate CivilDateOfUnixDay(std::int64_t days) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::int64_t DelphiDayNumber(const TCivilDate& date) {
  if (!IsValidDate(date.year, date.month, date.day)) throw EConvertError("Неверная дата: " + DateText(date));
  return DaysFromUnixEpoch(date) + kUnixEpochDelphiDay;
}

TCivilDate CivilDateOfDelphiDay(std::int64_t day) {
  // Checked before the subtraction, so only days inside the supported range reach <chrono>.
  if (day < kFirstDelphiDay || day > kLastDelphiDay) throw EConvertError("Неверное значение даты");
  return CivilDateOfUnixDay(day - kUnixEpochDelphiDay);
}

}  // namespace core
