/*
 * Builds an expression for a date relative to today: the modifier for scale and start is applied
 * first, then the offset in its own scale.
 */
#include "sqlmodel/fluent_reldate.h"

#include <string>

namespace stmtree {

IExpressionPtr RelativeDateValue(TRDVScaleType scale, bool start, bool negative, std::int32_t offset,
                                 TRDVScaleType offsetScale) {
  std::string offsetText = (negative ? "-" : "") + std::to_string(offset);
  std::string date = EXPR_DateModifier(EXPR_Today(), scale, start);
  return Expression(EXPR_RelativeDate(date, offsetText, offsetScale));
}

}  // namespace stmtree
