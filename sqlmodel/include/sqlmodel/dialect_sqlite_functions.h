// The engine functions the "sqlite" dialect writes, registered on a connection made by
// dataschema::OpenDatabase:
//   UPPER(x), LOWER(x)          Unicode case mapping (the built-ins map ASCII only)
//   REGEXP(pattern, x)          ICU match anywhere (the "x REGEXP pattern" operator)
//   REGEXP_LIKE(x, pattern[, flags])  as Oracle's: 'i'/'c' case, 'n' dot matches line
//                               ends, 'm' multi-line
//   ADD_MONTHS(date, n)         as Oracle's: clipped to the month end, and a last day
//                               stays a last day
//   TRUNC_DATE(date, fmt)       start of the 'YYYY', 'Q', 'MM', 'IW' (Monday) or 'DD'
//                               period
//   LAST_DAY(date)              last day of the month at 00:00:00
//   nextval(name)               the next number of a sequence of the sequences table
//                               (dataschema/schemaddl.h), counted in the caller's
//                               transaction: a rollback hands the numbers out again; an
//                               unknown sequence raises an error naming it
//   RANDOM_VALUE()              a random number in [0, 1) (Oracle's dbms_random.value)
//   DUAL                        a one-row view (column DUMMY = 'X')
// Dates are 'YYYY-MM-DD HH:MM:SS' text; NULL in gives NULL out; bad text or an unknown
// format raises an SQL error. Patterns run under core::kRegexTimeLimit: one that
// backtracks without end fails the statement with the time-limit message.
#pragma once

struct sqlite3;

namespace stmtree {

void RegisterSqliteEngineFunctions(sqlite3* db);

}  // namespace stmtree
