#include "qel/objects/objectfilecards.h"

#include "qel/objects/objectcategorypair.h"

namespace qel {

namespace {

constexpr const char* kObjectFilesCategoryFrame = "DBEditFrame_ObjectCategory";
constexpr const char* kObjectFilesObjectFrame = "DBEditFrame_Object";

}  // namespace

void InstallFormHandlers_ObPhoto(ui::tCommonViewEditForm& form) {
  new TFHObPhotoGraphicFormatCheck(form);
  new TFHClearCompressionDataFields(form);
  new TFHObjectCategory(form, kObjectFilesCategoryFrame, kObjectFilesObjectFrame);
}

void InstallFormHandlers_Ob_File(ui::tCommonViewEditForm& form) {
  new TFHRefreshFileFields(form);
  new TFHObjectCategory(form, kObjectFilesCategoryFrame, kObjectFilesObjectFrame);
}

}  // namespace qel
