// The JSON form of query trees: the same factory model as the binary stored form, in the
// component model's JSON encoding (class, properties, children). The value of a constant
// carries its value type: {"type": "CODE", "value": "0A1B"}, {"type": "LARGEINT", "value":
// 9007199254740993}, ISO date-times, "NULL", "EMPTY", "ARRAY". JSON_FORM.md beside the
// sources describes the form for outside clients.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace stmtree {

class TSqlObject;

// A nil node or a node without a factory fails a contract.
std::string SerializeToJson(const TSqlObject* node);

// A new tree (owned by the caller); the readers' rules of StringToSqlObject apply: bad
// JSON, unregistered classes, unknown properties, wrong value kinds and nesting deeper
// than kStoredTreeMaxDepth raise a clear error and nothing leaks.
std::unique_ptr<TSqlObject> DeserializeSqlObjectFromJson(std::string_view json);

}  // namespace stmtree
