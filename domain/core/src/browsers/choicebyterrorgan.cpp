/*
 * Narrows the records a card's choice field offers, mainly to those of the user's territorial
 * organ or the organs below it. When a choice is prepared, TryGetChoiceByTerrOrgan obtains the
 * rule and a TDBOCHChoiceByTerrOrgan is attached, which puts the allowed condition on the choice.
 * When the browser opens, that object creates a TBHChoiceByTerrOrgan to switch between scopes, and
 * at validation it checks the chosen record against the database. TerritorialCondition builds the
 * predicates for these steps, and kRequestTerritorial is the shared name under which they are set
 * and removed. Separate narrowings for particular card tables and fields are added in the same
 * preparation.
 */
#include "qel/core/choicebyterrorgan.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "dataschema/connectionspec.h"
#include "dataschema/directorytable.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/departpresetinfo.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/disablefields.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldvalidator.h"
#include "ui/frameresource.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"
#include "ui/radiobutton.h"
#include "ui/requeststring.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

const char* const evTryGetChoiceByTerrOrgan = "H7ORLI9A8";
const char* const kChoiceByTerrOrganAttr = "9S3BPJ6HQ";
// Conditions are kept on a choice by name, so the territorial one can be removed and put back
// without disturbing the others.
const char* const kRequestTerritorial = "VSJ93C64";
const char* const kRequestTerritorialOrgansOnly = "9ZD9U7FU7";
const char* const kRequestDepartsOfUserOrgan = "EMX4177CF";
const char* const kRequestNewCodeOffences = "CFO50DLBH";
const char* const kRequestColouringGroup = "C3T31IIY7";
const char* const kChoiceScopeFrameAccObject = "{0F9FD14D-E727-4DDD-B666-FD2948FAFB54}";
const char* const kChoiceScopeFrameOther = "{3AE08908-6B72-4D20-B778-FA48A4982E41}";

namespace {

const char* const kDepartField = "КодОМ";
const char* const kTerrOrganField = "Терр.орган";
const char* const kNoUserCode =
    "Значение в этом поле не может быть изменено, т.к. у текущего пользователя указано некорректное значение поля "
    "КодОМ (ОП). Обратитесь к региональному администратору.";
const char* const kOutsideScope =
    "Поле \"%s\" некорректно заполнено, поскольку в нем указана запись, учтенная в ОП, запрещенном для выбора.";
const char* const kNoReleaseData =
    "Запись не может быть выбрана: в профучёте, заведённом на %s, должны быть заполнены данные об освобождении.";
const char* const kDepartsContext = "3YXITNFX";
const char* const kProfAccReleaseField = "id_OSV";
const char* const kProfAccChoiceBrowserForm = "65F2TTL8F";
const char* const kActionPrefix = "Action_";
// Indexed by TRecordBelong, so the order must stay own, subordinate, other. Together with the
// prefix the first entry gives "Action_ShowOwn", the name that the frame resources must use for
// the action.
const char* const kScopeActions[] = {"ShowOwn", "ShowSubordinate", "ShowOther"};
// The colouring category of ammunition: the code 15 (the category field is a CODE, so the
// number is its code text).
const char* const kColouringGroup = "15";

core::Variant UserTerritorialCode(ui::TDravoConnection& connection) {
  return GetCurrentUserTerritorialDepartCode(connection).AsVariant();
}

// A single ampersand is dropped and a doubled one becomes a literal ampersand: "&Отдел" gives
// "Отдел", and "A&&B" gives "A&B".
std::string WithoutAccelerators(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

// The card's dataset and its table name; false when either is unknown.
bool CardTable(ui::TDBObjectChoice& choice, ui::TDataSet*& dataSet, std::string& tableName) {
  dataSet = ui::EditFrameDataSet(choice);
  if (!dataSet) return false;
  tableName = dataSet->GetTableName();
  return !tableName.empty();
}

// The default rule. The connection's restriction data are consulted first, by card table and
// field. Failing that, a chosen table that has a КодОМ field and is not a directory is limited to
// the user's own organ. Otherwise Found is left as it was and the choice gets no territorial rule.
// Choice is used unchecked because TryGetChoiceByTerrOrgan sets it before sending the event.
void OnTryGetChoiceByTerrOrganDefault(core::TComEvent& event) {
  auto* params = event.DataAs<TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams>();
  ui::TDBObjectChoice& choice = *params->Choice;
  ui::TDataSet* dataSet = nullptr;
  std::string cardTable;
  if (!CardTable(choice, dataSet, cardTable)) return;
  ui::TDravoConnection* connection = dataSet->GetDBConnection();
  if (!connection) return;
  const TChoiceRestrictionItem* item = nullptr;
  if (GetChoiceRestrictionData(*connection).TryGetRestrictionItem(cardTable, choice.FieldName, item)) {
    params->AllowedBelongs = item->AllowedBelongs;
    params->DefaultBelong = item->DefaultBelong;
    params->FieldDest = item->FieldDest;
    params->Found = true;
  } else {
    dataschema::ITableSpecPtr chosen;
    if (connection->GetDBSchemaSpec()->TryGetTableSpec(choice.TableName, chosen) && chosen->FindField(kDepartField) &&
        !dataschema::IsDirectoryTable(*chosen)) {
      params->AllowedBelongs = {belong_Own};
      params->DefaultBelong = belong_Own;
      params->Found = true;
    }
  }
  // A restriction item may leave the destination field empty, and the fallback rule does not set
  // one, so both end up with КодОМ.
  if (params->FieldDest.empty()) params->FieldDest = kDepartField;
}

// The fixed narrowings of choices by card table and field.
void AddFixedChoiceRestrictions(ui::TDBObjectChoice& choice, const std::string& cardTable) {
  auto is = [&](std::string_view table, const char* field) {
    return core::SameText(cardTable, table) && core::SameText(choice.FieldName, field);
  };
  if (is(snNADZORLC, "id_PRF")) {
    // No pointer is kept here: the constructor hooks the object onto the choice and ties its life
    // to it through CloseSelf.
    new TDBOCHProfAccWithReleaseData(choice, "поднадзорного");
  } else if (is(snNZ_FORML, "id_PRF")) {
    new TDBOCHProfAccWithReleaseData(choice, "ФППАН");
  } else if (is(snSU_ADM, "ВидНаруш.")) {
    core::Variant newCode;
    // The narrowing applies only when the configuration default exists, has a value and is true;
    // otherwise offences of both codes remain available.
    if (dataschema::CurrentConfigDefaults().TryGet("НовыйКОАП", newCode) && !newCode.IsEmptyOrNull() &&
        newCode.AsBool())
      choice.SetRequest(kRequestNewCodeOffences,
                        Compare(QRName(ui::kLayoutTableAlias, "НовКодекс"), coEqual, Value(core::Variant(true))));
  } else if (is(snAMM_OKR, "Окраска")) {
    // The comparison is with a CODE value built from the hexadecimal text, not with the integer
    // 15.
    choice.SetRequest(kRequestColouringGroup, Compare(QRName(ui::kLayoutTableAlias, "КодОкраски"), coEqual,
                                                      Value(dataschema::TCodeValue::FromHex(kColouringGroup).AsVariant(), "CODE")));
  } else if (is(snPRA_L_A, "id_PRFWORK")) {
    choice.BrowserFormId = kProfAccChoiceBrowserForm;
  }
}

}  // namespace

// This stands outside the unnamed namespace on purpose: a declaration inside it would introduce a
// different function from the one defined below.
bool TryGetChoiceByTerrOrgan(ui::TDBObjectChoice& choice, TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams& params);

namespace {

void OnDBObjectChoicePrepare(void*, core::TComEvent& event) {
  auto* choice = static_cast<ui::TDBObjectChoice*>(event.Data);
  if (!choice) return;
  // The rule is asked for before the card's dataset and connection are tested, so a handler of the
  // event may supply a rule by other means than the default one.
  TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams params;
  TryGetChoiceByTerrOrgan(*choice, params);
  // A choice that is prepared again keeps its first restriction and does not get a second set of
  // handlers. Replacing it is the job of RenewChoiceByTerrOrgan.
  if (params.Found && !choice->HasAttr(kChoiceByTerrOrganAttr)) {
    auto* restriction =
        new TDBOCHChoiceByTerrOrgan(*choice, params.AllowedBelongs, params.DefaultBelong, params.FieldDest);
    // The attribute is set with false, and RenewChoiceByTerrOrgan deletes the object itself after
    // removing the attribute.
    choice->set_Attr(kChoiceByTerrOrganAttr, restriction, false);
  }
  ui::TDataSet* dataSet = ui::EditFrameDataSet(*choice);
  ui::TDravoConnection* connection = dataSet ? dataSet->GetDBConnection() : nullptr;
  if (!connection) return;
  if (core::SameText(choice->TableName, snS_OVD)) {
    AddTerOrganRestriction(*connection, *dataSet, choice->FieldName, *choice);
    dataschema::ITableSpecPtr table = dataSet->GetTableSpec();
    dataschema::IFieldSpecPtr field = table ? table->FindField(choice->FieldName) : nullptr;
    // Two conditions must meet: the field being filled has the КодОМ domain, and the card carries
    // the departments context. The choice then offers the user's organ and the departments below
    // it.
    if (field && core::SameText(field->Domain(), kDepartField) &&
        !GetLastContextId(*dataSet, {kDepartsContext}).empty()) {
      const dataschema::ITableSpecPtr departs = dataschema::GetTableSpecByName(*connection->GetDBSchemaSpec(), snS_OVD);
      // The separate request name lets this condition stand beside the one that
      // AddTerOrganRestriction may have set just above.
      choice->SetRequest(kRequestDepartsOfUserOrgan,
                         ui::RequestStringToPredicate(
                             ui::GetSelectStr(kDepartField, ui::rqtCodeAtOrBelow, UserTerritorialCode(*connection)),
                             *departs, ui::kLayoutTableAlias, "EMX"));
    }
  }
  std::string cardTable = dataSet->GetTableName();
  if (cardTable.empty()) return;
  AddFixedChoiceRestrictions(*choice, cardTable);
}

// Adjusts the browser for two particular card fields; other choices pass through untouched. The
// changes go to the browser's dataset and not to the choice, so they concern this opening alone.
void OnPrepareChoiceBrowser(void*, core::TComEvent& event) {
  auto* prepare = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  if (!prepare || !prepare->Choice || !prepare->Browser) return;
  ui::TDBObjectChoice& choice = *prepare->Choice;
  ui::TDataSet* cardSet = nullptr;
  std::string cardTable;
  if (!CardTable(choice, cardSet, cardTable)) return;
  ui::TDataSet* rows = prepare->Browser->DataSet();
  if (!rows) return;
  // The category is asked for only while a new record is being entered. The table may be reported
  // under either of the two names, so both are accepted.
  if ((core::SameText(cardTable, snVN_OSOB) || core::SameText(cardTable, "VN_OSOB_DataSet")) &&
      core::SameText(choice.FieldName, "Особен-сть") && cardSet->State() == ui::dsInsert) {
    std::unique_ptr<ui::TDataSet> category;
    ui::TDravoConnection* connection = cardSet->GetDBConnection();
    // Choosing nothing in the dialog raises EAbort, which ends the preparation before the rows
    // have been narrowed.
    if (!CreateDialogRecordSelector(connection, std::string(snS_OSOB))
             ->SetCaption("Категория особенности")
             .Choice(category) ||
        !category)
      throw ui::EAbort();
    AddDataSetCondition(*rows, {},
                        Compare(QRName(ui::kLayoutTableAlias, "Понятие"), coEqual,
                                Value(category->FieldByName("Понятие").get_Value())));
  } else if (core::SameText(cardTable, snDOST_ADM) && core::SameText(choice.FieldName, "КодАдмНар.")) {
    DisableFields(rows, {"Категория"});
  }
}

// One handler object serves both installing and removing, which InstallChoiceHandlers depends on.
core::TEventHandler& ChoicePrepareHandler() {
  static core::TEventHandler handler = core::ProcToEventHandler(OnDBObjectChoicePrepare);
  return handler;
}

core::TEventHandler& ChoiceBrowserHandler() {
  static core::TEventHandler handler = core::ProcToEventHandler(OnPrepareChoiceBrowser);
  return handler;
}

}  // namespace

// Replaces the restriction after the rule may have changed. If no rule is found now, the choice is
// left without a territorial narrowing.
void RenewChoiceByTerrOrgan(ui::TDBObjectChoice& choice) {
  if (choice.HasAttr(kChoiceByTerrOrganAttr)) {
    core::TWBaseClass* previous = choice.get_AttrObject(kChoiceByTerrOrganAttr);
    // The attribute goes first, so the choice does not hold a pointer to a deleted object. The
    // deletion then unhooks the old handlers through the destructor.
    choice.DeleteAttr(kChoiceByTerrOrganAttr);
    delete previous;
    // The destructor leaves the request on the choice. Without this line the old condition would
    // survive when no new rule is found.
    choice.RemoveRequest(kRequestTerritorial);
  }
  TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams params;
  TryGetChoiceByTerrOrgan(choice, params);
  if (!params.Found) return;
  auto* restriction = new TDBOCHChoiceByTerrOrgan(choice, params.AllowedBelongs, params.DefaultBelong, params.FieldDest);
  choice.set_Attr(kChoiceByTerrOrganAttr, restriction, false);
}

// The event goes to the choice with OnTryGetChoiceByTerrOrganDefault as the default answer. Found
// is not reset here, so a caller must pass fresh params or an old true could be returned.
bool TryGetChoiceByTerrOrgan(ui::TDBObjectChoice& choice, TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams& params) {
  params.Choice = &choice;
  core::SendEventEx(&choice, evTryGetChoiceByTerrOrgan, &params, OnTryGetChoiceByTerrOrganDefault);
  return params.Found;
}

stmtree::IPredicatePtr TerritorialCondition(ui::TDravoConnection& connection, const std::string& tableName,
                                            const std::string& fieldDest, TRecordBelong belong,
                                            const std::string& alias) {
  // A null predicate means no narrowing, and callers must test for it.
  if (belong == belong_Other) return nullptr;
  // A value outside the enumeration counts as the own organ.
  if (belong != belong_Subordinate) belong = belong_Own;
  const core::Variant userCode = UserTerritorialCode(connection);
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  // In an accounting-object table the destination field is compared with the user's organ code
  // directly. In other tables it holds a department, so the organ has to be found through S_OVD.
  if (IsTableAccObject(connection, tableName)) {
    const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*schema, tableName);
    // For accounting objects the subordinate scope includes the user's own organ, unlike the
    // strict comparison used for other tables below. With an organ A and an organ B under it, this
    // branch accepts A and B, while the other accepts only B.
    const int kind = belong == belong_Own ? ui::rqtEqual : ui::rqtCodeAtOrBelow;
    return ui::RequestStringToPredicate(ui::GetSelectStr(fieldDest, kind, userCode), *table, alias,
                                        belong == belong_Own ? "TERROWN" : "TERRSUB");
  }
  const dataschema::ITableSpecPtr departs = dataschema::GetTableSpecByName(*schema, snS_OVD);
  const int kind = belong == belong_Own ? ui::rqtEqual : ui::rqtCodeBelow;
  // The alias depends on the scope because AllowedCondition may put the own and the subordinate
  // condition into one predicate.
  const std::string departAlias = alias + (belong == belong_Own ? "_own" : "_sub");
  IPredicatePtr organ = ui::RequestStringToPredicate(ui::GetSelectStr(kTerrOrganField, kind, userCode), *departs,
                                                     departAlias, belong == belong_Own ? "TERROWN" : "TERRSUB");
  // The subquery lists the departments whose Терр.орган fits the scope, and the record's field
  // must be one of them.
  return QRName(alias, fieldDest)
      ->In(QuerySelect()
               ->Column(QRName(departAlias, kDepartField))
               ->From(std::string(snS_OVD), departAlias)
               ->Where(organ));
}

// The territorial conditions compare with the user's organ code and mean nothing without it. The
// message is the same in both cases, but during field validation it must leave as a validation
// abort and elsewhere as an ordinary error.
void CheckUserTerritorialCode(ui::TDravoConnection& connection, bool validation) {
  if (GetCurrentUserTerritorialDepartCode(connection).HasData()) return;
  if (validation) throw ui::EAbortValidation(kNoUserCode);
  throw core::EError(kNoUserCode);
}

// ---- the restricted choice ------------------------------------------------------------------

TDBOCHChoiceByTerrOrgan::TDBOCHChoiceByTerrOrgan(ui::TDBObjectChoice& choice, TRecordBelongSet allowed,
                                                 TRecordBelong defaultBelong, std::string fieldDest)
    : choice_(&choice), allowed_(allowed), defaultBelong_(defaultBelong), fieldDest_(std::move(fieldDest)) {
  core::CloseSelf(this, &choice);
  core::InstallEventHandler(&choice, ui::evChoicePrepareChoiceBrowser,
                            core::EventMethod(this, &TDBOCHChoiceByTerrOrgan::OnPrepareChoiceBrowser));
  core::InstallEventHandler(&choice, ui::evChoiceValidateField,
                            core::EventMethod(this, &TDBOCHChoiceByTerrOrgan::OnValidateField));
  ui::TDataSet* dataSet = ui::EditFrameDataSet(choice);
  ui::TDravoConnection* connection = dataSet ? dataSet->GetDBConnection() : nullptr;
  // The condition is null when records of other organs are allowed. OnValidateField therefore
  // tests the stored request before relying on it.
  if (connection) choice.SetRequest(kRequestTerritorial, AllowedCondition(*connection));
}

TDBOCHChoiceByTerrOrgan::~TDBOCHChoiceByTerrOrgan() {
  // The choice may already be gone when this object is destroyed, so the handlers are removed only
  // if it still exists.
  if (ui::TDBObjectChoice* choice = choice_.Get()) {
    core::RemoveEventHandler(choice, ui::evChoicePrepareChoiceBrowser,
                             core::EventMethod(this, &TDBOCHChoiceByTerrOrgan::OnPrepareChoiceBrowser));
    core::RemoveEventHandler(choice, ui::evChoiceValidateField,
                             core::EventMethod(this, &TDBOCHChoiceByTerrOrgan::OnValidateField));
  }
}

stmtree::IPredicatePtr TDBOCHChoiceByTerrOrgan::AllowedCondition(ui::TDravoConnection& connection) const {
  // Permission for other organs covers the whole table, so it outweighs the narrower scopes in the
  // set.
  if (allowed_.Contains(belong_Other)) return nullptr;
  TPredicateArray conditions;
  for (TRecordBelong belong : {belong_Own, belong_Subordinate})
    if (allowed_.Contains(belong))
      conditions.push_back(
          TerritorialCondition(connection, choice_->TableName, fieldDest_, belong, ui::kLayoutTableAlias));
  if (conditions.empty()) return nullptr;
  // A single scope is returned as it is; own and subordinate together become an Or of two
  // conditions.
  return conditions.size() == 1 ? conditions.front() : Or(conditions);
}

void TDBOCHChoiceByTerrOrgan::OnPrepareChoiceBrowser(core::TComEvent& event) {
  auto* prepare = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  ui::TDataSet* rows = prepare->Browser ? prepare->Browser->DataSet() : nullptr;
  ui::TDravoConnection* connection = rows ? rows->GetDBConnection() : nullptr;
  if (!connection) return;
  // The check comes before the switch is built, since building it at once applies a condition that
  // uses the user's code.
  CheckUserTerritorialCode(*connection, false);
  const std::string frame =
      IsTableAccObject(*connection, prepare->Browser->TableName) ? kChoiceScopeFrameAccObject : kChoiceScopeFrameOther;
  // The switch frame is placed in the browser's parent, next to the browser. A browser without a
  // parent takes the frame itself.
  ui::TComponent* owner = prepare->Browser->Parent();
  // The object is not stored here: its constructor ties it to the browser through CloseSelf.
  new TBHChoiceByTerrOrgan(owner ? *owner : *prepare->Browser, *prepare->Browser, frame, fieldDest_, defaultBelong_,
                           allowed_);
}

// Validates in two stages. The framework's check runs first, with the narrowing lifted; then a
// query looks for the chosen key within the allowed condition and finds no row if the record is
// out of scope. This gives an out-of-scope record its own message, which names the field.
void TDBOCHChoiceByTerrOrgan::OnValidateField(core::TComEvent& event) {
  ui::TDBObjectChoice& choice = *choice_.Get();
  stmtree::IPredicatePtr request = choice.GetRequest(kRequestTerritorial);
  // Without a stored request nothing is narrowed, and the method leaves before the second stage.
  if (!request) return;
  // The framework's own check runs without the territorial narrowing.
  choice.RemoveRequest(kRequestTerritorial);
  try {
    core::PassEvent(event);
  } catch (...) {
    // The narrowing must return on the failing path too; otherwise one failed validation would
    // leave the choice unrestricted from then on.
    choice.SetRequest(kRequestTerritorial, request);
    throw;
  }
  choice.SetRequest(kRequestTerritorial, request);
  auto* validate = event.DataAs<ui::TChoiceValidateFieldEvent>();
  ui::TDataSet* edited = ui::EditFrameDataSet(choice);
  ui::TDravoConnection* connection = edited ? edited->GetDBConnection() : nullptr;
  // With no chosen record there is no key to look up, so the second stage is skipped.
  if (!connection || !validate->Chosen) return;
  CheckUserTerritorialCode(*connection, true);
  dataschema::ITableSpecPtr spec;
  ISelectPtr select =
      ui::SelectTableFields(*connection, choice.TableName, {choice.KeyField}, ui::kLayoutTableAlias, spec);
  const core::Variant key = validate->Chosen->FieldByName(choice.KeyField).get_Value();
  // The key is part of the condition, so the query tests this one record and does not load the
  // scope. AllowedCondition is built anew here and uses the user's code, which was checked just
  // above.
  select->Where(And(
      {AllowedCondition(*connection), Compare(QRName(ui::kLayoutTableAlias, choice.KeyField), coEqual, Value(key))}));
  std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  if (!rows->IsEmpty()) return;
  std::string caption = choice.Caption;
  // The name in the message is the choice's caption, then the field's caption, then the bare field
  // name, whichever is filled first.
  if (caption.empty()) {
    const ui::TField* field = edited->FindField(choice.FieldName);
    caption = field && !field->Info().Caption.empty() ? field->Info().Caption : choice.FieldName;
  }
  throw ui::EAbortValidation(core::Format(kOutsideScope, {WithoutAccelerators(caption)}));
}

// ---- the scope switch ------------------------------------------------------------------------

TBHChoiceByTerrOrgan::TBHChoiceByTerrOrgan(ui::TComponent& owner, ui::TTableBrowser& browser,
                                           const std::string& frameId, std::string fieldDest,
                                           TRecordBelong defaultBelong, TRecordBelongSet allowed)
    : owner_(&owner), browser_(&browser), fieldDest_(std::move(fieldDest)) {
  // At least one scope must be allowed; an empty set is a caller's error and not a case to handle.
  if (allowed.Empty()) core::ContractFailed("TBHChoiceByTerrOrgan: no scope allowed");
  core::CloseSelf(this, &browser);
  // With a single scope there is nothing to switch, so no frame is loaded and just the default
  // condition is applied at the end.
  if (allowed.Count() >= 2) {
    std::unique_ptr<ui::TFrame> loaded = ui::ReadFrameResource(frameId);
    ui::TFrame* frame = owner.Add(std::move(loaded));
    // The owner receives the frame itself. This member merely refers to it and is tested through
    // Get() before use.
    frame_ = frame;
    frame->Align = ui::alTop;
    core::InstallEventHandler(&browser, ui::evCalcBrowserHeight,
                              core::EventMethod(this, &TBHChoiceByTerrOrgan::OnCalcHeight));
    // Takes the radio button and the action of a forbidden scope out of the frame. At least two of
    // the three scopes are allowed here, so one at most is missing, and the loop can stop after
    // it. For own and subordinate, "Action_ShowOther" is removed.
    for (int mode = belong_Own; mode <= belong_Other; ++mode) {
      if (allowed.Contains(static_cast<TRecordBelong>(mode))) continue;
      const std::string actionName = std::string(kActionPrefix) + kScopeActions[mode];
      for (ui::TComponent* child : frame->Children()) {
        auto* button = dynamic_cast<ui::TRadioButton*>(child);
        if (button && button->Action == actionName) frame->ExtractComponent(button);
      }
      if (ui::TComponent* action = frame->FindComponent(actionName))
        if (auto* parent = action->Parent()) parent->ExtractComponent(action);
      break;
    }
    for (int mode = belong_Own; mode <= belong_Other; ++mode) {
      const std::string actionName = std::string(kActionPrefix) + kScopeActions[mode];
      auto* action = dynamic_cast<ui::TActionComponent*>(frame->FindComponent(actionName));
      // The action removed above is not found any more, so its scope gets no handlers.
      if (!action) continue;
      core::InstallEventHandler(action, ui::evActionExecute,
                                core::EventMethod(this, &TBHChoiceByTerrOrgan::OnActionExecute));
      core::InstallEventHandler(action, ui::evActionUpdate,
                                core::EventMethod(this, &TBHChoiceByTerrOrgan::OnActionUpdate));
    }
    // The frame is aligned to the top, so the owner's layout must be computed again to make room
    // for it.
    owner.Realign();
  }
  // This comes last because SetBelong marks the button of the scope in force, which requires the
  // frame to be in place. It is also what applies the default condition when there is no frame.
  SetBelong(defaultBelong);
}

TBHChoiceByTerrOrgan::~TBHChoiceByTerrOrgan() {
  if (ui::TTableBrowser* browser = browser_.Get())
    core::RemoveEventHandler(browser, ui::evCalcBrowserHeight,
                             core::EventMethod(this, &TBHChoiceByTerrOrgan::OnCalcHeight));
}

void TBHChoiceByTerrOrgan::OnCalcHeight(core::TComEvent& event) {
  // The earlier handlers compute the height first and the frame is added to their result: 200 for
  // the browser and a frame of 30 give 230.
  core::PassEvent(event);
  if (ui::TFrame* frame = frame_.Get()) event.DataAs<ui::TCalcBrowserHeightEvent>()->Height += frame->Height;
}

// The scope is recognised by the action's name. A missing action yields an empty name, which
// matches no scope, and the event stays unhandled.
void TBHChoiceByTerrOrgan::OnActionExecute(core::TComEvent& event) {
  ui::TActionComponent* action = event.DataAs<ui::TActionEvent>()->Action;
  const std::string name = action ? action->Name() : std::string();
  for (int mode = belong_Own; mode <= belong_Other; ++mode) {
    if (name != std::string(kActionPrefix) + kScopeActions[mode]) continue;
    SetBelong(static_cast<TRecordBelong>(mode));
    event.Handled = true;
    return;
  }
}

void TBHChoiceByTerrOrgan::OnActionUpdate(core::TComEvent& event) {
  ui::TActionComponent* action = event.DataAs<ui::TActionEvent>()->Action;
  ui::TTableBrowser* browser = browser_.Get();
  // Switching needs a dataset to put the condition on, so the buttons are disabled while there is
  // none.
  if (action) action->Enabled = browser && browser->DataSet();
  event.Handled = true;
}

// Applies a scope: remembers it, marks its button, exchanges the condition on the browser's
// dataset and reloads the rows. Without a connection just the remembered value changes.
void TBHChoiceByTerrOrgan::SetBelong(TRecordBelong belong) {
  current_ = belong;
  ui::TTableBrowser* browser = browser_.Get();
  ui::TDataSet* rows = browser ? browser->DataSet() : nullptr;
  ui::TDravoConnection* connection = rows ? rows->GetDBConnection() : nullptr;
  if (!connection) return;
  if (ui::TFrame* frame = frame_.Get()) {
    // The button of the scope in force is the checked one.
    for (int mode = belong_Own; mode <= belong_Other; ++mode) {
      const std::string actionName = std::string(kActionPrefix) + kScopeActions[mode];
      for (ui::TComponent* child : frame->Children())
        if (auto* button = dynamic_cast<ui::TRadioButton*>(child); button && button->Action == actionName)
          button->Checked = mode == belong;
    }
  }
  // The scope of other organs has no condition, so choosing it takes the territorial request off.
  // If there was none to take off, the rows do not change and the reload is skipped.
  if (IPredicatePtr condition =
          TerritorialCondition(*connection, browser->TableName, fieldDest_, belong, ui::kLayoutTableAlias)) {
    AddDataSetCondition(*rows, kRequestTerritorial, condition);
  } else if (!RemoveDataSetRequest(*rows, kRequestTerritorial)) {
    return;
  }
  // A dataset that is not open yet is not opened here; it just keeps the new condition.
  if (rows->Active()) rows->Requery();
}

// ---- professional accounting with release data ------------------------------------------------

TDBOCHProfAccWithReleaseData::TDBOCHProfAccWithReleaseData(ui::TDBObjectChoice& choice, std::string subjectText)
    : choice_(&choice), subjectText_(std::move(subjectText)) {
  // The object is created without a stored pointer, so this tie to the choice governs how long it
  // lives.
  core::CloseSelf(this, &choice);
  core::InstallEventHandler(&choice, ui::evChoiceValidateField,
                            core::EventMethod(this, &TDBOCHProfAccWithReleaseData::OnValidateField));
}

TDBOCHProfAccWithReleaseData::~TDBOCHProfAccWithReleaseData() {
  if (ui::TDBObjectChoice* choice = choice_.Get())
    core::RemoveEventHandler(choice, ui::evChoiceValidateField,
                             core::EventMethod(this, &TDBOCHProfAccWithReleaseData::OnValidateField));
}

void TDBOCHProfAccWithReleaseData::OnValidateField(core::TComEvent& event) {
  auto* validate = event.DataAs<ui::TChoiceValidateFieldEvent>();
  // A refusal needs a chosen record that has the id_OSV field with a null in it. No chosen record,
  // or one whose dataset lacks the field, passes this check.
  const ui::TField* release = validate->Chosen ? validate->Chosen->FindField(kProfAccReleaseField) : nullptr;
  if (release && release->IsNull()) throw ui::EAbortValidation(core::Format(kNoReleaseData, {subjectText_}));
}

// ---- entry points ------------------------------------------------------------------------------

void AddTerOrganRestriction(ui::TDravoConnection& connection, ui::TDataSet& dataSet, const std::string& fieldName,
                            ui::TDBObjectChoice& choice) {
  dataschema::ITableSpecPtr table = dataSet.GetTableSpec();
  dataschema::IFieldSpecPtr field = table ? table->FindField(fieldName) : nullptr;
  if (!field) return;
  dataschema::TFieldValue preset;
  // When the field has no preset department, the choice is left as it is.
  if (!TryGetPresetValueForDepartField(connection, dataSet, *field, preset)) return;
  const dataschema::TFieldValue user = GetCurrentUserTerritorialDepartCode(connection);
  // Both codes must have data before they are converted for comparison. The narrowing applies only
  // if the preset equals the user's own organ; a preset department below the organ leaves the
  // choice unrestricted.
  if (!preset.HasData() || !user.HasData() ||
      dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(preset.AsVariant()),
                                    dataschema::TCodeValue::FromVariant(user.AsVariant())) != dataschema::kCodesEqual)
    return;
  // The departments that are territorial organs themselves.
  choice.SetRequest(kRequestTerritorialOrgansOnly, Compare(QRName(ui::kLayoutTableAlias, kDepartField), coEqual,
                                                           QRName(ui::kLayoutTableAlias, kTerrOrganField)));
}

// Installs both application-wide handlers or removes them in reverse order. Restrictions already
// attached to choices are not touched by the removal.
void InstallChoiceHandlers(bool install) {
  if (install) {
    core::InstallAppEventHandler(ui::evDBObjectChoicePrepare, ChoicePrepareHandler());
    core::InstallAppEventHandler(ui::evPrepareChoiceBrowser, ChoiceBrowserHandler());
  } else {
    core::RemoveAppEventHandler(ui::evPrepareChoiceBrowser, ChoiceBrowserHandler());
    core::RemoveAppEventHandler(ui::evDBObjectChoicePrepare, ChoicePrepareHandler());
  }
}

}  // namespace qel
