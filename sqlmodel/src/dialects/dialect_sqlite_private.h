// What the units of the "sqlite" writer share: the refusal of a construct the engine
// cannot run and the texts of the set operations. Private to those units.
#pragma once

#include <string>

#include "sqlmodel/enums.h"

namespace stmtree {

// Refuses (EStmtree) what the "sqlite" writer cannot run, naming the construct.
[[noreturn]] void RefuseForSqlite(const std::string& what);

// UNION, UNION ALL, INTERSECT, EXCEPT (Oracle's MINUS).
const char* SqliteSetOperation(TUnionType type);

}  // namespace stmtree
