// Query parameter utilities: rebuilding a statement's parameter list from its tree,
// listing the parameter names a tree uses, carrying values between parameter lists.
//
// Technical parameter names: the base name (default "TP_"), "_" when the base lacks it,
// "29JUTPR8W_" and a number ("TP_29JUTPR8W_0", "ID_29JUTPR8W_1"). Code parameters NAME
// may have the companions NAME + "_$_ROOT", "_$_LO", "_$_HI", "_$_LEVEL", "_$_CSB1",
// "_$_CSB2".
#pragma once

#include <string>
#include <vector>

#include "dataschema/fieldvalue.h"

namespace stmtree {

class TSqlObject;
class TSqlQuery;
class TQueryParams;

// The base name (empty: "TP_") with "_" when needed and "29JUTPR8W_".
std::string GetTechParamPrefix(const std::string& baseName);

// Rebuilds the query's parameter list from every parameter declared or used in its tree:
// nameless inline values get technical names, inline parameters become references,
// same-named parameters merge through the registered comparators, nested lists go and
// the query gets one list ordered by name. Nothing in the tree changes when it fails.
// nullptr does nothing.
void BuildQueryParamsClause(TSqlQuery* query);

// The parameter names used in the subtree, sorted without regard to case, no duplicates;
// skipDeclared passes over parameter lists.
std::vector<std::string> ExtractParamNames(const TSqlObject* node, bool skipDeclared);
std::vector<std::string> ExtractParamNamesArr(const TSqlObject* node, bool skipDeclared);

// Fills the target list's parameters from the source list, expanding record-id and code
// parameters into their technical companions.
void SetupParameters(const TQueryParams* source, TQueryParams* target);

// The value-type name and value of a parameter node (a reference reads the parameter of
// its root statement).
void GetParamValue(const TSqlObject* param, dataschema::TFieldValue& value);

// True for a value-carrying parameter whose name is empty or blank.
bool IsTechParam(const TSqlObject* node);

// The technical prefix of the base name followed by the number of parameters that the
// node's root statement declares.
std::string GetNextTechParamName(const TSqlObject* node, const std::string& baseName);

}  // namespace stmtree
