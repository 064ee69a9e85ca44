#include "core/exceptions.h"
#include "core/format.h"
#include "qel/objects/objectfilecards.h"
#include "ui/components.h"

namespace qel {

ui::TDBEditFrame& CardEditFrame(ui::tCommonViewEditForm& form, const std::string& name) {
  auto* frame = form.FindComponentAs<ui::TDBEditFrame>(name);
  if (!frame) throw core::EError(core::Format("Поле ввода %s не найдено на карточке", {name}));
  return *frame;
}

}  // namespace qel
