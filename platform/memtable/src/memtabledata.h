// TMemTableData: the store of one or more memory tables (TkbmMemTable::AttachTo shares
// it): the field definitions, the records in order with their record ids, the record id
// counter, the versioning switch and delta. It does no locking of its own: every caller
// holds Mutex while it reads or changes anything here.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/variant.h"
#include "memtable/delta.h"
#include "ui/field.h"

namespace memtable {

struct TMemRecord {
  std::int64_t RecordID = 0;
  core::VariantArray Values;
  // The values were moved to the one table that holds the record (TkbmMemTable lends
  // them instead of copying) and come back before anything else reads them here.
  bool Lent = false;
};

// One change as the store can undo it: the delta entry, where a deleted record stood,
// and a serial that tells the change apart from every other.
struct TMemChange {
  TDeltaEntry Entry;
  int Position = 0;
  std::uint64_t Serial = 0;
  bool Versioned = false;  // the change is in the delta
};

class TMemTableData {
 public:
  std::recursive_mutex Mutex;
  ui::TFieldInfoList FieldDefs;
  std::vector<TMemRecord> Records;
  bool Versioning = false;

  std::int64_t NextRecordID() { return ++lastRecordID_; }
  // The index of the record with the id (hint, when given, is tried first); -1 if none.
  int IndexOf(std::int64_t recordId, int hint = -1) const;

  // The three changes; each goes into the delta when versioning is on.
  TMemChange Insert(int position, TMemRecord record);
  TMemChange Modify(int position, core::VariantArray values);
  TMemChange Remove(int position);
  // Undoes one change (found by record id; a deleted record goes back where it stood)
  // and drops it from the delta.
  void Undo(const TMemChange& change);
  // Removes records without a trace in the delta (records dropped from a table, a load
  // that failed).
  void Discard(int position, int count);

  const std::vector<TMemChange>& Changes() const { return delta_; }
  void Commit() { delta_.clear(); }
  void Rollback();
  void Clear();

 private:
  TMemChange Record(TChangeKind kind, int position, std::int64_t recordId, core::VariantArray oldValues,
                    core::VariantArray newValues);
  void Revert(const TMemChange& change);

  std::vector<TMemChange> delta_;
  std::int64_t lastRecordID_ = 0;
  std::uint64_t lastSerial_ = 0;
};

}  // namespace memtable
