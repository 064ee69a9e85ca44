// Scrolling synchronisers: a slave dataset kept on the record that goes with the master's
// current one, and the master brought back to the slave's record when the slave moves. A
// list and the card opened from it, or a list of relations and the card of the related
// object, are such pairs.
//
//   class TByCodeSynchronizer : public ui::TScrollingSynchronizer {
//     using TScrollingSynchronizer::TScrollingSynchronizer;
//     void DoDirectSynchronization() override { Slave()->SyncByKeyValue("Код", Master()->FieldByName("Код").get_Value()); }
//   };
//
// A move of the master ("DLNHWO289": open, scroll, delete, sync) runs DoBeforeScroll and
// then DoDirectSynchronization; a move of the slave runs DoReverseSynchronization. While one
// of them runs, the moves it makes do not start the other, so the pair never chases itself.
// DoBeforeScroll runs once the master stands on its next record, before the slave follows
// (the datasets announce no move in advance): what the slave still holds of the record it
// showed is settled there. Nothing runs for a master or slave that is closed or empty.
// The synchroniser watches both datasets only while it lives, and either may go first.
#pragma once

#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace ui {

class TDataSet;

class TScrollingSynchronizer : public core::TWBaseClass {
 public:
  TScrollingSynchronizer(TDataSet& master, TDataSet& slave);
  ~TScrollingSynchronizer() override;
  const char* ClassName() const override { return "TScrollingSynchronizer"; }

  // Null once the dataset is gone.
  TDataSet* Master() const { return master_.Get(); }
  TDataSet* Slave() const { return slave_.Get(); }

  // What a move of the master does (DoBeforeScroll, DoDirectSynchronization), at once.
  void SynchronizeSlave();
  // What a move of the slave does (DoReverseSynchronization), at once.
  void SynchronizeMaster();

 protected:
  virtual void DoBeforeScroll() {}
  virtual void DoDirectSynchronization() = 0;
  virtual void DoReverseSynchronization() {}

 private:
  void OnMasterScrolled(core::TComEvent& event);
  void OnSlaveScrolled(core::TComEvent& event);
  core::TSafeRef<TDataSet> master_;
  core::TSafeRef<TDataSet> slave_;
  core::TEventHandler masterHandler_;
  core::TEventHandler slaveHandler_;
  bool synchronizing_ = false;
};

// Puts the dataset's cursor on the record it holds whose record id is recId; true when
// found. Not found: the cursor goes back to the record it stood on.
bool LocateRecId(TDataSet& dataSet, const std::string& recId);

}  // namespace ui
