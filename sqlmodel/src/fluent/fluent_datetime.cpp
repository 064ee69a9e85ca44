// Comparison of two moments each held as a date column and a time column.
#include "fluent/fluent_builders.h"

namespace stmtree {

// The date decides first and the time only breaks a tie, so 2 May 09:00 is less than 3 May 08:00
// although its time is later.
IPredicatePtr CompareDateTime(IColumnExpressionPtr date1, IColumnExpressionPtr time1, TComparisonOperation op,
                              IColumnExpressionPtr date2, IColumnExpressionPtr time2) {
  switch (op) {
    case coEqual: return And({Compare(date1, coEqual, date2), Compare(time1, coEqual, time2)});
    case coNotEqual: return Or({Compare(date1, coNotEqual, date2), Compare(time1, coNotEqual, time2)});
    case coLess:
    case coLessEqual:
      // The date test stays strict even for coLessEqual; otherwise equal dates would match
      // whatever the times are.
      return Or({Compare(date1, coLess, date2), And({Compare(date1, coEqual, date2), Compare(time1, op, time2)})});
    case coGreat:
    case coGreatEqual:
      return Or({Compare(date1, coGreat, date2), And({Compare(date1, coEqual, date2), Compare(time1, op, time2)})});
  }
  core::Contract(false);
  return nullptr;
}

}  // namespace stmtree
