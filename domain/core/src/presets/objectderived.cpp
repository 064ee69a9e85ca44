/*
 * Carries a fixed set of attributes from a source object to one derived from it.
 */
#include "qel/core/objectderived.h"

#include "core/events.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace qel {

namespace {

const char* const kIdentityAttrs[] = {"750U3JEGR", "I4V86MJNF", "C80L012N0", "13PD2EVRG", "VERDYQFY", "DJQG8KDMK"};

}  // namespace

void OnCopyObjectAttributes(core::TComEvent& event) {
  auto* data = event.DataAs<TObjectDerivedData>();
  if (!data || !data->Source || !data->Object || data->Source == data->Object) return;
  for (const char* id : kIdentityAttrs) {
    const core::Variant value = data->Source->get_Attr(id);
    // An attribute is copied only when the source has a value and the target has none, so existing
    // values win.
    if (!value.IsEmptyOrNull() && data->Object->get_Attr(id).IsEmptyOrNull()) data->Object->set_Attr(id, value);
  }
}

}  // namespace qel
