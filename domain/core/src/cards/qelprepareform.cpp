/*
 * Prepares data cards in response to events: it selects the dataset a card works on, has the form
 * built, attaches behaviour that depends on the table, and adjusts frames and field controls.
 * RegisterCardPreparation binds the handlers to their events. Work belonging to other units comes
 * in two ways: through optional slots, which are skipped when unset, and through a registry of
 * installers keyed by table name. Both are process-wide state, and the registry accepts only names
 * from a fixed list. A handler refuses a command by throwing EAbort.
 */
#include "qel/core/qelprepareform.h"

#include <map>

#include "cards/comformh.h"
#include "cards/idlemessage.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qelcnstr.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qeldbo.h"
#include "qel/core/qelformcreate.h"
#include "qel/core/selectfirst.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

namespace {

constexpr const char* kPrepareFormObjectPerson = "OBJECT_PERSON";
constexpr const char* kObjectAddress = "OBJECT_ADDRESS";
constexpr const char* kObjectThing = "OBJECT_THING";
constexpr const char* kObjectTransport = "OBJECT_TRANSPORT";
constexpr const char* kObjectHandset = "OBJECT_HANDSET";
constexpr const char* kObjectSearchPerson = "OBJECT_SEARCH_PERSON";
constexpr const char* kObjectSearchTransport = "OBJECT_SEARCH_TRANSPORT";
constexpr const char* kObjectSearchWeapon = "OBJECT_SEARCH_WEAPON";

const char* const kNoGIBDDCode =
    "Ввод записи отменён, поскольку для регионального тер.органа невозможно вычислить Код ГИБДД! Обратитесь к "
    "администратору!";
const char* const kCategorizedObject = "Вы работаете с категорированным объектом\r%s.";

TCardPreparationSlots& PrepareFormSlots() {
  static auto* slots = new TCardPreparationSlots;
  return *slots;
}

// Gives the name constants an owning std::string, which the list, the queries and the slots take.
std::string PrepareFormString(std::string_view name) { return std::string(name); }

// ---- the installer registry

// The entries of the first-match list, then the tail list, in the dispatcher's order.
const std::vector<std::string>& InstallerTables() {
  // Also serves as the set of names SetFormHandlersInstaller accepts, so a new installer needs its
  // table added here first.
  static const std::vector<std::string> tables = {
      // first match
      kPrepareFormObjectPerson, "OBJECT_EVENT", "OBJECT_PHONE", "OBJECT_DOCUMENT", "OBJECT_WEAPON", kObjectAddress,
      PrepareFormString(snSO_OPER), PrepareFormString(snSB_RESH), PrepareFormString(snA_RELAT),
      PrepareFormString(snSU_ADM), PrepareFormString(snNADZORLC), PrepareFormString(snSU_DOST),
      PrepareFormString(snDETENREG), PrepareFormString(snDOST_ADM), PrepareFormString(snVES_RAR),
      PrepareFormString(snLC_P_OSV), PrepareFormString(snSB_PASS), PrepareFormString(snOUTPUTIN),
      PrepareFormString(snLC_D_PRF), PrepareFormString(snPROFWORK), PrepareFormString(snSU_IVS),
      PrepareFormString(snOB_FILE), PrepareFormString(snSOURC_SB), PrepareFormString(snADM_PART),
      PrepareFormString(snDISLOCAT), PrepareFormString(snBUILDPAS), PrepareFormString(snRIFLING),
      PrepareFormString(snSO_OTDEL), PrepareFormString(snSB_PATRL), PrepareFormString(snZONES),
      PrepareFormString(snAV_CONTR), PrepareFormString(snOB_P_ROZ), kObjectSearchPerson, kObjectSearchTransport,
      kObjectSearchWeapon, PrepareFormString(snUSERS), PrepareFormString(snCOMP_JRN), PrepareFormString(snSCH_SCH),
      PrepareFormString(snSCH_JOB), PrepareFormString(snADM_EXEC), PrepareFormString(snADM_ADM),
      PrepareFormString(snLC_RODST), PrepareFormString(snIVS_MOV), PrepareFormString(snREK_REG),
      PrepareFormString(snDSCP_REC), PrepareFormString(snKART_OR), PrepareFormString(snIVS_ADV),
      // tail
      PrepareFormString(snPROFADR), PrepareFormString(snPRA_L_A), PrepareFormString(snFAN_LST),
      PrepareFormString(snAD_APAY), PrepareFormString(snAD_PAYS), PrepareFormString(snKAR_OPR),
      PrepareFormString(snSV_ASSIG), PrepareFormString(snDESKMENU), PrepareFormString(snOB_PHOTO),
      PrepareFormString(snADM_MED), PrepareFormString(snS_ADST4), PrepareFormString(snKND),
      PrepareFormString(snAPPEAL_SUD), PrepareFormString(snADM_DIR), PrepareFormString(snLC_P_SUD),
      PrepareFormString(snOB_P_SCH), PrepareFormString(snREKV_OVD), PrepareFormString(snPRW_PRES),
      PrepareFormString(snOB_ACNTS), PrepareFormString(snOB_OWNER), PrepareFormString(snOB_P_DTF),
      PrepareFormString(snOB_P_NCK), PrepareFormString(snOB_P_VN), PrepareFormString(snVN_PHOTO),
      PrepareFormString(snEXP_XML_JOBS), PrepareFormString(snSOOP_ADM), PrepareFormString(snXML_JOBS),
      // the audit record cards
      "AU_CARD"};
  return tables;
}
// Keys are ordered by core::TextLess, so both the lookup and the duplicate check follow that
// comparison rather than plain std::string order.
std::map<std::string, TFormHandlersInstaller, core::TextLess>& Installers() {
  static auto* installers = new std::map<std::string, TFormHandlersInstaller, core::TextLess>;
  return *installers;
}

void RunInstaller(const std::string& table, ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  const auto it = Installers().find(table);
  // A listed table without a registered installer is a normal case and leaves the form as it is.
  if (it != Installers().end() && it->second) it->second(form, command);
}

// Rows of the first-match list whose installer is a call with fixed arguments into another
// unit; true when the name had such a row.
bool RunFixedInstaller(const std::string& name, ui::tCommonViewEditForm& form) {
  // A matching name returns true even when its slot is unset, so the registry is then not
  // consulted for that table.
  TCardPreparationSlots& slots = PrepareFormSlots();
  if (core::SameText(name, snSU_PATRL)) {
    if (slots.TableBrowserRequery) slots.TableBrowserRequery(form, "SOST_PAT_TableBrowser", "КодПатруля");
  } else if (core::SameText(name, snSUD_STAT)) {
    if (slots.NewCodePrepare) slots.NewCodePrepare(form, form.DataSetOfSource("MemoryDatasource"));
  } else if (core::SameText(name, kObjectTransport)) {
    if (slots.NameWithModel) slots.NameWithModel(form, "Марка", "КодМодели", PrepareFormString(snSPR057));
  } else if (core::SameText(name, kObjectHandset)) {
    if (slots.NameWithModel) slots.NameWithModel(form, "Модель", "КодМаркТел", PrepareFormString(snS_MAR_TL));
  } else if (core::SameText(name, snSB_UCHAS) || core::SameText(name, snSOST_PAT)) {
    if (slots.EnsureOperPostSet) slots.EnsureOperPostSet(form, "DBEditFrame_Employee");
  } else if (core::SameText(name, snSNILS)) {
    // The mask is applied only if both the dataset and the field exist; the requery slot below
    // runs regardless.
    if (ui::TDataSet* data = form.DataSet())
      if (ui::TField* snils = data->FindField("СНИЛС")) snils->EditMask = kSnilsEditMask;
    if (slots.TableDataSourceRequery) slots.TableDataSourceRequery(form, "LICO", "КодЛица");
  } else {
    return false;
  }
  return true;
}

// Every name has one row at most, so the first match is the only one.
void RunTableInstaller(const std::string& name, ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  // The fixed rows are tried first, and the registry is reached only for names they do not cover.
  if (!RunFixedInstaller(name, form)) RunInstaller(name, form, command);
}

bool PrepareFormIsAccObjectName(const std::string& name) {
  for (const std::string& object : GetAccObjectDBObjectNames())
    if (core::SameText(object, name)) return true;
  return false;
}

// The colour marks of the object's category: S_KT_OKR rows whose "КодОкраски" KT_OB_OK
// gives the category.
ICursorSpecificationPtr ColourMarkQuery(std::uint8_t category) {
  // For category 3 the result amounts to: select o.* from the marks table o where o."КодОкраски"
  // is in (select k."КодОкраски" from the link table k where k."КатгОбъект" = 3). The cast to int
  // makes the variant hold a number, since std::uint8_t is a character type.
  ISelectPtr marks = QuerySelect()
                         ->Column(QRName("k", "КодОкраски"))
                         ->From(PrepareFormString(snKT_OB_OK), "k")
                         ->Where(Compare(QRName("k", "КатгОбъект"), coEqual, Value(core::Variant(int(category)))));
  ISelectPtr select = QuerySelect()
                          ->Column(SAsterisk("o"))
                          ->From(PrepareFormString(snS_KT_OKR), "o")
                          ->Where(QRName("o", "КодОкраски")->In(marks));
  return Cursor()->SetSelect(select);
}

void RemoveSigns(ui::tCommonViewEditForm& form, std::string_view table, const char* field) {
  ui::TDataSet* data = form.DataSet();
  if (!data) return;
  // Tries the field name qualified by table first, then the bare name; a form with neither field
  // is left alone.
  ui::TField* target = data->FindField(PrepareFormString(table) + "." + field);
  if (!target) target = data->FindField(field);
  if (!target) return;
  std::string chars;
  // Rebuilds the set without the two signs, keeping the order of the rest: "+-012" becomes "012".
  for (char c : target->ValidChars)
    if (c != '+' && c != '-') chars += c;
  target->ValidChars = chars;
}

// Walks the component tree depth first, so a parent is listed before its children. The pointers in
// out are not owned and last only as long as the components do.
template <class C>
void PrepareFormCollect(ui::TComponent& component, std::vector<C*>& out) {
  if (auto* c = dynamic_cast<C*>(&component)) out.push_back(c);
  for (ui::TComponent* child : component.Children()) PrepareFormCollect(*child, out);
}

// Being noreturn, it lets callers treat the code after a refused case as unreachable, as the
// switch below does after rcInsert.
[[noreturn]] void SilentAbort() { throw ui::EAbort(); }

// The A_OBJEKT card: the concrete object's dataset on the same record.
void PrepareAbstractObject(ui::TPrepareObjectSearchSectionEvent& data) {
  ui::TDataSet& source = *data.Source;
  // Copy and insert are refused. Delete returns without a dataset, so the calling handler does not
  // mark the event handled on its account. Only modify and view go on to look up the concrete
  // object.
  switch (data.RowCommand) {
    case ui::rcCopy:
    case ui::rcInsert: SilentAbort();
    case ui::rcDelete: return;
    case ui::rcModify:
    case ui::rcView: break;
  }
  ui::TDravoConnection* connection = source.GetDBConnection();
  core::Contract(connection != nullptr, "16W9E8GST: the source dataset has no connection");
  const std::string table = AccObjectTableNameByObjectRec(source);
  std::string object;
  // Stops when the record leads to no concrete table, or when that table has no object name to
  // create a dataset from.
  if (table.empty() || !TryGetDBObjectNameByTableName(table, object)) SilentAbort();
  const core::Variant code = source.FieldByName("КодОбъекта").get_Value();
  std::unique_ptr<ui::TDataSet> made = ui::CreateDataSet(*connection, object);
  // The concrete row must exist; without it the card is not opened.
  bool found = false;
  // Checks by code that the row exists before the whole dataset is opened.
  detail::SelectFirstRow(*connection, table, {"КодОбъекта"}, "КодОбъекта", code, &found);
  if (!found) SilentAbort();
  made->Open();
  // Walks to the row with the same code and leaves the dataset standing on it, so the card opens
  // on that record.
  for (made->First(); !made->Eof(); made->Next())
    if (made->FieldByName("КодОбъекта").get_Value() == code) break;
  // The row was found in the table but may still be absent from the opened dataset; reaching the
  // end means there is nothing to show.
  if (made->Eof()) SilentAbort();
  made->set_Attr(kNoSearchContextAttr, core::Variant(true));
  data.Flag = 0;
  // Ownership moves to the event data, and a non-empty DataSet is what makes the caller report the
  // event as handled.
  data.DataSet = std::move(made);
}

void OnObjectSearchPair(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TObjectSearchPairEvent>();
  const std::string first = data->First ? ui::GetTableName(*data->First) : std::string();
  const std::string second = data->Second ? ui::GetTableName(*data->Second) : std::string();
  // The pair is directional: the first dataset must be the wanted-case table and the second one of
  // the three search objects. The same two datasets in reverse order give false.
  data->Result = core::SameText(first, snOB_P_ROZ) &&
                 (core::SameText(second, kObjectSearchTransport) || core::SameText(second, kObjectSearchPerson) ||
                  core::SameText(second, kObjectSearchWeapon));
  event.Handled = true;
}

void PrepareWantedCase(ui::TPrepareObjectSearchSectionEvent& data) {
  ui::TDataSet& source = *data.Source;
  ui::TDravoConnection* connection = source.GetDBConnection();
  core::Contract(connection != nullptr, "16W9E8GST: the source dataset has no connection");
  // The kind of object comes from the context slot if that yields a name; an unset slot counts as
  // no context.
  std::string kind =
      PrepareFormSlots().ObjectSearchContext ? PrepareFormSlots().ObjectSearchContext(source) : std::string();
  const bool noContext = kind.empty();
  if (noContext) {
    // Without a context a new record cannot tell which kind it is for, so copy and insert stop
    // here. Other commands derive the kind from the record's own object code.
    if (data.RowCommand == ui::rcCopy || data.RowCommand == ui::rcInsert) SilentAbort();
    ui::TField* code = source.FindField("КодОбъекта");
    kind = code ? AccObjectTableNameByObjectCode(*connection, code->get_Value()) : std::string();
  }
  std::string object;
  if (core::SameText(kind, snO_AVTO))
    object = kObjectSearchTransport;
  else if (core::SameText(kind, snO_LICO))
    object = kObjectSearchPerson;
  else if (core::SameText(kind, snO_ORUJ))
    object = kObjectSearchWeapon;
  // An unrecognised kind creates no dataset, and the event then stays unhandled unless a dataset
  // was there already.
  if (!object.empty()) {
    data.DataSet = ui::CreateDataSet(*connection, object);
    // The handler goes on the new dataset itself, so it answers pair questions put to that dataset
    // only.
    core::InstallEventHandler(data.DataSet.get(), ui::evIsObjectSearchPair, core::TEventHandler(OnObjectSearchPair));
  }
  // Marks the dataset the card will work on: the new one if it was created, otherwise the source.
  if (noContext) (data.DataSet ? *data.DataSet : source).set_Attr(kNoSearchContextAttr, core::Variant(true));
}

}  // namespace

TCardPreparationSlots& CardPreparationSlots() { return PrepareFormSlots(); }
// Assigning a default-constructed value empties all slots at once, while references obtained from
// CardPreparationSlots stay valid.
void ClearCardPreparationSlots() { PrepareFormSlots() = TCardPreparationSlots{}; }

const std::vector<std::string>& FormHandlersInstallerTables() { return InstallerTables(); }

// Registers an installer under two rules: the table must be in the fixed list, and it must not
// have one yet. To replace an installer, the registry has to be cleared first.
void SetFormHandlersInstaller(std::string_view table, TFormHandlersInstaller installer) {
  bool known = false;
  for (const std::string& entry : InstallerTables())
    if (core::SameText(entry, table)) known = true;
  core::Contract(known,
                 core::Format("Таблица %s не имеет установщика обработчиков карточки", {PrepareFormString(table)}));
  core::Contract(Installers().count(PrepareFormString(table)) == 0,
                 core::Format("Установщик обработчиков карточки %s уже задан", {PrepareFormString(table)}));
  // An empty installer passes the same checks but is not stored, so the name remains free for a
  // later call.
  if (installer) Installers()[PrepareFormString(table)] = std::move(installer);
}

void ClearFormHandlersInstallers() { Installers().clear(); }

// The order is fixed: field and kind adjustments, the access check, the sections for accounting
// objects, the table's own installer, and read-only mode last.
void OnPrepareForm(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TPrepareFormEvent>();
  ui::tCommonViewEditForm& form = *data->Form;
  const ui::TRowCommand command = data->RowCommand;
  ui::TDataSet* main = form.DataSet();
  // A form without a dataset gets an empty name, which is meant to match none of the table cases
  // below.
  const std::string name = main ? ui::GetTableName(*main) : std::string();
  TCardPreparationSlots& slots = PrepareFormSlots();

  // The kind slot runs before the weapon model slot, and both before any section is added.
  if (core::SameText(name, kObjectThing)) {
    if (slots.ThingKind) slots.ThingKind(form, command);
    if (slots.ThingWeaponModel) slots.ThingWeaponModel(form);
  }
  if (core::SameText(name, snNADZORLC))
    RemoveSigns(form, snNADZORLC, "N дела");
  else if (core::SameText(name, snKND))
    RemoveSigns(form, snKND, "Номер КНД");
  else if (core::SameText(name, snAPPEAL_SUD))
    RemoveSigns(form, snAPPEAL_SUD, "НомерИсх");

  // Not tied to a table: it runs for each form that reaches this handler.
  if (slots.InstallDepartAccessCheck) slots.InstallDepartAccessCheck(form);

  if (PrepareFormIsAccObjectName(name)) {
    // The sorter needs the section object this slot returns, so it runs only for person cards and
    // only when a section came back.
    if (slots.RelateSectionHandler)
      if (core::TWBaseClass* relations = slots.RelateSectionHandler(form))
        if (core::SameText(name, kPrepareFormObjectPerson) && slots.EventRelationControlSorter)
          slots.EventRelationControlSorter(*relations);
    if (slots.RelateSectionRefreshHandler) slots.RelateSectionRefreshHandler(form, command);
    std::string table;
    ui::TDravoConnection* connection = main->GetDBConnection();
    // The name here is that of a database object, while the search and category lookups take a
    // physical table. Without a connection or a mapped table both sections are left out.
    if (connection && TryGetTableNameByDBObjectName(name, table) && !table.empty()) {
      if (AccObjectSearchableByTableName(*connection, table) && slots.ObjectSearchSection)
        slots.ObjectSearchSection(form, command);
      if (slots.DyeingSection)
        slots.DyeingSection(form, "Okraska", ColourMarkQuery(AccObjectCategory(*connection, table)));
    }
  }

  // Comes after the section slots, so an installer can rely on their having run.
  RunTableInstaller(name, form, command);

  // Left to the end so that it covers what the slots and installers above have added to the form.
  if (command == ui::rcView) ui::NotifyEditFormReadOnly(form, true, kViewReadOnlyReason);
}

void OnCreateDataChangeForm(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCreateDataChangeFormEvent>();
  std::unique_ptr<ui::tCommonViewEditForm> form;
  // Handled mirrors the success of the build; on false the event data keeps the form it had.
  event.Handled = TryCreateQelDataChangeForm(data->Source, *data->DataSet, data->RowCommand, form);
  if (event.Handled) data->Form = std::move(form);
}

void OnDataChangeFormPrepared(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TDataChangeFormPreparedEvent>();
  ui::tCommonViewEditForm* form = data->Form;
  TCardPreparationSlots& slots = PrepareFormSlots();
  std::string name;
  // The name may stay empty when there is no dataset or no table name; the comparisons below then
  // match no table.
  const bool hasTable = data->DataSet && ui::TryGetTableName(data->DataSet, name);

  // Once the check is required, a missing form is an error, not a reason to skip it.
  if (hasTable && slots.NeedCheckInSearch && slots.NeedCheckInSearch(*data->DataSet, name)) {
    core::Contract(form != nullptr, "EQHSE45L7: the wanted-object check needs a card form");
    if (slots.CheckInSearch) slots.CheckInSearch(*form);
  }

  // At most one context is chosen. Persons and addresses are recognised by either the physical
  // table name or the object name.
  const char* context = nullptr;
  if (core::SameText(name, snO_LICO) || core::SameText(name, kPrepareFormObjectPerson))
    context = "A3YI823CC";
  else if (core::SameText(name, snO_ADRESS) || core::SameText(name, kObjectAddress))
    context = "9R741VL2K";
  else if (core::SameText(name, snSU_PATRL))
    context = "J81IZCDM4";
  else if (core::SameText(name, snSB_PATRL))
    context = "JKSX5IVVW";
  else if (core::SameText(name, snSO_NASPN))
    context = "51QEX29VG";
  if (context && form) {
    // The component is named after the context, with the prefix "Context_", and its ownership
    // passes to the form's root.
    auto component = std::make_unique<ui::TContextComponent>(std::string("Context_") + context);
    component->ContextId = context;
    form->Root().Add(std::move(component));
  }

  // The framework's card building has raised "AAUJ6K6D5" already: only a card whose dataset
  // is still closed waits for its opening.
  if (form && form->DataSet() && !form->DataSet()->Active()) IdlePrepareForm(*form, data->RowCommand);

  // The department of a preventive-address card is chosen among record group 248.
  if (form && core::SameText(ui::TryGetDataChangeFormTableName(data->Component), snPROFADR)) {
    // Only a frame that is a record choice gets the request. The condition keeps a row when a link
    // row g has the same department code and the given group; alias t is not defined in the
    // subquery, so it must belong to the query that hosts the condition.
    if (ui::TDBEditFrame* frame = form->FindEditFrame("КодПодразд"))
      if (auto* choice = dynamic_cast<ui::TDBObjectChoice*>(frame))
        choice->SetRequest(
            "G44LG3AE6",
            Exists(QuerySelect()
                       ->Column(Expression("1"))
                       ->From(PrepareFormString(snGRSPR038), "g")
                       ->Where(And({Compare(QRName("g", "КодПодразд"), coEqual, QRName("t", "КодПодразд")),
                                    Compare(QRName("g", "ГруппаЗап"), coEqual, Value(core::Variant(248)))}))));
  }

  if (core::SameText(name, snSCH_JBPR) && form) {
    // Sections are gathered from the whole tree first and changed afterwards, so nested browsers
    // are covered too.
    std::vector<ui::TSection_Browser*> sections;
    PrepareFormCollect(form->Root(), sections);
    for (ui::TSection_Browser* section : sections) {
      // Only two tables have an alternative source; browsers of other tables are passed over.
      const char* alternative = core::SameText(section->TableName, snIMPAD)          ? "IMPAD_VIEW"
                                : core::SameText(section->TableName, snEXP_XML_JOBS) ? "BHLLPM3OY"
                                                                                     : nullptr;
      if (!alternative) continue;
      // An alternative name may be set once per section, so preparing the same form a second time
      // fails here.
      core::Contract(section->AlternativeSourceName.empty(),
                     core::Format("Секция %s: альтернативное имя источника уже задано", {section->Name()}));
      section->AlternativeSourceName = alternative;
    }
  } else if (core::SameText(name, snBANK_SCH) && form && slots.PrepareFormBankSch) {
    slots.PrepareFormBankSch(*form);
  }
}

// Each branch ends in one of three ways: a dataset in the event data, a plain return that leaves
// the event to others, or EAbort to refuse the command.
void OnPrepareObjectSearchSection(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TPrepareObjectSearchSectionEvent>();
  core::Contract(data->Source != nullptr, "16W9E8GST: no source dataset");
  ui::TDataSet& source = *data->Source;
  const std::string& table = data->TableName;
  const ui::TRowCommand command = data->RowCommand;
  std::string object;

  // Tested first, so the named branches below are reached only for tables without an object name.
  // The abstract object table is excluded because its concrete type has to be found from the
  // record.
  if (!core::SameText(table, snA_OBJEKT) && TryGetDBObjectNameByTableName(table, object)) {
    ui::TDravoConnection* connection = source.GetDBConnection();
    core::Contract(connection != nullptr, "16W9E8GST: the source dataset has no connection");
    data->DataSet = ui::CreateDataSet(*connection, object);
    // Only these three tables get a synchronizer, and it links the source to the dataset just
    // created, so it must follow the creation.
    if ((core::SameText(table, snLC_P_ROZ) || core::SameText(table, snTR_P_ROZ) || core::SameText(table, snOR_P_ROZ)) &&
        PrepareFormSlots().SearchScrollingSynchronizer)
      data->Synchronizer = PrepareFormSlots().SearchScrollingSynchronizer(source, *data->DataSet);
  } else if (core::SameText(table, snOB_P_ROZ)) {
    PrepareWantedCase(*data);
  } else if (core::SameText(table, snBUILDPAS)) {
    // Only copying is refused here; other commands pass through without a dataset.
    if (command == ui::rcCopy) SilentAbort();
  } else if (core::SameText(table, snSO_OTDEL)) {
    if (command == ui::rcModify || command == ui::rcDelete) {
      ui::TField* subdivision = source.FindField("КодОтдПодр");
      // Protects records whose code is 1 from modification and deletion. A missing or null field
      // does not block the command.
      if (subdivision && !subdivision->IsNull() && subdivision->AsInteger() == 1) SilentAbort();
    }
  } else if (core::SameText(table, snDETENREG)) {
    if (command == ui::rcCopy || command == ui::rcInsert) {
      ui::TDravoConnection* connection = source.GetDBConnection();
      // A new record needs the region's code, so a missing connection is treated like a missing
      // code. The warning comes before the abort because nothing after the throw would run.
      if (!connection || !GetRegionGIBDDCode(*connection).HasData()) {
        ui::MessageDlg(ui::mtWarning, kNoGIBDDCode, {ui::mrOk}, ui::mrOk);
        SilentAbort();
      }
    }
  } else if (core::SameText(table, snA_OBJEKT)) {
    PrepareAbstractObject(*data);
  }
  // Set only when a dataset is present, and otherwise left as it was, so branches that merely
  // check do not claim the event.
  if (data->DataSet) event.Handled = true;
}

void OnPrepareTechDataFrame(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TPrepareTechDataFrameEvent>();
  // Without a card or a slot the event passes untouched.
  if (data->Card && PrepareFormSlots().PrepareTechDataFrame)
    PrepareFormSlots().PrepareTechDataFrame(*data->Card, data->Frame);
}

namespace {
// The object-choice handlers of a record choice's controller.
void AttachChoiceHandlers(ui::TDBObjectChoice& choice, ui::tCommonViewEditForm* form) {
  ui::TDBInputController* controller = choice.InputController();
  // The cast also yields null for a null controller, so this one test covers both a missing
  // controller and one of another kind.
  if (!dynamic_cast<ui::TDBObjectChoiceController*>(controller)) return;
  const std::string table = choice.TableName;
  TCardPreparationSlots& slots = PrepareFormSlots();
  // The form may be null; the check then depends on the table name alone.
  ui::TDataSet* frameData = form ? form->DataSetOf(choice) : nullptr;
  // Two independent reasons lead to the check: the slot asks for it on the frame's dataset, or the
  // choice is over the abstract object table.
  const bool check = (frameData && slots.NeedCheckInSearch && slots.NeedCheckInSearch(*frameData, table)) ||
                     core::SameText(table, snA_OBJEKT);
  if (check && slots.CheckInSearchOnSelect) slots.CheckInSearchOnSelect(*controller);
  if (core::SameText(table, snSO_OPER) && slots.NotDischargedEmployee) slots.NotDischargedEmployee(*controller);
}
}  // namespace

void OnEditFramePrepared(core::TComEvent& event) {
  // The event is passed on first, as in the reset handler below, and the frame is examined
  // afterwards.
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TEditFramePreparedEvent>();
  auto* choice = dynamic_cast<ui::TDBObjectChoice*>(data->Frame);
  if (!choice) return;
  ui::tCommonViewEditForm* form = data->Form;
  // A card makes the frame's controller once its record controller exists, and anew at each
  // reset: the handlers follow the controller the frame has.
  if (choice->InputController()) AttachChoiceHandlers(*choice, form);
  // Installed whether or not a controller exists yet. The lambda keeps plain pointers, so the form
  // must stay alive for as long as the choice can raise a reset.
  core::InstallEventHandler(choice, ui::evEditFrameResetControl,
                            core::TEventHandler([choice, form](core::TComEvent& reset) {
                              core::PassEvent(reset);
                              AttachChoiceHandlers(*choice, form);
                            }));
}

void OnFieldControlPrepared(core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TFieldControlPreparedEvent>();
  ui::TDataSet* dataSet = data->DataSet;
  std::string name;
  // A control without a dataset or a table name has nothing to check.
  if (!dataSet || !ui::TryGetTableName(dataSet, name)) return;
  ui::TDravoConnection* connection = dataSet->GetDBConnection();
  std::string table = name;
  std::string physical;
  // Category checks use the physical table when the name maps to one, otherwise the name itself;
  // the mask test at the end still compares the original name.
  if (TryGetTableNameByDBObjectName(name, physical) && !physical.empty()) table = physical;
  // The current record's value is read below, so the dataset must be open and hold at least one
  // row.
  if (connection && (IsTableAccObject(*connection, table) || core::SameText(table, snA_OBJEKT)) && dataSet->Active() &&
      !dataSet->IsEmpty()) {
    if (ui::TField* access = dataSet->FindField("КатгДоступ")) {
      // An access value with no row in the reference table produces no notice.
      bool found = false;
      const std::vector<dataschema::TFieldValue> row =
          detail::SelectFirstRow(*connection, snS_ACCESS, {"Название"}, "КатгДоступ", access->get_Value(), &found);
      if (found) {
        // row[0] is the single column requested above, and the finished text also serves as the
        // key for spotting a duplicate.
        const std::string text = core::Format(kCategorizedObject, {row[0].AsVariant().AsString()});
        // One notice for the card, however many of its controls show the object.
        if (!TIdleMessage::IsPending(text)) new TIdleMessage(ui::Application(), text, connection);
      }
    }
  }
  // Stands outside the category check, so the mask is also set for closed or empty datasets.
  if (core::SameText(name, snSNILS))
    if (ui::TField* snils = dataSet->FindField("СНИЛС")) snils->EditMask = kSnilsEditMask;
}

// The event handlers above take effect only through this call. Slots and installers are looked up
// when an event arrives, so they may be set before or after it.
void RegisterCardPreparation() {
  using R = TQelcnstrRow;
  SetQelcnstrEventHandler(R::CreateDataChangeForm, core::TEventHandler(OnCreateDataChangeForm));
  SetQelcnstrEventHandler(R::PrepareForm, core::TEventHandler(OnPrepareForm));
  SetQelcnstrEventHandler(R::PrepareObjectSearchSection, core::TEventHandler(OnPrepareObjectSearchSection));
  SetQelcnstrEventHandler(R::PrepareTechDataFrame, core::TEventHandler(OnPrepareTechDataFrame));
  SetQelcnstrEventHandler(R::DataChangeFormPrepared, core::TEventHandler(OnDataChangeFormPrepared));
  SetQelcnstrEventHandler(R::EditFramePrepared, core::TEventHandler(OnEditFramePrepared));
  SetQelcnstrEventHandler(R::FieldControlPrepared, core::TEventHandler(OnFieldControlPrepared));
}

}  // namespace qel
