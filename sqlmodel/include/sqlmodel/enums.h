// Enumerations of the query tree with their text tables and decoders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace stmtree {

enum TBooleanOp { boAnd, boOr };
enum TComparisonOperation { coEqual, coNotEqual, coLess, coGreat, coLessEqual, coGreatEqual };
enum TComparisonCodeOperation { ccoCodeVassal, ccoRootVassal, ccoCodeLeaf, ccoRootLeaf, ccoCodeAll, ccoRootAll };
enum TJoinType { jtLeft, jtRight, jtInner, jtFullOuter };
enum TOrderDirection { odAsc, odDesc };
enum TOrder_NullOrdering { noNone, noNullsFirst, noNullsLast };
enum TUnionType { utUnion, utUnionAll, utIntersect, utMinus };
enum TTransactionCommand { tcSetTransaction, tcRollBack, tcCommit, tcSetSavePoint, tcRollBackTo, tcRemoveSavePoint };
using TTransactionCommandSet = std::set<TTransactionCommand>;

// Parameter direction of the database-access layer.
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// Field types of the database-access layer, in their declared order.
enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo,
  ftOraTimeStamp,
  ftOraInterval
};

extern const char* const BooleanOpToString[2];
extern const char* const ComparisonToString[6];
extern const char* const ComparisonCodeToString[6];
extern const char* const JoinTypeToStringForJson[4];
extern const char* const JoinTypeToStringForSql[4];
extern const char* const OrderDirectionToStr[2];
extern const char* const UnionTypeToString[4];
extern const char* const TransactionCommandToString[6];
extern const char* const ParamTypeToString[5];
extern const char* const FieldTypeToString[42];

// Names of the commands joined by the separator: enumeration order for the set,
// array order for the array.
std::string TransactionCommands(const TTransactionCommandSet& commands, const std::string& separator);
std::string TransactionCommands(const std::vector<TTransactionCommand>& commands, const std::string& separator);

// Decoders; each raises a contract failure whose message ends with the rejected text.
TComparisonOperation DecodeComparisonStr(const std::string& text);
TComparisonCodeOperation DecodeCodeComparisonStr(const std::string& text);
TJoinType DecodeJoinTypeStr(const std::string& text);
TUnionType DecodeUnionTypeStr(const std::string& text);
TFieldType DecodeFieldType(const std::string& text);
TParamType DecodeParamType(const std::string& text);

}  // namespace stmtree
