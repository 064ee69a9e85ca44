/*
 * Card handlers that react to a change of one field by checking or filling another. Watch binds a
 * field of the card's main data source to a method of the handler; the method reads the dictionary
 * tables through the dataset's connection and writes the result back. Without a connection nothing
 * is looked up and the fields stay as they are. TFHNewCodePrepare alone writes to a second
 * dataset, and it reacts to the change of record rather than to an edit.
 */
#include "cardfields/modelfields.h"

#include "cardfields/cardfieldkit.h"
#include "qel/core/objectnames.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/requeststring.h"

namespace qel {

namespace {
const char* const kColouring = "Окраска";
const char* const kWeaponModel = "КодМоделОр";
const char* const kWeaponKind = "КодВидаОр";

// The notifier gets the handler as its owner, since the callbacks capture the handler's this. The
// card must have a main data source.
void Watch(ui::TCommonViewEditFormHandler& owner, const std::string& field, ui::TFieldValueChangeKinds kinds,
           ui::TFieldValueChangeHandler handler) {
  new ui::TFHDataSetFieldValueChangeNotifier(owner, *owner.Form().MainDataSource(), field, kinds, std::move(handler));
}
}  // namespace

// ---- weapon model of a thing

TFHThing_WeaponModel::TFHThing_WeaponModel(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  Watch(*this, kColouring, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnColouringEdited(field); });
  Watch(*this, kWeaponModel, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnModelEdited(field); });
}

// Finds the weapon kind of the current model, then looks for a row that pairs this kind with the
// new colouring, and clears the model if there is none. The clearing cannot touch the note field,
// because OnModelEdited returns at once for an empty model.
void TFHThing_WeaponModel::OnColouringEdited(ui::TField& colouring) {
  ui::TDataSet& data = colouring.DataSet();
  ui::TField& model = data.FieldByName(kWeaponModel);
  ui::TDravoConnection* connection = data.GetDBConnection();
  if (!detail::FieldHasData(model) || !connection) return;
  bool found = false;
  const core::Variant kind =
      detail::LookupValue(*connection, snS_MOD_OR, kWeaponKind, kWeaponModel, model.get_Value(), found);
  // A model that is not in the model table cannot be checked, so it is dropped.
  if (!found) {
    model.Clear();
    return;
  }
  std::string condition = ui::GetSelectStr(kColouring, ui::rqtEqual, colouring.get_Value());
  // The kind narrows the colouring condition only when the model has one. A model without a kind
  // is kept as long as the colouring is listed for some kind.
  if (!kind.IsEmptyOrNull()) condition = ui::GetSelectStr(kWeaponKind, ui::rqtEqual, kind, condition);
  if (!ui::CheckByReqStr(*connection, std::string(snOK_VD_OR), condition)) model.Clear();
}

void TFHThing_WeaponModel::OnModelEdited(ui::TField& model) {
  ui::TDataSet& data = model.DataSet();
  ui::TDravoConnection* connection = data.GetDBConnection();
  if (!detail::FieldHasData(model) || !connection) return;
  bool found = false;
  const core::Variant make =
      detail::LookupValue(*connection, snS_MOD_OR, "Марка", kWeaponModel, model.get_Value(), found);
  // A model found without a make writes an empty string and so wipes the earlier note. A model not
  // found leaves the note alone.
  if (found)
    data.FieldByName("Примечание").set_Value(core::Variant(make.IsEmptyOrNull() ? std::string() : make.AsString()));
}

// ---- name with model

TFHNameWithModel::TFHNameWithModel(ui::tCommonViewEditForm& form, const std::string& nameFieldName,
                                   const std::string& modelCodeFieldName, const std::string& dictionaryTable)
    : ui::TCommonViewEditFormHandler(form),
      nameFieldName_(nameFieldName),
      modelCodeFieldName_(modelCodeFieldName),
      dictionaryTable_(dictionaryTable) {
  Watch(*this, modelCodeFieldName, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind) { OnModelEdited(field, old); });
}

void TFHNameWithModel::OnModelEdited(ui::TField& model, const core::Variant& oldCode) {
  ui::TDataSet& data = model.DataSet();
  ui::TDravoConnection* connection = data.GetDBConnection();
  if (!connection) return;
  ui::TField& name = data.FieldByName(nameFieldName_);
  const std::string current = name.AsString();
  const std::string composed =
      GetNameWithModel(*connection, current, oldCode, model.get_Value(), modelCodeFieldName_, dictionaryTable_);
  // The name is written only when the text differs, so that a model change with no effect on the
  // name does not touch the field.
  if (composed != current) name.set_Value(core::Variant(composed));
}

// ---- new-code flag of an article

TFHNewCodePrepare::TFHNewCodePrepare(ui::tCommonViewEditForm& form, ui::TDataSet* target)
    : ui::TCommonViewEditFormHandler(form), target_(target), data_(form.DataSet()) {
  Watch(*this, "КодСтатьи", ui::FieldChangeKinds({ui::fvcRecordReplaced}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnArticleReplaced(field); });
  // A record inserted takes the place of the one shown as a scroll does.
  if (ui::TDataSet* data = GetDataSet())
    core::InstallEventHandler(data, ui::evDataSetAfterInsert, core::EventMethod(this, &TFHNewCodePrepare::OnInsert));
}

// data_ is empty once the dataset is gone, and there is then nothing to remove the handler from.
TFHNewCodePrepare::~TFHNewCodePrepare() {
  if (ui::TDataSet* data = data_.Get())
    core::RemoveEventHandler(data, ui::evDataSetAfterInsert, core::EventMethod(this, &TFHNewCodePrepare::OnInsert));
}

void TFHNewCodePrepare::OnInsert(core::TComEvent& event) {
  core::PassEvent(event);
  if (ui::TDataSet* data = data_.Get())
    if (ui::TField* article = data->FindField("КодСтатьи")) OnArticleReplaced(*article);
}

// Works out the flag first and touches the target last, so that each early return leaves the
// target out of edit mode and with its old flag.
void TFHNewCodePrepare::OnArticleReplaced(ui::TField& article) {
  ui::TDataSet* target = target_.Get();
  if (!target) return;
  ui::TDataSet& data = article.DataSet();
  // A new record gets true without a lookup, whatever article it holds.
  bool flag = true;
  if (data.State() != ui::dsInsert) {
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (!connection) return;
    bool found = false;
    const core::Variant value =
        detail::LookupValue(*connection, snS_STAT, "НовКодекс", "КодСтатьи", article.get_Value(), found);
    // An unknown article, or one whose own flag is empty, does not count as false: the target
    // keeps the flag it has.
    if (!found || value.IsEmptyOrNull()) return;
    flag = value.AsBool();
  }
  // The target may be merely browsing, so it is put into edit before the field is written.
  detail::EnsureEditing(*target);
  target->FieldByName("НовКодекс").set_Value(core::Variant(flag));
}

}  // namespace qel
