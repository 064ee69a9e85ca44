/*
 * Keeps the declarer's part of the event card consistent while it is edited. The declarer category
 * is turned into an algorithm number that decides which panel shows, which fields are open and
 * which lookup fills the name and workplace. Separate handlers narrow the cause list by the form
 * of receipt, preset an empty category from the cause, and lock the declarer links when the cause
 * is empty or anonymous. Two more work around saving: one posts the record before a relation
 * section reads its rows, the other reports a new representative relation after the post. The
 * handlers meet through the fields of the same dataset.
 */
#include "qel/incidents/eventdeclarer.h"

#include "core/events.h"
#include "core/format.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/objectdescription.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"

namespace qel {

// The first placeholder takes the person's description and the second the organization's name, in
// the order OnAfterPost passes them.
const char* const SRepresentativeRelationMade =
    "Лицу %s установлена связь \"ПРЕДСТАВИТЕЛЬ ОРГАНИЗАЦИИ\" с организацией %s.";

namespace {

const char* const kDeclarerCategoryField = "КодКтгЗаяв";
const char* const kCauseField = "КодПричЗап";
const char* const kReceiptFormField = "КодФормПос";
const char* const kDeclarerPersonField = "ЗаявитЛицо";
const char* const kDeclarerOrganizationField = "ЗаявитОргн";
const char* const kDeclarerEmployeeField = "СотрудЗаяв";
const char* const kDeclarerSurnameField = "Заявитель";
const char* const kDeclarerWorkField = "РаботаЗаяв";
// What ClearDeclarer empties: the three links and the text fields filled from them or typed by
// hand. The category is left out on purpose of the clearing step, which runs right after a
// category has been chosen and must not undo that choice.
const char* const kDeclarerFields[] = {kDeclarerPersonField,  kDeclarerOrganizationField, kDeclarerEmployeeField,
                                       kDeclarerSurnameField, "Имя",                      "Отчество",
                                       kDeclarerWorkField};
// The algorithm numbers that have their own panel and filling rule; OnCategoryChanged turns other
// numbers into 0.
constexpr int kAlgPerson = 4;
constexpr int kAlgOrganization = 5;
constexpr int kAlgEmployee = 6;

bool DeclarerFieldEmpty(const ui::TDataSet& dataSet, const char* name) {
  const ui::TField* field = dataSet.FindField(name);
  // A field the dataset lacks counts as empty, so ApplyEnabling works on cards without some of the
  // links.
  return !field || ui::SFieldIsNull(*field);
}

void SetDeclarerValue(ui::TDataSet& dataSet, const char* name, const core::Variant& value) {
  if (ui::TField* field = dataSet.FindField(name)) field->set_Value(value);
}

// The fields of the first row of the table where keyField equals the field's value; empty
// when the field is empty or there is no such row.
std::vector<dataschema::TFieldValue> DeclarerLookup(ui::TDravoConnection& connection, std::string_view table,
                                                   const std::vector<std::string>& fields, const std::string& keyField,
                                                   const ui::TField& key) {
  if (ui::SFieldIsNull(key)) return {};
  bool found = false;
  std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(connection, table, fields, keyField, key.get_Value(), &found);
  if (!found) return {};
  return row;
}

// Adapts the notifier to a handler that needs just the kind of change. A missing field gives
// nullptr and no watch, which is why the constructors can register watches without testing for the
// fields first.
ui::TFHDataSetFieldValueChangeNotifier* WatchDeclarerField(core::TWBaseClass& owner, ui::TDataSet& dataSet,
                                                           const char* name, ui::TFieldValueChangeKinds kinds,
                                                           std::function<void(ui::TFieldValueChangeKind)> handler) {
  if (!dataSet.FindField(name)) return nullptr;
  return new ui::TFHDataSetFieldValueChangeNotifier(
      owner, dataSet, name, kinds,
      [handler](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind kind) { handler(kind); });
}

// Filling and clearing react to edits alone, because a record that has merely been loaded must
// keep its stored values. Panels, locks and list filters follow replaced records as well, since
// they depend on the record being shown.
const ui::TFieldValueChangeKinds kDeclarerEdits = ui::FieldChangeKinds({ui::fvcEdited});
const ui::TFieldValueChangeKinds kDeclarerEveryChange = ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced});

}  // namespace

// ---- category, panels and filling

TFHEventDeclarerHandler::TFHEventDeclarerHandler(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  // The panels may be absent from the form; OnCategoryChanged tests each pointer before using it.
  personPanel_ = form.FindComponent("FizLico");
  organizationPanel_ = form.FindComponent("Panel_DeclarerOrganization");
  employeePanel_ = form.FindComponent("Panel_DeclarerEmployee");
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Only a real edit is passed on as true, so moving to another record changes the panels but does
  // not wipe its declarer.
  WatchDeclarerField(*this, *dataSet, kDeclarerCategoryField, kDeclarerEveryChange,
                     [this](ui::TFieldValueChangeKind kind) { OnCategoryChanged(kind == ui::fvcEdited); });
  WatchDeclarerField(*this, *dataSet, kDeclarerPersonField, kDeclarerEdits, [this](ui::TFieldValueChangeKind) {
    // The person supplies the name under the organization category too, where the organization
    // itself supplies just the workplace. The fill comes before ApplyEnabling, which then judges
    // the fields by their new contents.
    if (categoryAlg_ == kAlgPerson || categoryAlg_ == kAlgOrganization) FillFromPerson();
    ApplyEnabling();
  });
  WatchDeclarerField(*this, *dataSet, kDeclarerOrganizationField, kDeclarerEdits, [this](ui::TFieldValueChangeKind) {
    if (categoryAlg_ == kAlgOrganization) FillFromOrganization();
    ApplyEnabling();
  });
  WatchDeclarerField(*this, *dataSet, kDeclarerEmployeeField, kDeclarerEdits, [this](ui::TFieldValueChangeKind) {
    if (categoryAlg_ == kAlgEmployee) FillFromEmployee();
    ApplyEnabling();
  });
  WatchDeclarerField(*this, *dataSet, kCauseField, kDeclarerEdits, [this](ui::TFieldValueChangeKind) {
    ui::TDataSet* data = GetDataSet();
    // An anonymous cause chosen by an edit empties the typed name and workplace as well as the
    // links. TFHEvent_AnonymousDeclarer also reacts to the cause but touches the three links
    // alone.
    if (data && IsFillCauseInGroupAnonymous(data->FieldByName(kCauseField))) ClearDeclarer();
  });
  // Sets up the panels for the record already loaded; false keeps its declarer from being cleared.
  OnCategoryChanged(false);
}

// Stores the algorithm of the category in categoryAlg_, which the field watchers and ApplyEnabling
// read afterwards. The number therefore has to be settled before the clearing and enabling steps
// at the end.
void TFHEventDeclarerHandler::OnCategoryChanged(bool edited) {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection || !dataSet->FindField(kDeclarerCategoryField)) return;
  const ui::TField& category = dataSet->FieldByName(kDeclarerCategoryField);
  categoryAlg_ = ui::SFieldIsNull(category) ? 0 : GetDeclarerCategoryAlg(*connection, category.get_Value());
  // Folds unsupported algorithms into the same state as an empty category. A result of 9, for
  // example, becomes 0: the employee panel shows, but its employee link stays disabled and the
  // name can be typed by hand.
  if (categoryAlg_ != kAlgPerson && categoryAlg_ != kAlgOrganization && categoryAlg_ != kAlgEmployee)
    categoryAlg_ = 0;
  if (personPanel_) personPanel_->Visible = categoryAlg_ == kAlgPerson;
  if (organizationPanel_) organizationPanel_->Visible = categoryAlg_ == kAlgOrganization;
  // The employee panel doubles as the default one, so exactly one of the three conditions holds
  // for any value of categoryAlg_.
  if (employeePanel_) employeePanel_->Visible = categoryAlg_ == kAlgEmployee || categoryAlg_ == 0;
  if (ui::TDataSetRecordController* controller = GetRecordController())
    controller->SetFieldEnabled(this, kDeclarerEmployeeLockKey, kDeclarerEmployeeField, categoryAlg_ == kAlgEmployee);
  // Values entered under the previous category do not carry over to the new one. Clearing comes
  // before ApplyEnabling so that the locks are worked out from the emptied fields.
  if (edited) ClearDeclarer();
  ApplyEnabling();
}

void TFHEventDeclarerHandler::ClearDeclarer() {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  for (const char* name : kDeclarerFields)
    if (ui::TField* field = dataSet->FindField(name); field && !ui::SFieldIsNull(*field)) field->Clear();
}

void TFHEventDeclarerHandler::ApplyEnabling() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!dataSet || !controller) return;
  // The name can be typed only while neither a person nor an employee is linked; with a link it
  // comes from the lookup. A linked organization does not lock it, since it gives no person's
  // name.
  const bool typed =
      DeclarerFieldEmpty(*dataSet, kDeclarerPersonField) && DeclarerFieldEmpty(*dataSet, kDeclarerEmployeeField);
  for (const char* name : {kDeclarerSurnameField, "Имя", "Отчество"})
    controller->SetFieldEnabled(this, kDeclarerNameLockKey, name, typed);
  // Under the organization category the workplace is open until an organization is linked, because
  // the link then fills it. For category 5 with an organization but no person, the name fields are
  // open and the workplace is closed. With category 0 the workplace is closed.
  const bool work = categoryAlg_ == kAlgPerson || categoryAlg_ == kAlgEmployee ||
                    (categoryAlg_ == kAlgOrganization && DeclarerFieldEmpty(*dataSet, kDeclarerOrganizationField));
  controller->SetFieldEnabled(this, kDeclarerNameLockKey, kDeclarerWorkField, work);
}

void TFHEventDeclarerHandler::FillFromPerson() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection) return;
  const auto row = DeclarerLookup(*connection, snO_LICO, {"Фамилия", "Имя", "Отчество"}, "КодОбъекта",
                                  dataSet->FieldByName(kDeclarerPersonField));
  // The order must match the columns requested above, as the loop pairs targets[i] with row[i].
  const char* const targets[] = {kDeclarerSurnameField, "Имя", "Отчество"};
  // A removed link or a person that is not found gives an empty row, and the three name fields are
  // then set to null instead of keeping the previous person's name.
  for (int i = 0; i < 3; ++i)
    SetDeclarerValue(*dataSet, targets[i], row.empty() ? core::Variant::Null() : row[i].AsVariant());
}

void TFHEventDeclarerHandler::FillFromOrganization() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection) return;
  const auto row = DeclarerLookup(*connection, snO_ORGANZ, {"НазвОрганз"}, "КодОбъекта",
                                  dataSet->FieldByName(kDeclarerOrganizationField));
  // The workplace takes the organization's name, or null when the link is empty or finds no row.
  SetDeclarerValue(*dataSet, kDeclarerWorkField, row.empty() ? core::Variant::Null() : row[0].AsVariant());
}

void TFHEventDeclarerHandler::FillFromEmployee() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection) return;
  // The fourth column is not shown on the card: it is the key for the second lookup, which finds
  // the name of the employee's department for the workplace.
  const auto row = DeclarerLookup(*connection, snSO_OPER, {"ФИО опера", "Имя", "Отчество", "КодОМ"}, "КодСотрудн",
                                  dataSet->FieldByName(kDeclarerEmployeeField));
  // Without an employee row there is no department key either, so the name and workplace are
  // emptied together and the second lookup is skipped.
  if (row.empty()) {
    for (const char* name : {kDeclarerSurnameField, "Имя", "Отчество", kDeclarerWorkField})
      SetDeclarerValue(*dataSet, name, core::Variant::Null());
    return;
  }
  SetDeclarerValue(*dataSet, kDeclarerSurnameField, row[0].AsVariant());
  SetDeclarerValue(*dataSet, "Имя", row[1].AsVariant());
  SetDeclarerValue(*dataSet, "Отчество", row[2].AsVariant());
  bool found = false;
  const dataschema::TFieldValue depart =
      detail::SelectFirstRow(*connection, snS_OVD, {"ОтдМилиции"}, "КодОМ", row[3].AsVariant(), &found)[0];
  if (found) SetDeclarerValue(*dataSet, kDeclarerWorkField, depart.AsVariant());
}

// ---- the cause list by the form of receipt

TFHEvent_FillCauseCodeRequest::TFHEvent_FillCauseCodeRequest(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  // The watch follows replaced records too, as the filter must match the receipt form of the
  // record on screen.
  if (ui::TDataSet* dataSet = GetDataSet())
    WatchDeclarerField(*this, *dataSet, kReceiptFormField, kDeclarerEveryChange,
                       [this](ui::TFieldValueChangeKind) { Apply(); });
  Apply();
}

void TFHEvent_FillCauseCodeRequest::Apply() {
  auto* choice = Form().FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_FillCauseCode");
  ui::TDataSet* dataSet = GetDataSet();
  if (!choice || !dataSet || !dataSet->FindField(kReceiptFormField)) return;
  const ui::TField& receiptForm = dataSet->FieldByName(kReceiptFormField);
  // With no form of receipt there is nothing to filter by, so the condition is withdrawn and the
  // list is no longer narrowed by it.
  if (ui::SFieldIsNull(receiptForm)) {
    choice->RemoveRequest(kFillCauseRequestName);
    return;
  }
  using namespace stmtree;
  // Causes with no form of their own suit any receipt form and stay in the list. For form 3 the
  // list offers rows whose КодФормПос is null or 3.
  choice->SetRequest(kFillCauseRequestName,
                     Or({IsNull(QRName("t", kReceiptFormField)),
                         Compare(QRName("t", kReceiptFormField), coEqual, Value(receiptForm.get_Value(), "INTEGER"))}));
}

// ---- the category preset from the cause

TFHEvent_DeclarerCategoryCodePreset::TFHEvent_DeclarerCategoryCodePreset(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet || !dataSet->FindField(kDeclarerCategoryField)) return;
  WatchDeclarerField(*this, *dataSet, kCauseField, kDeclarerEdits, [this](ui::TFieldValueChangeKind) {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!data || !connection) return;
    const ui::TField& cause = data->FieldByName(kCauseField);
    ui::TField& category = data->FieldByName(kDeclarerCategoryField);
    // The preset is a suggestion for an empty category; one that is already chosen is never
    // overwritten, and an emptied cause does not reset it.
    if (ui::SFieldIsNull(cause) || !ui::SFieldIsNull(category)) return;
    const auto row = DeclarerLookup(*connection, snSPR084, {kDeclarerCategoryField}, kCauseField, cause);
    // A cause without a row, or whose row names no category, leaves the field as it is.
    if (!row.empty() && !ui::SFieldIsNull(row[0].AsVariant(), row[0].TypeId())) category.set_Value(row[0].AsVariant());
  });
}

// ---- the anonymous declarer

TFHEvent_AnonymousDeclarer::TFHEvent_AnonymousDeclarer(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet || !dataSet->FindField(kCauseField)) return;
  WatchDeclarerField(*this, *dataSet, kCauseField, kDeclarerEveryChange, [this](ui::TFieldValueChangeKind) { Apply(); });
  Apply();
}

// Runs at construction and on each change of cause, including a switch to another record, so the
// locks match the current record.
void TFHEvent_AnonymousDeclarer::Apply() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!dataSet || !controller || !dataSet->Active()) return;
  const ui::TField& cause = dataSet->FieldByName(kCauseField);
  // An empty cause closes the links just as an anonymous one does: the cause has to be chosen
  // before a declarer can be linked.
  const bool allowed = !ui::SFieldIsNull(cause) && !IsFillCauseInGroupAnonymous(cause);
  // Values are cleared just in the edit and insert states. A record that is only being viewed gets
  // its links locked but keeps what is stored in them.
  const bool editing = dataSet->State() == ui::dsEdit || dataSet->State() == ui::dsInsert;
  for (const char* name : {kDeclarerPersonField, kDeclarerOrganizationField, kDeclarerEmployeeField}) {
    if (!dataSet->FindField(name)) continue;
    // The employee link is also switched by TFHEventDeclarerHandler, under its own owner and lock
    // key.
    controller->SetFieldEnabled(this, kAnonymousDeclarerLockKey, name, allowed);
    if (!allowed && editing && !DeclarerFieldEmpty(*dataSet, name)) dataSet->FieldByName(name).Clear();
  }
}

// ---- the representative's relation

TFHShowMessageIfRelationCreated::TFHShowMessageIfRelationCreated(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  if (ui::TDataSet* dataSet = GetDataSet())
    core::InstallEventHandler(dataSet, ui::evDataSetAfterPost,
                              core::EventMethod(this, &TFHShowMessageIfRelationCreated::OnAfterPost));
}

TFHShowMessageIfRelationCreated::~TFHShowMessageIfRelationCreated() {
  if (ui::TDataSet* dataSet = GetDataSet())
    core::RemoveEventHandler(dataSet, ui::evDataSetAfterPost,
                             core::EventMethod(this, &TFHShowMessageIfRelationCreated::OnAfterPost));
}

void TFHShowMessageIfRelationCreated::OnAfterPost(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!dataSet || !connection || !dataSet->HasAttr(kAttrRepresentativeRelationMade)) return;
  // The mark is removed before the lookups and the dialog, so one relation is reported at most
  // once, even when a name cannot be found and the method returns early.
  dataSet->DeleteAttr(kAttrRepresentativeRelationMade);
  std::string person;
  if (!ui::TryGetObjectDescription(*connection, std::string(snO_LICO), "КодЛица",
                                   dataSet->FieldByName(kDeclarerPersonField).get_Value(), person))
    return;
  const auto organization = DeclarerLookup(*connection, snO_ORGANZ, {"НазвОрганз"}, "КодОрганиз",
                                           dataSet->FieldByName(kDeclarerOrganizationField));
  // The message needs both names; an empty organization link or a missing row ends the method
  // without a dialog.
  if (organization.empty()) return;
  ui::MessageDlg(ui::mtInformation,
                 core::Format(SRepresentativeRelationMade, {person, organization[0].AsVariant().AsString()}), {ui::mrOk},
                 ui::mrOk);
}

// ---- the relation sections

TFHDeclarerSectionUpdate::TFHDeclarerSectionUpdate(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  persons_ = form.FindComponent("Section_Persons");
  organizations_ = form.FindComponent("Section_Organizations");
  // Either section may be absent from the form, so each is tested before its event is hooked.
  for (ui::TComponent* section : {persons_, organizations_})
    if (section)
      core::InstallEventHandler(section, ui::evSectionShowRecords,
                                core::EventMethod(this, &TFHDeclarerSectionUpdate::OnSectionShowing));
}

TFHDeclarerSectionUpdate::~TFHDeclarerSectionUpdate() = default;

void TFHDeclarerSectionUpdate::OnSectionShowing(core::TComEvent& event) {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (dataSet && controller) {
    // A field the dataset does not have counts as unchanged and cannot cause a post.
    const auto changed = [dataSet](const char* name) {
      const ui::TField* field = dataSet->FindField(name);
      return field && field->FieldChanged();
    };
    // A changed category on an existing record concerns both sections, so showing either one
    // triggers the post.
    bool post = dataSet->State() == ui::dsEdit && changed(kDeclarerCategoryField);
    // Otherwise each section answers for its own link: a changed person posts when the persons
    // section opens, but not when the organizations section does. The record's state is not tested
    // here, so this covers a new record as well.
    if (!post)
      post = (event.EventObject == persons_ && changed(kDeclarerPersonField)) ||
             (event.EventObject == organizations_ && changed(kDeclarerOrganizationField));
    // The relations the trigger makes for the declarer are stored before the section reads them.
    if (post) controller->Post();
  }
  // Passed on last, because the post has to be finished before the section goes on to show its
  // records.
  core::PassEvent(event);
}

}  // namespace qel
