/*
 * Installs the handlers of the cards that tie a file, photo or other record to an object. Their
 * common part is the pair of category and object frames, backed by an in-memory dataset for the
 * category. The photo and file cards first add handlers of their own, and the owner card also
 * fills in its notification type when there is just one to choose.
 */
#include "qel/objects/objectfilecards.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "qel/objects/objectcategorypair.h"
#include "qel/objects/onerecordforchoice.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

constexpr const char* kObjectFilesCategoryFrame = "DBEditFrame_ObjectCategory";
constexpr const char* kObjectFilesObjectFrame = "DBEditFrame_Object";
constexpr const char* kObjectFilesCategoryData = "DataSet_Virtual_ObjectCategory";
constexpr const char* kOwnerNotificationFrame = "DBEditFrame_NotificationType";
constexpr const char* kOwnerNotificationField = "КодВидаИнф";

}  // namespace

// The scratch dataset has a single INTEGER field and is put in place before the pair handler is
// created. A component that already holds a dataset keeps it, and a form without the component
// gets only the handler.
void InstallObjectCategoryPair(ui::tCommonViewEditForm& form) {
  // A stored frame names the scratch dataset but cannot hold one.
  if (auto* scratch = form.FindComponentAs<ui::TDataSetComponent>(kObjectFilesCategoryData);
      scratch && !scratch->DataSet()) {
    ui::TFieldInfo category;
    category.Name = "КатгОбъект";
    category.TypeId = "INTEGER";
    scratch->SetDataSet(ui::MakeMemoryDataSet({category}));
  }
  new TFHObjectCategory(form, kObjectFilesCategoryFrame, kObjectFilesObjectFrame);
}

void InstallFormHandlers_ObPhoto(ui::tCommonViewEditForm& form) {
  new TFHObPhotoGraphicFormatCheck(form);
  new TFHClearCompressionDataFields(form);
  InstallObjectCategoryPair(form);
}

void InstallFormHandlers_Ob_File(ui::tCommonViewEditForm& form) {
  new TFHRefreshFileFields(form);
  InstallObjectCategoryPair(form);
}

// These four cards need only the pair. Each still has a function of its own, because registration
// takes an installer as a template argument.
void InstallFormHandlers_OB_P_VN(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }
void InstallFormHandlers_OB_ACNTS(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }
void InstallFormHandlers_OB_P_DTF(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }
void InstallFormHandlers_OB_P_NCK(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }

void InstallFormHandlers_OB_OWNER(ui::tCommonViewEditForm& form) {
  InstallObjectCategoryPair(form);
  if (!form.FindComponent(kOwnerNotificationFrame))
    throw core::EError(core::Format("Поле ввода %s не найдено на карточке", {kOwnerNotificationFrame}));
  ui::TDataSet* data = form.DataSet();
  ui::TDataSetRecordController* controller = data ? ui::GetRecordController(data) : nullptr;
  core::Variant only;
  // Several possible notification types, or none, leave the choice to the user.
  if (!controller || !IsOneRecordForChoice(form.Root(), kOwnerNotificationFrame, only)) return;
  // The preset is of the kind that applies to an empty field, and the assignment below likewise
  // keeps a type that is already entered.
  controller->AddPreset({kOwnerNotificationField, only, ui::fpkIfEmpty, false, true});
  // A card opened for a new record has started it already.
  if (data->State() == ui::dsInsert && data->FieldByName(kOwnerNotificationField).IsNull())
    data->FieldByName(kOwnerNotificationField).set_Value(only);
}

}  // namespace qel
