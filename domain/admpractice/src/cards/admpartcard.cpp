/*
 * Lets the user pick a participant of an administrative case from the table that fits the
 * participant's category. On a new record the ellipsis click first asks for an offender category
 * allowed for the kind of participation, and SetCategory() then points the choice at the matching
 * table before the click goes on. On an existing record the category is derived from the stored
 * object code whenever a record is prepared. The category query is a stored request, which must be
 * registered before the first such click.
 */
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/admpractice/smalladmcards.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/storedrequests.h"

namespace qel {

using namespace stmtree;

const char* const SAdmPartKindFirst = "Прежде чем указывать участника производства заполните поле \"Вид участия\"";
const char* const SOffenderCategoriesCaption = "Категории нарушителей";
const char* const kAdmPartCategoriesRequest = "{18EC080C-BA23-4D3D-BD27-5EC85A202DA1}";

namespace {

const char* const kParticipantFrame = "DBEditFrame_AdmPart";
const char* const kKindParam = "VID_UCHAST";
// The offender categories allowed per kind of participation.
const char* const kParticipationCategories = "S_ATPART";

}  // namespace

// The offender categories allowed for the kind of participation.
ICursorSpecificationPtr AdmPartCategoriesRequest() {
  // An Exists test rather than a join returns a category once, even when several rows of the
  // linking table match. The kind is Null until the caller sets the parameter.
  return Cursor()->SetSelect(
      QuerySelect()
          ->Column(SAsterisk("n"))
          ->From(std::string(snS_NARADM), "n")
          ->Where(Exists(QuerySelect()
                             ->Column(QRName("p", "Категория"))
                             ->From(std::string(kParticipationCategories), "p")
                             ->Where(And({Compare(QRName("p", "Категория"), coEqual, QRName("n", "Категория")),
                                          Compare(QRName("p", "ВидУчаст"), coEqual,
                                                  Parameter(kKindParam, Value(core::Variant::Null(), "INTEGER")))})))));
}

THFAdm_Part::THFAdm_Part(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  frame_ = form.FindComponentAs<ui::TDBObjectChoice>(kParticipantFrame);
  core::Contract(frame_.Get() != nullptr, "На форме нет поля ввода \"DBEditFrame_AdmPart\"");
  core::InstallEventHandler(frame_.Get(), ui::evChoiceEllipsisClick,
                            core::EventMethod(this, &THFAdm_Part::OnEllipsisClick));
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &THFAdm_Part::OnPrepareRecord));
  FollowParticipant();
}

THFAdm_Part::~THFAdm_Part() {
  if (ui::TDBObjectChoice* frame = frame_.Get())
    core::RemoveEventHandler(frame, ui::evChoiceEllipsisClick, core::EventMethod(this, &THFAdm_Part::OnEllipsisClick));
  if (ui::TDataSet* data = GetDataSet())
    if (ui::TDataSetRecordController* controller = ui::GetRecordController(data))
      core::RemoveEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &THFAdm_Part::OnPrepareRecord));
}

void THFAdm_Part::SetCategory(int category) {
  // Category 0 means none and empties the table name. An unchanged category returns early and
  // spares the table lookup.
  if (category == category_) return;
  category_ = category;
  if (ui::TDBObjectChoice* frame = frame_.Get())
    frame->TableName =
        category ? AccObjectTableNameByCategory(*GetConnection(), static_cast<std::uint8_t>(category)) : std::string();
}

void THFAdm_Part::FollowParticipant() {
  ui::TDataSet* data = GetDataSet();
  // While a record is being inserted, the category comes from the user's choice in
  // OnEllipsisClick(), and following the object code here could overwrite it.
  if (!data || !data->Active() || data->State() == ui::dsInsert) return;
  SetCategory(AccObjectCategoryByObjectCode(*GetConnection(), data->FieldByName("КодОбъекта").get_Value()));
}

void THFAdm_Part::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  FollowParticipant();
}

void THFAdm_Part::OnEllipsisClick(core::TComEvent& event) {
  ui::TDataSet* data = GetDataSet();
  if (!data || data->State() != ui::dsInsert) {
    core::PassEvent(event);
    return;
  }
  const core::Variant kind = data->FieldByName("ВидУчаст").get_Value();
  if (!detail::HasData(data->FieldByName("ВидУчаст"))) {
    // Handled is set and the event is not passed on, so that the choice does not open without a
    // kind.
    event.Handled = true;
    // The participant's frame keeps its value while the focus moves away.
    ui::TDBObjectChoice* frame = frame_.Get();
    // The earlier ReadOnly value is put back before the throw, since nothing after the throw runs.
    const bool readOnly = frame ? frame->ReadOnly : false;
    if (frame) frame->ReadOnly = true;
    if (ui::TDBEditFrame* kindFrame = Form().FindEditFrame("ВидУчаст")) Form().SetFocus(kindFrame);
    if (frame) frame->ReadOnly = readOnly;
    throw core::EError(SAdmPartKindFirst);
  }
  std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(*GetConnection(), kAdmPartCategoriesRequest);
  // The request is addressed by its outer parameter name; registration maps ВидУчаст to the
  // VID_UCHAST parameter of the query.
  request->SetParam("ВидУчаст", kind);
  std::unique_ptr<ui::TDataSet> chosen;
  if (!CreateDialogRecordSelector(GetConnection(), std::string(snS_NARADM))
           ->SetCaption(SOffenderCategoriesCaption)
           .SetSqlRequest(request->TakeQuery())
           .Choice(chosen)) {
    // Cancelling ends the click and leaves the former category and table in place.
    event.Handled = true;
    return;
  }
  const ui::TField& objectCategory = chosen->FieldByName("КатгОбъект");
  SetCategory(detail::HasData(objectCategory) ? static_cast<int>(objectCategory.get_Value().AsInt64()) : 0);
  // Passed on only now, so that the handlers further along find the table name set above.
  core::PassEvent(event);
}

void InstallFormHandlers_AdmPart(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<THFAdm_Part>(form));
}

void RegisterAdmPartCategoriesRequest(bool install) {
  if (!install) {
    ui::UnregisterStoredRequest(kAdmPartCategoriesRequest);
    return;
  }
  // A repeated call finds the request and returns.
  if (ui::IsStoredRequestRegistered(kAdmPartCategoriesRequest)) return;
  ui::RegisterStoredRequest(kAdmPartCategoriesRequest, std::string(snS_NARADM), {{"ВидУчаст", "INTEGER", kKindParam}},
                            AdmPartCategoriesRequest);
}

}  // namespace qel
