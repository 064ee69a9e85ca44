// TkbmMWDravoJavaDBResolver: the resolver of the bridge's server datasets. Each INSERT,
// UPDATE and DELETE tree of the delta is distilled for the dataset's connection, given
// the dataset's table-name translators, and sent to the application server as its JSON
// text through "execute-command" by a query dataset with the resolved dataset's session,
// asynchronous manager and pool. Each row a client sends passes the client row checks
// (rowchecks.h) before its triggers.
#pragma once

#include <memory>

#include "connection/javaquery.h"
#include "mwhost/resolver.h"

namespace apsbridge {

class TkbmMWDravoJavaDBResolver : public mwhost::TkbmMWCustomServerStmtreeDBResolver {
 public:
  explicit TkbmMWDravoJavaDBResolver(TkbmMWJavaDBQuery& dataSet)
      : mwhost::TkbmMWCustomServerStmtreeDBResolver(dataSet), query_(dataSet) {}

 protected:
  std::unique_ptr<mwhost::TkbmMWCustomServerDBQuery> CreateExecuteDataSet() override;
  void SetExecuteQueryToDataSet(mwhost::TkbmMWCustomServerDBQuery& executeDataSet,
                                std::unique_ptr<stmtree::TSqlObject> statement) override;
  // Runs the bridge's client row checks (rowchecks.h).
  void CheckClientChange(const memtable::TDeltaEntry& entry, const ui::TFieldInfoList& fields,
                         ui::TDataSet& record) override;

 private:
  TkbmMWJavaDBQuery& query_;
};

}  // namespace apsbridge
