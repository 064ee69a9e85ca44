/*
 * Maps a dataset field type to the integer type code that stored-procedure parameters carry, in
 * one switch without state.
 */
#include "connection/sqltypes.h"

namespace apsbridge {

int DBTypeToJavaSQLType(stmtree::TFieldType fieldType) {
  using namespace stmtree;
  switch (fieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return kJavaSqlVarchar;
    case ftSmallint:
    case ftInteger:
    case ftWord: return kJavaSqlInteger;
    case ftBoolean: return kJavaSqlBoolean;
    case ftFloat: return kJavaSqlFloat;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp: return kJavaSqlTimestamp;
    case ftLargeint: return kJavaSqlBigint;
    // ftUnknown, ftBlob, ftMemo and ftBytes end here, so a parameter whose type was not resolved
    // is still sent, as 1111.
    default: return kJavaSqlOther;
  }
}

}  // namespace apsbridge
