/*
 * Keeps a detail data set on the rows that belong to the master's current record. The handler
 * reads the link values from the master, stores them as one named condition in the detail's layout
 * and requeries the detail when a master event it follows arrives. The values last applied stay in
 * shown_, so an unforced event that leaves them unchanged costs no query. Its hooks on the master
 * are installed on construction and removed on destruction, and the handler itself hangs on the
 * detail as an attribute.
 */
#include "ui/masterdetail.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/fluent.h"
#include "ui/dataset.h"
#include "ui/layout.h"
#include "ui/table.h"

namespace ui {

using namespace stmtree;

const char* const kMasterDetailRequest = "MasterDetail";

namespace {

const char* const kMasterDetailAttr = "MDLINK01";

}  // namespace

// The two lists pair up by position: masterFields[i] supplies the value for detailFields[i]. The
// first condition is stored here without opening or requerying the detail, so it takes effect at
// the next open or requery.
TMasterDetailDataChangeHandler::TMasterDetailDataChangeHandler(TDataSet& detail, TDataSet& master,
                                                               std::vector<std::string> masterFields,
                                                               std::vector<std::string> detailFields)
    : detail_(&detail), master_(&master), masterFields_(std::move(masterFields)), detailFields_(std::move(detailFields)) {
  core::Contract(&detail != &master, "Набор данных не может быть подчинён самому себе");
  // The members are checked and not the parameters, which have been moved from by now.
  core::Contract(!masterFields_.empty() && masterFields_.size() == detailFields_.size(),
                 "Связь главного и подчинённого наборов данных: списки полей пусты или разной длины");
  core::ContractFmt(DataSetLayout(detail) != nullptr, "Подчинённый набор данных таблицы \"%s\" не табличный",
                    {detail.GetTableName()});
  Hook(true);
  SetCondition(MasterValues());
}

TMasterDetailDataChangeHandler::~TMasterDetailDataChangeHandler() { Hook(false); }

// One table serves both installing and removing, so each event is unhooked with the same method it
// was hooked with. If the master is no longer there, nothing is left to unhook.
void TMasterDetailDataChangeHandler::Hook(bool install) {
  TDataSet* master = master_.Get();
  if (!master) return;
  using Method = void (TMasterDetailDataChangeHandler::*)(core::TComEvent&);
  const std::pair<const char*, Method> hooks[] = {
      {evDataSetAfterScroll, &TMasterDetailDataChangeHandler::OnScroll},
      {evDataSetFieldChange, &TMasterDetailDataChangeHandler::OnFieldChange},
      {evDataSetAfterPost, &TMasterDetailDataChangeHandler::OnAfterPost},
      {evDataSetNewRecord, &TMasterDetailDataChangeHandler::OnNewRecord},
      {evDataSetAfterCancel, &TMasterDetailDataChangeHandler::OnAfterCancel},
      {evDataSetStateChange, &TMasterDetailDataChangeHandler::OnStateChange}};
  for (const auto& [id, method] : hooks) {
    if (install)
      core::InstallEventHandler(master, id, core::EventMethod(this, method));
    else
      core::RemoveEventHandler(master, id, core::EventMethod(this, method));
  }
}

// Returns one value per link field, in order. Null is the starting value, so a missing record and
// an empty field look the same to the condition.
std::vector<core::Variant> TMasterDetailDataChangeHandler::MasterValues() const {
  std::vector<core::Variant> values(masterFields_.size(), core::Variant::Null());
  TDataSet* master = master_.Get();
  // A closed or empty master has no record: the detail shows nothing.
  if (!master || !master->Active()) return values;
  // Record number 0 counts as "no record" only while browsing. During an insert or edit the fields
  // are read regardless, so the detail can follow values not yet posted.
  if (master->State() == dsBrowse && master->RecNo() == 0) return values;
  for (std::size_t i = 0; i < masterFields_.size(); ++i) {
    const TField& field = master->FieldByName(masterFields_[i]);
    if (!field.IsNull()) values[i] = field.get_Value();
  }
  return values;
}

// Changes the layout only; reading the rows again is up to the caller. Master values 7 and 3 for
// detail fields A and B become t.A = 7 AND t.B = 3, replacing the previous condition of the same
// request name.
void TMasterDetailDataChangeHandler::SetCondition(const std::vector<core::Variant>& values) {
  TCustomDataSetLayout* layout = DataSetLayout(*detail_);
  const dataschema::ITableSpecPtr spec = detail_->GetTableSpec();
  TPredicateArray conditions;
  for (std::size_t i = 0; i < detailFields_.size(); ++i) {
    std::string type;
    std::string name = detailFields_[i];
    // With a table description the field must exist, and the value carries the field's type;
    // without one, the name is used as given and the value goes untyped.
    if (spec) {
      const dataschema::IFieldSpecPtr field = spec->FieldByName(detailFields_[i]);
      core::ContractFmt(field != nullptr, "В таблице \"%s\" нет поля \"%s\"", {spec->Name(), detailFields_[i]});
      type = field->TypeId();
      name = field->Name();
    }
    // An empty master value matches no row (a comparison with NULL is never true).
    conditions.push_back(Compare(QRName(kLayoutTableAlias, name), coEqual,
                                 type.empty() ? Value(values[i]) : Value(values[i], type)));
  }
  layout->AddRequest(kMasterDetailRequest, conditions.size() == 1 ? conditions.front() : And(conditions));
  shown_ = values;
}

void TMasterDetailDataChangeHandler::Refresh() {
  // An edit of the detail under way is written before its rows are read again, so the
  // master's change loses nothing (a refused post leaves the detail as it is).
  if (detail_->State() == dsEdit || detail_->State() == dsInsert) detail_->Post();
  SetCondition(MasterValues());
  ++refreshes_;
  // A closed detail just receives the new condition and uses it when it is opened.
  if (detail_->Active()) detail_->Requery();
}

// Unforced, a move between two master records that share the link value 7 does nothing. Force is
// for events after which the detail must be read again even though its link values are the same.
void TMasterDetailDataChangeHandler::Follow(bool force) {
  if (!force && MasterValues() == shown_) return;
  Refresh();
}

void TMasterDetailDataChangeHandler::OnScroll(core::TComEvent& event) {
  core::PassEvent(event);
  TDataSet* master = master_.Get();
  // The master opened again after it closed the detail: the detail opens with it.
  if (closedWithMaster_ && master && master->Active()) {
    closedWithMaster_ = false;
    SetCondition(MasterValues());
    ++refreshes_;
    detail_->Open();
    return;
  }
  if (Follows(mdcScroll)) Follow(false);
}

// Following any field forces a requery on each change. Otherwise the changed field must be one of
// the link fields, matched by comparing field pointers, and the detail is read again only if the
// values differ from those shown.
void TMasterDetailDataChangeHandler::OnFieldChange(core::TComEvent& event) {
  core::PassEvent(event);
  if (Follows(mdcAnyFieldEdited)) {
    Follow(true);
    return;
  }
  const TField* changed = event.DataAs<TField>();
  if (!changed || !Follows(mdcLinkFieldEdited)) return;
  for (const std::string& name : masterFields_)
    if (master_.Get() && master_.Get()->FindField(name) == changed) {
      Follow(false);
      return;
    }
}

void TMasterDetailDataChangeHandler::OnAfterPost(core::TComEvent& event) {
  core::PassEvent(event);
  // Forced, because a post can leave the link values as they were and would otherwise be ignored.
  if (Follows(mdcPost)) Follow(true);
}

void TMasterDetailDataChangeHandler::OnNewRecord(core::TComEvent& event) {
  core::PassEvent(event);
  if (Follows(mdcNewRecord)) Follow(false);
}

// After a cancel the link values may be back to what they were before the edit; the detail is read
// again only if it was showing something else.
void TMasterDetailDataChangeHandler::OnAfterCancel(core::TComEvent& event) {
  core::PassEvent(event);
  if (Follows(mdcCancel)) Follow(false);
}

void TMasterDetailDataChangeHandler::OnStateChange(core::TComEvent& event) {
  core::PassEvent(event);
  TDataSet* master = master_.Get();
  if (!master) return;
  // The flag is raised only when this handler closed an open detail, so one that was already
  // closed is not opened along with the master.
  if (master->State() == dsInactive && Follows(mdcClose) && detail_->Active()) {
    detail_->Close();
    closedWithMaster_ = true;
  } else if (master->State() == dsEdit && Follows(mdcEdit)) {
    // Entering edit state changes no values, so an unforced Follow would do nothing.
    Follow(true);
  }
}

// The handler is handed to the detail's attribute, so the returned reference must not be used
// after the detail is gone.
TMasterDetailDataChangeHandler& AttachMasterDetail(TDataSet& detail, TDataSet& master,
                                                   std::vector<std::string> masterFields,
                                                   std::vector<std::string> detailFields) {
  auto* handler = new TMasterDetailDataChangeHandler(detail, master, std::move(masterFields), std::move(detailFields));
  detail.set_Attr(kMasterDetailAttr, handler, true);
  return *handler;
}

// Gives null for a null detail, and also when the attribute is missing or holds an object of
// another type.
TMasterDetailDataChangeHandler* GetMasterDetailHandler(const TDataSet* detail) {
  if (!detail) return nullptr;
  return dynamic_cast<TMasterDetailDataChangeHandler*>(detail->get_AttrObject(kMasterDetailAttr));
}

}  // namespace ui
