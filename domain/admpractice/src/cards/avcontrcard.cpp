/*
 * Keeps the owner choice of the card pointed at the table that fits the kind of owner, a person or
 * an organisation. The kind comes from two sides: a prepared record sets the combo box from its
 * owner's category, and the user may change the box by hand. Both ways end in ApplyIndex, which
 * sets the table name and remembers the index applied last.
 */
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/admpractice/smalladmcards.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "ui/combobox.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const kOwnerFrame = "DBEditFrame_GoodsOwner";
const char* const kOwnerKindBox = "cbPersonType";
// The owner kinds of the combo box, in its order.
constexpr int kOwnerPerson = 0;
// These values are positions in the combo box, so its items must keep this order.
constexpr int kOwnerOrganisation = 1;
constexpr std::uint8_t kPersonCategory = 1;

}  // namespace

TFHAv_Contr::TFHAv_Contr(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  kindBox_ = form.FindComponentAs<ui::TComboBox>(kOwnerKindBox);
  owner_ = form.FindComponentAs<ui::TDBObjectChoice>(kOwnerFrame);
  // Both controls are required: a form without either fails here, before any event handler is
  // installed.
  core::Contract(kindBox_.Get() != nullptr, "На форме нет списка \"cbPersonType\"");
  core::Contract(owner_.Get() != nullptr, "На форме нет поля ввода \"DBEditFrame_GoodsOwner\"");
  // FollowOwner returns early while the dataset is closed, so this gives the choice a table until
  // a record arrives.
  owner_->TableName = std::string(snO_LICO);
  core::InstallEventHandler(kindBox_.Get(), ui::evComboBoxChange,
                            core::EventMethod(this, &TFHAv_Contr::OnOwnerKindChange));
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHAv_Contr::OnPrepareRecord));
  FollowOwner();
}

TFHAv_Contr::~TFHAv_Contr() {
  if (ui::TComboBox* box = kindBox_.Get())
    core::RemoveEventHandler(box, ui::evComboBoxChange, core::EventMethod(this, &TFHAv_Contr::OnOwnerKindChange));
  if (ui::TDataSet* data = GetDataSet())
    if (ui::TDataSetRecordController* controller = ui::GetRecordController(data))
      core::RemoveEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHAv_Contr::OnPrepareRecord));
}

void TFHAv_Contr::FollowOwner() {
  ui::TDataSet* data = GetDataSet();
  ui::TComboBox* box = kindBox_.Get();
  if (!data || !data->Active() || !box) return;
  // Any owner that is not a person, and no owner at all, is taken for an organisation.
  const std::uint8_t category = AccObjectCategoryByObjectCode(*GetConnection(), data->FieldByName("ВладГруза").get_Value());
  box->ItemIndex = category == kPersonCategory ? kOwnerPerson : kOwnerOrganisation;
  // Called directly, so the table does not depend on the assignment above raising a change event.
  // Category 1 gives index 0 and the persons' table; category 2 gives index 1 and the
  // organisations' table.
  ApplyIndex(box->ItemIndex);
}

void TFHAv_Contr::ApplyIndex(int index) {
  // A repeated index leaves the table name alone, so a second call for the same kind does nothing.
  if (index == index_) return;
  index_ = index;
  ui::TDBObjectChoice* owner = owner_.Get();
  if (!owner) return;
  if (index == kOwnerPerson)
    owner->TableName = std::string(snO_LICO);
  else if (index == kOwnerOrganisation)
    owner->TableName = std::string(snO_ORGANZ);
  else
    owner->TableName.clear();
}

void TFHAv_Contr::OnOwnerKindChange(core::TComEvent&) {
  if (ui::TComboBox* box = kindBox_.Get()) ApplyIndex(box->ItemIndex);
}

void TFHAv_Contr::OnPrepareRecord(core::TComEvent& event) {
  // The rest of the chain runs first, so an owner preset by a later handler is already in the
  // record when its category is looked up.
  core::PassEvent(event);
  FollowOwner();
}

void InstallFormHandlers_AvContr(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHAv_Contr>(form));
}

}  // namespace qel
