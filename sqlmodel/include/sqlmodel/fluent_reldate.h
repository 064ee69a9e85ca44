// A relative date as a fluent expression: today moved to the start or end of its period
// and shifted by an offset.
#pragma once

#include <cstdint>

#include "sqlmodel/exprutil_tags.h"
#include "sqlmodel/fluent.h"

namespace stmtree {

// The start (start true) or end of the period of scale that holds today, shifted by
// offset (negated when negative is true) in units of offsetScale.
IExpressionPtr RelativeDateValue(TRDVScaleType scale, bool start, bool negative, std::int32_t offset,
                                 TRDVScaleType offsetScale);

}  // namespace stmtree
