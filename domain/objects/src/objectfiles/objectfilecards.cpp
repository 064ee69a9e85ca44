#include "qel/objects/objectfilecards.h"

#include "qel/objects/objectcategorypair.h"
#include "ui/dataset.h"
#include "ui/form.h"

namespace qel {

namespace {

constexpr const char* kObjectFilesCategoryFrame = "DBEditFrame_ObjectCategory";
constexpr const char* kObjectFilesObjectFrame = "DBEditFrame_Object";
constexpr const char* kObjectFilesCategoryData = "DataSet_Virtual_ObjectCategory";

}  // namespace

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

void InstallFormHandlers_OB_P_VN(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }
void InstallFormHandlers_OB_ACNTS(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }
void InstallFormHandlers_OB_P_DTF(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }
void InstallFormHandlers_OB_P_NCK(ui::tCommonViewEditForm& form) { InstallObjectCategoryPair(form); }

}  // namespace qel
