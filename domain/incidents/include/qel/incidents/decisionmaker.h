// Taking a decision on an event: the user picks the decision kind among those allowed for
// the event, fills the decision dialog (the decision card's frame in a "Принять решение"
// form) and "Сохранить" writes the decision (SB_RESH), mirrors it onto the event (O_SOBIT)
// and makes the follow-up writes the kind's algorithm codes ask for, in one transaction.
//
//   if (qel::TakeDecision(*eventDataSet)) ...   // the event card's decision button
//
// The decision record the dialog edits is never posted: the save writes a new row from its
// values. A save refused by a compound key, or by the user, keeps the dialog open silently;
// any other failure is shown and keeps it open; in both cases nothing of the save stays.
// The events browser reaches the same operation through TDecisionPlugIn ("Принять
// решение", Ctrl+H), which first asks the row-command check whether the user may modify the
// event; TAssignTestPlugIn ("Назначить проверку", Ctrl+J) opens a new verification.
#pragma once

#include <memory>
#include <string>

#include "core/events.h"
#include "core/wbase.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

inline constexpr const char* kDecisionFormResource = "{DBAC04C8-583D-41D3-AC06-40FCA5930808}";
inline constexpr const char* kDecisionFormCaption = "Принять решение";
inline constexpr const char* kDecisionCardFrame = "{F774ABE5-4300-44B3-BB35-F80A4DCF99AB}";
inline constexpr const char* kEpisodeConfirmFormResource = "{D7AC75D9-B58B-4AD8-B053-82633608A85B}";
inline constexpr const char* kEpisodeConfirmCaption = "Внимание!";
// Relations between an event and the leading КУСП it was attached to.
inline constexpr int kAttachedToKuspRelationType = 5459;
// Dataset attributes the save sets on the event it posts.
inline constexpr const char* kAttrDecisionMirror = "39JPQFIML";
inline constexpr const char* kAttrChangeStampFields = "HT9IAYOJY_88UH1TOLQ_75YM3N9Q";

extern const char* const SDecisionEmptyEventSelection;
extern const char* const SCaseOpeningOnlyInKusp;
extern const char* const SRelationCopyOtherObject;  // "%s": the relation's id_RELAT
extern const char* const SAttachedToLeadingKusp;    // journal name, "N регистр", registration date
extern const char* const SEpisodeDecisionExists;
extern const char* const SEpisodeEventsList;

// Takes a decision on the current event of the dataset; true when one was saved. Raises on
// the refusals before the dialog; a cancelled kind choice ends silently (ui::EAbort).
bool TakeDecision(ui::TDataSet& eventDataSet);

class TForm_Decision;

class TDecisionMaker : public core::TWBaseClass {
 public:
  explicit TDecisionMaker(ui::TDataSet& eventDataSet);
  ~TDecisionMaker() override;
  const char* ClassName() const override { return "TDecisionMaker"; }

  bool Run();

  ui::TDravoConnection& Connection() const { return connection_; }
  ui::TDataSet& EventDataSet() const { return *event_; }
  ui::TDataSet* DecisionKind() const { return kind_.get(); }
  ui::TDataSet* DecisionDataSet() const { return decision_.get(); }
  ui::TDataSet* AdmDataSet() const { return adm_.get(); }

  // The S_RESH rows the event may be decided with (the kind choice's list).
  stmtree::ICursorSpecificationPtr OfferedKindsRequest();
  // The closing save: true when the decision was written.
  bool Save();

 private:
  void ChooseKind();
  void PrepareDecisionRecord();
  std::unique_ptr<TForm_Decision> BuildDialog();
  void OnRecordControllerCreated(core::TComEvent& event);
  void OnCheckRowCommandAccess(core::TComEvent& event);
  void OnCreateForm(core::TComEvent& event);
  bool KindHas(int code) const;
  core::Variant EventField(const std::string& name) const;
  // Steps of the save inside its transaction.
  void WriteAdmEntry();
  void CarryOverToLeadingKusp(ui::TDataSet& decision);
  void ApplyArticleFields();
  void WriteTransfer(ui::TDataSet& decision);
  bool ConfirmEpisode();

  ui::TDravoConnection& connection_;
  std::unique_ptr<ui::TDataSet> event_;
  std::unique_ptr<ui::TDataSet> kind_;
  std::unique_ptr<ui::TDataSet> decision_;
  std::unique_ptr<ui::TDataSet> adm_;
  core::TEventHandler controllerHandler_;
  core::TEventHandler accessHandler_;
  core::TEventHandler formHandler_;
};

// The decision dialog: the form resource with the decision card's frame in Panel_Main and
// the "Сохранить" button in Panel_Control; a card of the decision record.
class TForm_Decision : public ui::tCommonViewEditForm {
 public:
  TForm_Decision(TDecisionMaker& maker, ui::TDataSet& decision, ui::TDataSet& event);
  ~TForm_Decision() override;
  const char* ClassName() const override { return "TForm_Decision"; }

 private:
  void OnCloseQuery(core::TComEvent& event);
  void OnShow(core::TComEvent& event);
  TDecisionMaker& maker_;
};

// The list of events that already hold a decision with the same episode, case number and
// year; "Да" answers 1.
class TEpisodeConfirmForm : public ui::TForm {
 public:
  explicit TEpisodeConfirmForm(std::unique_ptr<ui::TDataSet> events);
  const char* ClassName() const override { return "TEpisodeConfirmForm"; }
};

// Adds (true) or removes (false) the two plug-ins of O_SOBIT browsers by class name.
void RegisterDecisionPlugIns(bool install);

}  // namespace qel
