// The card of a bringing-in (SU_DOST): the record's number within its department and year,
// the brought person's name fields and address line copied from the person record, the
// question whether to draw up a protocol and the list of the protocols drawn up from it
// (DOST_ADM), the person protected once a detention record exists, and the person preset
// into a new detention record. The SU_DOST browser offers to link brought persons to one
// another (TLinkBroughtPlugin).
//
//   qel::RegisterBringCard(true);  // the SU_DOST and DOST_ADM installers, the number request
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"
#include "qel/admpractice/disturberinfo.h"
#include "ui/card.h"
#include "ui/recordlist.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace ui {
class TDataSet;
}

namespace qel {

// The stored request of the greatest "N регистр" of a department ("КодОМ") in the calendar
// year of "ДатаДостав".
inline constexpr const char* kBringNumberRequest = "{3CFCDBC3-6C08-4A92-B406-0EDA2C1C56DA}";
// Set on a bringing-in's dataset while code saves it: the card asks no protocol question.
inline constexpr const char* kAttrBringSavedByCode = "C80L012N0";
// The reason that disables the brought person once a detention record exists.
inline constexpr const char* kBroughtPersonLockReason = "5DUZEO8E5";
// The punishment choice's named request that leaves out punishments of minors (algorithm 29).
inline constexpr const char* kAdultPunishmentsRequest = "BTC1YTSKS";
inline constexpr int kMinorsPunishmentAlgorithm = 29;
// The unique index of bringing-in numbers (department, year, number), as a violation names it.
inline constexpr const char* kBringNumberIndex = "SU_DOST_REGNUM";
// The menu frame of the brought-persons link and the relation type it writes.
inline constexpr const char* kLinkBroughtMenuFrame = "{3CD824E7-7661-425C-905C-5CD302817792}";
inline constexpr int kBroughtPersonsRelationType = 5442;

extern const char* const SBringNumberMissingQuestion;   // 65030
extern const char* const SBringNumberRequired;          // 65029
extern const char* const SBringProtocolExists;          // 65031
extern const char* const SBringMakeProtocolQuestion;    // 65032
extern const char* const SBringGroundNeedsProtocol;     // 65033
extern const char* const SBringNoBroughtPerson;         // 65034
extern const char* const SBringPersonChangeQuestion;    // 65035
extern const char* const SLinkBroughtNoPerson;          // 65173
extern const char* const SLinkBroughtSamePerson;        // 65174
extern const char* const SLinkBroughtExists;            // 65175
extern const char* const SLinkBroughtQuestion;          // 65176

// The brought person's name fields and address line on the bringing-in card.
class TFHBring_DisturberInfo : public TFHAdmProtocolBring_DisturberInfo {
 public:
  explicit TFHBring_DisturberInfo(ui::tCommonViewEditForm& form) : TFHAdmProtocolBring_DisturberInfo(form) {}
  const char* ClassName() const override { return "TFHBring_DisturberInfo"; }
  std::string GetDisturberFieldName() const override { return "КодЛица"; }
  std::string GetDisturberNameFieldName() const override { return "ФИО СоСлов"; }
  std::string GetDisturberTableName() const override;
  // The name fields, then the address line from the person's address.
  void SetDisturberInfo(ui::TField& field) override;
  using TFHAdmProtocolBring_DisturberInfo::SetDisturberInfo;
};

// Saves the bringing-in card's dataset from code (edit or insert state only) with
// kAttrBringSavedByCode on it, and leaves it editing, marked modified, for the card's own save.
void SaveBringFromCode(ui::TDataSet& bringing);

// Creates every handler of the bringing-in card, in the card's fixed order.
void InstallFormHandlers_Bring(ui::tCommonViewEditForm& form, ui::TRowCommand command);

// The SU_DOST browser's menu to link brought persons: a list of bringing-ins whose first
// two persons get a relation of type 5442.
class TLinkBroughtPlugin : public ui::TTableBrowserPlugIn {
 public:
  explicit TLinkBroughtPlugin(ui::TTableBrowserPlugInHost& host);
  ~TLinkBroughtPlugin() override;
  const char* ClassName() const override { return "TLinkBroughtPlugin"; }
  ui::TBrwH_LinkRecordsMenuHandler& MenuHandler() const { return *menu_; }

 private:
  void OnAddToList(core::TComEvent& event);
  void OnLinkRecords(core::TComEvent& event);
  std::unique_ptr<ui::TBrwH_LinkRecordsMenuHandler> menu_;
};

// Fills the SU_DOST and DOST_ADM entries of the card dispatcher, registers the number's
// stored request and the browser plug-in (true); removes the request and the plug-in (false;
// the dispatcher's entries are cleared with all the others).
void RegisterBringCard(bool install);

}  // namespace qel
