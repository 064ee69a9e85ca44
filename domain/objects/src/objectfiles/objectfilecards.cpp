#include "qel/objects/objectfilecards.h"

#include "qel/objects/objectcategorypair.h"

namespace qel {

namespace {

constexpr const char* kCategoryFrame = "DBEditFrame_ObjectCategory";
constexpr const char* kObjectFrame = "DBEditFrame_Object";

}  // namespace

void InstallFormHandlers_ObPhoto(ui::tCommonViewEditForm& form) {
  new TFHObPhotoGraphicFormatCheck(form);
  new TFHClearCompressionDataFields(form);
  new TFHObjectCategory(form, kCategoryFrame, kObjectFrame);
}

void InstallFormHandlers_Ob_File(ui::tCommonViewEditForm& form) {
  new TFHRefreshFileFields(form);
  new TFHObjectCategory(form, kCategoryFrame, kObjectFrame);
}

}  // namespace qel
