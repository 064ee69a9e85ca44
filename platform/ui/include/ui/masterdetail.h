// The master-detail data-change handler: a detail dataset (a table dataset) shows the
// rows whose detail fields equal the linked fields of its master's current record. The
// condition is a named request of the detail's layout with the master's values bound; the
// detail is read again when the master changes in one of the ways its change mode holds.
//
//   TMasterDetailDataChangeHandler& link = AttachMasterDetail(*detail, *master, {"КодЛица"}, {"КодЛица"});
//   link.SetChangeMode(link.ChangeMode() & ~mdcNewRecord);
//   detail->Open();
//
// The handler belongs to the detail dataset (freed with it, found with
// GetMasterDetailHandler); a master that goes first leaves the detail as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {

class TDataSet;
class TField;

// The bits of the change mode: the master changes the detail follows.
enum TMasterDetailChange : std::uint8_t {
  mdcScroll = 0x01,          // the master stands on another record (open, moves, delete, sync)
  mdcLinkFieldEdited = 0x02, // a linked field is written in the master's edit buffer
  mdcPost = 0x04,            // the master record is posted: the detail is read again
  mdcNewRecord = 0x08,       // a new master record is started
  mdcCancel = 0x10,          // the master's edit is cancelled (its stored values come back)
  mdcEdit = 0x20,            // the master's edit starts: the detail is read again as it is stored
  mdcClose = 0x40,           // the master closes: so does the detail, which opens again with it
  mdcAnyFieldEdited = 0x80,  // any field written in the master's edit buffer reads the detail again
};
inline constexpr std::uint8_t kMasterDetailAllChanges = 0xFF;

// The request name of the link's condition in the detail's layout.
extern const char* const kMasterDetailRequest;  // "MasterDetail"

// The detail is read again only for the changes its mode holds; a change that leaves the
// linked values as the detail last read them reads it again only for mdcPost, mdcEdit
// and mdcAnyFieldEdited. A closed detail is not opened by a master change (its condition
// still follows, so its next open shows the master's record).
class TMasterDetailDataChangeHandler : public core::TWBaseClass {
 public:
  // Fails the core framework's contract when the detail has no layout (not a table
  // dataset), the field lists are empty or of different lengths, or detail and master
  // are one dataset.
  TMasterDetailDataChangeHandler(TDataSet& detail, TDataSet& master, std::vector<std::string> masterFields,
                                 std::vector<std::string> detailFields);
  ~TMasterDetailDataChangeHandler() override;
  const char* ClassName() const override { return "TMasterDetailDataChangeHandler"; }

  TDataSet* Detail() const { return detail_; }
  TDataSet* Master() const { return master_.Get(); }
  const std::vector<std::string>& MasterFields() const { return masterFields_; }
  const std::vector<std::string>& DetailFields() const { return detailFields_; }

  std::uint8_t ChangeMode() const { return mode_; }
  void SetChangeMode(std::uint8_t mode) { mode_ = mode; }
  bool Follows(TMasterDetailChange change) const { return (mode_ & change) != 0; }

  // Takes the master's current linked values into the condition and reads the detail
  // again when it is open; an edit of the detail under way is posted first (what the post
  // raises reaches the caller, and the detail stays as it was).
  void Refresh();
  // How many times the master's changes read the detail again (Refresh included).
  int RefreshCount() const { return refreshes_; }

 private:
  std::vector<core::Variant> MasterValues() const;
  void SetCondition(const std::vector<core::Variant>& values);
  // force: read again even when the linked values did not change.
  void Follow(bool force);
  void OnScroll(core::TComEvent& event);
  void OnFieldChange(core::TComEvent& event);
  void OnAfterPost(core::TComEvent& event);
  void OnNewRecord(core::TComEvent& event);
  void OnAfterCancel(core::TComEvent& event);
  void OnStateChange(core::TComEvent& event);
  void Hook(bool install);

  TDataSet* detail_;
  core::TSafeRef<TDataSet> master_;
  std::vector<std::string> masterFields_;
  std::vector<std::string> detailFields_;
  std::uint8_t mode_ = kMasterDetailAllChanges;
  std::vector<core::Variant> shown_;  // the linked values of the condition
  bool closedWithMaster_ = false;
  int refreshes_ = 0;
};

// Makes the handler of detail on master and gives it to the detail (a detail has one:
// attaching again replaces it); the detail's condition follows the master at once.
TMasterDetailDataChangeHandler& AttachMasterDetail(TDataSet& detail, TDataSet& master,
                                                   std::vector<std::string> masterFields,
                                                   std::vector<std::string> detailFields);
// The handler the dataset has as a detail; nullptr when none.
TMasterDetailDataChangeHandler* GetMasterDetailHandler(const TDataSet* detail);

}  // namespace ui
