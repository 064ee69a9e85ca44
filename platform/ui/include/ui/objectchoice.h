// Edit-frame input controllers and record choices at work.
//
// An edit frame (TDBEditFrame, components.h) edits its field through an input
// controller; the controller holds the control the person types into (the frame
// itself) and announces a new one with "AGC9NODF1" on the controller (payload the
// control, TComponent*). ResetControl makes the controller anew and sends "3DVQ3H8SQ"
// on the frame, so handlers take the frame's new controller there. A record choice gets
// a TDBObjectChoiceController, which, on taking the choice as its control, sends the
// application event "55KF8CDYN" (payload the TDBObjectChoice*): handlers set the
// choice's named requests there.
//
// Choosing a record (TDBObjectChoice::EllipsisClick):
//   "1UVP1Z1RA"  on the choice (payload TChoiceEllipsisEvent); a handler that answers
//                stops the dialog; otherwise the default runs it:
//   the browser dataset is a table dataset of the choice's table restricted by the
//   composite request, made on the connection of the frame's dataset, laid out by the
//   choice's ChoiceLayout when it names one (a stored layout of that name the table
//   lacks: EFormError, ui/browserlayout.h);
//   "BTPYXVESC"  application event (payload TPrepareChoiceBrowserEvent), then
//   "4HKQ1RKC"   on the choice (the same payload), before the dataset opens;
//   the browser form (caption: the frame's caption; one TTableBrowser "TableBrowser")
//   is shown through the interaction port; with mrOk and a current record the record
//   is taken:
//   "IWTFNQ1N4"  on the choice (payload TChoiceKeyValueEvent): the key value is checked,
//   "JKSWYD1H9"  on the choice (payload TChoiceValidateFieldEvent, the chosen row): a
//                handler refuses with EAbortValidation or core::EAbort;
//   then the key goes into the field of the frame's dataset (put into edit state when
//   browsing), which the dataset announces like any change of a field.
// A refusal raises to the caller and leaves the field as it was.
//
// Every dataset the choice makes of its rows (the browser's, a typed key's lookup) carries
// the named requests and then goes out with "1KEXXO6ZO" on the choice (payload
// TChoiceDataSetEvent), before it opens: handlers add what they build per dataset.
// The record the field's value names (TDBObjectChoice::ValueRecord) is looked up while
// "1I4AVSJHI" goes out on the choice (payload TChoiceValueRecordEvent): the default reads
// the choice's TableName by its KeyField, so a handler that passes the event on with
// another table and key set for its length makes the value name a record of that table.
// A request's parameters are bound as values (SetRequestParam): never part of its text.
#pragma once

#include <memory>
#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/components.h"
#include "ui/shellsurface.h"

namespace ui {

class TDataSet;
class TTableBrowser;
class TForm;

extern const char* const evEditFrameResetControl;       // "3DVQ3H8SQ" (on the frame)
extern const char* const evInputControllerNewControl;   // "AGC9NODF1" (on the controller; payload TComponent*)
extern const char* const evDBObjectChoicePrepare;       // "55KF8CDYN" (application; payload TDBObjectChoice*)
extern const char* const evPrepareChoiceBrowser;        // "BTPYXVESC" (application; TPrepareChoiceBrowserEvent)
extern const char* const evChoicePrepareChoiceBrowser;  // "4HKQ1RKC" (on the choice; TPrepareChoiceBrowserEvent)
extern const char* const evChoiceEllipsisClick;         // "1UVP1Z1RA" (on the choice; TChoiceEllipsisEvent)
extern const char* const evChoiceKeyDown;               // "AOVBOTQZQ" (on the edit frame; TChoiceKeyDownEvent)
extern const char* const evChoiceValidateKeyValue;      // "IWTFNQ1N4" (on the choice; TChoiceKeyValueEvent)
extern const char* const evChoiceValidateField;         // "JKSWYD1H9" (on the choice; TChoiceValidateFieldEvent)
extern const char* const evChoiceValueRecord;           // "1I4AVSJHI" (on the choice; TChoiceValueRecordEvent)
extern const char* const evChoiceDataSetPrepared;       // "1KEXXO6ZO" (on the choice; TChoiceDataSetEvent)

constexpr int kKeyDelete = 46;
constexpr int kKeyDownArrow = 40;

struct TChoiceEllipsisEvent {
  TDBObjectChoice* Choice = nullptr;
  bool Chosen = false;  // a value was chosen
};

struct TPrepareChoiceBrowserEvent {
  TDBObjectChoice* Choice = nullptr;
  TTableBrowser* Browser = nullptr;
};

struct TChoiceKeyDownEvent {
  int Key = 0;
  int Shift = 0;  // modifier keys; 0 none
};

struct TChoiceKeyValueEvent {
  TDBObjectChoice* Choice = nullptr;
  core::Variant KeyValue;
};

struct TChoiceValidateFieldEvent {
  TDBObjectChoice* Choice = nullptr;
  TDataSet* Chosen = nullptr;  // standing on the chosen row of the choice's table
};

struct TChoiceValueRecordEvent {
  TDBObjectChoice* Choice = nullptr;
  core::Variant Value;               // the field's value
  std::unique_ptr<TDataSet> Record;  // out: opened on the row it names (empty when none)
};

struct TChoiceDataSetEvent {
  TDBObjectChoice* Choice = nullptr;
  TDataSet* DataSet = nullptr;  // not open yet
};

// The input controller of an edit frame; the frame owns it.
class TDBInputController : public core::TWBaseClass {
 public:
  explicit TDBInputController(TDBEditFrame& frame) : frame_(&frame) {}
  ~TDBInputController() override;
  const char* ClassName() const override { return "TDBInputController"; }
  TDBEditFrame* Frame() const { return frame_.Get(); }
  TComponent* Control() const { return control_.Get(); }
  // Takes another control; sends "AGC9NODF1" when it differs.
  virtual void SetControl(TComponent* control);

 private:
  core::TSafeRef<TDBEditFrame> frame_;
  core::TSafeRef<TComponent> control_;
};

// The controller of a record choice: announces the choice with "55KF8CDYN".
class TDBObjectChoiceController : public TDBInputController {
 public:
  using TDBInputController::TDBInputController;
  const char* ClassName() const override { return "TDBObjectChoiceController"; }
  void SetControl(TComponent* control) override;
  TDBObjectChoice* Choice() const { return dynamic_cast<TDBObjectChoice*>(Control()); }
};

// The dataset an edit frame edits (through its data source); nullptr when unbound.
TDataSet* EditFrameDataSet(const TEditFrame& frame);

}  // namespace ui
