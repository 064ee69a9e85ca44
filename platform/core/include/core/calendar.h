// The civil calendar (proleptic Gregorian, over C++20 <chrono>) and the day numbers of TDateTime.
//
//   std::int64_t day = core::DelphiDayNumber({1970, 1, 1});         // 25569 (0 is 1899-12-30)
//   core::TCivilDate date = core::CivilDateOfDelphiDay(2);           // {1900, 1, 1}
//   int days = core::DaysInMonth(2024, 2);                           // 29
//
// TDateTime's range is 0100-01-01 to 9999-12-31 (day numbers -657434 to 2958465): IsValidDate
// and the checked conversions refuse anything outside it.
#pragma once

#include <cstdint>

namespace core {

struct TCivilDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const TCivilDate&) const = default;
};

constexpr int kFirstCalendarYear = 100;
constexpr int kLastCalendarYear = 9999;
constexpr std::int64_t kFirstDelphiDay = -657434;  // 0100-01-01
constexpr std::int64_t kLastDelphiDay = 2958465;   // 9999-12-31
constexpr std::int64_t kUnixEpochDelphiDay = 25569;  // 1970-01-01

bool IsLeapYear(int year);
// The days of a month 1..12 of a year (a contract failure for another month).
int DaysInMonth(int year, int month);
// A real day within TDateTime's range.
bool IsValidDate(int year, int month, int day);

// Days since 1970-01-01 (negative before) of a valid date of any year <chrono> holds; no range check.
std::int64_t DaysFromUnixEpoch(const TCivilDate& date);
TCivilDate CivilDateOfUnixDay(std::int64_t days);

// Days since 1899-12-30 of a valid date (EConvertError outside TDateTime's range or for no real day).
std::int64_t DelphiDayNumber(const TCivilDate& date);
// The date of a day number in kFirstDelphiDay..kLastDelphiDay (EConvertError outside it).
TCivilDate CivilDateOfDelphiDay(std::int64_t day);

}  // namespace core
