// The JSON members of a data dictionary, shared by the text form (schematext.cpp), the
// source folder (schemasource.cpp), the content hash and the upgrade steps. Private to the
// library: other code goes through schematext.h and schemasource.h.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dataschema/schemabuilder.h"
#include "dataschema/schemaspec.h"

namespace dataschema::detail {

// A misspelt member would silently lose a mark, so every member must be known: raises
// core::EError naming the unknown member and where it stood.
void CheckMembers(const nlohmann::json& j, std::initializer_list<const char*> known, const char* where);
void CheckMembers(const nlohmann::json& j, const std::vector<const char*>& known, const char* where);

// The dictionary's own members other than tables: "schema", "version", "fulltext_engine"
// and "sequences"; extra: further members the caller reads itself.
SchemaBuilder ReadSchemaHead(const nlohmann::json& j, std::initializer_list<const char*> extra);
void ReadSchemaSequences(SchemaBuilder& b, const nlohmann::json& j);
void ReadSchemaTable(SchemaBuilder& b, const nlohmann::json& t);

// The dictionary as JSON with every member at its default left out (native names are
// always written, so a reader needs no naming rule); withVersion false leaves out the
// version too, which gives the content the hash is taken of.
nlohmann::json SchemaSpecToJson(const IDBSchemaSpec& schema, bool withVersion);

}  // namespace dataschema::detail
