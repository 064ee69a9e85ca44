/*
 * Decides whether a row command may run on a dataset. Each checker's Check returns quietly to
 * permit the command and calls RaiseCheckerAccessDenied to refuse it, with a text for the user or
 * an empty one. CheckAccess is the common entry that hands the command to Check. The verdicts come
 * from fields of the current row, from attributes that GetDataSetAttrEx looks up through the
 * surrounding cards, and from rights read over the dataset's connection. Code after a refusal
 * relies on that call not returning.
 */
#include "qel/core/rowcommandaccesscheckers.h"

#include <initializer_list>

#include "qel/core/checkerrights.h"
#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

// Keys of dataset attributes. For kAttrPersonDead, kAttrPersonUnderSixteen,
// kAttrRelationsChangeable, kAttrNoCopy and kAttrBringFromProtocol mere presence counts, so
// setting one to false still switches it on. kAttrGivePlacementDir and kAttrReturnMovement must
// read as true.
const char* const kAttrGivePlacementDir = "GR3N6LRGW";
const char* const kAttrReturnMovement = "2J04P4SZ5";
const char* const kAttrPersonDead = "AHLVRL63G";
const char* const kAttrPersonUnderSixteen = "8XZ5HNTBG";
const char* const kAttrRelationsChangeable = "13PD2EVRG";
const char* const kAttrAdmSiteCutCard = "3NGCROQOC";
const char* const kAttrNoCopy = "79HOCCMYL";
const char* const kAttrBringFromProtocol = "FRR2MM4RH";
const char* const kAttrBringOffender = "G4IGSSN19";
// Looked up on the table spec, not among the dataset's attributes like the keys above.
const char* const kUserDBDTableMark = "{3C9E5B21-7A4D-4F60-8E1B-5D2A9C7F0B44}";

const char* const SAdmProtocol_CanNotCreateForDead = "Невозможно составить адмпротокол на умершего.";
const char* const SAdmProtocol_NeedCreateForParents =
    "Согласно ст. 2.3. КоАП РФ адмпротокол не может быть составлен на лицо, не достигшее %d-летия. Составьте "
    "протокол по ст. 5.35 КоАП РФ на родителей несовершеннолетнего лица.";
const char* const SAdmProtocol_TransferredNoEdit =
    "Редактирование запрещено. Адмпротокол передан по территориальности.\r\nДля редактирования необходимо либо "
    "принять Адмпротокол, поступивший по территориальности в ОП, куда передано,\r\nлибо оформить возврат с помощью "
    "команд Локального меню.";
const char* const SAdmSiteCut_RunFromCard = "Выполните команду из карточки \"Нарезка адмучастков\".";
const char* const SBring_NoOffender =
    "Для заведения доставления необходимо указать нарушителя. В адмпротоколе нарушитель не указан.";
const char* const SBring_OffenderNotPerson = "Доставление может быть заведено только для нарушителя-лица.";
const char* const SObPhoto_NotForOrganization = "Невозможно внести фотографию для организации.";
const char* const SAppealSud_OnlyFromCards =
    "Ввод возможен только через карточку Адмнадзора, КНД на розыскные мероприятия или ФППАН.";
const char* const SAdmSupervision_PersonMustBeMajor =
    "Административный надзор не может быть установлен в отношении несовершеннолетнего лица.";
const char* const SVnPhoto_OnlyFromCards = "Операция возможна только через карточки \"Внешность\" или \"Фото\".";
const char* const SXmlJobs_Loading = "Файл поставлен на загрузку. Редактирование невозможно.";
const char* const SXmlJobs_NoDelete =
    "Удаление запрещено.\r\nПопробуйте отменить задание по команде Локального меню \"Отменить\".";

namespace {

// Bounds the climb in GetDataSetAttrEx: cards that show each other's datasets would otherwise keep
// it going forever.
constexpr int kMaxMasterDepth = 16;
// Only fills the %d of SAdmProtocol_NeedCreateForParents; the refusal itself hangs on
// kAttrPersonUnderSixteen, so changing this number alone changes the text and not the rule.
constexpr int kUnderAge = 16;

bool CommandIn(ui::TRowCommand command, std::initializer_list<ui::TRowCommand> commands) {
  for (ui::TRowCommand c : commands)
    if (c == command) return true;
  return false;
}

// A null dataset gives an empty name, so callers may pass a card's dataset without testing it
// first.
std::string AccessCheckerTableOf(const ui::TDataSet* dataSet) {
  std::string name;
  if (dataSet) ui::TryGetTableName(dataSet, name);
  return name;
}

bool IsTable(const ui::TDataSet* dataSet, std::initializer_list<std::string_view> names) {
  const std::string table = AccessCheckerTableOf(dataSet);
  for (std::string_view name : names)
    if (core::SameText(table, name)) return true;
  return false;
}

// The field's value; Null when the dataset lacks the field.
core::Variant AccessCheckerValueOf(const ui::TDataSet& dataSet, std::string_view field) {
  const ui::TField* found = dataSet.FindField(field);
  return found && !found->IsNull() ? found->get_Value() : core::Variant::Null();
}

// A missing field counts as null too.
bool FieldIsNull(const ui::TDataSet& dataSet, std::string_view field) {
  return AccessCheckerValueOf(dataSet, field).IsNull();
}

// The nearest attribute decides: a false one on the dataset itself hides a true one on a card
// further out.
bool HasAttrTrueEx(const ui::TDataSet& dataSet, const char* id) {
  core::Variant value;
  return GetDataSetAttrEx(dataSet, id, value) && IsAttrTrue(value);
}

// Tests presence only and throws the value away.
bool HasAttrEx(const ui::TDataSet& dataSet, const char* id) {
  core::Variant value;
  return GetDataSetAttrEx(dataSet, id, value);
}


// The card one of whose browsers shows the dataset, opened last; nullptr when none.
ui::tCommonViewEditForm* CardAroundBrowser(const ui::TDataSet& dataSet) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  // Runs backwards so that the card opened last wins. A card whose own dataset is the one asked
  // about is passed over, or the climb in GetDataSetAttrEx would step from a dataset to itself.
  for (auto card = cards.rbegin(); card != cards.rend(); ++card)
    if ((*card)->DataSet() != &dataSet && ui::ShowsDataSetInBrowser((*card)->Root(), &dataSet)) return *card;
  return nullptr;
}

ui::TDravoConnection* AccessCheckerConnectionOf(const ui::TDataSet& dataSet) { return dataSet.GetDBConnection(); }

// Two empty codes are not the same code: a user without a department must not match a card without
// one.
bool SameCode(const core::Variant& a, const core::Variant& b) {
  if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return false;
  return dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(a),
                                       dataschema::TCodeValue::FromVariant(b)) == dataschema::kCodesEqual;
}

}  // namespace

// Anything that can't be read as a Boolean counts as false, so a checker that needs a true
// attribute refuses on an odd value instead of letting the conversion error escape.
bool IsAttrTrue(const core::Variant& value) {
  if (value.IsEmptyOrNull()) return false;
  try {
    return value.AsBool();
  } catch (const std::exception&) {  // a value that reads as no Boolean
    return false;
  }
}

// Looks on the dataset, then on the dataset of the card whose browser shows it, and so on
// outwards; the first hit wins. For a browser in card A, itself opened from a browser in card B,
// depth 0 is the browser's dataset, 1 is A's and 2 is B's. On false, value is left as the caller
// passed it.
bool GetDataSetAttrEx(const ui::TDataSet& dataSet, const std::string& id, core::Variant& value) {
  const ui::TDataSet* current = &dataSet;
  for (int depth = 0; current && depth < kMaxMasterDepth; ++depth) {
    if (current->HasAttr(id)) {
      value = current->get_Attr(id);
      return true;
    }
    ui::tCommonViewEditForm* card = CardAroundBrowser(*current);
    current = card ? card->DataSet() : nullptr;
  }
  return false;
}

// Prefers the dataset's own change form and falls back to the card around its browser. The result
// may be nullptr, and the two cases are not told apart. The const_cast is there because the lookup
// takes a non-const pointer.
ui::tCommonViewEditForm* FindDataChangeFormOf(const ui::TDataSet& dataSet) {
  if (ui::tCommonViewEditForm* own = ui::TryFindDataChangeForm(const_cast<ui::TDataSet*>(&dataSet))) return own;
  return CardAroundBrowser(dataSet);
}

// Reads the attribute on this dataset alone, without climbing to the cards around it.
bool RelationsDataSet_IsChangeAllowed(ui::TDataSet& dataSet) {
  return dataSet.HasAttr(kAttrRelationsChangeable) || ui::IsSectionDataSet(&dataSet);
}

// Leaves the link that TModificatorsInAdmSiteCutRowCommandChecker reads back; without it every
// command on the modifiers except viewing is refused.
void SetAdmSiteCutCardDataSet(ui::TDataSet& modifiers, ui::TDataSet& cardDataSet) {
  modifiers.set_Attr(kAttrAdmSiteCutCard, core::Variant::FromObject(&cardDataSet));
}

// A dataset without a table spec counts as not being from there.
bool IsTableFromUserDBD(const ui::TDataSet& dataSet) {
  const dataschema::ITableSpecPtr spec = dataSet.GetTableSpec();
  return spec && spec->HasAttribute(kUserDBDTableMark);
}

// The command goes through its integer value into ui::RowCommandOf before the derived class's
// Check sees it. The last argument plays no part in the verdict.
void TQelRowCommandAccessChecker::CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool) {
  Check(dataSet, ui::RowCommandOf(static_cast<int>(command)));
}

// The mark may sit on the dataset or on a card around it, so one mark on a card blocks copying in
// its browsers as well.
void TRowCommandNoDoubleChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (command == ui::rcCopy && HasAttrEx(dataSet, kAttrNoCopy)) RaiseCheckerAccessDenied({});
}

void TRowCommandServiceRecordsAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  // An inactive dataset is let through before its fields are read; the next two checkers do the
  // same.
  if (!CommandIn(command, {ui::rcModify, ui::rcDelete}) || !dataSet.Active()) return;
  // A row with a filled ServiceId can be neither modified nor deleted; a table without that field
  // is not restricted.
  if (dataSet.FindField("ServiceId") && !FieldIsNull(dataSet, "ServiceId")) RaiseCheckerAccessDenied({});
}

void TRowCommandPersonChangedPassportDataAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (!CommandIn(command, {ui::rcModify, ui::rcDelete}) || !dataSet.Active()) return;
  const core::Variant stay = AccessCheckerValueOf(dataSet, "ТекущПреб.");
  // The null test must come first, as a missing field or value means the row is not restricted and
  // has no number to convert.
  if (!stay.IsNull() && stay.AsInt64() == 11) RaiseCheckerAccessDenied({});
}

void TRowCommandDocumentChangedAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (!CommandIn(command, {ui::rcModify, ui::rcDelete}) || !dataSet.Active()) return;
  const core::Variant status = AccessCheckerValueOf(dataSet, "КодСостоян");
  ui::TDravoConnection* connection = AccessCheckerConnectionOf(dataSet);
  // With no status or no connection there is nothing to judge by and the command passes. Checkers
  // that test a right, such as TRowCommandDchRightAccessChecker, refuse in that case.
  if (status.IsNull() || !connection) return;
  if (isDocumentStatusForbiddenForEdit(*connection, static_cast<int>(status.AsInt64()))) RaiseCheckerAccessDenied({});
}

void TRowCommandAdmProtocolAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (command == ui::rcInsert) {
    // Tested before the age mark, so a dataset carrying both gets this message. Both marks are
    // read on the dataset itself, without the climb through cards.
    if (dataSet.HasAttr(kAttrPersonDead)) RaiseCheckerAccessDenied(SAdmProtocol_CanNotCreateForDead);
    if (dataSet.HasAttr(kAttrPersonUnderSixteen))
      RaiseCheckerAccessDenied(core::Format(SAdmProtocol_NeedCreateForParents, {kUnderAge}));
  } else if (command == ui::rcModify) {
    // Asks the test installed through SetProtocolEditEnabledTest; while none is installed, editing
    // is enabled.
    if (!IsProtocolEditEnabledByTest(dataSet)) RaiseCheckerAccessDenied(SAdmProtocol_TransferredNoEdit);
  }
}

void TRowCommandRelationChangeAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (command == ui::rcView) return;
  // Deleting has to pass two tests: the relations must be changeable here, and the user must hold
  // the delete right. The other changing commands need only the first.
  if (!RelationsDataSet_IsChangeAllowed(dataSet)) RaiseCheckerAccessDenied({});
  if (command == ui::rcDelete) {
    ui::TDravoConnection* connection = AccessCheckerConnectionOf(dataSet);
    if (!connection || !GetDeleteRelationsRight(*connection)) RaiseCheckerAccessDenied({});
  }
}

void TModificatorsInAdmSiteCutRowCommandChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (command == ui::rcView) return;
  core::Variant card;
  // A freed card's dataset reads as no attribute: the weak reference has expired.
  auto* cardDataSet = GetDataSetAttrEx(dataSet, kAttrAdmSiteCutCard, card) && card.Type() == core::VarType::Object
                          ? dynamic_cast<ui::TDataSet*>(card.AsObject())
                          : nullptr;
  // Has to refuse before the controller is asked for, since cardDataSet is null here.
  if (!cardDataSet) RaiseCheckerAccessDenied(SAdmSiteCut_RunFromCard);
  // The modifiers follow the card: if its record can't be changed, neither can they. A card
  // dataset without a controller sets no such limit.
  const ui::TDataSetRecordController* controller = ui::GetRecordController(cardDataSet);
  if (controller && !controller->CanChangeRecord()) RaiseCheckerAccessDenied({});
}

// The command is not looked at, so even viewing needs the right. The status has to equal the
// table's number exactly: a user with status 7 passes on snSBREGION and is refused on snSB_RAION,
// which wants 3. Other tables return before the connection is touched.
void TRowCommandDchRightAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand) {
  int required = 0;
  if (IsTable(&dataSet, {snSB_RAION}))
    required = 3;
  else if (IsTable(&dataSet, {snSB_UVD}))
    required = 5;
  else if (IsTable(&dataSet, {snSBREGION, snFAB3_SB}))
    required = 7;
  else
    return;
  ui::TDravoConnection* connection = AccessCheckerConnectionOf(dataSet);
  if (!connection || GetDchRightStatus(*connection) != required) RaiseCheckerAccessDenied({});
}

void TRowCommandBringChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  // Only an insert that carries the mark from the protocol is examined; other inserts need no
  // offender.
  if (command != ui::rcInsert || !HasAttrEx(dataSet, kAttrBringFromProtocol)) return;
  core::Variant offender;
  if (!GetDataSetAttrEx(dataSet, kAttrBringOffender, offender) || offender.IsEmptyOrNull())
    RaiseCheckerAccessDenied(SBring_NoOffender);
  ui::TDravoConnection* connection = AccessCheckerConnectionOf(dataSet);
  // The object's code is resolved to the table that holds it, and only snO_LICO is accepted.
  // Without a connection the kind of offender can't be established, so the command is refused.
  if (!connection || !core::SameText(AccObjectTableNameByObjectCode(*connection, offender), snO_LICO))
    RaiseCheckerAccessDenied(SBring_OffenderNotPerson);
}

void TRCAC_OB_PHOTO::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (!CommandIn(command, {ui::rcCopy, ui::rcInsert})) return;
  ui::tCommonViewEditForm* card = FindDataChangeFormOf(dataSet);
  // The rule concerns photos added from a snSU_ADM card; from any other card, or with no card at
  // all, the command passes.
  if (!card || !card->DataSet() || !IsTable(card->DataSet(), {snSU_ADM})) return;
  ui::TDravoConnection* connection = AccessCheckerConnectionOf(*card->DataSet());
  const core::Variant category = AccessCheckerValueOf(*card->DataSet(), "Категория");
  // Stays false when the category is null or there is no connection, so the command is then
  // refused with the organization message. It turns true only if snS_NARADM has a row with the
  // card's category and КатгОбъект equal to 1.
  bool personCategory = false;
  if (connection && !category.IsNull()) {
    std::unique_ptr<ui::TDataSet> rows =
        ui::CreateDataSetSelector(*connection, std::string(snS_NARADM), {"Категория"},
                                  {{"Категория", category}, {"КатгОбъект", core::Variant(1)}});
    personCategory = !rows->IsEmpty();
  }
  if (!personCategory) RaiseCheckerAccessDenied(SObPhoto_NotForOrganization);
}

void TRCAC_DeskmenuStorage::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (!CommandIn(command, {ui::rcModify, ui::rcDelete})) return;
  ui::TDravoConnection* connection = AccessCheckerConnectionOf(dataSet);
  // Comes before the ownership test, so users of this level may change rows that belong to others.
  if (connection && IsUserOfAccessLevelZero(*connection)) return;
  const ui::TField* owner = dataSet.FindField("Ответств.");
  // Ownership is compared as integers, so a table whose field is absent or of another type is not
  // restricted.
  if (!owner || owner->DataType() != "LARGEINT") return;
  ui::TDataSet* user = connection && connection->DBSession() ? connection->DBSession()->UserRecord() : nullptr;
  // The user's record must be active and not empty before its code is read; otherwise code is
  // nullptr and the test below refuses.
  const ui::TField* code = user && user->Active() && !user->IsEmpty() ? user->FindField("ЛичныйКод") : nullptr;
  // A row without an owner is refused too, rather than being open to everyone.
  if (owner->IsNull() || !code || code->IsNull() || owner->AsInteger() != code->AsInteger())
    RaiseCheckerAccessDenied({});
}

void TRCAC_APPEAL_SUD::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (!CommandIn(command, {ui::rcInsert, ui::rcModify})) return;
  ui::tCommonViewEditForm* card = FindDataChangeFormOf(dataSet);
  // Also covers a card with no dataset, because IsTable is false for null. The dereference of card
  // further down depends on this refusal.
  if (!card || !IsTable(card->DataSet(), {snNADZORLC, snKND, snNZ_FORML}))
    RaiseCheckerAccessDenied(SAppealSud_OnlyFromCards);
  ui::TDravoConnection* connection = AccessCheckerConnectionOf(dataSet);
  const core::Variant user =
      connection ? GetCurrentUserTerritorialDepartCode(*connection).AsVariant() : core::Variant::Null();
  // The card's department has to match the user's own. SameCode is false for empty codes, so a
  // missing connection or a blank КодОМ refuses.
  if (!SameCode(AccessCheckerValueOf(*card->DataSet(), "КодОМ"), user)) RaiseCheckerAccessDenied({});
}

void TRCAC_AdmSupervision::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (command != ui::rcInsert) return;
  // Takes the card around the browser directly, not FindDataChangeFormOf, because the person is in
  // that card and not in the dataset's own form.
  ui::tCommonViewEditForm* card = CardAroundBrowser(dataSet);
  if (!card || !IsTable(card->DataSet(), {"OBJECT_PERSON"})) return;
  const ui::TField* person = card->DataSet()->FindField("КодЛица");
  // A card dataset without КодЛица gives no person to test, and the insert passes.
  if (person && !IsPersonMajorAge(*person)) RaiseCheckerAccessDenied(SAdmSupervision_PersonMustBeMajor);
}

void TRCAC_VN_PHOTO::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  // Modifying is not tied to the cards; only adding and deleting are.
  if (!CommandIn(command, {ui::rcCopy, ui::rcInsert, ui::rcDelete})) return;
  ui::tCommonViewEditForm* card = FindDataChangeFormOf(dataSet);
  if (!card || !IsTable(card->DataSet(), {snOB_P_VN, snOB_PHOTO})) RaiseCheckerAccessDenied(SVnPhoto_OnlyFromCards);
}

void TRCAC_XML_JOBS::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  switch (command) {
    // This case and the next need no break, because the refusal does not return.
    case ui::rcCopy: RaiseCheckerAccessDenied({});
    case ui::rcDelete: RaiseCheckerAccessDenied(SXmlJobs_NoDelete);
    case ui::rcModify: {
      ui::TDravoConnection* connection = AccessCheckerConnectionOf(dataSet);
      if (!connection || !GetInputFormatRight(*connection)) RaiseCheckerAccessDenied({});
      const core::Variant status = AccessCheckerValueOf(dataSet, "СтатусВыпЗагруз");
      // Only status 1 leaves the job editable; a null status is treated like a file already queued
      // for loading.
      if (status.IsNull() || status.AsInt64() != 1) RaiseCheckerAccessDenied(SXmlJobs_Loading);
      return;
    }
    default: return;
  }
}

void TRCAC_DBObjectContextDependent::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  // The exemptions come first, so for viewing and for these tables the event context is never
  // queried.
  if (command == ui::rcView || IsTable(&dataSet, {snSB_VERIF}) || IsTableFromUserDBD(dataSet)) return;
  if (IsDataSetInContextOfEventAddedToAnotherKUSP(dataSet)) RaiseCheckerAccessDenied({});
}

void TRowCommand_ADM_DIR_AccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  // The permission may come from a surrounding card, but the nearest attribute has to read as
  // true.
  if (CommandIn(command, {ui::rcCopy, ui::rcInsert}) && !HasAttrTrueEx(dataSet, kAttrGivePlacementDir))
    RaiseCheckerAccessDenied({});
}

void TRowCommand_ADM_TRANS_AccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  // Unlike the ADM_DIR checker above, this one guards modifying as well.
  if (CommandIn(command, {ui::rcCopy, ui::rcInsert, ui::rcModify}) && !HasAttrTrueEx(dataSet, kAttrReturnMovement))
    RaiseCheckerAccessDenied({});
}

}  // namespace qel
