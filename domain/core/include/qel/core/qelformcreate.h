// Which frame a table's card is built around, the building of the card, and the main
// window's caption. A card frame is a stored frame named by a GUID; the map of the library
// (resources/cardframes/cardframes.json: 16 object frames, then 148 table frames) gives each
// accounting object and table its frame, and the frames of the dictionary's tables that have
// no authored frame are made from the dictionary when the program is built. Other units put
// in their own answers first through "F1C9MFNZ3" and "DF6V798V".
//
//   std::string frame;
//   if (qel::GetFrameIdByTableName("slovo1", frame)) ...   // SLOVO1's frame
//   std::unique_ptr<ui::tCommonViewEditForm> card;
//   if (qel::TryCreateQelDataChangeForm(&source, cardData, ui::rcModify, card)) ...
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
}

namespace qel {

// Application event: the card frame of a table; payload TGetFrameIdByTableNameEvent.
extern const char* const evGetFrameIdByTableName;  // "F1C9MFNZ3"
// Application event: the project's title; payload TGetProjectTitleEvent.
extern const char* const evGetProjectTitle;  // "DF6V798V"

struct TGetFrameIdByTableNameEvent {
  std::string TableName;
  std::string FrameId;  // empty until answered
};
struct TGetProjectTitleEvent {
  std::string Title;  // empty until answered
};

// The semi-automatic acknowledgement card of payments and its caption.
inline constexpr const char* kAcknowledgementFrame = "{B8D29E23-E977-4A99-AA2E-0F3BC5CA413F}";
inline constexpr const char* kAcknowledgementCaption = "Полуавтоматическое квитирование";
// The payment dataset's mark that its card is the acknowledgement form.
inline constexpr const char* kAcknowledgementCardAttr = "7SR4N9RZZ";
// The relation card inside an object card, and elsewhere.
inline constexpr const char* kRelationFrameInObject = "{79751BBF-C1C9-40C9-A5E0-409CC87D34E5}";
inline constexpr const char* kRelationFrame = "{D63C587E-51FC-4DC4-957F-C0023CEEEF92}";

// The two lists as flat lists, name and frame id alternating, in the map's order.
const std::vector<std::string>& ObjectFrameList();  // 32 strings
const std::vector<std::string>& TableFrameList();   // 292 strings

// Sends "F1C9MFNZ3"; its default answer is the user's own card choice, else the object
// list, else the table list (names without regard to case). True when answered.
bool GetFrameIdByTableName(const std::string& tableName, std::string& frameId);

// Builds the card of the row command around the table's frame. False, with no form, when the
// source dataset names no table or the table has no frame; a frame the store does not hold
// raises ui::EFormError naming it (nothing is kept of the card). source may be null (the
// card dataset then names the table).
bool TryCreateQelDataChangeForm(ui::TDataSet* source, ui::TDataSet& cardDataSet, ui::TRowCommand command,
                                std::unique_ptr<ui::tCommonViewEditForm>& form);

// The running program's version record.
struct TProgramVersionInfo {
  std::string ProductName;
  std::string FileVersion;
  std::string ProductVersion;
};

// Sets the main window's caption: the title ("DF6V798V", by default the product name),
// " v " and the two version texts.
void UpdateMainFormCaption();

// What the card building calls in units that come later; an empty slot is skipped.
struct TFormCreateSlots {
  // The user's own card frame for a table.
  std::function<bool(const std::string& tableName, std::string& frameId)> TryGetCardFrameIDByTableForUser;
  // The user's card-choice buttons; form is null when no card was made.
  std::function<void(ui::TDataSet& cardDataSet, ui::TDataSet* source, const std::string& frameId,
                     ui::TRowCommand command, ui::tCommonViewEditForm* form)>
      AddCardSelectButtons;
  // The additional sections of an accounting-object card, and the caption setter of its
  // relation browsers.
  std::function<void(ui::tCommonViewEditForm& form)> BuildAccObjectAdditionalSections;
  std::function<void(ui::tCommonViewEditForm& form)> AttachRelateBrowserCaptionSetter;
  // Whether a relation dataset is shown inside an accounting-object card (empty: it is not).
  std::function<bool(ui::TDataSet& dataSet)> IsRelationDataSetInObjectContext;
  // The running program's version record (empty: the build's own).
  std::function<TProgramVersionInfo()> ProgramVersion;
};
TFormCreateSlots& FormCreateSlots();
void ClearFormCreateSlots();

}  // namespace qel
