// Cards: the forms that show and edit one record of a dataset. A card
// (tCommonViewEditForm) has two data sources, "DataSource_Main" on the card's dataset and
// "DataSource_Source" on the dataset the command came from; tViewForm is a card without
// editing. Open cards are found by dataset (TryFindDataChangeForm) and by any of their
// components (owner walk, FindCardOf).
//
// CreateFormByCommand builds a card and raises its events in this order:
//   "KBLJZL3XK"  the card form is asked for (a handler sets Form and Handled; nobody
//                answering, the default builds a card from the table spec: the card
//                shell frame and one TDBEditFrame per field of the table),
//   (the card's table data sources get their datasets on the card dataset's connection,
//   cards/tabledatasource.h),
//   "860UMJB6K"  once per edit frame, "C6CS3ZR5M" once per field control (TDBEdit),
//   "DASWT14AI"  once per technical-data frame (TTechDataFrame, components.h; a card of a
//                database-object dataset gets one when its frame has none),
//   "I4CW6EQWP"  the card dataset's record controller is made (CreateRecordController,
//                ui/recordcontroller.h; payload the controller; not sent again when the
//                dataset already has one),
//   "3DVQ3H8SQ"  once per TDBEditFrame: it made its input controller (objectchoice.h),
//   "AAUJ6K6D5"  the card is prepared (form and row command),
//   "EQHSE45L7"  the card is whole (dataset, form, row command).
// The access check and "I4ZRV03PO" come before it (ui/rowcommand.h) and the port after
// it. Handlers made at "AAUJ6K6D5" therefore find the controller made and the dataset
// already in the command's state.
//
// Closing a card: Close(mrOk) on an editing card posts its dataset first (the
// tfhFormModalPostOnCloseHelper every card gets); a post that raises keeps the card
// open in its state and shows the error at the port, unless a handler of the application
// event "B6D6WTL1A" (payload TCardPostFailedEvent, sent first) marks it handled; a silent
// abort (EAbort) is never shown: the card stays open with its data. Every close asks the form's object
// event "H5N65CRT3" (payload TCloseQueryEvent), which may refuse; a refused close leaves
// the modal result at mrNone. Other closes cancel the dataset's edit.
//
// After each post of the card's record, the card reads its table browsers again, each
// unless its dataset answers "73D4BEI4N" (tablebrowser.h) that it needs no update.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/saferef.h"
#include "dataschema/schemaspec.h"
#include "ui/components.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}

namespace ui {

class TDataSet;
class TDravoConnection;
class TField;
class TDataSetRecordController;

extern const char* const evCreateDataChangeForm;    // "KBLJZL3XK"
extern const char* const evEditFramePrepared;       // "860UMJB6K"
extern const char* const evFieldControlPrepared;    // "C6CS3ZR5M"
extern const char* const evPrepareForm;             // "AAUJ6K6D5"
extern const char* const evDataChangeFormPrepared;  // "EQHSE45L7"
extern const char* const evFormCloseQuery;          // "H5N65CRT3"
extern const char* const evEditFormReadOnlyNotify;  // "KAGH2WST4"
extern const char* const evFormShow;                // "GV1YIYXYX"
extern const char* const evCardPostFailed;          // "B6D6WTL1A" (application; TCardPostFailedEvent)
extern const char* const evPrepareTechDataFrame;    // "DASWT14AI" (application; TPrepareTechDataFrameEvent)

inline constexpr const char* kCardShellFrame = "{5B0C2E61-3F4A-4C8E-9A1D-7E2F60C1A001}";

class tCommonViewEditForm : public TForm {
 public:
  // The two data sources are made here; dataSet and source may be null until bound.
  tCommonViewEditForm(TDataSet* dataSet, TDataSet* source, TRowCommand command);
  ~tCommonViewEditForm() override;
  const char* ClassName() const override { return "tCommonViewEditForm"; }

  TDataSet* DataSet() const { return dataSet_; }
  TDataSet* SourceDataSet() const { return source_; }
  TDataSourceComponent* MainDataSource() const { return main_; }
  TRowCommand RowCommand() const { return command_; }
  virtual bool CanEdit() const { return command_ != rcView && command_ != rcDelete; }
  bool ReadOnly() const { return readOnly_ || !CanEdit(); }

  // The edit frame of a field of the main dataset; nullptr when the card has none.
  TDBEditFrame* FindEditFrame(const std::string& fieldName);
  // The focused control; SetFocus takes a component of this card. Focusing another
  // control leaves the active one as FocusNextControl does.
  TComponent* ActiveControl() const { return active_.Get(); }
  void SetFocus(TComponent* control);
  // The focus leaves the active control for the next one: the next visible, enabled
  // sibling in tab order, else none. An edit frame left sends its exit event "CKWMMZ487"
  // and tells its dataset's record controller that its field was left ("6TES88WXL",
  // whose default checks the field, ui/recordcontroller.h), as a person leaving it does,
  // so an edit in progress ends before what follows reads the record; a refusal of that
  // check raises and the focus stays.
  void FocusNextControl();
  // Context values handlers set for the requests made from this card.
  std::vector<std::string> Context;

  // Asks "H5N65CRT3", posts or cancels (see the header's note); answers whether closed.
  bool CloseCard(int modalResult);
  // Sends "GV1YIYXYX" on the card, then shows it through the port until a close is
  // accepted (a refused close shows it again); answers the modal result.
  int ShowCard();
  // Handler objects that live as long as the card.
  template <class H>
  H* AddHandler(std::unique_ptr<H> handler) {
    H* raw = handler.get();
    handlers_.push_back(std::move(handler));
    return raw;
  }

 private:
  void OnReadOnlyNotify(core::TComEvent& event);
  void LeaveActiveControl();
  TDataSet* dataSet_;
  TDataSet* source_;
  TRowCommand command_;
  TDataSourceComponent* main_;
  // A control removed from the card reads as none.
  core::TSafeRef<TComponent> active_;
  bool readOnly_ = false;
  std::vector<std::unique_ptr<core::TWBaseClass>> handlers_;
};

// A card that only shows its record.
class tViewForm : public tCommonViewEditForm {
 public:
  tViewForm(TDataSet* dataSet, TDataSet* source) : tCommonViewEditForm(dataSet, source, rcView) {}
  const char* ClassName() const override { return "tViewForm"; }
  bool CanEdit() const override { return false; }
};

// Payload of "H5N65CRT3".
struct TCloseQueryEvent {
  int ModalResult = 0;
  bool CanClose = true;
};

// Payload of "B6D6WTL1A": the card whose post failed and the exception; a handler that
// sets Handled keeps the message from the person.
struct TCardPostFailedEvent {
  tCommonViewEditForm* Form = nullptr;
  const std::exception* Exception = nullptr;
  bool Handled = false;
};

// Payload of "KAGH2WST4".
struct tEvent_EditForm_ReadOnlyNotify {
  bool ReadOnly = false;
  std::string Reason;
};

// Payload of "KBLJZL3XK".
struct TCreateDataChangeFormEvent {
  TDataSet* Source = nullptr;
  TDataSet* DataSet = nullptr;
  std::unique_ptr<tCommonViewEditForm> Form;
  TRowCommand RowCommand = rcView;
  std::string FrameGuid;
};

// Payload of "860UMJB6K" / "C6CS3ZR5M" / "I4CW6EQWP" / "AAUJ6K6D5" / "EQHSE45L7".
struct TEditFramePreparedEvent {
  TEditFrame* Frame = nullptr;
  tCommonViewEditForm* Form = nullptr;
};
struct TFieldControlPreparedEvent {
  TComponent* Control = nullptr;
  TDataSet* DataSet = nullptr;
};
struct TPrepareTechDataFrameEvent {
  TComponent* Frame = nullptr;
  tCommonViewEditForm* Card = nullptr;
};

struct TPrepareFormEvent {
  tCommonViewEditForm* Form = nullptr;
  TRowCommand RowCommand = rcView;
};
struct TDataChangeFormPreparedEvent {
  TDataSet* DataSet = nullptr;
  TComponent* Component = nullptr;
  tCommonViewEditForm* Form = nullptr;
  TRowCommand RowCommand = rcView;
};

// Builds the card of dataSet (events in the header's order); nullptr when no card can be
// made (the default needs a table spec). frameGuid, when not empty, is loaded into the
// default card's main panel instead of the generated edit frames.
std::unique_ptr<tCommonViewEditForm> CreateFormByCommand(TDataSet& dataSet, TDataSet* source,
                                                         const std::string& frameGuid, TRowCommand command);
// The card itself, without its events: what the default answer of "KBLJZL3XK" makes, for a
// handler that answers with a frame of its choice. With a frame the card needs no table
// description (its caption is then the dataset's table name); without one, nullptr when
// the dataset has none. A frame the store does not hold raises EFormError naming it.
std::unique_ptr<tCommonViewEditForm> BuildDataChangeForm(TDataSet& dataSet, TDataSet* source,
                                                         const std::string& frameGuid, TRowCommand command);
// The same from the dataset alone (no source, no frame).
std::unique_ptr<tCommonViewEditForm> CreateForm(TDataSet& dataSet, TRowCommand command);

// The open card showing dataSet; nullptr when none.
tCommonViewEditForm* TryFindDataChangeForm(TDataSet* dataSet);
// The card a component lies in (owner walk); nullptr when none.
tCommonViewEditForm* FindCardOf(TComponent* component);
// The card a form belongs to: the form itself when it is a card, else the card one of
// whose sections opened it (OpenSection, ui/section.h); nullptr when none.
tCommonViewEditForm* FindCardOfForm(TForm& form);
// The table of the card a component lies in; "" when none.
std::string TryGetDataChangeFormTableName(TComponent* component);
// True when a section browser of an open card shows dataSet.
bool IsSectionDataSet(TDataSet* dataSet);
// The open card one of whose section browsers shows dataSet; nullptr when none.
tCommonViewEditForm* FindSectionCard(TDataSet* dataSet);
// Every open card, oldest first.
std::vector<tCommonViewEditForm*> OpenCards();

// Sends "KAGH2WST4" on the form.
void NotifyEditFormReadOnly(tCommonViewEditForm& form, bool readOnly, const std::string& reason);

// The base of card handlers: made for a card, lives as long as it (the card owns it).
class TCommonViewEditFormHandler : public core::TWBaseClass {
 public:
  explicit TCommonViewEditFormHandler(tCommonViewEditForm& form) : form_(form) {}
  const char* ClassName() const override { return "TCommonViewEditFormHandler"; }
  tCommonViewEditForm& Form() const { return form_; }
  TDataSet* GetDataSet() const { return form_.DataSet(); }
  TDravoConnection* GetConnection() const;
  TDataSetRecordController* GetRecordController() const;

 private:
  tCommonViewEditForm& form_;
};

// Keeps virtual fields (values the record does not store) in step with the card's
// record: SetVirtualFields when a record is inserted or the dataset opens,
// SetFromVirtualFields before each post.
//
// A handler that names its virtual dataset (SetVirtualDataSet) takes part in a partly
// disabled record change (PartlyDisableRecordChange): each virtual field is judged by
// the dictionary entry PartlyDisableRecordChange_GetFieldSpec answers for it, so a
// virtual field that stands for a field of the record is locked with that field.
class TVirtualFieldsHandler : public TCommonViewEditFormHandler {
 public:
  explicit TVirtualFieldsHandler(tCommonViewEditForm& form);
  ~TVirtualFieldsHandler() override;
  const char* ClassName() const override { return "TVirtualFieldsHandler"; }
  virtual void SetVirtualFields() = 0;
  virtual void SetFromVirtualFields() = 0;
  // The dictionary entry that governs a virtual field under a partly disabled record change:
  // the base answers the field's own (none for a memory field, which stays editable).
  virtual dataschema::IFieldSpecPtr PartlyDisableRecordChange_GetFieldSpec(const TField& field) const;

  TDataSet* VirtualDataSet() const { return virtual_.Get(); }
  void SetVirtualDataSet(TDataSet& fields) { virtual_ = core::TSafeRef<TDataSet>(&fields); }

 private:
  void OnFill(core::TComEvent& event);
  void OnBeforePost(core::TComEvent& event);
  void OnPartlyDisable(core::TComEvent& event);
  core::TSafeRef<TDataSet> virtual_;
};

// A field may change under a partly disabled record change when this answers true for
// its dictionary entry.
using TFieldChangeRule = std::function<bool(const dataschema::IFieldSpecPtr& spec)>;

// Partly disabled record change of a card: every field of the card's record whose
// dictionary entry mayChange refuses is disabled on the record controller under the reason,
// the others are enabled again under it; so are the virtual fields of the card's
// virtual-fields handlers, judged by the dictionary entry each handler answers. Called
// again with another rule under the same reason, it replaces the first.
void PartlyDisableRecordChange(tCommonViewEditForm& card, const std::string& reason, const TFieldChangeRule& mayChange);

// Posts the card's dataset when the card closes with mrOk and cancels it otherwise;
// every card has one. A post that raises refuses the close.
class tfhFormModalPostOnCloseHelper : public TCommonViewEditFormHandler {
 public:
  explicit tfhFormModalPostOnCloseHelper(tCommonViewEditForm& form);
  const char* ClassName() const override { return "tfhFormModalPostOnCloseHelper"; }

 private:
  void OnCloseQuery(core::TComEvent& event);
};

}  // namespace ui
