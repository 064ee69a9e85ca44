// Request strings: the framework's own text form of a restriction on one table. A
// request string is a serialised list of structured conditions, never SQL: each
// condition names a field, a request type code, a limit kind and a value; a list
// groups conditions under a list operation. Turned into a query tree, every value
// becomes a bound parameter, so a value holding a quote, "%" or SQL words selects
// exactly the rows whose field holds that text.
//
//   std::string s = GetSelectStr("Фамилия", rqtEqual, "О'Брайен");
//   s = GetSelectStr("Рост", rqtGreaterOrEqual, 170, s);        // s AND Рост >= 170
//   auto rows = SelectByReqStr(connection, "PERSONS", s);       // an open dataset
//
// Concatenating two request strings lists their conditions side by side; the
// conditions at the top of a string are joined with "and". `prior` arguments are
// such a concatenation: the new condition follows the prior ones.
//
// Request type codes (F the field, V the value; "empty" is Null, or the type's empty
// value on a database that stores empty values):
//   2  equal: F = V; with a Null value, F is empty.
//   3  before: F < V, an empty F excluded.
//   4  not after: F <= V, an empty F excluded.
//   12 before or not given: F < V, or F is empty.
//   6  after: F > V, an empty F excluded.
//   7  not before: F >= V, an empty F excluded.
//   10 after or not given: F > V, or F is empty.
//   9  differs: F <> V, or F is empty (an empty field differs from every value); with
//      a Null value, F is not empty.
//   13 regular-expression match (ICU, case-sensitive): the value is the pattern as a
//      text, written between slashes ("/^.*1234\s*$/") or bare; the pattern matches
//      anywhere unless anchored.
//   15 below in the hierarchy: F is a code that lies below the code V (one or more
//      levels deeper), V itself excluded.
//   16 at or below in the hierarchy: F is the code V or lies below it.
//      15 and 16 take CODE fields; codes compare by their significant bytes
//      (dataschema/codecompare.h), so "01" and "010000" are the same code.
//   101 ends with (a code of this system's own, beyond the framework's): F with its
//      trailing blanks removed ends with the text V, matched literally (V is bound as
//      a LIKE pattern whose "%", "_" and escape character are escaped), case-sensitive.
// Codes 3, 4, 6, 7, 10, 12, 13, 15, 16 and 101 need a value; 13 and 101 a text value.
// List operations: 1 and, 2 or; a list may be negated. Limit kinds: 1, the value is a
// constant.
//
// A transfer follows a field of the table to a field of another dictionary table: it
// holds when a row of that table whose field equals this row's field satisfies the
// transfer's conditions (a transfer without conditions: such a row exists). Negating a
// list that holds only a transfer tests that no linked row exists:
//
//   s = GetSelectStrTransfer("id_RIFLING", "MDF_CUTT", "id_RIFLING",
//                            GetSelectStr("ТипМодфДом", rqtEqual, 1));   // a linked row of type 1
//   s = GetSelectStrNoLinked("id_RIFLING", "MDF_CUTT", "id_RIFLING");    // no linked row
//
// Transfers need the data schema: CreateRequest and its users take it from the
// connection, RequestStringToPredicate from its argument.
//
// Any other code, list operation or limit kind, an unknown field, a value that does
// not convert to the field's type and a text that is not a request string raise
// `ERequestStringError` naming what was wrong; nothing is selected.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/fluent.h"

namespace ui {

class TDravoConnection;
class TDataSet;

class ERequestStringError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ERequestStringError"; }
};

// Request type codes.
constexpr int rqtEqual = 2;
constexpr int rqtLess = 3;
constexpr int rqtLessOrEqual = 4;
constexpr int rqtGreater = 6;
constexpr int rqtGreaterOrEqual = 7;
constexpr int rqtNotEqual = 9;
constexpr int rqtGreaterOrEmpty = 10;
constexpr int rqtLessOrEmpty = 12;
constexpr int rqtRegExp = 13;
constexpr int rqtCodeBelow = 15;
constexpr int rqtCodeAtOrBelow = 16;
constexpr int rqtEndsWith = 101;
// List operations.
constexpr int rqlAnd = 1;
constexpr int rqlOr = 2;
// Limit kinds.
constexpr int rqkConstant = 1;

// prior followed by the condition (field, request type, value, limit kind).
std::string GetSelectStr(const std::string& fieldName, int requestType, const core::Variant& value,
                         const std::string& prior = {}, int limitKind = rqkConstant);
// prior followed by one list: the conditions of `conditions` joined by the list operation
// (the whole list negated when negated).
std::string GetSelectStrList(const std::string& conditions, int listOperation, const std::string& prior = {},
                             bool negated = false);
// prior followed by a transfer from fieldName to linkField of linkTable, under which the
// conditions (a request string on linkTable) are evaluated.
std::string GetSelectStrTransfer(const std::string& fieldName, const std::string& linkTable,
                                 const std::string& linkField, const std::string& conditions,
                                 const std::string& prior = {});
// prior followed by the test that no row of linkTable is linked through fieldName.
std::string GetSelectStrNoLinked(const std::string& fieldName, const std::string& linkTable,
                                 const std::string& linkField, const std::string& prior = {});

// The predicate of a request string over the table's fields qualified by alias; the
// parameters are named prefix1, prefix2, ... in the order of the conditions. An empty
// string gives nullptr (no restriction). A transfer raises ERequestStringError without a
// schema.
stmtree::IPredicatePtr RequestStringToPredicate(const std::string& selectStr, const dataschema::ITableSpec& table,
                                                const std::string& alias, const std::string& paramPrefix = "RQ",
                                                const dataschema::IDBSchemaSpec* schema = nullptr);

// A cursor over the table's rows for which the request string holds, with the fields
// named (all fields when none are named).
stmtree::ICursorSpecificationPtr CreateRequest(TDravoConnection& connection, const std::string& tableName,
                                               const std::string& selectStr,
                                               const std::vector<std::string>& fields = {});
// A dataset of the connection opened on CreateRequest.
std::unique_ptr<TDataSet> SelectByReqStr(TDravoConnection& connection, const std::string& tableName,
                                         const std::string& selectStr, const std::vector<std::string>& fields = {});
// Whether a row of the table satisfies the request string.
bool CheckByReqStr(TDravoConnection& connection, const std::string& tableName, const std::string& selectStr);

}  // namespace ui
