/*
 * Prepares a record controller with the starting values and event handlers that suit its dataset's
 * table. AddRecordPresets finds the table name, then applies the access category, the department
 * codes and last the rules of the single table. Some values come from the open card whose browser
 * shows the dataset, others from the signed-in user's employee code, the project defaults or the
 * last application context. Values are handed to the controller as presets, not written straight
 * into the dataset.
 */
#include "presets/recordpresets.h"

#include <vector>

#include "cardfields/persondeathstate.h"
#include "cards/applicationcontext.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/schemaspec.h"
#include "qel/core/departpresetinfo.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

const char* const kRecordPresetPersonCardContext = "A3YI823CC";
const char* const kRecordPresetAddressCardContext = "9R741VL2K";
constexpr int kAddressOfAddressCard = 2;
constexpr int kAddressOfPersonCard = 4;

void AddRecordPreset(ui::TDataSetRecordController& controller, const std::string& field, const core::Variant& value,
                     ui::TFieldPresetKind kind, bool bothFlags = false) {
  controller.AddPreset({field, value, kind, bothFlags, true});
}

core::Variant RecordPresetToday() { return core::Variant::FromDateTime(core::Today()); }
core::Variant TimeNow() { return core::Variant::FromDateTime(core::TimeOf(core::Now())); }

// The project value of the name when it is set: neither absent, Null, empty text nor the
// code 0 an unset employee parameter reads as.
bool TryGetProjectValue(const char* name, core::Variant& value) {
  // The tests are ordered so that a conversion runs only on a value that fits it: text after the
  // Null test, integer after the numeric test. Number 15 passes; number 0 and "" do not.
  return dataschema::TryGetDefaults(name, value) && !value.IsEmptyOrNull() && !value.AsString().empty() &&
         !(value.IsNumeric() && value.AsInt64() == 0);
}

bool RecordPresetIsAccObjectName(const std::string& name) {
  for (const std::string& object : GetAccObjectDBObjectNames())
    if (core::SameText(object, name)) return true;
  return false;
}

bool HoldsDataSet(ui::TComponent& component, const ui::TDataSet* dataSet) {
  // A browser matches only when it shows this very dataset object; another dataset of the same
  // table does not count.
  if (auto* browser = dynamic_cast<ui::TTableBrowser*>(&component); browser && browser->DataSet() == dataSet)
    return true;
  // The search goes down through all levels, so a browser nested in other components is found too.
  for (ui::TComponent* child : component.Children())
    if (HoldsDataSet(*child, dataSet)) return true;
  return false;
}

// The open card of the table (its main dataset's table, without regard to case) one of
// whose browsers shows dataSet; the card opened last wins. nullptr when none.
ui::tCommonViewEditForm* CardAround(const ui::TDataSet& dataSet, std::string_view table) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
    std::string name;
    // A card whose main dataset is this one edits the record itself and does not surround it, so
    // it is passed over.
    if ((*card)->DataSet() == &dataSet || !ui::TryGetTableName((*card)->DataSet(), name)) continue;
    // The name is compared first, which saves walking the components of cards of other tables.
    if (core::SameText(name, table) && HoldsDataSet((*card)->Root(), &dataSet)) return *card;
  }
  return nullptr;
}

// The value of the card's field; Null when the card's dataset lacks it.
core::Variant CardValue(const ui::tCommonViewEditForm& card, const std::string& field) {
  const ui::TField* found = card.DataSet()->FindField(field);
  return found ? found->get_Value() : core::Variant::Null();
}

// Shared by the validation handlers below. A question about another field is left unhandled, so
// the exception covers the named field alone.
void AnswerFalseFor(const char* fieldName, core::TComEvent& event) {
  auto* question = event.DataAs<ui::TFieldQuestion>();
  if (!question || !question->Field || !core::SameText(question->Field->FieldName(), fieldName)) return;
  question->Answer = false;
  event.Handled = true;
}

// A detention's grounds are chosen after the record is first written.
void DetentionGroundsNotValidatedOnInsert(void*, core::TComEvent& event) { AnswerFalseFor("КодОсЗадрж", event); }
// An employee's department comes from the staff list, not from the card's check.
void EmployeeDepartNotValidatedOnInsert(void*, core::TComEvent& event) { AnswerFalseFor("КодОМ", event); }

// A photo of a wanted object belongs to the object the program binds it to.
void ObjectOfPhotoSetByProgram(void*, core::TComEvent& event) {
  // This event carries the field's name while the next one carries the field itself, hence two
  // handlers for the same rule.
  auto* question = event.DataAs<ui::TFieldNameQuestion>();
  if (!question || !core::SameText(question->FieldName, "КодОбъекта")) return;
  question->Answer = true;
  event.Handled = true;
}
void ObjectOfPhotoFilledOnPost(void*, core::TComEvent& event) {
  auto* question = event.DataAs<ui::TFieldQuestion>();
  if (!question || !question->Field || !core::SameText(question->Field->FieldName(), "КодОбъекта")) return;
  question->Answer = true;
  event.Handled = true;
}

void AddDepartPresets(ui::TDataSetRecordController& controller, ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  const dataschema::ITableSpecPtr spec = dataSet.GetTableSpec();
  // Without a connection or a table definition there is nothing to look the codes up with, and the
  // other presets are still added.
  if (!connection || !spec) return;
  // Every field is offered, since TryGetPresetValueForDepartField itself turns down those of other
  // domains. An unknown preset number raises from there and ends the whole preparation.
  for (const dataschema::IFieldSpecPtr& field : spec->Fields()) {
    dataschema::TFieldValue value;
    if (TryGetPresetValueForDepartField(*connection, dataSet, *field, value))
      AddRecordPreset(controller, field->Name(), value.AsVariant(), ui::fpkAlways, true);
  }
}

void AddTablePresets(ui::TDataSetRecordController& controller, ui::TDataSet& dataSet, const std::string& name) {
  auto is = [&name](std::string_view table) { return core::SameText(name, table); };
  if (is("OBJECT_PERSON")) {
    new TDSHPersonDeathState(controller);
  } else if (is("OBJECT_EVENT")) {
    AddRecordPreset(controller, "КодКв6глУК", core::Variant(1), ui::fpkIfEmpty);
  } else if (is("OBJECT_PHONE")) {
    AddRecordPreset(controller, "ТипТелефон", core::Variant(1), ui::fpkIfEmpty);
  } else if (is("OBJECT_ADDRESS")) {
    AddRecordPreset(controller, "КодГос-ва", core::Variant(143), ui::fpkIfEmpty);
  } else if (is(snPROFWORK)) {
    AddRecordPreset(controller, "КодПрофМер", core::Variant(1), ui::fpkIfEmpty);
    // The person is taken over only when the record is shown inside such a card; a dataset opened
    // on its own gets no preset for it.
    if (const ui::tCommonViewEditForm* card = CardAround(dataSet, snLC_D_PRF))
      AddRecordPreset(controller, "КодЛица", CardValue(*card, "КодЛица"), ui::fpkIfEmpty);
    // The two kinds of check refer to each other: this one looks up its counterpart in snPROFADR
    // by "id_PRFADR", and the snPROFADR branch looks in snPROFWORK by "id_PRFWORK".
    PresetCheckFromPreventionCard(controller, snPROFADR, "id_PRFADR");
  } else if (is(snLC_D_PRF)) {
    // The mirror of the snPROFWORK branch, but with fpkAlways where that one uses fpkIfEmpty.
    if (const ui::tCommonViewEditForm* card = CardAround(dataSet, snPROFWORK))
      AddRecordPreset(controller, "КодЛица", CardValue(*card, "КодЛица"), ui::fpkAlways);
  } else if (is(snSLOVO1) || is(snSO_NASPN)) {
    // Both contexts are asked for in one call because the later of the two decides: the address
    // card gives 2, the person card gives 4. With neither, no preset is added.
    const std::string context =
        GetLastApplicationContextId({kRecordPresetAddressCardContext, kRecordPresetPersonCardContext});
    if (core::SameText(context, kRecordPresetAddressCardContext))
      AddRecordPreset(controller, "КодПринАдр", core::Variant(kAddressOfAddressCard), ui::fpkAlways, true);
    else if (core::SameText(context, kRecordPresetPersonCardContext))
      AddRecordPreset(controller, "КодПринАдр", core::Variant(kAddressOfPersonCard), ui::fpkAlways, true);
  } else if (is(snSO_UL)) {
    // This table takes 2 whatever the context.
    AddRecordPreset(controller, "КодПринАдр", core::Variant(kAddressOfAddressCard), ui::fpkAlways, true);
  } else if (is(snSOURC_SB)) {
    AddRecordPreset(controller, "КодСпсПост", core::Variant(7), ui::fpkAlways);
    AddRecordPreset(controller, "КодФормПос", core::Variant(2), ui::fpkAlways);
    core::Variant employee;
    // A user without an employee code gets no preset, rather than a Null one.
    if (ui::TDravoConnection* connection = dataSet.GetDBConnection();
        connection && TryGetEmployeeCodeOfUser(*connection, employee))
      AddRecordPreset(controller, "КодСотрудн", employee, ui::fpkAlways, true);
  } else if (is(snRIFLING) || is(snSU_ADM)) {
    controller.SetOption(true);
  } else if (is(snDETENREG)) {
    AddRecordPreset(controller, "ДатаРегист", RecordPresetToday(), ui::fpkFixed);
    // The handler is installed on this controller, so validation for other controllers is
    // unchanged.
    core::InstallEventHandler(&controller, ui::evNeedValidateFieldForInsert,
                              core::ProcToEventHandler(DetentionGroundsNotValidatedOnInsert));
  } else if (is(snREK_REG)) {
    AddRecordPreset(controller, "МаксКолЗап", core::Variant(20), ui::fpkAlways);
  } else if (is(snPROFADR)) {
    // Added before the call below, which may add a preset for the same field with the time of the
    // linked check. The order decides which of the two comes later in the controller.
    AddRecordPreset(controller, "ВремяПров.", TimeNow(), ui::fpkAlways);
    const core::Variant employee = PresetCheckFromPreventionCard(controller, snPROFWORK, "id_PRFWORK");
    if (!employee.IsEmptyOrNull()) {
      if (ui::TDravoConnection* connection = dataSet.GetDBConnection()) {
        // The department follows the employee just chosen, who may come from the linked check and
        // not be the signed-in user. An employee without a row or a department adds nothing.
        const dataschema::TFieldValue depart =
            detail::SelectFirstValue(*connection, snSO_OPER, "КодПодразд", "КодСотрудн", employee);
        if (depart.HasData()) AddRecordPreset(controller, "КодПодразд", depart.AsVariant(), ui::fpkAlways);
      }
    }
    AddRecordPreset(controller, "КодМерАдр", core::Variant(1), ui::fpkAlways);
  } else if (is(snPRA_REC)) {
    AddRecordPreset(controller, "ДатаРеком.", RecordPresetToday(), ui::fpkAlways);
  } else if (is(snKART_OR)) {
    // Only the presence of the card matters here; none of its values is read.
    if (CardAround(dataSet, "OBJECT_WEAPON")) AddRecordPreset(controller, "КодТипаУч", core::Variant(1), ui::fpkFixed);
  } else if (is(snLC_P_SUD)) {
    if (const ui::tCommonViewEditForm* card = CardAround(dataSet, snAPPEAL_SUD)) {
      const core::Variant court = CardValue(*card, "Суд");
      // A card with no court chosen yet adds no preset, so the field stays open.
      if (!court.IsEmptyOrNull()) AddRecordPreset(controller, "Суд", court, ui::fpkIfEmpty);
    }
  } else if (is(snADM_DIR)) {
    core::Variant value;
    // These are the defaults OnAfterLogIn refreshes from the chief's row. Each is tested
    // separately, so a missing employee code does not hold back the name.
    if (TryGetProjectValue("СотрНачРОВД", value)) AddRecordPreset(controller, "ВынесОпр", value, ui::fpkAlways);
    if (TryGetProjectValue("НачРОВД", value)) AddRecordPreset(controller, "ОпрПринял", value, ui::fpkAlways);
  } else if (is(snOB_P_VN)) {
    core::InstallEventHandler(&controller, ui::evIsFieldSetByProgram,
                              core::ProcToEventHandler(ObjectOfPhotoSetByProgram));
    core::InstallEventHandler(&controller, ui::evIsFieldFilledOnPost,
                              core::ProcToEventHandler(ObjectOfPhotoFilledOnPost));
  } else if (is(snSO_OPER)) {
    core::InstallEventHandler(&controller, ui::evNeedValidateFieldForInsert,
                              core::ProcToEventHandler(EmployeeDepartNotValidatedOnInsert));
  } else if (is(snXML_JOBS)) {
    AddRecordPreset(controller, "СтатусВыпЗагруз", core::Variant(1), ui::fpkAlways);
  }
}

}  // namespace

// Works in two steps: the personal code comes from the session's user record, and the employee
// code from snUSERS by that personal code. When either is missing the result is false and the code
// is Null.
bool TryGetEmployeeCodeOfUser(ui::TDravoConnection& connection, core::Variant& code) {
  code = core::Variant::Null();
  ui::TDBSession* session = connection.DBSession();
  ui::TDataSet* user = session ? session->UserRecord() : nullptr;
  // The user record is read only while it is open and has a row; otherwise it is treated like a
  // missing session.
  const ui::TField* privateCode = user && user->Active() && !user->IsEmpty() ? user->FindField("ЛичныйКод") : nullptr;
  if (!privateCode || privateCode->IsNull()) return false;
  const dataschema::TFieldValue employee =
      detail::SelectFirstValue(connection, snUSERS, "КодСотрудн", "ЛичныйКод", core::Variant(privateCode->AsInteger()));
  if (!employee.HasData()) return false;
  code = employee.AsVariant();
  return true;
}

// Starts with the signed-in user as the employee and lets the linked check override it. With user
// 12 and a linked row naming employee 30, both the preset and the result are 30; without a
// surrounding snPRA_L_A card they are 12. The result may be Null, which callers must test.
core::Variant PresetCheckFromPreventionCard(ui::TDataSetRecordController& controller, std::string_view table,
                                            const std::string& idField) {
  ui::TDataSet& dataSet = controller.DataSet();
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Variant employee;
  if (!connection || !TryGetEmployeeCodeOfUser(*connection, employee)) employee = core::Variant::Null();
  if (connection) {
    if (const ui::tCommonViewEditForm* card = CardAround(dataSet, snPRA_L_A)) {
      const core::Variant id = CardValue(*card, idField);
      // The card holds no id as long as it has no linked check, and then the user stays the
      // employee.
      if (!id.IsEmptyOrNull()) {
        bool found = false;
        const std::vector<dataschema::TFieldValue> row =
            detail::SelectFirstRow(*connection, table, {"ДатаПровер", "ВремяПров.", "КодСотрудн"}, idField, id, &found);
        if (found) {
          AddRecordPreset(controller, "ДатаПровер", row[0].AsVariant(), ui::fpkAlways);
          AddRecordPreset(controller, "ВремяПров.", row[1].AsVariant(), ui::fpkAlways);
          // The row's employee replaces the user even when it is null; in that case no employee
          // preset is added and Null is returned.
          employee = row[2].AsVariant();
        }
      }
    }
  }
  if (!employee.IsEmptyOrNull()) AddRecordPreset(controller, "КодСотрудн", employee, ui::fpkAlways);
  return employee;
}

void AddRecordPresets(ui::TDataSetRecordController& controller) {
  ui::TDataSet& dataSet = controller.DataSet();
  std::string name;
  // Every later step depends on the table, so a dataset without a table name gets no presets.
  if (!ui::TryGetTableName(&dataSet, name) || name.empty()) return;
  if (RecordPresetIsAccObjectName(name)) AddRecordPreset(controller, "КатгДоступ", core::Variant(0), ui::fpkAlways);
  // The rules common to many tables go in before those of the single table, so a table's own
  // preset for the same field is added later.
  AddDepartPresets(controller, dataSet);
  AddTablePresets(controller, dataSet, name);
}

}  // namespace qel
