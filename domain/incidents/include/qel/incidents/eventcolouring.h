// The event card's colouring (Окраска): when the field may be edited, the check that a
// region requiring the scene's colouring gets one before an event is saved, and the
// service line (ЛинияСлуж.) the articles of a new colouring point to most often.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_CommitPlaceDyeing>(form));
#pragma once

#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDravoConnection;
class TSection_Browser;
}  // namespace ui

namespace qel {

inline constexpr const char* kColouringLockKey = "1T85H4ZKU";
inline constexpr const char* kColouringSection = "Okraska";
extern const char* const SColouringSectionUnavailable;
extern const char* const SCommitPlaceColouringRequired;

// Окраска is editable on a new record, while it is empty, or while the event has no
// decision article and no decision of the event names article 0.
class TFHEvent_Dye : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_Dye(ui::tCommonViewEditForm& form);
  ~TFHEvent_Dye() override;
  const char* ClassName() const override { return "TFHEvent_Dye"; }
  void Evaluate();

 private:
  void OnPrepareRecord(core::TComEvent& event);
  bool DecisionArticleAllowsEdit() const;
};

// Before each post (not the provisional one of a new record): with REK_REG.МестоСовер
// true the event must hold a colouring of category 2 ("МЕСТО СОВЕРШЕНИЯ").
class TFHEvent_CommitPlaceDyeing : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_CommitPlaceDyeing(ui::tCommonViewEditForm& form);
  ~TFHEvent_CommitPlaceDyeing() override;
  const char* ClassName() const override { return "TFHEvent_CommitPlaceDyeing"; }

 private:
  void OnBeforePost(core::TComEvent& event);
  core::TSafeRef<ui::TSection_Browser> section_;
};

// The service line most of the colouring's articles belong to (S_STAT, S_ST_LIN); none:
// Null. A tie gives the first line the server lists.
core::Variant ServiceLineOfColouring(ui::TDravoConnection& connection, const core::Variant& colouring);

// An edit of Окраска sets ЛинияСлуж. to ServiceLineOfColouring; no line leaves it.
class TFEvent_IncidentDyeing : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFEvent_IncidentDyeing(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFEvent_IncidentDyeing"; }

 private:
  void OnColouringEdited();
};

}  // namespace qel
