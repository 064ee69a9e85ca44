// The Oracle tokens of expression texts that the "sqlite" writer rewrites, found with the
// expression-text scanner (ScanExpressionLexemes), never inside a quoted literal or a
// comment:
//   [schema.]name.NEXTVAL             nextval('name'), the engine's sequence function
//   dbms_random.value()               RANDOM_VALUE(), a number in [0, 1)
//   pkg.func(                         the engine function registered for "pkg.func"
//                                     (dialect_sqlite_packages.h)
//   EXTRACT(part FROM x)              CAST(strftime('%Y', x) AS INTEGER) and the like for
//                                     YEAR, MONTH, DAY, HOUR, MINUTE and SECOND on the
//                                     stored 'YYYY-MM-DD HH:MM:SS' form
//   a / b                             a *1.0/ b: the quotient of two integers is not cut
//                                     to an integer, as Oracle's is not
// The "pg" writer uses the same rewriter for PostgreSQL: there a sequence's name is quoted in upper
// case inside nextval's text ('"SEQ_T"'), dbms_random.value() is random(), EXTRACT stays the
// database's own (cast to an integer), no package function is known, and UPPER(x) and
// LOWER(x) become UPPER((x) COLLATE "C.utf8"): the database's "C" collation maps ASCII only.
// Anything of these forms the engine cannot run (an unregistered package function, another
// EXTRACT part, a name.CURRVAL, a name of more than two parts before NEXTVAL) is refused
// with EStmtree naming it.
#pragma once

#include <string>

namespace stmtree {

enum class TExprTextTarget { Sqlite, Postgres };

// The text rewritten for the target; argument places, parameters and literals unchanged.
std::string OracleExpressionText(const std::string& text, TExprTextTarget target);
// The text rewritten for SQLite.
std::string SqliteExpressionText(const std::string& text);

}  // namespace stmtree
