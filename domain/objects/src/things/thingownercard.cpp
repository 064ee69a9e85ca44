#include "qel/objects/thingownercard.h"

#include <memory>

#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/relatedvaluenotifier.h"

namespace qel {

const char* const kOwnerPersonFrame = "DBEditFrame_Owner_Person";
const char* const kOwnerOrganizationFrame = "DBEditFrame_Owner_Organization";
const char* const kOwnerLock = "HDAZQEMLO";

namespace {

constexpr const char* kKindField = "ПринадлВещ";
constexpr const char* kThingOwnerOwnerField = "Владелец";

class THFVes_Rar : public ui::TCommonViewEditFormHandler {
 public:
  explicit THFVes_Rar(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* data = form.DataSet();
    if (!data || !data->FindField(kKindField)) return;
    auto* related = new ui::TFHRelatedValueNotifier(
        *this, *data, kKindField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](const core::Variant& kind) { return OwnerCategory(kind); },
        [this](const core::Variant& before, const core::Variant& after, ui::TFieldValueChangeKind change) {
          ShowOwnerFrames(after);
          if (change == ui::fvcEdited && !before.IsEmptyOrNull())
            if (ui::TField* owner = GetDataSet()->FindField(kThingOwnerOwnerField)) owner->Clear();
        });
    // The lock follows every change of the kind: 0 holds no category but is a kind.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, kKindField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& kind, const core::Variant&, ui::TFieldValueChangeKind) { LockOwner(kind); });
    ShowOwnerFrames(related->Value());
    LockOwner(data->FieldByName(kKindField));
  }
  const char* ClassName() const override { return "THFVes_Rar"; }

 private:
  // Null for no kind or kind 0, else the S_BELONG category (Null when the row is missing).
  core::Variant OwnerCategory(const core::Variant& kind) const {
    ui::TDravoConnection* connection = GetConnection();
    if (!connection || kind.IsEmptyOrNull() || kind.AsInt() == 0) return core::Variant::Null();
    return detail::SelectFirstValue(*connection, snS_BELONG, "КатгОбъект", kKindField, kind).AsVariant();
  }
  bool IsCategoryOf(const core::Variant& category, std::string_view table) const {
    int own = 0;
    ui::TDravoConnection* connection = GetConnection();
    return connection && !category.IsEmptyOrNull() && TryGetAccObjectCategory(*connection, table, own) &&
           category.AsInt() == own;
  }
  void ShowOwnerFrames(const core::Variant& category) {
    const bool organization = IsCategoryOf(category, snO_ORGANZ);
    if (ui::TComponent* frame = Form().FindComponent(kOwnerOrganizationFrame)) frame->Visible = organization;
    if (ui::TComponent* frame = Form().FindComponent(kOwnerPersonFrame))
      frame->Visible = IsCategoryOf(category, snO_LICO) || !organization;
  }
  void LockOwner(ui::TField& kind) {
    if (ui::TDataSetRecordController* controller = GetRecordController())
      controller->SetFieldEnabled(this, kOwnerLock, kThingOwnerOwnerField, !kind.get_Value().IsEmptyOrNull());
  }
};

}  // namespace

void InstallFormHandlers_VesRar(ui::tCommonViewEditForm& form) { form.AddHandler(std::make_unique<THFVes_Rar>(form)); }

void InstallThingOwnerCard() {
  SetFormHandlersInstaller(snVES_RAR,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_VesRar(form); });
}

}  // namespace qel
