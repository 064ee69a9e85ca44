// TDravoDBJava_DataSet: the server dataset the framework's code works with on a Java
// connection (what TDravoDBJava_Connection::CreateDataSet makes). To the query dataset it
// adds the framework's side, through companions it owns:
//
// - the dataset support (`TkbmMWJavaServerDravoDataSetSupport`): binding to a connection
//   (a Java connection also gives the dataset its pool, session and asynchronous
//   manager), the table name, and the request that re-reads one record by its record id
//   (made before each open from the dataset layout, when the dataset has a table);
// - the fields support (`TkbmMWServerDataSetDravoFieldsSupport`): a column of the
//   dataset's table takes the dictionary's field description instead of the one the
//   server's type name gives; after the open it holds the field descriptions;
// - the common SQL wrapper (`TCommonSQLDataSetWrapper`): request, forced request, fetch
//   limit and unidirectional reading in one place for code that handles any dataset;
// - the dataset layout (`ui::TCustomDataSetLayout`) and the first-rows hint
//   (`ui::THintFirstRowsImpl`).
//
// - the commit-data-change support (`TkbmMWServerICommitDataChangeSupport`): with the
//   dataset's commit-data-change switch on (off by default), each post or delete is written
//   to the database at once through the dataset's resolver (TkbmMWDravoJavaDBResolver), in
//   the transaction of the post, whose triggers run around it, before the memory table
//   changes: a write that fails raises and leaves the memory table as it was, the edit
//   still open. Versioning is for datasets resolved later: a change written at once that
//   also went into the delta would be written again by a resolve.
//
// The application event "3WWJBGIO9" is answered for every Java dataset and connection by
// a handler Apsbridge's Initialize installs (SetupJavaSchemaSpecHandler): the schema description
// of the connection.
//
// The null test (GetFieldData without a value to fill): on a connection without standard
// nulls a field whose value is its type's empty value (' ', 0, the empty date, a zero
// code) has no data, except a Boolean field, whose false is a value.
#pragma once

#include <memory>
#include <string>

#include "connection/javaquery.h"
#include "sqlmodel/statements.h"
#include "ui/layout.h"
#include "ui/triggers.h"

namespace apsbridge {

class TDravoDBJava_Connection;
class TDravoDBJava_DataSet;

// Installs (true) or removes (false) the "3WWJBGIO9" handler of the Java datasets.
void SetupJavaSchemaSpecHandler(bool install);

class TkbmMWJavaServerDravoDataSetSupport {
 public:
  explicit TkbmMWJavaServerDravoDataSetSupport(TDravoDBJava_DataSet& dataSet) : dataSet_(dataSet) {}
  virtual ~TkbmMWJavaServerDravoDataSetSupport();

  virtual void SetDBConnection(ui::TDravoConnection* connection);
  ui::TDravoConnection* Connection() const;
  std::string GetTableName() const;
  void SetTableName(const std::string& name);
  // Makes the one-record request of the dataset's table from its layout (none without
  // a table in the connection's dictionary).
  void CreateFetchRecordQuery();
  stmtree::TCursorSpecification* FetchRecordQuery() const { return fetchRecordQuery_.get(); }

 private:
  TDravoDBJava_DataSet& dataSet_;
  std::unique_ptr<stmtree::TCursorSpecification> fetchRecordQuery_;
};

class TkbmMWServerDataSetDravoFieldsSupport {
 public:
  explicit TkbmMWServerDataSetDravoFieldsSupport(TDravoDBJava_DataSet& dataSet) : dataSet_(dataSet) {}
  // The dictionary's description of a column of the dataset's table; false when the
  // dataset has no table or the table no such field.
  bool TryPrepareFieldDef(ui::TFieldInfo& fieldDef, const mwhost::TJavaDBColumnDescription& column) const;
  void PrepareFields();
  void Clear() { fields_.clear(); }
  const ui::TFieldInfoList& FieldInfoList() const { return fields_; }

 private:
  TDravoDBJava_DataSet& dataSet_;
  ui::TFieldInfoList fields_;
};

class TCommonSQLDataSetWrapper {
 public:
  explicit TCommonSQLDataSetWrapper(TDravoDBJava_DataSet& dataSet) : dataSet_(dataSet) {}
  stmtree::TSqlQuery* GetRequest();
  void SetRequest(std::unique_ptr<stmtree::TCursorSpecification> request);
  bool GetForceRequest() const;
  void SetForceRequest(bool on);
  int GetFetchLimit() const;
  void SetFetchLimit(int limit);
  bool GetUniDirectional() const;
  void SetUniDirectional(bool on);

 private:
  TDravoDBJava_DataSet& dataSet_;
};

class TkbmMWDravoJavaDBResolver;

class TkbmMWServerICommitDataChangeSupport {
 public:
  explicit TkbmMWServerICommitDataChangeSupport(TDravoDBJava_DataSet& dataSet);
  ~TkbmMWServerICommitDataChangeSupport();
  // Writes one change: the record's values before it (none for an insert) and after it
  // (none for a delete), in field order.
  void CommitDataChange(ui::TTriggerOperation operation, core::VariantArray before, core::VariantArray after);

 private:
  TDravoDBJava_DataSet& dataSet_;
  std::unique_ptr<TkbmMWDravoJavaDBResolver> resolver_;  // made at the first change
};

class TDravoDBJava_DataSet : public TkbmMWJavaDBQuery, public ui::IWriteAtOnceDataSet {
 public:
  explicit TDravoDBJava_DataSet(ui::TDravoConnection* connection = nullptr);
  ~TDravoDBJava_DataSet() override;
  const char* ClassName() const override { return "TDravoDBJava_DataSet"; }

  TDravoDBJava_Connection* GetDravoDBJavaConnection() const;
  TkbmMWJavaServerDravoDataSetSupport& Support() { return *support_; }
  TkbmMWServerDataSetDravoFieldsSupport& FieldsSupport() { return fieldsSupport_; }
  TCommonSQLDataSetWrapper& SQLWrapper() { return wrapper_; }
  ui::TCustomDataSetLayout& Layout() { return layout_; }
  ui::THintFirstRowsImpl& FirstRowsHint() { return hint_; }
  bool CommitDataChange() const { return commitDataChange_; }
  void SetCommitDataChange(bool on) { commitDataChange_ = on; }
  // The commit-data-change switch, for the framework's code (ui::IWriteAtOnceDataSet).
  void SetWriteAtOnce(bool on) override { SetCommitDataChange(on); }
  void* GetInterface(std::string_view iid) override;

  void SetDBConnection(ui::TDravoConnection* connection) override;
  std::string GetTableName() const override;
  void SetTableName(const std::string& name) override;

  // With value: the memory table's own answer (value filled, true when it is not Null).
  // Without: the null test above.
  bool GetFieldData(const ui::TField& field, core::Variant* value = nullptr);

 protected:
  void DoBeforeOpen() override;
  void InternalOpen() override;
  void InternalClose() override;
  // The post or delete: written at once first when the commit-data-change switch is on.
  void InternalWrite(ui::TTriggerOperation operation) override;
  void InternalSetupFieldDef(ui::TFieldInfo& fieldDef, const mwhost::TJavaDBColumnDescription& column) override;

 private:
  friend class TkbmMWJavaServerDravoDataSetSupport;
  void BaseSetDBConnection(ui::TDravoConnection* connection) { TkbmMWJavaDBQuery::SetDBConnection(connection); }
  void BaseSetTableName(const std::string& name) { TkbmMWJavaDBQuery::SetTableName(name); }

  std::unique_ptr<TkbmMWJavaServerDravoDataSetSupport> support_;
  TkbmMWServerDataSetDravoFieldsSupport fieldsSupport_{*this};
  TCommonSQLDataSetWrapper wrapper_{*this};
  ui::TCustomDataSetLayout layout_;
  ui::THintFirstRowsImpl hint_;
  TkbmMWServerICommitDataChangeSupport commitSupport_{*this};
  bool commitDataChange_ = false;
  bool inGetFieldData_ = false;
};

}  // namespace apsbridge
