/*
 * Gives a group of small record cards their own behaviour. RegisterSmallAdmCards binds table names
 * to installer functions; when a card is set up, its installer adds field handlers, narrows a
 * choice's request, filters key presses or attaches a validator. The field handlers listen for
 * value changes, look up related rows through the dataset's own connection and write the derived
 * value into another field of the same record. They write while the dataset accepts input, so
 * browsing a saved record leaves it unchanged.
 */
#include "qel/admpractice/smalladmcards.h"

#include "core/calendar.h"
#include "core/casefold.h"
#include "core/datetime.h"
#include "core/events.h"
#include "protocolcard/dependentfieldsenable.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/masterdetail.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

const char* const kCourtDecisionForGoalRequest = "EJLC8FN1T";
const char* const kFanDataSource = "DataSource_ADM_FAN";
const char* const SGmpExportDateTitle = "Дата, начиная с которой постановления отправляются в ГИС ГМП,";

void RegisterAdmPartCategoriesRequest(bool install);

namespace {

const char* const kGoalParam = "GOAL";

std::string SmallCardString(std::string_view name) { return std::string(name); }

// A change the person made, or any change while the record is new.
bool ChangeCounts(const ui::TField& field, ui::TFieldValueChangeKind kind) {
  // A replaced record reaches the handlers too, and recomputing a saved record at that moment
  // would overwrite what is stored in it. A new record has nothing stored yet, so both kinds of
  // change pass.
  return kind == ui::fvcEdited || field.DataSet().State() == ui::dsInsert;
}

}  // namespace

// Turns the date into a running month count, so the carry into another year falls out of the
// division. 31 January 2023 plus 1 month gives index 2023 * 12 + 0 + 1 = 24277, that is year 2023
// and month 2, and the day is cut from 31 to 28. The time of day is dropped. The index must not be
// negative, because its remainder is turned straight into a month number.
core::TDateTime AddCalendarMonths(core::TDateTime from, int months) {
  const core::DateParts parts = core::DecodeDateTime(from);
  const int index = parts.year * 12 + (parts.month - 1) + months;
  const int year = index / 12;
  const int month = index % 12 + 1;
  return core::EncodeDate(year, month, std::min(parts.day, core::DaysInMonth(year, month)));
}

// ---- COMP_JRN

TFHDepartCodeSet::TFHDepartCodeSet(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, "АдмУчасток", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [](ui::TField& site, const core::Variant&, ui::TFieldValueChangeKind kind) {
        // Input mode is tested before the lookup, as the branches below write to the record.
        if (!ChangeCounts(site, kind) || !detail::IsDataSetInInputMode(site.DataSet())) return;
        ui::TField& depart = site.DataSet().FieldByName("КодОМ");
        bool found = false;
        // The found flag tells a site with no row from a site whose department is empty; the row
        // is read below only when the flag is set.
        const auto row = detail::SelectFirstRow(detail::ConnectionOf(site.DataSet()), snSO_ADM, {"КодОМ"}, "АдмУчасток",
                                                site.get_Value(), &found);
        // A site without a row clears the department, which would otherwise stay beside a site it
        // was not looked up for. The null test spares an already empty field a needless change.
        if (found)
          depart.set_Value(row[0].AsVariant());
        else if (!depart.IsNull())
          depart.Clear();
      });
}

// ---- FAN_LST

TFHFanLst_AdmViolateCode::TFHFanLst_AdmViolateCode(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, "КодАдмФан", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [](ui::TField& fan, const core::Variant&, ui::TFieldValueChangeKind kind) {
        // Clearing the ban stops here, so the end date stays as it was.
        if (!ChangeCounts(fan, kind) || !detail::HasData(fan) || !detail::IsDataSetInInputMode(fan.DataSet())) return;
        ui::TDravoConnection& connection = detail::ConnectionOf(fan.DataSet());
        std::unique_ptr<ui::TDataSet> ruling = connection.CreateDataSet();
        // The chosen value is the key of a fan row, while the start date and the term stand on the
        // ruling. The join on КодАдмНар. leads from one to the other.
        ruling->SetRequest(Cursor()->SetSelect(
            QuerySelect()
                ->Column(QRName("s", "ДатВстПрим"))
                ->Column(QRName("s", "СрокЗапрет"))
                ->From(SmallCardString(snSU_ADM), "s")
                ->InnerJoin(SmallCardString(snADM_FAN), "f")
                ->On(Compare(QRName("f", "КодАдмНар."), coEqual, QRName("s", "КодАдмНар.")))
                ->Where(Compare(QRName("f", "id_ADMFAN"), coEqual, Value(fan.get_Value(), "LARGEINT")))));
        ruling->Open();
        if (ruling->IsEmpty()) return;
        const ui::TField& inForce = ruling->FieldByName("ДатВстПрим");
        const ui::TField& term = ruling->FieldByName("СрокЗапрет");
        // The end date needs both values; with either one empty the date already on the card is
        // kept.
        if (!detail::HasData(inForce) || !detail::HasData(term)) return;
        // The term is counted in calendar months: in force from 15 March 2024 with a term of 6
        // gives 15 September 2024. An end date entered earlier is replaced.
        fan.DataSet()
            .FieldByName("ДатаПрекр.")
            .set_Value(core::Variant::FromDateTime(
                AddCalendarMonths(inForce.AsDateTime(), static_cast<int>(term.get_Value().AsInt64()))));
      });
}

// ---- installers

void PrepareForm_BANK_SCH(ui::tCommonViewEditForm& form) {
  // The object-description column comes from the relations subsystem; without it the
  // section shows its own columns.
  if (const auto& add = AdmProtocolCardSlots().AddSHAlgKeyDescrField) add(form, "Section_OB_P_SCH", "Объект", 255, 400);
}

void InstallFormHandlers_COMP_JRN(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHDepartCodeSet>(form));
}

// The source, its dataset and the link to the card are checked in turn, since the step after each
// check dereferences what it tested.
void SetupFanDataSource(ui::tCommonViewEditForm& form) {
  auto* source = form.FindComponentAs<ui::TDataSourceComponent>(kFanDataSource);
  core::ContractFmt(source != nullptr, "На карточке нет источника данных \"%s\"", {kFanDataSource});
  ui::TDataSet* fans = source->DataSet();
  core::ContractFmt(fans != nullptr, "У источника данных \"%s\" нет набора данных", {kFanDataSource});
  ui::TMasterDetailDataChangeHandler* link = ui::GetMasterDetailHandler(fans);
  core::ContractFmt(link != nullptr, "Набор данных источника \"%s\" не подчинён карточке", {kFanDataSource});
  // The fan record follows the person's choice of it; a new ban and the other fields
  // written on the card leave it as it is.
  link->SetChangeMode(link->ChangeMode() & kFanDataSourceChangeMode);
  // Opened last, so the narrowed change mode is already in place when the rows are read.
  fans->Open();
}

void InstallFormHandlers_FAN_LST(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHFanLst_AdmViolateCode>(form));
  SetupFanDataSource(form);
}

void InstallFormHandlers_LC_P_SUD(ui::tCommonViewEditForm& form) {
  ui::tCommonViewEditForm* appeal = admcards::SurroundingCard(form);
  // Opened from anything but an appeal card, the choice keeps its usual request, as there is no
  // goal to filter by.
  if (!appeal || !appeal->DataSet() || !core::SameText(appeal->DataSet()->GetTableName(), snAPPEAL_SUD)) return;
  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_CourtDecision");
  if (!choice) return;
  // Keeps a decision in the list when a row pairs it with the appeal's goal. The alias t is not
  // declared here: it belongs to the outer request, which must name its table that way. The
  // parameter starts as null, and an SQL comparison with null matches nothing, so a list read
  // without a goal comes out empty.
  choice->SetRequest(
      kCourtDecisionForGoalRequest,
      Exists(QuerySelect()
                 ->Column(QRName("r", "РешСуда"))
                 ->From(SmallCardString(snRESHSUD_CEL), "r")
                 ->Where(And({Compare(QRName("r", "РешСуда"), coEqual, QRName("t", "РешСуда")),
                              Compare(QRName("r", "КодЦелиОбрВСуд"), coEqual,
                                      Parameter(kGoalParam, Value(core::Variant::Null(), "INTEGER")))}))));
  // Fills the parameter declared in the request above, so it has to follow SetRequest. The goal is
  // read once, while the handlers are installed.
  choice->SetRequestParam(kCourtDecisionForGoalRequest, kGoalParam,
                          appeal->DataSet()->FieldByName("КодЦелиОбрВСуд").get_Value());
}

void InstallFormHandlers_OutPutIn(ui::tCommonViewEditForm& form) {
  // The rule is inverted: the result field is enabled while the flag is not true. An empty flag
  // counts as not true and leaves the field enabled.
  admcards::InstallDependentFieldsEnable(form, "ОтмВыдачи", {"РезлтРеал."},
                                         [](const ui::TField& given) { return !admcards::IsTrue(given); });
  // The slot may be unset; the two frames are then left unconnected.
  if (const auto& pair = CardPreparationSlots().ObjectCategoryPair)
    pair(form, "DBEditFrame_Object", "DBEditFrame_ObjectCategory");
}

void InstallFormHandlers_REK_REG(ui::tCommonViewEditForm& form) {
  auto* region = form.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_GMP_RerionCode");
  // The frame, its input controller and the control are tested left to right, because the handler
  // below is hung on the last of them.
  core::Contract(region && region->InputController() && region->InputController()->Control(),
                 "У поля ввода \"DBEditFrame_GMP_RerionCode\" нет элемента ввода");
  // The region code is digits only: other characters never reach it (Backspace and the
  // other control characters still work).
  core::InstallEventHandler(region->InputController()->Control(), ui::evKeyPress,
                            core::TEventHandler([](core::TComEvent& event) {
                              // The key arrives as a string, and emptying it drops the key press.
                              // "7" passes, "a" is emptied, and Backspace (0x08) passes as it lies
                              // below 0x20. A character of several bytes, such as a Cyrillic
                              // letter in UTF-8, fails both size tests and is emptied too.
                              std::string& key = event.DataAs<ui::TKeyPressEvent>()->Key;
                              const bool control = key.size() == 1 && static_cast<unsigned char>(key[0]) < 0x20;
                              const bool digit = key.size() == 1 && key[0] >= '0' && key[0] <= '9';
                              if (!control && !digit) key.clear();
                            }));
  // The validator hangs on the dataset's record controller, so a form without a dataset goes
  // without it. The export date is held to less-or-equal against the current date.
  if (ui::TDataSet* data = form.DataSet())
    ui::CreateValidator<TFVDateRelationToCurrentDate>(ui::CreateRecordController(*data), "ГМП_ЭксДат",
                                                      SGmpExportDateTitle, cdtmLessEqual, true);
}

void RegisterSmallAdmCards() {
  using Install = void (*)(ui::tCommonViewEditForm&);
  // The table name is the key under which the installer is registered; a further card is connected
  // by adding a row here.
  const std::pair<std::string_view, Install> installers[] = {
      {snADM_EXEC, InstallFormHandlers_ADM_EXEC},       {snADM_PART, InstallFormHandlers_AdmPart},
      {snNADZORLC, InstallFormHandlers_AdmSupervision}, {snAV_CONTR, InstallFormHandlers_AvContr},
      {snCOMP_JRN, InstallFormHandlers_COMP_JRN},
      {snFAN_LST, InstallFormHandlers_FAN_LST},         {snLC_P_SUD, InstallFormHandlers_LC_P_SUD},
      {snOUTPUTIN, InstallFormHandlers_OutPutIn},       {snREK_REG, InstallFormHandlers_REK_REG}};
  // The lambda holds its own copy of the function pointer, so it does not depend on the local
  // table after this function returns. The row command is ignored: the same handlers go in
  // whichever command opened the card.
  for (const auto& [table, install] : installers)
    SetFormHandlersInstaller(table, [install](ui::tCommonViewEditForm& form, ui::TRowCommand) { install(form); });
  CardPreparationSlots().PrepareFormBankSch = PrepareForm_BANK_SCH;
  RegisterAdmPartCategoriesRequest(true);
}

void UnregisterSmallAdmCards() {
  CardPreparationSlots().PrepareFormBankSch = nullptr;
  RegisterAdmPartCategoriesRequest(false);
}

}  // namespace qel
