// The record controller of a card's dataset (one per dataset, GetRecordController): field
// presets for new records, reasoned enabling and required marks of fields, the record's
// read-only and view-only switches, the field validators (fieldvalidator.h) and the
// controller's post with its provisional save of a new record (the pre-post phase).
// Also the dataset-level checks card code uses: CheckRequiredFields and the
// insert-by-algorithm mark.
//
//   ui::TDataSetRecordController& rc = ui::CreateRecordController(*dataSet);  // sends "I4CW6EQWP"
//   rc.AddPreset({"Рост", 170, ui::fpkAlways});
//   rc.SetFieldEnabled(handler, "B4U5UQVQ4", "Вес", false);
//   dataSet->Insert(); ...; if (!rc.Post()) { /* a validator refused; the person saw why */ }
//
// Presets (TFieldPreset) are applied to a new record when the dataset sends its
// new-record event: first the presets that "30HOE783E" handlers list for the new object
// (the event goes out for every record inserted anew, not for a copy; handlers pick their
// tables), then the controller's own in the order added, then those that handlers of the
// dataset's own "CICFA01IX" list (the context the dataset was made in has the last word).
// The kind says how:
// - fpkIfEmpty (0): the field takes the value only when it is still null (a value a copy
//   or the program already put there stays);
// - fpkAlways (1): the field takes the value;
// - fpkFixed (2): the field takes the value and the controller disables it (reason
//   "preset"): the value belongs to the context the record is made in. The disabling
//   lasts for that record only: it goes when the dataset moves to another record (a
//   cancelled insert, a scroll, a reopen, a delete) or the next record takes its presets;
//   reasons other rules hold on the field stay.
// The first flag (OnCopy) applies the preset to a copied record as well (row command 0,
// ApplyPresets(true)); the second (OnInsert) to a record inserted anew. A preset with
// both flags false is never applied.
//
// Pre-post states (PrePostState):
// - 0: no provisional save is under way (also during the final post of a record that was
//   saved provisionally: after the before-post checks have passed);
// - 1: PrePost is writing a new record provisionally, so that it exists in the database
//   while the person still enters it (during its before-post, write and after-post);
// - 2: the record was saved provisionally and is being edited again; the final Post
//   writes it (before-post handlers still see 2), Cancel deletes it.
//
// The controller's object events (sent on the controller):
// - "5S5EFRTA1" evPrepareRecord (no payload): the controller has a record to show: after
//   the dataset opens, after a new record has its presets, after a post (other than the
//   provisional one) and after Cancel; card code may send it with PrepareRecord.
// - "5R973G3I1" evValidateRecord (payload: TDataSet*): the final check; its default
//   procedure runs the controller's own checks (required fields, validators), so a
//   handler that passes the event on first checks after them.
// - "8NIB8UW2Q" evNeedValidateFieldForInsert (payload TFieldQuestion, Answer true on
//   entry): whether the final check of a new record validates the field.
// - "319ALOVPE" evIsFieldSetByProgram (payload TFieldNameQuestion, Answer false on
//   entry): a field the program sets is not the person's to edit: IsFieldEnabled is false.
// - "B4PQX65OY" evIsFieldFilledOnPost (payload TFieldQuestion, Answer false on entry): a
//   field filled as the record is written is not refused empty by the required check.
// - "6TES88WXL" evRecordControllerField (payload TRecordControllerFieldEvent): the person
//   left the control of a field (FieldLeft: the card's focus moved on from the field's edit
//   frame); its default procedure runs the field's validators (ValidateField), so a handler
//   that passes the event on first sees the field accepted, and one that marks it handled
//   keeps the field from its validators (the program moving the focus on its own).
// A handler answers by setting Answer and Handled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/fieldvalidator.h"

namespace core {
struct TComEvent;
}

namespace ui {

class TComponent;
class TDataSet;
class TField;

extern const char* const evRecordControllerCreated;     // "I4CW6EQWP" (application; payload the controller)
extern const char* const evNewObjectDefaults;           // "30HOE783E" (application; TNewObjectDefaultsData)
extern const char* const evPrepareRecord;               // "5S5EFRTA1"
extern const char* const evValidateRecord;              // "5R973G3I1"
extern const char* const evNeedValidateFieldForInsert;  // "8NIB8UW2Q"
extern const char* const evIsFieldSetByProgram;         // "319ALOVPE"
extern const char* const evIsFieldFilledOnPost;         // "B4PQX65OY"
extern const char* const evRecordControllerField;       // "6TES88WXL"
extern const char* const kInsertByAlgAttr;              // "5EHXVWX08"
// Object event of a dataset whose new record takes its presets (payload
// TNewObjectDefaultsData): handlers of the dataset append presets for the record.
extern const char* const evDataSetGetFieldPresets;  // "CICFA01IX"

enum TFieldPresetKind : std::uint8_t { fpkIfEmpty = 0, fpkAlways = 1, fpkFixed = 2 };

struct TFieldPreset {
  std::string FieldName;
  core::Variant Value;
  TFieldPresetKind Kind = fpkIfEmpty;
  bool OnCopy = false;   // first flag
  bool OnInsert = true;  // second flag
};

// Payload of "30HOE783E": handlers append presets for the new record of DataSet.
struct TNewObjectDefaultsData {
  TDataSet* DataSet = nullptr;
  std::vector<TFieldPreset>* Presets = nullptr;
};

struct TFieldQuestion {
  TField* Field = nullptr;
  bool Answer = false;
};

// Payload of "6TES88WXL".
struct TRecordControllerFieldEvent {
  TField* Field = nullptr;
  TComponent* Control = nullptr;  // the control that edits the field (may be null)
};

struct TFieldNameQuestion {
  std::string FieldName;
  bool Answer = false;
};

// Payload of "6TES88WXL": the field and the control the person left (may be null).
enum TPrePostState : std::uint8_t { ppsNone = 0, ppsPosting = 1, ppsPosted = 2 };

class TDataSetRecordController : public core::TWBaseClass {
 public:
  // Use CreateRecordController: the dataset owns its controller.
  explicit TDataSetRecordController(TDataSet& dataSet);
  ~TDataSetRecordController() override;
  const char* ClassName() const override { return "TDataSetRecordController"; }

  // The dataset; a contract fails once it is gone.
  TDataSet& DataSet() const;

  // ---- presets
  void AddPreset(TFieldPreset preset);
  const std::vector<TFieldPreset>& Presets() const { return presets_; }
  // Applies the presets to the record being inserted (copy: a copied record). A preset
  // naming a field the dataset lacks is skipped.
  void ApplyPresets(bool copy);

  // ---- fields. Reasons follow reasons.h: a field is disabled while any reason holds
  // it; owner (may be null): its reason goes when it closes.
  void SetFieldEnabled(core::TWBaseClass* owner, const std::string& reason, const std::string& fieldName, bool enabled);
  // False while a reason disables the field or "319ALOVPE" says the program sets it.
  bool IsFieldEnabled(const std::string& fieldName) const;
  std::vector<std::string> FieldDisabledReasons(const std::string& fieldName) const;
  // Required by algorithm: the final check refuses the field empty while any reason
  // holds the mark.
  void SetFieldRequiredByAlg(core::TWBaseClass* owner, const std::string& reason, const std::string& fieldName,
                             bool required);
  bool IsFieldRequiredByAlg(const std::string& fieldName) const;

  // ---- the record
  // Read-only: the record may not be changed. Change disabled: the card shows the record
  // without offering to change it (view only). Either makes CanChangeRecord false.
  void SetRecordReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool RecordReadOnly() const { return readOnly_; }
  void SetChangeEnabled(bool enabled) { changeEnabled_ = enabled; }
  bool ChangeEnabled() const { return changeEnabled_; }
  bool CanChangeRecord() const { return !readOnly_ && changeEnabled_; }
  // A boolean option card code switches on for the cards of some tables. The controller
  // only holds it: nothing it does depends on it yet.
  void SetOption(bool on) { option_ = on; }
  bool Option() const { return option_; }
  // Sends "5S5EFRTA1"; the fields marked modified lose their marks.
  void PrepareRecord();
  // Card code marks a field modified when the field's meaning changed under a value it
  // keeps (a control switched to another kind of entry): the final check of the record
  // being edited or inserted then runs the field's validators although the person did not
  // change it. The mark goes with the record (the next PrepareRecord: post, cancel, open).
  void MarkFieldModified(const std::string& fieldName);
  bool IsFieldMarkedModified(const std::string& fieldName) const;

  // ---- validation
  TFieldValidator& AddValidator(std::unique_ptr<TFieldValidator> validator);
  const std::vector<std::unique_ptr<TFieldValidator>>& Validators() const { return validators_; }
  // The person left the field's control: every validator's DoValidateField(field, inserting, true).
  void ValidateField(TField& field);
  // The person left the field's control: sends "6TES88WXL" (see the header's note).
  void FieldLeft(TField& field, TComponent* control);
  // The final check ("5R973G3I1"): in order, the required check, DoValidateField(field,
  // inserting, false) of the fields to check (fieldvalidator.h) and DoValidateRecord.
  // During pre-post state 1 validators that do not want it are left out.
  void ValidateRecord();

  // ---- posting. Every post of the dataset (this one's or a direct one) runs
  // ValidateRecord after the other before-post handlers.
  TPrePostState PrePostState() const { return prePost_; }
  // Writes a new record provisionally (validate false: without validation) and puts it
  // back into edit state (pre-post state 2). A refusal or failure raises, with the
  // dataset still inserting.
  void PrePost(bool validate = true);
  // Writes the record. A validator's refusal is shown at the interaction port as a
  // warning and answers false, nothing written; other failures raise. validate false:
  // without the final check (a record an earlier post of the same edit has checked).
  bool Post(bool validate = true);
  // Drops the edit; a record saved provisionally (state 2) is deleted.
  void Cancel();

 private:
  struct TFieldMarks;
  TFieldMarks& Marks(const std::string& fieldName);
  const TFieldMarks* FindMarks(const std::string& fieldName) const;
  std::string KeyOf(const std::string& fieldName) const;
  bool ValidatorWanted(const TFieldValidator& validator) const;
  void CheckRequired();
  void RunOwnChecks();
  void OnNewRecord(core::TComEvent& event);
  void OnAfterInsert(core::TComEvent& event);
  void OnAfterOpen(core::TComEvent& event);
  void OnBeforePost(core::TComEvent& event);
  void OnAfterPost(core::TComEvent& event);
  void OnAfterScroll(core::TComEvent& event);
  void ReleaseFixedPresets();

  core::TSafeRef<TDataSet> dataSet_;
  std::vector<TFieldPreset> presets_;
  std::vector<std::unique_ptr<TFieldValidator>> validators_;
  std::map<std::string, std::unique_ptr<TFieldMarks>> marks_;
  std::set<std::string> markedModified_;
  std::set<std::string> fixedByPreset_;  // fields a fixed preset disabled on the current record
  bool readOnly_ = false;
  bool changeEnabled_ = true;
  bool option_ = false;
  bool skipValidation_ = false;
  bool finalOfPosted_ = false;  // the running post is the final one of a provisional record
  TPrePostState prePost_ = ppsNone;
};

// The controller of a dataset, or nullptr when it has none.
TDataSetRecordController* GetRecordController(const TDataSet* dataSet);
// The controller of the dataset, made (and announced with "I4CW6EQWP") when it has none.
TDataSetRecordController& CreateRecordController(TDataSet& dataSet);

template <class T, class... Args>
T& CreateValidator(TDataSetRecordController& controller, Args&&... args) {
  auto validator = std::make_unique<T>(controller, std::forward<Args>(args)...);
  T& made = *validator;
  controller.AddValidator(std::move(validator));
  return made;
}

// Raises core::EError with SRequiredFieldEmpty for the first field, in field order, that
// is required (by the dictionary or by algorithm), enabled by the dataset's controller
// (when it has one), not read-only, a data field (not calculated) and null. The dataset
// is left as it is; the open card showing the field has the focus moved to its control.
void CheckRequiredFields(const TDataSet& dataSet);

// The insert-by-algorithm mark: the current insert of the dataset is made by program code.
bool IsInsertByAlg(const TDataSet& dataSet);
// True sets the mark; false removes it.
void SetInsertByAlg(TDataSet& dataSet, bool value);

}  // namespace ui
