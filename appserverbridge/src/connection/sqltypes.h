// The java.sql.Types code of a dataset field type, for parameters sent to the server.
#pragma once

#include "sqlmodel/enums.h"

namespace apsbridge {

constexpr int kJavaSqlVarchar = 12;
constexpr int kJavaSqlInteger = 4;
constexpr int kJavaSqlBoolean = 16;
constexpr int kJavaSqlFloat = 6;
constexpr int kJavaSqlTimestamp = 93;
constexpr int kJavaSqlBigint = -5;
constexpr int kJavaSqlOther = 1111;

// Strings, fixed chars, wide strings VARCHAR; small integers, integers, words INTEGER;
// Booleans BOOLEAN; floats FLOAT; dates, times, date-times, timestamps TIMESTAMP; large
// integers BIGINT; every other type OTHER.
int DBTypeToJavaSQLType(stmtree::TFieldType fieldType);

}  // namespace apsbridge
