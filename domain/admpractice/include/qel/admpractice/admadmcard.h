// The card of a protocol for non-execution (ADM_ADM): a ruling on a source protocol
// ("КодАдмНар.") was not executed, so a new protocol ("НовАдмпрот") is drawn up against
// the same offender. The choice of the new protocol offers only protocols of the source's
// offender and offender category, refuses one whose offence precedes the source's or that
// is already used by another ADM_ADM row, and a protocol created from the choice list
// starts with the kind of offence matching the source's punishment. The protocol card
// derives its own non-execution frame from TFHAdmAdm_NewAdmProtocol.
//
//   qel::InstallFormHandlers_ADM_ADM(card);   // from the prepare-form dispatcher
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDBEditFrame;
class TDBObjectChoice;
}  // namespace ui

namespace qel {

// The named request of the new-protocol choice.
extern const char* const kNewAdmProtocolRequest;  // "2WEODLV3X"
// Attribute of the choice browser's dataset: copying a record there is refused.
extern const char* const kNoCopyInChoiceAttr;  // "79HOCCMYL"

extern const char* const SSourceAdmProtocolFirst;
extern const char* const SSourceWithoutOffenderAndCategory;
extern const char* const SSourceWithoutOffender;
extern const char* const SSourceWithoutCategory;
extern const char* const SChosenOffenceEarlier;
extern const char* const SChosenUsedByAnotherNonExecution;

// Watches the record choice of the named edit frame and keeps the source protocol's data
// the choice depends on. Lives as long as its card.
class TFHAdmAdm_NewAdmProtocol : public ui::TCommonViewEditFormHandler {
 public:
  // A card without the frame fails the core framework's contract naming it.
  TFHAdmAdm_NewAdmProtocol(ui::tCommonViewEditForm& form, const std::string& editFrameName);
  ~TFHAdmAdm_NewAdmProtocol() override;
  const char* ClassName() const override { return "TFHAdmAdm_NewAdmProtocol"; }

  // The source protocol's row (reads "Категория" and "КодОбъекта"); nullptr: no source.
  void UpdateRequest(const ui::TDataSet* row);
  void UpdatePunishment(const core::Variant& value) { punishment_ = value; }
  void UpdateCommitDate(const core::Variant& value) { commitDate_ = value; }
  // The frame's input control changed: handlers move from the previous choice to the new.
  void OnDBObjectChoiceChange(ui::TComponent* newControl, ui::TComponent* previousControl);

  ui::TDBObjectChoice* Choice() const { return choice_.Get(); }
  bool SourceKnown() const { return known_; }
  bool SourceHasCategory() const { return hasCategory_; }
  bool SourceHasOffender() const { return hasOffender_; }
  const core::Variant& SourceCategory() const { return category_; }
  const core::Variant& SourceOffender() const { return offender_; }

 protected:
  virtual void SetRequest() {}
  virtual void ClearRequest() {}

 private:
  void Attach(ui::TDBObjectChoice* choice, bool on);
  void OnEllipsisClick(core::TComEvent& event);
  void OnPrepareChoiceBrowser(core::TComEvent& event);
  void OnValidateChosen(core::TComEvent& event);

  core::TSafeRef<ui::TDBEditFrame> frame_;
  core::TSafeRef<core::TWBaseClass> watcher_;
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  bool ending_ = false;
  bool known_ = false;
  bool hasCategory_ = false;
  bool hasOffender_ = false;
  core::Variant category_;
  core::Variant offender_;
  core::Variant punishment_;
  core::Variant commitDate_;
};

// On the ADM_ADM card: the source protocol is the card's "КодАдмНар."; the choice offers
// the protocols of its category and offender.
class TFHNewAdmProtocol : public TFHAdmAdm_NewAdmProtocol {
 public:
  explicit TFHNewAdmProtocol(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHNewAdmProtocol"; }

 protected:
  void SetRequest() override;
  void ClearRequest() override;

 private:
  void LoadSource(const core::Variant& protocol);
};

// Copying an ADM_ADM row is refused (the access-denied error without a text); the other
// row commands pass.
class TRCAC_ADM_ADM : public ui::TRowCommandAccessChecker {
 public:
  const char* ClassName() const override { return "TRCAC_ADM_ADM"; }
  void CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool flag) override;
};

void InstallFormHandlers_ADM_ADM(ui::tCommonViewEditForm& form);
// Fills the ADM_ADM entry of the card installers (the library's finalization empties it)
// and the protocol card's slots of the non-execution choice and the criminal-responsibility
// check; UnregisterAdmAdmCard empties those slots.
void RegisterAdmAdmCard();
void UnregisterAdmAdmCard();

}  // namespace qel
