// Request merging: several requests over the same main table become one cursor
// description with one FROM list (each distinct join once, joins compared by their
// joining paths), one WHERE joining the requests' conditions by AND or OR, one column
// list, one parameter list and one WITH list. Aliases, parameters and WITH items are
// renamed so that nothing of one request collides with another; a parameter whose name
// starts with "NRP_6XDARN5LS_" keeps its name, so all requests share it.
//
// The requests are never changed: merging works on copies, also when it fails.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "dataschema/qualifiedname.h"
#include "dataschema/renamingdict.h"
#include "sqlmodel/enums.h"

namespace stmtree {

class TSqlQuery;
class TCursorSpecification;
class TSelectedColumnsContainer;

// Per request, its alias dictionary (old alias -> alias in the merged request); nullptr
// for a nullptr request.
using TRequestRenamings = std::vector<std::unique_ptr<dataschema::TRenamingDict>>;

// Merges the requests (SELECTs or TCursorSpecification nodes; nullptr entries are skipped).
// Gives nullptr when there is no request. A single request gives a TCursorSpecification
// over a copy of it. The ORDER BY of the first non-nullptr request (when it is a cursor
// description) is kept; the fetch limit is the smallest non-zero one. A caller with
// a last index passes the sub-range.
std::unique_ptr<TCursorSpecification> BulkMergeRequests(std::span<const TSqlQuery* const> requests, TBooleanOp op,
                                                        TRequestRenamings& renamings);
// The same; dict gets the alias dictionary of the first request.
std::unique_ptr<TCursorSpecification> BulkMergeRequests(std::span<const TSqlQuery* const> requests, TBooleanOp op,
                                                        std::unique_ptr<dataschema::TRenamingDict>& dict);
std::unique_ptr<TCursorSpecification> BulkMergeRequests(std::span<const TSqlQuery* const> requests, TBooleanOp op);

// True when a column of the list has no column alias and is a column node whose alias
// and field name equal the name's exactly.
bool IsColumnInColumns(const dataschema::TQualifiedName& name, const TSelectedColumnsContainer* columns);

}  // namespace stmtree
