/*
 * Keeps the current records of two data sets in step. A scroll of either one leads to
 * SynchronizeSlave or SynchronizeMaster, which check that a move makes sense and leave the move
 * itself to the Do... methods. Both directions share the synchronizing_ flag, so the scroll caused
 * by one move does not start another one back.
 */
#include "ui/scrollsync.h"

#include "ui/dataset.h"

namespace ui {

namespace {

bool HasRecord(const TDataSet* dataSet) { return dataSet && dataSet->Active() && !dataSet->IsEmpty(); }

// Clears the flag on every way out.
class TSynchronizingScope {
 public:
  // Scopes must not nest: the destructor writes false instead of restoring the earlier value, so
  // callers test the flag before creating one.
  explicit TSynchronizingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TSynchronizingScope() { flag_ = false; }
  TSynchronizingScope(const TSynchronizingScope&) = delete;
  TSynchronizingScope& operator=(const TSynchronizingScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TScrollingSynchronizer::TScrollingSynchronizer(TDataSet& master, TDataSet& slave)
    : master_(&master),
      slave_(&slave),
      masterHandler_(core::EventMethod(this, &TScrollingSynchronizer::OnMasterScrolled)),
      slaveHandler_(core::EventMethod(this, &TScrollingSynchronizer::OnSlaveScrolled)) {
  core::InstallEventHandler(&master, evDataSetAfterScroll, masterHandler_);
  core::InstallEventHandler(&slave, evDataSetAfterScroll, slaveHandler_);
}

// Either data set may have gone before the synchronizer, so each is checked before its handler is
// removed.
TScrollingSynchronizer::~TScrollingSynchronizer() {
  if (TDataSet* master = master_.Get()) core::RemoveEventHandler(master, evDataSetAfterScroll, masterHandler_);
  if (TDataSet* slave = slave_.Get()) core::RemoveEventHandler(slave, evDataSetAfterScroll, slaveHandler_);
}

void TScrollingSynchronizer::SynchronizeSlave() {
  if (synchronizing_ || !HasRecord(Master()) || !Slave()) return;
  TSynchronizingScope scope(synchronizing_);
  DoBeforeScroll();
  DoDirectSynchronization();
}

void TScrollingSynchronizer::SynchronizeMaster() {
  // The master has to be open but may be empty; the slave must have a record to take the position
  // from.
  if (synchronizing_ || !HasRecord(Slave()) || !Master() || !Master()->Active()) return;
  TSynchronizingScope scope(synchronizing_);
  DoReverseSynchronization();
}

void TScrollingSynchronizer::OnMasterScrolled(core::TComEvent& event) {
  core::PassEvent(event);
  SynchronizeSlave();
}

void TScrollingSynchronizer::OnSlaveScrolled(core::TComEvent& event) {
  core::PassEvent(event);
  SynchronizeMaster();
}

// Walks the rows from the first one. On a miss it walks again to the record it started from:
// standing on B among A, B and C, a search for D ends on B with false. An empty id returns false
// without moving.
bool LocateRecId(TDataSet& dataSet, const std::string& recId) {
  if (!dataSet.Active() || dataSet.IsEmpty() || recId.empty()) return false;
  const std::string start = dataSet.GetRecId();
  if (start == recId) return true;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
    if (dataSet.GetRecId() == recId) return true;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
    if (dataSet.GetRecId() == start) break;
  return false;
}

}  // namespace ui
