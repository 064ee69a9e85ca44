// What the units of the "pg" writer share: the refusal of a construct the engine cannot
// run. Private to those units.
#pragma once

#include <string>

namespace stmtree {

// Refuses (EStmtree) what the "pg" writer cannot run, naming the construct.
[[noreturn]] void RefuseForPostgres(const std::string& what);

}  // namespace stmtree
