// Card variants chosen per user: a table may have several registered input forms besides
// its default card. The card's actions button lists them under "Варианты формы ввода:"
// with a tick on the one shown; choosing one stores it as the user's preference
// "CU.form_preferences.<table>" (programparams.h), closes the card and opens it again at
// the next idle run, now in the chosen variant. The default card ("По умолчанию") removes
// the preference.
//
//   qel::RegisterCardForTable("SLOVO1", "Краткая форма", "{...frame id...}");
//   std::string frame;
//   if (qel::TryGetCardFrameIDByTableForUser("SLOVO1", frame)) ...
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idle.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TActionComponent;
class TWActionsButton;
}  // namespace ui

namespace qel {

// The attribute object of the row command's dataset that holds its TCardSelectHandler.
extern const char* const kCardSelectHandlerAttr;  // "8ZI8HE8EM"
// The attribute of a variant item: its frame id ("" for the default card).
extern const char* const kCardVariantFrameAttr;  // "CL5WK5W3Y"
// The attribute of a variant item that shows an image: the image's name.
extern const char* const kCardVariantImageAttr;  // "ImageName"
extern const char* const kCardVariantTickImage;  // "im_Tick"
// The name of the card's actions button (made when the card has none) and the key prefix.
extern const char* const kCardActionsButton;         // "Button_Actions"
extern const char* const kFormPreferencesKeyPrefix;  // "CU.form_preferences"
extern const char* const SCardVariantsSeparator;     // "Варианты формы ввода:"
extern const char* const SCardVariantDefault;        // "По умолчанию"
extern const char* const SCardVariantChangeQuestion;

// Adds the variant caption of a table, or replaces the frame id of a caption registered
// before (the calling thread's registry; tables and captions without regard to case).
void RegisterCardForTable(const std::string& tableName, const std::string& caption, const std::string& frameId);
// The table's variants, sorted by caption (caption, frame id).
std::vector<std::pair<std::string, std::string>> GetCardVariants(const std::string& tableName);
// The program ends: every thread's registry is dropped.
void ReleaseCardVariants();

// The preference key of a table: "CU.form_preferences" + "." + table name.
std::string FormPreferenceKey(const std::string& tableName);
// The user's stored variant of the table; false when none is stored.
bool TryGetCardFrameIDByTableForUser(const std::string& tableName, std::string& frameId);

// The handler of the dataset a row command was performed on: it puts the variant items on
// each card opened from that dataset and opens the card again after a choice.
class TCardSelectHandler : public core::TWBaseClass {
 public:
  explicit TCardSelectHandler(ui::TDataSet& rowCommandDataSet);
  ~TCardSelectHandler() override;
  const char* ClassName() const override { return "TCardSelectHandler"; }

  // Puts the items on the form's actions button (nothing when the table has no variants).
  void AddButtons(ui::TDataSet& cardDataSet, ui::TRowCommand command, const std::string& currentFrameId,
                  ui::tCommonViewEditForm& form);
  const std::string& ShownFrameId() const { return shownFrameId_; }
  // Whether the card is to be opened again at the next idle run.
  bool ReopenPending() const { return idle_ && idle_->Enabled(); }

 private:
  void OnFormDestroying(core::TComEvent& event);
  void OnItemExecute(core::TComEvent& event);
  void Choose(const std::string& frameId);
  void Reopen();
  void HookForm(bool hook);
  // Frees this handler (taking it off its dataset first).
  void FreeSelf();

  ui::TDataSet& rowCommandDataSet_;
  core::TSafeRef<ui::tCommonViewEditForm> form_;
  core::TSafeRef<ui::TDataSet> cardDataSet_;
  ui::TRowCommand command_ = ui::rcView;
  std::unique_ptr<core::tIdleClient> idle_;
  std::string shownFrameId_;
  std::string tableName_;
  bool formHooked_ = false;
  bool reopening_ = false;
};

// Finds or makes the handler of rowCommandDataSet (attribute "8ZI8HE8EM") and lets it add
// the variant items to the form.
void AddCardSelectButtons(ui::TDataSet& rowCommandDataSet, ui::TDataSet& cardDataSet, ui::TRowCommand command,
                          const std::string& currentFrameId, ui::tCommonViewEditForm& form);

// Fills the card building's slots with the user's variant and the variant buttons
// (qelformcreate.h); ClearFormCreateSlots empties them.
void RegisterCardByUser();

}  // namespace qel
