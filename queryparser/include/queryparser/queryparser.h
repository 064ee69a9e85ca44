// Start-up of the query text parser library and the names it shares.
#pragma once

#include "dataschema/qualifiedname.h"

namespace stmtreeparser {

// Registers the standard compilers in their fixed order; packages that add compilers
// register theirs afterwards (counted: nested calls pair up). Finalize removes them.
void Initialize();
void Finalize();

// Attribute of every expression built by the arithmetic compiler: the last operator
// appended to its text.
extern const char* const kArithmOperatorAttr;  // "6E7IDOLR"

// The split of request-language identifiers into alias and name.
using dataschema::IdentifierStringToQualifiedName;

}  // namespace stmtreeparser
