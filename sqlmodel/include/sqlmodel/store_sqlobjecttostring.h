// The stored forms of query trees and parameter lists.
//
// A tree is stored as the binary component stream ("TPF0") of its factory tree (see
// store_factory.h); the text form holds one character per byte, the Bytes form is what
// goes into byte-array variants and BLOB columns. A parameter list is stored as one line:
// items "name;value type;direction;serialised value" joined by "/"; the variant
// serialiser's text never holds "/" or ";".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/variant.h"

namespace stmtree {

class TSqlObject;
class TQueryParams;

// Deepest nesting of a stored tree that the readers accept.
constexpr int kStoredTreeMaxDepth = 512;

// The stored form of node's tree; a nil node or a node without a factory fails a contract.
std::string SqlObjectToString(const TSqlObject* node);
core::Bytes SqlObjectToBytes(const TSqlObject* node);

// A new tree (owned by the caller) read from a stored form. A stream that is corrupt or
// names an unregistered class raises the component reader's error; a root that is not a
// query-tree factory raises EInvalidCast; a child a node refuses raises the node's error.
// Nothing is returned then, and nothing leaks. Loaded() runs on every node, children first.
std::unique_ptr<TSqlObject> StringToSqlObject(std::string_view text);
std::unique_ptr<TSqlObject> BytesToSqlObject(const core::Bytes& bytes);

// "" for nil or an empty list. Each parameter must be a TParamWithValue (EInvalidCast
// otherwise); a name or value type holding "/" or ";" is refused (EWException).
std::string ParamsToString(const TQueryParams* params);
// nullptr for ""; otherwise a new list owned by the caller. An item without exactly four
// fields, an unknown direction, a corrupt value or a duplicate name raises, and the list
// made so far is freed.
std::unique_ptr<TQueryParams> StringToParams(std::string_view text);

}  // namespace stmtree
