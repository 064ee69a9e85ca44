// Two buttons on the technical-data frame of accounting-object cards:
// "Выдача информации" shows, in a dialog, who was given information on the object
// (OUTPUTIN) and whom to tell of interest in it (OB_OWNER); "Категория доступа" edits the
// object's access category and the reason for limiting access in a dialog of its own over
// a second dataset of the card's record, posted when the dialog is confirmed. The reason is
// not stored in the record: it travels to the object's trigger as the dataset attribute
// "18XY19R5U", which writes OB_ACNTS from it.
#pragma once

#include "core/wbase.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace qel {

inline constexpr const char* kTechDataButtonsFrame = "{DC4478D2-3152-468B-9742-9AFFF01AC52D}";
inline constexpr const char* kInformationDeliveryFrame = "{959C9E80-DC0B-403C-8FCD-27361DFC276B}";
inline constexpr const char* kAccessCategoryFrame = "{DC4BB5F6-B562-4CC8-9199-1BE8C4220C62}";
// Dataset attributes the access-category dialog puts on its dataset.
inline constexpr const char* kAttrAccessLimitReasonText = "18XY19R5U";  // the reason's text
inline constexpr const char* kAttrWriteBySystem = "5H1V820TP";          // a write the system makes

// The buttons of one card (the card owns it).
class TQelTechData : public core::TWBaseClass {
 public:
  // Loads the button frame below the technical-data frame's own content.
  TQelTechData(ui::tCommonViewEditForm& form, ui::TComponent& techDataFrame);
  const char* ClassName() const override { return "TQelTechData"; }

 private:
  void OnActionExecute(core::TComEvent& event);
  void ShowInformationDelivery();
  void EditAccessCategory();

  ui::tCommonViewEditForm& form_;
};

// Keeps the reason for limiting access (the memory dataset's "СодержБлок") in step with
// the record: read from OB_ACNTS, handed to the post as "18XY19R5U" (removed when empty).
class TVFH_AccLimReason : public ui::TVirtualFieldsHandler {
 public:
  TVFH_AccLimReason(ui::tCommonViewEditForm& form, ui::TDataSet& reason);
  const char* ClassName() const override { return "TVFH_AccLimReason"; }
  void SetVirtualFields() override;
  void SetFromVirtualFields() override;

 private:
  ui::TDataSet& reason_;
};

// The answer to the technical-data frame of a card ("DASWT14AI"): accounting-object cards
// get their TQelTechData; others nothing.
void QelPrepareTechDataFrame(ui::tCommonViewEditForm& form, ui::TComponent* techDataFrame);

}  // namespace qel
