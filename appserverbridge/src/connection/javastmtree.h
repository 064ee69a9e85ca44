// Server datasets on query trees: `TDravoDBJavaStmtree_DataSet` sends its request to the
// application server as the JSON text of the tree, distilled for its connection, where
// other datasets send SQL; `TDravoDBJavaStmtree_Connection` makes such datasets.
//
// The distilled statement lives in the dataset's statement container; its JSON text is
// made once (the statement cleaned for the connection, the dataset's table-name
// translators applied) and cached on the container under "I8TOMZB8F", so opening the
// dataset again sends the same text without serialising anew. The parameters sent are
// those of the distilled statement, with the values of the dataset's own parameters of
// the same names. A stored-procedure call goes to "call-procedure" with one
// [direction, type, value] triple per parameter (1 input, 2 output, 3 input-output) and
// writes the answered values into the output parameters.
#pragma once

#include <memory>
#include <string>

#include "appserverbridge/javaconnection.h"
#include "connection/javadataset.h"
#include "ui/sqlobjectcontainer.h"

namespace apsbridge {

extern const char* const kJsonTextAttr;  // "I8TOMZB8F"
extern const char* const
    SProcParamKindNotSupported;  // "Тип параметра \"%s\" не поддержан при вызове хранимой процедуры"

// The dataset field type of a dictionary value type name.
stmtree::TFieldType FieldTypeOfValueType(const std::string& valueType);

class TDravoDBJavaStmtree_DataSet : public TDravoDBJava_DataSet {
 public:
  explicit TDravoDBJavaStmtree_DataSet(ui::TDravoConnection* connection = nullptr);
  ~TDravoDBJavaStmtree_DataSet() override;
  const char* ClassName() const override { return "TDravoDBJavaStmtree_DataSet"; }

  // The statement container (the distilled request or command once prepared).
  ui::TSqlObjectContainer& Container() { return container_; }
  // Distils the dataset's request (or command) into the container unless it holds one;
  // a dataset without either sends its query text.
  void Prepare();

 protected:
  void DoBeforeOpen() override;
  void PerformExecute() override;
  void DataSetInputParamsToJavaParams(core::Variant& javaParams) override;
  std::string GetJavaQueryText() override;
  void PerformExecuteCallProcedure();

 private:
  // The distilled statement's parameters with the dataset's values.
  mwhost::TServerParams StatementParams() const;

  ui::TSqlObjectContainer container_;
};

class TDravoDBJavaStmtree_Connection : public TDravoDBJava_Connection {
 public:
  const char* ClassName() const override { return "TDravoDBJavaStmtree_Connection"; }
  std::unique_ptr<ui::TDataSet> CreateDataSet() override;
};

}  // namespace apsbridge
