// The phonetic companions (dataschema/phonetickey.h) of one data change tree, set by the
// server whoever built the tree: an INSERT or UPDATE of a dictionary table that assigns a
// field with a companion also assigns the companion the key of the field's new value, and
// an INSERT that leaves the field out gives the companion the key of its empty value. A
// companion the tree assigns itself is overwritten by the key, or, in an UPDATE that does
// not touch its field, kept as the row holds it.
#pragma once

#include <map>
#include <string>

#include "core/variant.h"
#include "dataschema/schemaspec.h"

namespace stmtree {
class TDataChangeSqlQuery;
}  // namespace stmtree

namespace apsbridge {

// values: the statement's bound values by parameter name (a field may take its value from
// one). Raises appserver::ETreeRefused, and nothing is run, when a field's new value is
// neither a value nor a parameter (an expression or a sub-select, whose text is known only
// to the database), when its text is not UTF-8 or holds a NUL, and for an INSERT ... SELECT
// that names the field or its companion.
void FillPhoneticCompanions(stmtree::TDataChangeSqlQuery& change, const dataschema::ITableSpec& table,
                            const std::map<std::string, core::Variant>& values);

}  // namespace apsbridge
