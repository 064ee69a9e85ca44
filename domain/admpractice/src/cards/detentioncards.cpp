/*
 * Attaches behaviour to the cards of detentions, detention-facility placements, movements between
 * cells, visits and penalties. RegisterDetentionCards binds an installer to each table, and the
 * installers hand handler objects to the form being opened. Most handlers subscribe to changes of
 * one field and then fill, clear, enable or require others through the dataset and the record
 * controller. Edits by the user and the replacement of the current record are told apart, since
 * only some reactions may alter data. Cards also cooperate: a visit card and a movement card look
 * at the list or journal card they were opened from.
 */
#include "qel/admpractice/detentioncards.h"

#include <memory>
#include <vector>

#include "core/advice.h"
#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/sectionhandlers.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/dbformutils.h"
#include "ui/dbobject.h"
#include "ui/dependentfields.h"
#include "ui/deskmenureport.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/layout.h"
#include "ui/recordcontroller.h"
#include "ui/requeststring.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

const char* const kDetentionReasonEnableKey = "1U8ZOTX75";
const char* const kEventRequiredByReasonKey = "ILU83LAK7";
const char* const kCriminalCaseFieldsKey = "909SWN04C";
const char* const kVisitPersonKey = "3E9LFMVKE";
const char* const kVisitEmployeeKey = "AU8V1FJ9Q";
// The placement card puts a context with this id on its visits dataset, and the visit card
// searches its source dataset for the same id, so both sides must use this constant.
const char* const kPersonVisitsContext = "ITHRGR6XQ";
const char* const kVisitCategoryRequest = "2KELY3ROE";
const char* const kPrisonCellRequest = "4N6NY28ZY";
const char* const kEarlierPlacementsForm = "{E63FEB8A-B4D2-42B7-89F9-9A4D87577191}";

// A template name is also the value looked up in the alias table and the key of the storage code
// cache, so renaming one requires a matching alias row.
const char* const kDetentionProtocolTemplate = "DET_PROT.7Z";
const char* const kSuspectDetentionProtocolTemplate = "DET_PROT_UPK.7Z";
// The placeholder takes the caption of the table, or its name when there is no table
// specification.
const char* const SDetentionProtocolFolder = "%s: Протокол об административном задержании\\Отчеты";
const char* const SSuspectDetentionProtocolFolder = "%s: Протокол задержания подозреваемого\\Отчеты";
// The placeholders are filled in the order table, field, sought value.
const char* const SDeskMenuAliasNotFound = "Не найдена запись в таблице %s, у которой значение поля %s = %s\r\n";
const char* const SPersonPlacedBefore = "Указанное Лицо ранее водворялось в ИВС.";
const char* const SEarlierPlacementsCaption = "Записи журнала водворений в ИВС:";

namespace {

const char* const kPrintButton = "btnDop";
const char* const kProtocolKindField = "КодВидПрот";
const char* const kReasonField = "КодОсЗадрж";
const char* const kPlacementField = "КодЗап.ИВС";
const char* const kFacilityField = "КодИВС/СИЗ";
const char* const kCaseDepartField = "Код ОМ УД";
const char* const kCountingDepartField = "ОМ числ.УД";
const char* const kVisitCategoryField = "КатгПосещ";
const char* const kVisitorPersonField = "Адвокат";
const char* const kVisitorEmployeeField = "КодСотПрав";
// Values of the protocol kind field that Print can handle; other values print nothing.
constexpr int kAdministrativeDetention = 1;
constexpr int kSuspectDetention = 2;

// Checks that the component exists before it is dereferenced, so callers receive a reference and
// need no null test of their own.
ui::TComponent& DetentionCardRequiredComponent(ui::tCommonViewEditForm& form, const std::string& name) {
  ui::TComponent* component = form.FindComponent(name);
  core::ContractFmt(component != nullptr, "На форме нет компонента \"%s\"", {name});
  return *component;
}

template <class T>
T& Required(ui::tCommonViewEditForm& form, const std::string& name) {
  // Two different failures get two messages: the inner call reports a missing name, this one a
  // component of another type.
  auto* component = dynamic_cast<T*>(&DetentionCardRequiredComponent(form, name));
  core::ContractFmt(component != nullptr, "Компонент \"%s\" формы не того вида", {name});
  return *component;
}

bool DetentionCardIsEditing(const ui::TDataSet& dataSet) { return detail::IsDataSetInInputMode(dataSet); }

// A field that is already null is left untouched.
void ClearIfFilled(ui::TField& field) {
  if (!field.IsNull()) field.Clear();
}

}  // namespace

// ---- DETENREG: printing the detention protocol

TFHDetenReg::TFHDetenReg(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TComponent& button = DetentionCardRequiredComponent(form, kPrintButton);
  // The reference is kept so that the destructor can find the button again, or notice that it no
  // longer exists.
  button_ = &button;
  core::InstallEventHandler(&button, ui::evControlClick, core::EventMethod(this, &TFHDetenReg::OnClick));
}

TFHDetenReg::~TFHDetenReg() {
  if (core::TWBaseClass* button = button_.Get())
    core::RemoveEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHDetenReg::OnClick));
}

void TFHDetenReg::OnClick(core::TComEvent&) { Print(); }

// Looks up the storage code of a template once per handler. For example, the first print of kind 1
// queries the alias table for DET_PROT.7Z, and the second takes the code from storageCodes_. A
// failed lookup throws before anything is stored, so the next attempt queries again and can
// succeed once the alias row has been added.
core::Variant TFHDetenReg::StorageCode(const std::string& templateName) {
  if (auto known = storageCodes_.find(templateName); known != storageCodes_.end()) return known->second;
  bool found = false;
  const auto row = detail::SelectFirstRow(detail::ConnectionOf(*GetDataSet()), snDM_ALIAS, {"КодХран"}, "ИмяЭлемент",
                                          core::Variant(templateName), &found);
  if (!found)
    throw core::EError(
        core::Format(SDeskMenuAliasNotFound, {std::string(snDM_ALIAS), std::string("ИмяЭлемент"), templateName}) +
        core::stCallToAdm);
  const core::Variant code = row[0].AsVariant();
  storageCodes_[templateName] = code;
  return code;
}

// Saves pending input, picks the template and folder by the protocol kind, resolves the template
// to its storage code and starts the report. The kind is read after saving, so it is the value the
// record was saved with.
void TFHDetenReg::Print() {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  if (DetentionCardIsEditing(*dataSet)) {
    // The controller is preferred because its Post returns false on refusal, which ends printing
    // here. Without a controller the dataset is posted directly.
    ui::TDataSetRecordController* controller = GetRecordController();
    // A refused post has shown its reason; there is nothing to print yet.
    if (controller) {
      if (!controller->Post()) return;
    } else {
      dataSet->Post();
    }
  }
  const ui::TField& kind = dataSet->FieldByName(kProtocolKindField);
  // An empty kind has no template, so the method ends without a report.
  if (!detail::HasData(kind)) return;
  const char* templateName = nullptr;
  const char* folder = nullptr;
  // The template and the folder are chosen together; a new kind needs both, since they are used
  // unchecked below.
  switch (kind.AsInteger()) {
    case kAdministrativeDetention:
      templateName = kDetentionProtocolTemplate;
      folder = SDetentionProtocolFolder;
      break;
    case kSuspectDetention:
      templateName = kSuspectDetentionProtocolTemplate;
      folder = SSuspectDetentionProtocolFolder;
      break;
    default:
      return;
  }
  // The table name is the fallback for the caption. With a caption "X" and kind 1, the folder
  // becomes "X: Протокол об административном задержании\Отчеты".
  std::string description = std::string(snDETENREG);
  if (dataschema::ITableSpecPtr spec = dataSet->GetTableSpec()) description = spec->Caption();
  const core::Variant code = StorageCode(templateName);
  ui::ExecReportByTemplateFromDeskMenuStorage(code, *dataSet, core::Format(folder, {description}));
}

// ---- DETENREG: the place of drawing up from the department

TFHDetenReg_DepartmentPreset::TFHDetenReg_DepartmentPreset(ui::tCommonViewEditForm& form, ui::TRowCommand command)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Only edits are watched: moving to another record must not fill in its place of drawing up.
  new ui::TFHDataSetFieldValueChangeNotifier(*this, *dataSet, "КодОМ", ui::FieldChangeKinds({ui::fvcEdited}),
                                             [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                               Apply();
                                             });
  if (ui::TDataSetRecordController* controller = GetRecordController()) {
    controller_ = controller;
    // The controller is remembered for the destructor, which has to remove this handler from the
    // same object.
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHDetenReg_DepartmentPreset::OnPrepareRecord));
  }
  // A card opened for insertion gets its preset at once; records prepared later through the
  // controller are handled by OnPrepareRecord.
  if (command == ui::rcInsert) Apply();
}

TFHDetenReg_DepartmentPreset::~TFHDetenReg_DepartmentPreset() {
  if (core::TWBaseClass* controller = controller_.Get())
    core::RemoveEventHandler(controller, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHDetenReg_DepartmentPreset::OnPrepareRecord));
}

void TFHDetenReg_DepartmentPreset::OnPrepareRecord(core::TComEvent& event) {
  // The other handlers prepare the record first, so a department they fill in is already there
  // when Apply reads it. Records not being inserted are left alone.
  core::PassEvent(event);
  if (ui::TDataSet* dataSet = GetDataSet(); dataSet && dataSet->State() == ui::dsInsert) Apply();
}

// Copies the department's name into the place of drawing up, but only into an empty field. For
// example, choosing department 5 fills the place from its row; switching to 7 afterwards keeps the
// text already there. If the department has no row in the directory, the place stays empty.
void TFHDetenReg_DepartmentPreset::Apply() {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet || !dataSet->Active()) return;
  const ui::TField& department = dataSet->FieldByName("КодОМ");
  ui::TField& place = dataSet->FieldByName("МестоСост");
  if (!detail::HasData(department) || detail::HasData(place)) return;
  bool found = false;
  const auto row = detail::SelectFirstRow(detail::ConnectionOf(*dataSet), snS_OVD, {"ОтдМилиции"}, "КодОМ",
                                          department.Value(), &found);
  if (found) place.set_Value(row[0].AsVariant());
}

// ---- DETENREG: the ground of detention and the incident

TFHDetenReg_DetentionReasonCode::TFHDetenReg_DetentionReasonCode(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // The ground depends on the protocol kind, so a new kind makes the old ground invalid. It is
  // cleared only in input mode; while merely browsing records, only the enabled state is worked
  // out again.
  new ui::TFHDataSetFieldValueChangeNotifier(*this, *dataSet, kProtocolKindField,
                                             ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
                                             [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                               if (DetentionCardIsEditing(*GetDataSet()))
                                                 ClearIfFilled(GetDataSet()->FieldByName(kReasonField));
                                               Evaluate();
                                             });
  // The first evaluation covers the record already on the card, for which no change is going to be
  // reported.
  Evaluate();
}

// The ground can be entered only once a protocol kind is present. Nothing is set while the dataset
// is closed or there is no controller to take the state.
void TFHDetenReg_DetentionReasonCode::Evaluate() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!dataSet || !dataSet->Active() || !controller) return;
  controller->SetFieldEnabled(this, kDetentionReasonEnableKey, kReasonField,
                              detail::HasData(dataSet->FieldByName(kProtocolKindField)));
}

TFHEventCodeByDetentionReasonCode::TFHEventCodeByDetentionReasonCode(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Replacement of the record is watched as well as edits, because the requirement belongs to the
  // current record and has to follow it.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, kReasonField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { Evaluate(field); });
  if (dataSet->Active()) Evaluate(dataSet->FieldByName(kReasonField));
}

void TFHEventCodeByDetentionReasonCode::Evaluate(const ui::TField& reason) {
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!controller) return;
  // The emptiness test comes first, so no group lookup is made for an empty ground. An empty
  // ground, or one outside the group, passes false and so withdraws this handler's requirement on
  // the incident.
  const bool required =
      detail::HasData(reason) && IsInGroup(detail::ConnectionOf(*GetDataSet()), reason.Value(),
                                           kGroupGroundsWithEvent, std::string(snGRS_DETEN), kReasonField);
  controller->SetFieldRequiredByAlg(this, kEventRequiredByReasonKey, "КодСобытия", required);
}

// ---- SU_IVS: earlier placements of the person

TFHPersonIvsDuplicates::TFHPersonIvsDuplicates(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Only a person chosen by the user triggers the search; browsing to an existing record shows no
  // window.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, "КодЛица", ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { Check(field.Value()); });
}

// Searches the placement journal for other records of this person and shows them in a modal
// window. The emptiness test uses the card's field, which holds the same new value as the argument
// when called from the notifier.
void TFHPersonIvsDuplicates::Check(const core::Variant& person) {
  ui::TDataSet& card = *GetDataSet();
  if (!detail::HasData(card.FieldByName("КодЛица"))) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(card);
  std::vector<IPredicatePtr> conditions = {
      Compare(QRName("j", "КодЛица"), coEqual, Value(person, "LARGEINT"))};
  // The record on the card (saved already or provisionally) is no earlier placement.
  const ui::TField& own = card.FieldByName(kPlacementField);
  // A record without a key yet has nothing to exclude, so the condition is added only when the key
  // exists. For person 7 on record 10 the query asks for person = 7 and key <> 10.
  if (detail::HasData(own))
    conditions.push_back(Compare(QRName("j", kPlacementField), coNotEqual, Value(own.Value(), "LARGEINT")));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetTableName(std::string(snSU_IVS));
  rows->SetRequest(Cursor()
                       ->SetSelect(QuerySelect()->Column(SAsterisk("j"))->From(std::string(snSU_IVS), "j")->Where(
                           And(conditions)))
                       ->OrderBy(OrderItem(QRName("j", "ДатаРегист"), odAsc)));
  // The rows come in order of registration date, earliest first. With no rows the method returns
  // before any window is built.
  rows->Open();
  if (rows->IsEmpty()) return;
  ui::TForm window("EarlierPlacements");
  window.Caption = "Внимание";
  ui::LoadFrameInto(kEarlierPlacementsForm, window.Root());
  // The two labels are optional and skipped if the layout lacks them, whereas the data source is
  // demanded below, as the grid would have nothing to show without it.
  if (auto* text = window.FindComponentAs<ui::TLabel>("Label_Text")) text->Caption = SPersonPlacedBefore;
  if (auto* gridCaption = window.FindComponentAs<ui::TLabel>("Label_Grid"))
    gridCaption->Caption = SEarlierPlacementsCaption;
  auto* source = window.FindComponentAs<ui::TDataSourceComponent>("DataSource_Main");
  core::ContractFmt(source != nullptr, "В окне \"%s\" нет источника данных \"DataSource_Main\"",
                    {std::string(kEarlierPlacementsForm)});
  // The window only borrows the dataset. As rows is declared before window, it is destroyed after
  // it and outlives the link.
  source->SetLinkedDataSet(rows.get());
  // Whatever the person answers, the card goes on.
  window.ShowModal();
}

// ---- SU_IVS: the criminal case

TFHCriminalCaseFields::TFHCriminalCaseFields(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // The case is watched on record replacement too, because the enabled state of its fields must
  // follow the record. The department is watched for edits only, since its reaction writes data.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, "КодУгДела", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnCaseChange(field.Value()); });
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, kCaseDepartField, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
        SetCountingDepartment(field.Value());
      });
}

// Does two separate jobs: copies department, number and date from the chosen case in input mode,
// and in every mode locks those fields when the case supplies a department. With no case, a case
// that is not found, or one without a department, the three fields stay open for manual entry.
void TFHCriminalCaseFields::OnCaseChange(const core::Variant& caseKey) {
  ui::TDataSet& card = *GetDataSet();
  bool found = false;
  std::vector<dataschema::TFieldValue> row;
  // The column order fixes the indexes used below: 0 is the department, 1 the number, 2 the date.
  if (detail::HasData(card.FieldByName("КодУгДела")))
    row = detail::SelectFirstRow(detail::ConnectionOf(card), snSU_CRIME, {"КодОМ", "N дела", "ДатаРегист"},
                                 "КодУгДела", caseKey, &found);
  bool caseHasDepartment = false;
  if (found) {
    const core::Variant department = row[0].AsVariant();
    caseHasDepartment = !ui::SFieldIsNull(department, "CODE");
    // Browsing must not change data, so the copying is limited to input mode. All three values are
    // overwritten, including with empty ones from the case.
    if (DetentionCardIsEditing(card)) {
      card.FieldByName(kCaseDepartField).set_Value(department);
      card.FieldByName("N Уг.дела").set_Value(row[1].AsVariant());
      card.FieldByName("ДатаРегУД").set_Value(row[2].AsVariant());
      // The counting department is set by a direct call, so it does not depend on the department
      // field's notifier, which listens for edits only.
      SetCountingDepartment(department);
    }
  }
  if (ui::TDataSetRecordController* controller = GetRecordController())
    for (const char* field : {kCaseDepartField, "N Уг.дела", "ДатаРегУД"})
      controller->SetFieldEnabled(this, kCriminalCaseFieldsKey, field, !caseHasDepartment);
}

// The counting department follows the case department only while the record is new: in insert
// state, or marked ppsPosted by the controller. On an older record opened for editing, a changed
// case department leaves the counting one as it was. An empty department clears the field instead
// of being written to it.
void TFHCriminalCaseFields::SetCountingDepartment(const core::Variant& department) {
  ui::TDataSet& card = *GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  const bool posted = controller && controller->PrePostState() == ui::ppsPosted;
  if (!posted && card.State() != ui::dsInsert) return;
  ui::TField& counted = card.FieldByName(kCountingDepartField);
  if (ui::SFieldIsNull(department, "CODE"))
    ClearIfFilled(counted);
  else
    counted.set_Value(department);
}

// ---- SU_IVS: the sections

TFHRefreshPersonSection::TFHRefreshPersonSection(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // The reference is captured by value and checked at each change, so the callback copes with a
  // form lacking this section and with a section destroyed earlier.
  core::TSafeRef<ui::TSection_Browser> section(form.FindComponentAs<ui::TSection_Browser>("SVYAZI"));
  new ui::TFHDataSetFieldValueChangeNotifier(*this, *dataSet, "КодЛица", ui::FieldChangeKinds({ui::fvcEdited}),
                                             [section](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                               ui::TSection_Browser* browser = section.Get();
                                               ui::TDataSet* rows = browser ? browser->DataSet() : nullptr;
                                               // A section that has not been opened yet has nothing
                                               // to refresh and will read its data when it opens.
                                               if (rows && rows->Active()) rows->Requery();
                                             });
}

// The section's dataset is obtained through a preparation handler, because it may not be there
// when the card is built. The guard matters since that handler is attached to the section, not to
// this object, and may be called after this object is gone.
TFHPersonCategoryField::TFHPersonCategoryField(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  auto* section = form.FindComponentAs<ui::TSection_Browser>("STATYS");
  if (!section) return;
  new TFHPrepareSectionDataSet(*section, [guard = core::TSafeRef<TFHPersonCategoryField>(this)](ui::TDataSet& data) {
    if (TFHPersonCategoryField* self = guard.Get()) self->Watch(data);
  });
}

void TFHPersonCategoryField::Watch(ui::TDataSet& sectionData) {
  // Preparation can deliver the same dataset again. Without this test it would get a second pair
  // of handlers, and each save would requery the status twice.
  for (const auto& seen : watched_)
    if (seen.Get() == &sectionData) return;
  watched_.emplace_back(&sectionData);
  // One handler serves both events, saved rows and changed rows. It passes the event on first, so
  // the status is read again after the other handlers have run.
  const core::TEventHandler requery([guard = core::TSafeRef<TFHPersonCategoryField>(this)](core::TComEvent& event) {
    core::PassEvent(event);
    if (TFHPersonCategoryField* self = guard.Get()) self->RequeryStatus();
  });
  core::InstallEventHandler(&sectionData, ui::evDataSetAfterPost, requery);
  core::InstallEventHandler(&sectionData, ui::evDataSetRowsChanged, requery);
}

// The data source is looked up by name at each call, so nothing has to be kept alive between
// calls. A missing source or a closed dataset is simply skipped.
void TFHPersonCategoryField::RequeryStatus() {
  ui::TDataSourceComponent* source = ui::FindDataSource(Form().Root(), "IVS_STAT");
  ui::TDataSet* status = source ? source->DataSet() : nullptr;
  if (status && status->Active()) status->Requery();
}

// ---- IVS_MOV: the cells of the facility

TFHPrisonCellNumber::TFHPrisonCellNumber(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form),
      choice_(&Required<ui::TDBObjectChoice>(form, "DBEditFrame_PrisonCellCode")) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Both kinds of change rebuild the list of cells, but only an edit clears the cell: the old one
  // belonged to the former placement, while a replaced record arrives with its own cell.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, kPlacementField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) {
        if (kind == ui::fvcEdited) ClearIfFilled(GetDataSet()->FieldByName("КодКамеры"));
        SetCellRequest(field.Value());
      });
}

namespace {

// The journal card, opened last, one of whose browsers shows the dataset a card was opened on.
ui::tCommonViewEditForm* JournalCardAround(const ui::tCommonViewEditForm& card) {
  // A card opened from a list keeps that list as its source dataset; without one, its own dataset
  // is compared with the browsers.
  const ui::TDataSet* shown = card.SourceDataSet() ? card.SourceDataSet() : card.DataSet();
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  for (auto other = cards.rbegin(); other != cards.rend(); ++other) {
    ui::TDataSet* data = (*other)->DataSet();
    // Skips the card itself, cards without data and cards of other tables; the table name is
    // compared without regard to case.
    if (*other == &card || !data || !core::SameText(data->GetTableName(), std::string(snSU_IVS))) continue;
    if (ui::ShowsDataSetInBrowser((*other)->Root(), shown)) return *other;
  }
  return nullptr;
}

}  // namespace

core::Variant TFHPrisonCellNumber::Facility(const core::Variant& placement) {
  // Opened from a journal card: the facility on that card, saved or not.
  if (ui::tCommonViewEditForm* journal = JournalCardAround(Form()))
    return journal->DataSet()->FieldByName(kFacilityField).Value();
  // Without a journal card the facility comes from the stored placement record. An empty placement
  // or one that is not found gives null, which SetCellRequest accepts.
  if (ui::SFieldIsNull(placement, "LARGEINT")) return core::Variant::Null();
  bool found = false;
  const auto row = detail::SelectFirstRow(detail::ConnectionOf(*GetDataSet()), snSU_IVS, {kFacilityField},
                                          kPlacementField, placement, &found);
  return found ? row[0].AsVariant() : core::Variant::Null();
}

void TFHPrisonCellNumber::SetCellRequest(const core::Variant& placement) {
  const dataschema::ITableSpecPtr cells =
      dataschema::GetTableSpecByName(*detail::ConnectionOf(*GetDataSet()).GetDBSchemaSpec(), snIVS_CHMB);
  // Without a facility no cell can be told to be its own: the choice offers none.
  const core::Variant facility = Facility(placement);
  // The condition is written against the cell table's specification and the layout alias, so it
  // fits the choice's own query. Facility 3 limits the cells to those whose facility code equals
  // 3; a value that counts as empty is replaced by a plain null.
  choice_->SetRequest(kPrisonCellRequest,
                      ui::RequestStringToPredicate(ui::GetSelectStr(kFacilityField, ui::rqtEqual,
                                                                    ui::SFieldIsNull(facility, "INTEGER")
                                                                        ? core::Variant::Null()
                                                                        : facility),
                                                   *cells, ui::kLayoutTableAlias, "CHMB"));
}

// ---- IVS_ADV: the visitor

TFHVisitPersonKind::TFHVisitPersonKind(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, kVisitCategoryField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) { Apply(field.Value(), kind); });
  // The initial call passes the record-replaced kind, so it sets visibility and field states
  // without clearing stored values.
  if (dataSet->Active()) Apply(dataSet->FieldByName(kVisitCategoryField).Value(), ui::fvcRecordReplaced);
}

// Decides from the visit category which visitor is entered: a person, an employee or neither. An
// empty category counts as person, so a new card starts with the person field shown and required.
// The kHumanRightsVisitor category selects the employee, and a category outside both conditions
// hides, disables and makes optional both fields.
void TFHVisitPersonKind::Apply(const core::Variant& category, ui::TFieldValueChangeKind kind) {
  ui::TDataSet& card = *GetDataSet();
  const bool empty = ui::SFieldIsNull(category, "INTEGER");
  const bool person = empty || IsInGroup(detail::ConnectionOf(card), category, kGroupPersonVisitors,
                                         std::string(snGR_VSCTG), kVisitCategoryField);
  const bool employee = !empty && category.AsInt64() == kHumanRightsVisitor;
  // Frames are hidden if present; a layout without them still gets the controller settings below.
  if (auto* frame = Form().FindComponent("DBEditFrame_Person")) frame->Visible = person;
  if (auto* frame = Form().FindComponent("DBEditFrame_HumanRightsEmployee")) frame->Visible = employee;
  if (ui::TDataSetRecordController* controller = GetRecordController()) {
    // Enabling and requiring get the same flag, so a disabled visitor field is never left required
    // by this handler.
    controller->SetFieldEnabled(this, kVisitPersonKey, kVisitorPersonField, person);
    controller->SetFieldRequiredByAlg(this, kVisitPersonKey, kVisitorPersonField, person);
    controller->SetFieldEnabled(this, kVisitEmployeeKey, kVisitorEmployeeField, employee);
    controller->SetFieldRequiredByAlg(this, kVisitEmployeeKey, kVisitorEmployeeField, employee);
  }
  // Only a category changed by the user may drop the visitor that no longer applies; showing an
  // existing record must not alter it.
  if (kind != ui::fvcEdited) return;
  if (!person) ClearIfFilled(card.FieldByName(kVisitorPersonField));
  if (!employee) ClearIfFilled(card.FieldByName(kVisitorEmployeeField));
}

// ---- installers

void InstallFormHandlers_DetenReg(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  // The form takes ownership of each handler. Only the department preset needs the command, to
  // tell an insertion from opening an existing record.
  form.AddHandler(std::make_unique<TFHDetenReg>(form));
  form.AddHandler(std::make_unique<TFHDetenReg_DepartmentPreset>(form, command));
  form.AddHandler(std::make_unique<TFHDetenReg_DetentionReasonCode>(form));
  form.AddHandler(std::make_unique<TFHEventCodeByDetentionReasonCode>(form));
}

void InstallFormHandlers_SU_IVS(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHPersonIvsDuplicates>(form));
  form.AddHandler(std::make_unique<TFHCriminalCaseFields>(form));
  form.AddHandler(std::make_unique<TFHRefreshPersonSection>(form));
  form.AddHandler(std::make_unique<TFHPersonCategoryField>(form));
  // The relation section is set up through a slot filled elsewhere; while it is empty, the card
  // works without this step.
  if (const auto& relations = CardPreparationSlots().RelateSectionCustomHandler)
    relations(form, "SectionList", std::string(snO_LICO));
  // Visit cards opened from the visits list know it by the context on its dataset.
  if (auto* visits = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_PersonVisits")) {
    // The context needs a dataset to sit on, so one is created when the browser has none and the
    // card has a connection. Otherwise the existing dataset is marked.
    if (!visits->DataSet() && form.DataSet() && form.DataSet()->GetDBConnection())
      visits->SetDataSet(ui::CreateDataSet(*form.DataSet()->GetDBConnection(), std::string(snIVS_Adv)));
    if (ui::TDataSet* rows = visits->DataSet())
      rows->AddContext(std::make_unique<ui::TDataSetContext>(kPersonVisitsContext, ""));
  }
}

void InstallFormHandlers_IVS_MOV(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHPrisonCellNumber>(form));
}

namespace {

// A card opened without a source dataset passes null here and counts as having no context.
bool HasContext(const ui::TDataSet* dataSet, const std::string& id) {
  if (!dataSet) return false;
  for (const auto& context : dataSet->Contexts())
    if (context->Id() == id) return true;
  return false;
}

}  // namespace

// The visitor handler is installed on each visit card, while the category choice is narrowed only
// when the card was opened from a person's visits list.
void InstallFormHandlers_IVS_ADV(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHVisitPersonKind>(form));
  if (!HasContext(form.SourceDataSet(), kPersonVisitsContext)) return;
  auto& choice = Required<ui::TDBObjectChoice>(form, "DBEditFrame_Category");
  // The subquery refers to the outer category row through the layout alias, so a category is
  // offered if it has a row in the person visitors group. It is the same group TFHVisitPersonKind
  // tests, so any category offered here asks for a person.
  choice.SetRequest(kVisitCategoryRequest,
                    Exists(QuerySelect()
                               ->Column(QRName("g", kVisitCategoryField))
                               ->From(std::string(snGR_VSCTG), "g")
                               ->Where(And({Compare(QRName("g", kVisitCategoryField), coEqual,
                                                    QRName(ui::kLayoutTableAlias, kVisitCategoryField)),
                                            Compare(QRName("g", "ГруппаЗап"), coEqual,
                                                    Value(core::Variant(std::int64_t{kGroupPersonVisitors}),
                                                          "INTEGER"))}))));
}

// The link to a movement is open for entry only when the penalty measure is 2. Emptiness is tested
// first, so a null measure closes the field without being read as a number.
void InstallFormHandlers_DSCP_REC(ui::tCommonViewEditForm& form) {
  // Only a placement in the punishment cell is a movement the penalty caused.
  form.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(
      form, "КодМерВзск", std::vector<std::string>{"id_IVS_MOV"},
      [](const ui::TField& measure) { return !ui::SFieldIsNull(measure) && measure.AsInteger() == 2; }));
}

// Keeps a visit from being dated later than the current date; the validator is tied to the visit
// date field alone.
void CreateFieldValidators_IVS_ADV(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, "ДатаПосещ.", "");
}

// Has to run before these cards are opened, since the installers are found through this
// registration. Each installer is keyed by its table; the lambdas give them all one signature, and
// only the detention card uses the row command.
void RegisterDetentionCards() {
  SetFormHandlersInstaller(snDETENREG, [](ui::tCommonViewEditForm& form, ui::TRowCommand command) {
    InstallFormHandlers_DetenReg(form, command);
  });
  SetFormHandlersInstaller(snSU_IVS,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_SU_IVS(form); });
  SetFormHandlersInstaller(snIVS_MOV,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_IVS_MOV(form); });
  SetFormHandlersInstaller(snIVS_Adv,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_IVS_ADV(form); });
  SetFormHandlersInstaller(snDSCP_REC,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_DSCP_REC(form); });
  // Validators are registered by the factory's name, not by table, so this string must match the
  // name under which the factory is requested.
  SetFieldValidatorsFactory("CreateFieldValidators_IVS_ADV", &CreateFieldValidators_IVS_ADV);
}

}  // namespace qel
