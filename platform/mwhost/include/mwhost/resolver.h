// TkbmMWCustomServerStmtreeDBResolver: writes the changes made to a server dataset's
// memory table to the database. Each entry of the table's versioning delta becomes an
// INSERT, UPDATE or DELETE tree built with the fluent builders on the dataset's table,
// keyed by the table's record-id field (its value before the change), and runs through
// an execute dataset a connection kind supplies. All writes run in one transaction of
// the dataset's connection; the connection's table triggers run around each write. A
// trigger's dataset is a one-record dataset of the resolved table standing on the record
// written: in insert state with the new values, in edit state (the old values as the
// record, the new ones in the edit buffer), or in browse state on a deleted record; the
// statement is built from it once the triggers before the write have run, so a value a
// trigger sets is written too. The record carries the resolved dataset's value
// attributes, and what the triggers leave there goes back to the dataset once the change
// is written. Values go out through the dataset's value driver
// (MakeServerOuterFormValue); on a connection that stores empty values instead of NULLs, a
// field other than the record id or a large object left Null is written as its type's empty value. Any failure rolls
// the transaction back and reaches the caller; the delta is kept. After a successful resolve the delta is committed.
// An UPDATE or DELETE that changes no row (the row is gone, or the server does not let
// this session see it) fails with ERowNotFound: a change is never reported written when
// it was not. An update whose record, after its triggers, differs from the stored values
// in no field (a forced change, made for its triggers) runs no statement.
//
// ResolveDelta writes a delta that came from elsewhere (a client's changes) in the same
// way, with the values in the order of the given fields; the dataset then only names the
// table, the record-id field, the connection and the value driver, and need not be open.
// Each change of such a delta passes CheckClientChange before its triggers run; the
// dataset's own changes (Resolve) do not, nor does ResolveChange, except while a
// TClientWriteScope lives on the thread and the thread writes with the client's origin
// (ui/treeorigin.h): then the change is a client's too (a part's row of a database object
// the client sent whole), checked after its triggers, before it is written.
#pragma once

#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "core/exceptions.h"
#include "mwhost/serverdataset.h"

namespace stmtree {
class TSqlObject;
}

namespace mwhost {

// The text of ERowNotFound: the table's name.
extern const char* const SRowNotFound;

class ERowNotFound : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ERowNotFound"; }
};

// While it lives, the changes its thread's server datasets write at once with the client's
// origin are the client's (see above). Scopes nest.
class TClientWriteScope {
 public:
  TClientWriteScope();
  ~TClientWriteScope();
  TClientWriteScope(const TClientWriteScope&) = delete;
  TClientWriteScope& operator=(const TClientWriteScope&) = delete;
  // True while a scope lives on the thread and the thread writes as the client.
  static bool ClientWrites();
};

class TkbmMWCustomServerStmtreeDBResolver {
 public:
  explicit TkbmMWCustomServerStmtreeDBResolver(TkbmMWCustomServerDBQuery& dataSet) : dataSet_(dataSet) {}
  virtual ~TkbmMWCustomServerStmtreeDBResolver() = default;

  TkbmMWCustomServerDBQuery& DataSet() const { return dataSet_; }
  // Writes the delta; answers the number of statements run.
  int Resolve();
  // Writes delta, whose values follow fields; answers the number of statements run.
  int ResolveDelta(const memtable::TDelta& delta, const ui::TFieldInfoList& fields);
  // Writes one change (the values before and after it, in the dataset's field order) in
  // the connection's transaction, without the triggers: the caller runs them around it.
  void ResolveChange(const memtable::TDeltaEntry& entry);
  // The record of the last change as it was written (after its triggers), in the order of
  // the fields it was resolved with; empty after a delete or before any change.
  const core::VariantArray& WrittenValues() const { return written_; }

 protected:
  // A dataset that executes one statement (its query text set by SetExecuteQueryToDataSet).
  virtual std::unique_ptr<TkbmMWCustomServerDBQuery> CreateExecuteDataSet() = 0;
  virtual void SetExecuteQueryToDataSet(TkbmMWCustomServerDBQuery& executeDataSet,
                                        std::unique_ptr<stmtree::TSqlObject> statement) = 0;
  // A change a client sent, before its triggers: raising refuses it. record is the
  // one-record dataset the triggers get (the stored values as its record on an update).
  virtual void CheckClientChange(const memtable::TDeltaEntry& entry, const ui::TFieldInfoList& fields,
                                 ui::TDataSet& record) {
    (void)entry, (void)fields, (void)record;
  }

 private:
  // The table's record-id fields, each with its index among fields (a record id may have
  // several fields); raises when the dataset has no table or fields lack one of them.
  using TKeyFields = std::vector<std::pair<std::string, int>>;
  TKeyFields KeyFields(const ui::TFieldInfoList& fields) const;
  // Builds and runs the statement of one change, through the triggers when given.
  void WriteChange(const memtable::TDeltaEntry& entry, const ui::TFieldInfoList& fields, ui::ITriggerRegistry* triggers,
                   const TKeyFields& keyFields);
  std::unique_ptr<memtable::TkbmMemTable> RecordDataSet(const memtable::TDeltaEntry& entry,
                                                        const ui::TFieldInfoList& fields) const;
  std::unique_ptr<stmtree::TSqlObject> BuildStatement(const memtable::TDeltaEntry& entry, const ui::TDataSet& record,
                                                      const TKeyFields& keyFields) const;

  int ResolveEntries(const memtable::TDelta& delta, const ui::TFieldInfoList& fields, bool fromClient);

  TkbmMWCustomServerDBQuery& dataSet_;
  core::VariantArray written_;
  bool fromClient_ = false;
};

}  // namespace mwhost
