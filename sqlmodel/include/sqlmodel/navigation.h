// Navigation over query trees, request properties, request copies, codifier-code
// ranges and WITH lookups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataschema/codevalue.h"

namespace stmtree {

class TSqlObject;
class TSqlQuery;
class TSelect;
class TCursorSpecification;
class TFromClauseItem;
class TCommonTableExpression;
class TValue;

// The root of the node's tree when it is a TCursorSpecification / a statement.
bool TryGetCursorSpecification(const TSqlObject* node, TCursorSpecification*& result);
TCursorSpecification* GetCursorSpecification(const TSqlObject* node);
bool TryGetRootQuery(const TSqlObject* node, TSqlQuery*& result);
TSqlQuery* GetRootQuery(const TSqlObject* node);
// The nearest proper ancestor that is a SELECT / a statement.
bool TryGetParentSelect(const TSqlObject* node, TSelect*& result);
TSelect* GetParentSelect(const TSqlObject* node);
bool TryGetParentQuery(const TSqlObject* node, TSqlQuery*& result);
TSqlQuery* GetParentQuery(const TSqlObject* node);

// Properties of a request's main table (the first FROM item of its SELECT).
bool TryGetRequestTableName(const TSqlObject* statement, std::string& name);
bool TryGetRequestTableAlias(const TSqlObject* statement, std::string& alias);
bool TryGetRequestSchemaName(const TSqlObject* statement, std::string& schema);
bool TryGetRequestFullTableName(const TSqlObject* statement, std::string& name);
bool TryGetRequestHint(const TSqlObject* statement, std::string& hint);
std::string GetRequestTableName(const TSqlObject* statement);
std::string GetRequestTableAlias(const TSqlObject* statement);
std::string GetRequestSchemaName(const TSqlObject* statement);
std::string GetRequestFullTableName(const TSqlObject* statement);
std::string GetRequestHint(const TSqlObject* statement);

// A loaded deep copy of a statement with its parameter handlers copied.
std::unique_ptr<TSqlQuery> CloneRequest(const TSqlQuery* statement);
// CloneRequest for a statement, a loaded deep copy otherwise.
std::unique_ptr<TSqlObject> CloneSqlObject(const TSqlObject* node);

// Codifier-code ranges: smallest and greatest subordinate, level, companion bytes.
dataschema::TCodeValue CodeComparison_RangeLo(const dataschema::TCodeValue& code);
dataschema::TCodeValue CodeComparison_RangeHi(const dataschema::TCodeValue& code);
int CodeComparison_Level(const dataschema::TCodeValue& code);
int CodeComparison_CSB1(const dataschema::TCodeValue& code);
std::uint8_t CodeComparison_CSB2(const dataschema::TCodeValue& code);

// Fills a code constant up to size bytes (0: unchanged); other value nodes are left alone.
void EnsureSizeForCodeValue(int size, TValue* value);

// The WITH item that a FROM item (its table source) or a name refers to; fromTopWith
// tells whether it was found in the WITH list of the outermost SELECT.
TCommonTableExpression* FindCTE(const TFromClauseItem* item);
TCommonTableExpression* FindCTE(const TFromClauseItem* item, bool& fromTopWith);
TCommonTableExpression* FindCTE(const std::string& name, const TSelect* select);
TCommonTableExpression* FindCTE(const std::string& name, const TSelect* select, bool& fromTopWith);

}  // namespace stmtree
