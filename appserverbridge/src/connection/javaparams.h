// Parameter values of a query-tree request prepared for the server: a parameter whose
// value type the request declares gets its value normalised by the dialect hooks of the
// connection's driver (`CheckValue`) and the data type of the value type the hooks name
// for parameters (`CheckValueTypeForParam`); a parameter without a declared value type
// keeps its value and type. Names pass through the renaming dictionary first.
#pragma once

#include <string>

#include "dataschema/renamingdict.h"
#include "mwhost/serverdataset.h"
#include "sqlmodel/writer_dbsupport.h"

namespace core {
class TWBaseClass;
}
namespace stmtree {
class TSqlQuery;
}

namespace apsbridge {

// Nothing unless params and query are given; dict may be nullptr (names unchanged).
void PrepareParametersValues(core::TWBaseClass* connection, mwhost::TServerParams* params,
                             const stmtree::TSqlQuery* query, const dataschema::TRenamingDict* dict);
void PrepareParameterValue(mwhost::TServerParam& param, const stmtree::TSqlQuery& query,
                           stmtree::TStmtreeDBSupportClass supportClass, const std::string& name);

}  // namespace apsbridge
