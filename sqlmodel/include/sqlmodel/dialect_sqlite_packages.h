// Oracle package functions the "sqlite" writer can run: a registry mapping a
// "package.function" name, as expression texts call it, to the engine function of the
// connection that does the same work (one of dialect_sqlite_functions.h, or one a host
// registers on its connections). The writer writes "pkg.func(" as the engine function's
// name followed by the same argument list, and refuses a package function not found here.
// Names compare without regard to letter case, as Oracle's unquoted names do. The
// registry is process-wide and guarded, so it may be read while another thread writes.
#pragma once

#include <string>

namespace stmtree {

// Maps packageFunction ("pkg.func": two identifiers joined by a point) to engineFunction
// (one identifier). Registering the same pair again does nothing; another engine
// function for a registered name raises EStmtree.
void RegisterSqlitePackageFunction(const std::string& packageFunction, const std::string& engineFunction);
// Removes the name; does nothing when it is not registered.
void UnregisterSqlitePackageFunction(const std::string& packageFunction);
// The engine function registered for the name; "" when there is none.
std::string FindSqlitePackageFunction(const std::string& packageFunction);

}  // namespace stmtree
