// The operations on criminal cases a decision brings (CR_OPR rows, templates of S_ATTACH):
// an opening on the event (kind 16), a termination (13), a suspension (14), a resumption
// (22). The decision dialog's browser TableBrowser_CrimeOper runs them through its row
// commands: an insert of kind 16 asks for the case first, a modify works on the case of
// the current row; an operation the case already had is refused with a warning, any other
// is confirmed and opens the CR_OPR card with the template, case and event preset.
#pragma once

#include <cstdint>

#include "core/events.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
class TTableBrowser;
}  // namespace ui

namespace qel {

extern const char* const SCaseAlreadyOpenedOnEvent;   // kind 16, the case was opened on this event
extern const char* const SEventAlreadyCaseEpisode;    // kind 16, the event is already an episode
extern const char* const SCaseAlreadyTerminated;      // kind 13
extern const char* const SCaseAlreadySuspended;       // kind 14
extern const char* const SCaseAlreadyResumed;         // kind 22
extern const char* const SEventCaseAlreadyOpened;     // an opening (kind 1) inserted twice
extern const char* const SConfirmCaseOperation;       // "%s": the template's name
extern const char* const SChooseCriminalCase;

class TTabBrHCrimOperList : public core::TWBaseClass {
 public:
  TTabBrHCrimOperList(ui::TTableBrowser& browser, ui::TDataSet& decision, ui::TDataSet& event);
  ~TTabBrHCrimOperList() override;
  const char* ClassName() const override { return "TTabBrHCrimOperList"; }
  // Runs the operation of the decision's kind on the case; true when performed.
  bool TryOperation(const core::Variant& crimeCase);

 private:
  void OnRowCommand(core::TComEvent& event);
  void OnDestroying(core::TComEvent& event);
  core::TSafeRef<ui::TTableBrowser> browser_;
  core::TSafeRef<ui::TDataSet> decision_;
  core::TSafeRef<ui::TDataSet> event_;
};

}  // namespace qel
