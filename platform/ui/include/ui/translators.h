// Translators of requests by dataset context: objects that rewrite a query tree on its
// way to the database for a dataset that carries a context (datasetcontext.h), for
// example the audit archive that renames the audit tables to those of one archive.
//
// Translators are registered as factories under a context id; for each context of a
// request, every translator registered under its id runs, in registration order, with
// the context's value. A context without translators changes nothing.
//
//   RegisterTranslators("G12M3W4TCBVN2GP55S", {[] { return std::make_unique<TArchiveNames>(); }});
//   ApplySqlQueryTableNameTranslators(*query, dataSet);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataschema/schemaspec.h"

namespace stmtree {
class TSqlObject;
}

namespace ui {

class TDataSet;

class TSqlObjectTranslator {
 public:
  virtual ~TSqlObjectTranslator() = default;
  // Rewrites the tree in place for the context value; true when it changed anything.
  virtual bool Translate(stmtree::TSqlObject& query, const std::string& contextValue,
                         const dataschema::IDBSchemaSpec* schema) = 0;
};

// Renames the tables of a request: every table source and the target of a data change
// passes through TranslateTableName; an unchanged name is left alone.
class TSqlQueryTableNameTranslator : public TSqlObjectTranslator {
 public:
  bool Translate(stmtree::TSqlObject& query, const std::string& contextValue,
                 const dataschema::IDBSchemaSpec* schema) override;

 protected:
  virtual std::string TranslateTableName(const std::string& tableName, const std::string& contextValue,
                                         const dataschema::IDBSchemaSpec* schema) = 0;
};

using TTranslatorFactory = std::function<std::unique_ptr<TSqlObjectTranslator>()>;
using TDataSetContextList = std::vector<std::pair<std::string, std::string>>;  // (id, value)

// Registering under an id that has translators replaces them.
void RegisterTranslators(const std::string& contextId, std::vector<TTranslatorFactory> factories);
void UnRegisterTranslators(const std::string& contextId);
void UnRegisterAllTranslators();

// True when a translator changed the tree.
bool ApplySqlQueryTableNameTranslators(stmtree::TSqlObject& query, const TDataSetContextList& contexts,
                                       const dataschema::IDBSchemaSpec* schema);
// With the contexts of the dataset and the dictionary of its connection.
bool ApplySqlQueryTableNameTranslators(stmtree::TSqlObject& query, const TDataSet& dataSet);

}  // namespace ui
