// The dictionary by native (physical) names, which is how a database reports where a
// result column comes from: the engines turn that origin into schema-level names.
#pragma once

#include <map>
#include <string>

#include "core/casefold.h"
#include "dataschema/schemaspec.h"

namespace appserver {

// The dictionary by native names, for column origins.
struct TNativeIndex {
  struct TTable {
    dataschema::ITableSpecPtr Spec;
    std::map<std::string, dataschema::IFieldSpecPtr> Fields;  // by upper-case native name
  };
  std::map<std::string, TTable> Tables;  // by upper-case native name

  void Build(const dataschema::IDBSchemaSpec& schema) {
    for (const dataschema::ITableSpecPtr& t : schema.Tables()) {
      TTable& entry = Tables[core::UpperCaseLatin(t->NativeName())];
      entry.Spec = t;
      for (const dataschema::IFieldSpecPtr& f : t->Fields()) entry.Fields[core::UpperCaseLatin(f->NativeName())] = f;
    }
  }
  dataschema::IFieldSpecPtr FindField(const std::string& nativeTable, const std::string& nativeField,
                                      std::string& tableName) const {
    auto t = Tables.find(core::UpperCaseLatin(nativeTable));
    if (t == Tables.end()) return nullptr;
    auto f = t->second.Fields.find(core::UpperCaseLatin(nativeField));
    if (f == t->second.Fields.end()) return nullptr;
    tableName = t->second.Spec->Name();
    return f->second;
  }
};

}  // namespace appserver
