/*
 * Steers the editing of a dataset's current record: it fills new records from presets, keeps
 * per-field reasons for disabled and required marks, runs validators before a post and supports a
 * provisional post. The dataset's events drive it: a new record leads to ApplyPresets, before-post
 * to ValidateRecord, and an insert, open or finished post to PrepareRecord. PrePost and Post pass
 * their intent to the handlers that run inside ds.Post() through prePost_ and skipValidation_, and
 * finalOfPosted_ carries an answer back. CreateRecordController keeps one controller per dataset,
 * stored as an attribute of it.
 */
#include "ui/recordcontroller.h"

#include <set>
#include <string>
#include <utility>

#include "controller/reasons.h"
#include "core/events.h"
#include "core/format.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recorddouble.h"

namespace ui {

const char* const evRecordControllerCreated = "I4CW6EQWP";
const char* const evNewObjectDefaults = "30HOE783E";
const char* const evPrepareRecord = "5S5EFRTA1";
const char* const evValidateRecord = "5R973G3I1";
const char* const evNeedValidateFieldForInsert = "8NIB8UW2Q";
const char* const evIsFieldSetByProgram = "319ALOVPE";
const char* const evIsFieldFilledOnPost = "B4PQX65OY";
const char* const evRecordControllerField = "6TES88WXL";
const char* const kInsertByAlgAttr = "5EHXVWX08";
const char* const evDataSetGetFieldPresets = "CICFA01IX";

namespace {

// The dataset's attribute that owns its controller.
const char* const kControllerAttr = "RCTRL0R01";
// The reason under which a fixed preset keeps its field disabled.
const char* const kPresetReason = "preset";
// The reason kind of the required-by-algorithm mark.
const char* const kReasonRequired = "RequiredByAlg";

}  // namespace

// The carrier of one field's reason lists.
struct TDataSetRecordController::TFieldMarks : core::TWBaseClass {
  const char* ClassName() const override { return "TFieldMarks"; }
};

TDataSetRecordController::TDataSetRecordController(TDataSet& dataSet) : dataSet_(&dataSet) {
  // Each hook installed here has its matching removal in the destructor; a new hook needs both.
  core::InstallEventHandler(&dataSet, evDataSetNewRecord,
                            core::EventMethod(this, &TDataSetRecordController::OnNewRecord));
  core::InstallEventHandler(&dataSet, evDataSetAfterInsert,
                            core::EventMethod(this, &TDataSetRecordController::OnAfterInsert));
  core::InstallEventHandler(&dataSet, evDataSetAfterOpen,
                            core::EventMethod(this, &TDataSetRecordController::OnAfterOpen));
  core::InstallEventHandler(&dataSet, evDataSetBeforePost,
                            core::EventMethod(this, &TDataSetRecordController::OnBeforePost));
  core::InstallEventHandler(&dataSet, evDataSetAfterPost,
                            core::EventMethod(this, &TDataSetRecordController::OnAfterPost));
  core::InstallEventHandler(&dataSet, evDataSetAfterScroll,
                            core::EventMethod(this, &TDataSetRecordController::OnAfterScroll));
}

TDataSetRecordController::~TDataSetRecordController() {
  // Handlers see the whole controller (and its validators) while it goes.
  NotifyDestroying();
  // The dataset may have gone first; the reference is then null and there is nothing left to
  // unhook.
  if (TDataSet* ds = dataSet_.Get()) {
    core::RemoveEventHandler(ds, evDataSetNewRecord, core::EventMethod(this, &TDataSetRecordController::OnNewRecord));
    core::RemoveEventHandler(ds, evDataSetAfterInsert,
                             core::EventMethod(this, &TDataSetRecordController::OnAfterInsert));
    core::RemoveEventHandler(ds, evDataSetAfterOpen, core::EventMethod(this, &TDataSetRecordController::OnAfterOpen));
    core::RemoveEventHandler(ds, evDataSetBeforePost, core::EventMethod(this, &TDataSetRecordController::OnBeforePost));
    core::RemoveEventHandler(ds, evDataSetAfterPost, core::EventMethod(this, &TDataSetRecordController::OnAfterPost));
    core::RemoveEventHandler(ds, evDataSetAfterScroll,
                             core::EventMethod(this, &TDataSetRecordController::OnAfterScroll));
  }
}

TDataSet& TDataSetRecordController::DataSet() const {
  TDataSet* ds = dataSet_.Get();
  core::Contract(ds != nullptr, "Набор данных контроллера записи уже уничтожен");
  return *ds;
}

// ---- presets --------------------------------------------------------------------------------

void TDataSetRecordController::AddPreset(TFieldPreset preset) { presets_.push_back(std::move(preset)); }

// Applies three sources in order: global defaults (not for a copy), the presets added to this
// controller, then those the dataset's handlers supply. Later ones overwrite earlier ones unless
// they are fpkIfEmpty. For example, if a default writes 5, an fpkIfEmpty preset of 7 leaves the 5,
// while a later fpkFixed preset of 9 replaces it and disables the field.
void TDataSetRecordController::ApplyPresets(bool copy) {
  TDataSet& ds = DataSet();
  // The fixed values of the record before belong to it, not to this one.
  ReleaseFixedPresets();
  auto apply = [&](const TFieldPreset& preset) {
    if (!(copy ? preset.OnCopy : preset.OnInsert)) return;
    TField* field = ds.FindField(preset.FieldName);
    // A preset for a field this dataset does not have is passed over silently.
    if (!field) return;
    if (preset.Kind == fpkIfEmpty && !field->IsNull()) return;
    field->set_Value(preset.Value);
    if (preset.Kind != fpkFixed) return;
    SetFieldEnabled(nullptr, kPresetReason, field->FieldName(), false);
    // Remembered so that ReleaseFixedPresets can enable exactly these fields again when another
    // record becomes current.
    fixedByPreset_.insert(field->FieldName());
  };
  if (!copy) {
    std::vector<TFieldPreset> defaults;
    TNewObjectDefaultsData data{&ds, &defaults};
    core::SendEvent(nullptr, evNewObjectDefaults, &data);
    for (const TFieldPreset& preset : defaults) apply(preset);
  }
  // Indexes: a preset's write may make a handler add presets.
  for (size_t i = 0; i < presets_.size(); ++i) apply(TFieldPreset(presets_[i]));
  std::vector<TFieldPreset> asked;
  TNewObjectDefaultsData data{&ds, &asked};
  core::SendEvent(&ds, evDataSetGetFieldPresets, &data);
  for (const TFieldPreset& preset : asked) apply(preset);
}

void TDataSetRecordController::ReleaseFixedPresets() {
  const std::set<std::string> fixed = std::move(fixedByPreset_);
  fixedByPreset_.clear();
  // Only the preset reason is lifted; a field that a rule disabled for another reason stays
  // disabled.
  for (const std::string& fieldName : fixed) SetFieldEnabled(nullptr, kPresetReason, fieldName, true);
}

// ---- fields ---------------------------------------------------------------------------------

std::string TDataSetRecordController::KeyOf(const std::string& fieldName) const {
  const TDataSet* ds = dataSet_.Get();
  const TField* field = ds ? ds->FindField(fieldName) : nullptr;
  // The field's own name is the key, so different spellings that FindField resolves to one field
  // share their marks. An unknown name is used as given.
  return field ? field->FieldName() : fieldName;
}

TDataSetRecordController::TFieldMarks& TDataSetRecordController::Marks(const std::string& fieldName) {
  // Created on first use, unlike FindMarks, which only looks and answers null for a field that was
  // never marked.
  std::unique_ptr<TFieldMarks>& marks = marks_[KeyOf(fieldName)];
  if (!marks) marks = std::make_unique<TFieldMarks>();
  return *marks;
}

const TDataSetRecordController::TFieldMarks* TDataSetRecordController::FindMarks(const std::string& fieldName) const {
  const auto it = marks_.find(KeyOf(fieldName));
  return it == marks_.end() ? nullptr : it->second.get();
}

void TDataSetRecordController::SetFieldEnabled(core::TWBaseClass* owner, const std::string& reason,
                                               const std::string& fieldName, bool enabled) {
  // The state held is "disabled", hence the inversion: enabling only withdraws this one reason,
  // and the field stays disabled while another is held.
  SetReasonedState(Marks(fieldName), kReasonDisabled, !enabled, reason, owner);
}

bool TDataSetRecordController::IsFieldEnabled(const std::string& fieldName) const {
  // A held reason settles the answer; the event is sent only when there is none.
  if (const TFieldMarks* marks = FindMarks(fieldName); marks && IsReasonHeld(*marks, kReasonDisabled)) return false;
  TFieldNameQuestion question{KeyOf(fieldName), false};
  core::SendEvent(const_cast<TDataSetRecordController*>(this), evIsFieldSetByProgram, &question);
  // A handler answering true says the program sets the field, which counts as not enabled. Without
  // an answer the field is enabled.
  return !question.Answer;
}

std::vector<std::string> TDataSetRecordController::FieldDisabledReasons(const std::string& fieldName) const {
  const TFieldMarks* marks = FindMarks(fieldName);
  return marks ? HeldReasons(*marks, kReasonDisabled) : std::vector<std::string>{};
}

void TDataSetRecordController::SetFieldRequiredByAlg(core::TWBaseClass* owner, const std::string& reason,
                                                     const std::string& fieldName, bool required) {
  SetReasonedState(Marks(fieldName), kReasonRequired, required, reason, owner);
}

bool TDataSetRecordController::IsFieldRequiredByAlg(const std::string& fieldName) const {
  const TFieldMarks* marks = FindMarks(fieldName);
  return marks && IsReasonHeld(*marks, kReasonRequired);
}

void TDataSetRecordController::PrepareRecord() {
  // Cleared before the event, so marks that its handlers set for the new state of the record
  // survive.
  markedModified_.clear();
  core::SendEvent(this, evPrepareRecord);
}

void TDataSetRecordController::MarkFieldModified(const std::string& fieldName) {
  DataSet().FieldByName(fieldName);  // an unknown field is refused here
  markedModified_.insert(KeyOf(fieldName));
}

bool TDataSetRecordController::IsFieldMarkedModified(const std::string& fieldName) const {
  return markedModified_.count(KeyOf(fieldName)) > 0;
}

// ---- validation -----------------------------------------------------------------------------

TFieldValidator& TDataSetRecordController::AddValidator(std::unique_ptr<TFieldValidator> validator) {
  // A validator is bound to one controller when it is made; one bound to another is refused before
  // ownership is taken.
  core::Contract(validator != nullptr && &validator->Controller() == this,
                 "Проверка поля создана для другого контроллера записи");
  validators_.push_back(std::move(validator));
  return *validators_.back();
}

bool TDataSetRecordController::ValidatorWanted(const TFieldValidator& validator) const {
  // Validators are filtered only while the provisional post is running; in the other states each
  // of them is wanted.
  return prePost_ != ppsPosting || validator.IsValidationNeededDuringPrepost();
}

void TDataSetRecordController::ValidateField(TField& field) {
  // After a provisional post the dataset is in edit state, yet the record still counts as new
  // until its final post, so ppsPosted is treated as inserting too.
  const bool inserting = DataSet().State() == dsInsert || prePost_ == ppsPosted;
  // An index loop, so a validator that adds another one while running does not invalidate the
  // iteration.
  for (size_t i = 0; i < validators_.size(); ++i) {
    if (ValidatorWanted(*validators_[i])) validators_[i]->DoValidateField(field, inserting, true);
  }
}

void TDataSetRecordController::FieldLeft(TField& field, TComponent* control) {
  TRecordControllerFieldEvent left{&field, control};
  // ValidateField is passed along as the event's closing action instead of being called directly,
  // which lets handlers of the event act around it.
  core::SendEventEx(this, evRecordControllerField, &left, [this, &field](core::TComEvent&) { ValidateField(field); });
}

void TDataSetRecordController::CheckRequired() {
  TDataSet& ds = DataSet();
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& field = ds.Fields(i);
    if (!IsFieldRequiredByAlg(field.FieldName()) || !field.IsNull()) continue;
    // A required field that is read-only or disabled is excused, since the user could not fill it
    // in.
    if (field.ReadOnly() || !IsFieldEnabled(field.FieldName())) continue;
    TFieldQuestion filledOnPost{&field, false};
    core::SendEvent(this, evIsFieldFilledOnPost, &filledOnPost);
    // The field is null here, so this throws EAbortValidation; the first missing field ends the
    // check and the later ones are not reported.
    if (!filledOnPost.Answer) TRequiredFieldValidator::ValidateField(field);
  }
}

// Checks required fields, then runs the validators on selected fields, then on the whole record.
// Marked fields are selected in either mode; otherwise an insert takes each field that no handler
// declines, and an edit takes the changed ones. In an edit of ten fields with one changed and
// another marked, the field validators see just those two.
void TDataSetRecordController::RunOwnChecks() {
  TDataSet& ds = DataSet();
  CheckRequired();
  const bool inserting = ds.State() == dsInsert || prePost_ == ppsPosted;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& field = ds.Fields(i);
    if (IsFieldMarkedModified(field.FieldName())) {
      // checked as a changed field
    } else if (inserting) {
      // The answer starts as true, so a field of a new record is checked unless a handler turns it
      // off.
      TFieldQuestion needed{&field, true};
      core::SendEvent(this, evNeedValidateFieldForInsert, &needed);
      if (!needed.Answer) continue;
    } else if (!field.FieldChanged()) {
      continue;
    }
    for (size_t v = 0; v < validators_.size(); ++v) {
      if (ValidatorWanted(*validators_[v])) validators_[v]->DoValidateField(field, inserting, false);
    }
  }
  // Record-level checks come after the field checks, so they run only when no field validator has
  // thrown.
  for (size_t v = 0; v < validators_.size(); ++v) {
    if (ValidatorWanted(*validators_[v])) validators_[v]->DoValidateRecord(ds);
  }
}

void TDataSetRecordController::ValidateRecord() {
  TDataSet& ds = DataSet();
  core::SendEventEx(this, evValidateRecord, &ds, [this](core::TComEvent&) { RunOwnChecks(); });
}

// ---- posting --------------------------------------------------------------------------------

void TDataSetRecordController::PrePost(bool validate) {
  TDataSet& ds = DataSet();
  core::Contract(ds.State() == dsInsert, "Предварительно сохранить можно только новую запись");
  // Set before Post because the handlers inside it read it: ValidatorWanted filters the
  // validators, and OnAfterPost leaves the modified marks alone.
  prePost_ = ppsPosting;
  skipValidation_ = !validate;
  try {
    ds.Post();
    skipValidation_ = false;
    // Puts the stored record back into edit state, so input continues on it until the final Post
    // or Cancel.
    ds.Edit();
  } catch (...) {
    skipValidation_ = false;
    prePost_ = ppsNone;
    throw;
  }
  // Reached only when both Post and Edit succeeded. From now on the record is validated as an
  // insert, and Cancel deletes it.
  prePost_ = ppsPosted;
}

// Answers false only when a check raised EAbortValidation, after showing its message; other
// exceptions reach the caller. Both paths restore the flags first.
bool TDataSetRecordController::Post(bool validate) {
  TDataSet& ds = DataSet();
  finalOfPosted_ = false;
  skipValidation_ = !validate;
  // OnBeforePost moves ppsPosted to ppsNone in the middle of ds.Post(). If the post fails after
  // that, finalOfPosted_ is true and ppsPosted is put back, so a later Cancel still deletes the
  // provisional record. If a check fails earlier, prePost_ was never changed and only the flags
  // are reset.
  auto restore = [this] {
    skipValidation_ = false;
    if (finalOfPosted_) prePost_ = ppsPosted;
    finalOfPosted_ = false;
  };
  try {
    ds.Post();
  } catch (const EAbortValidation& e) {
    restore();
    MessageDlg(mtWarning, e.what());
    return false;
  } catch (...) {
    restore();
    throw;
  }
  skipValidation_ = false;
  finalOfPosted_ = false;
  return true;
}

void TDataSetRecordController::Cancel() {
  TDataSet& ds = DataSet();
  // Read before prePost_ is reset below. The provisional record was already posted, so cancelling
  // the edit would leave it in the dataset; it has to be deleted as well.
  const bool provisional = prePost_ == ppsPosted;
  ds.Cancel();
  prePost_ = ppsNone;
  if (provisional) ds.Delete();
  PrepareRecord();
}

// ---- the dataset's events -------------------------------------------------------------------

void TDataSetRecordController::OnNewRecord(core::TComEvent&) {
  // A copy gets its presets once it is filled (DoubleRecord).
  if (!IsRecordBeingDoubled(DataSet())) ApplyPresets(false);
}

void TDataSetRecordController::OnAfterInsert(core::TComEvent& event) {
  core::PassEvent(event);
  PrepareRecord();
}

void TDataSetRecordController::OnAfterOpen(core::TComEvent& event) {
  core::PassEvent(event);
  PrepareRecord();
}

void TDataSetRecordController::OnBeforePost(core::TComEvent& event) {
  // The other before-post handlers set their fields first; the checks see the result.
  core::PassEvent(event);
  if (!skipValidation_) ValidateRecord();
  // Must follow ValidateRecord, which needs ppsPosted to treat the record as new. A check that
  // throws skips this, and the record stays provisional.
  if (prePost_ == ppsPosted) {
    prePost_ = ppsNone;
    finalOfPosted_ = true;
  }
}

void TDataSetRecordController::OnAfterPost(core::TComEvent& event) {
  core::PassEvent(event);
  // The provisional post is followed by more editing of the same record, so its modified marks are
  // kept for the final post.
  if (prePost_ != ppsPosting) PrepareRecord();
}

// Another record is current: a cancelled insert (the dataset scrolls back), a move, a
// reopen or a delete.
void TDataSetRecordController::OnAfterScroll(core::TComEvent& event) {
  core::PassEvent(event);
  ReleaseFixedPresets();
}

// ---- lookups and dataset-level checks -------------------------------------------------------

TDataSetRecordController* GetRecordController(const TDataSet* dataSet) {
  if (!dataSet) return nullptr;
  // Null both when the attribute is missing and when it holds an object of another class.
  return dynamic_cast<TDataSetRecordController*>(dataSet->get_AttrObject(kControllerAttr));
}

TDataSetRecordController& CreateRecordController(TDataSet& dataSet) {
  // Makes repeated calls harmless: the dataset keeps its first controller and the created event is
  // not sent again.
  if (TDataSetRecordController* existing = GetRecordController(&dataSet)) return *existing;
  auto* controller = new TDataSetRecordController(dataSet);
  // Stored before the event, so a handler that looks up the dataset's controller finds this one
  // instead of creating a second.
  dataSet.set_Attr(kControllerAttr, controller, true);
  core::SendEvent(nullptr, evRecordControllerCreated, controller);
  return *controller;
}

// Works with or without a controller: the field's own Required flag is enough, while a controller
// adds fields required by algorithm and excuses disabled ones. Unlike CheckRequired, it focuses
// the control of the first empty field, throws a plain EError and does not ask whether the field
// is filled on post.
void CheckRequiredFields(const TDataSet& dataSet) {
  const TDataSetRecordController* controller = GetRecordController(&dataSet);
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    const TField& field = dataSet.Fields(i);
    const bool required = field.Info().Required || (controller && controller->IsFieldRequiredByAlg(field.FieldName()));
    // Fields with no table name are left out, even when they are flagged as required.
    if (!required || field.ReadOnly() || field.Info().TableName.empty()) continue;
    if (controller && !controller->IsFieldEnabled(field.FieldName())) continue;
    if (field.IsNull()) {
      FocusFieldControl(dataSet, field.FieldName());
      throw core::EError(core::Format(SRequiredFieldEmpty, {FieldDisplayName(field)}));
    }
  }
}

bool IsInsertByAlg(const TDataSet& dataSet) {
  const core::Variant value = dataSet.get_Attr(kInsertByAlgAttr);
  // The type is tested first, so a missing attribute or a value of another type counts as false.
  return value.Type() == core::VarType::Boolean && value.AsBool();
}

// False is stored as the absence of the attribute, which IsInsertByAlg reads as false.
void SetInsertByAlg(TDataSet& dataSet, bool value) {
  if (value)
    dataSet.set_Attr(kInsertByAlgAttr, core::Variant(true));
  else if (dataSet.HasAttr(kInsertByAlgAttr))
    dataSet.DeleteAttr(kInsertByAlgAttr);
}

}  // namespace ui
