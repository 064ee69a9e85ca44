// The text a card shows for a field's value, as validator messages quote it: empty for a
// null, "dd.mm.yyyy" for a date, "dd.mm.yyyy hh:mm:ss" for a date-time, "hh:mm:ss" for a
// time, the stored text otherwise.
#pragma once

#include <string>

namespace ui {
class TField;
}

namespace qel {

std::string FieldDisplayText(const ui::TField& field);

}  // namespace qel
