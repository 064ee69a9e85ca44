// The technical info of a column expression read in place, for distilers that want a
// field or two of it without copying the whole record.
#pragma once

#include "sqlmodel/techinfo.h"

namespace stmtree {

// The record GetTechInfo would copy: valid until the expression's record changes or the
// expression is freed.
const TColumnExprTechInfo& TechInfoOf(TColumnExpression* expr);

}  // namespace stmtree
