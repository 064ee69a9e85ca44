// The wanted-object check: whenever an accounting object comes up on a card (the object's
// own card after it is shown or saved) or is chosen into a field of another card, the user
// is warned at once when the object is wanted:
//   "В Н И М А Н И Е !  %s представляет интерес." with the category's name.
// A person who is not wanted is also checked through the persons linked to it by the
// "ОН ЖЕ" relation (the database-specific operation "4A1NY3FDN"); the first wanted one
// is named "Лицо, связанное с данным лицом связью \"ОН ЖЕ\",". Nothing is refused.
//
//   if (qel::NeedCheckInSearch(connection, "OBJECT_PERSON"))
//   card.AddHandler(std::make_unique<qel::TFHCheckInSearch>(card)); new qel::TCheckInSearchOnSelect(*choiceController);
#pragma once

#include <memory>
#include <string>

#include "core/events.h"
#include "core/idle.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "qel/core/accobjectcategories.h"
#include "ui/card.h"

namespace ui {
class TDataSet;
class TDBObjectChoiceController;
}  // namespace ui

namespace qel {

inline constexpr const char* kInSearchWarning = "В Н И М А Н И Е !  %s представляет интерес.";
inline constexpr const char* kSamePersonSubject = "Лицо, связанное с данным лицом связью \"ОН ЖЕ\",";

// Whether cards and choices of a table (or database object) take part in the check: for an
// accounting-object table the category's "Розыск" (false when the table has no category
// row); otherwise true exactly for SU_ADM and SU_DOST.
bool NeedCheckInSearch(const TAccObjectOwner& owner, const std::string& name);

// Checks the current record of the dataset (the linked persons too for a person) and warns
// when it is wanted; answers whether a warning was shown. Without an answer to
// "4A1NY3FDN" the check of a person who is not wanted raises that operation's
// unsupported text.
bool CheckInSearch(ui::TDataSet& dataSet);

// On cards whose table passes NeedCheckInSearch: checks the card's record at the next idle
// moment after the card shows a record and after each save.
class TFHCheckInSearch : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHCheckInSearch(ui::tCommonViewEditForm& form);
  ~TFHCheckInSearch() override;
  const char* ClassName() const override { return "TFHCheckInSearch"; }

 private:
  void Schedule(core::TComEvent& event);
  void OnIdle();

  std::unique_ptr<core::tIdleClient> client_;
  core::TSafeRef<ui::TDataSet> data_;
};

// On record choices of such tables and of A_OBJEKT: checks the chosen object once the
// choice has settled (the next idle moment after its value changed). Freed with the
// controller.
class TCheckInSearchOnSelect : public core::TWBaseClass {
 public:
  explicit TCheckInSearchOnSelect(ui::TDBObjectChoiceController& controller);
  ~TCheckInSearchOnSelect() override;
  const char* ClassName() const override { return "TCheckInSearchOnSelect"; }

 private:
  void OnIdle();

  ui::TDBObjectChoiceController* controller_;
  std::unique_ptr<core::tIdleClient> client_;
};

}  // namespace qel
