/*
 * Turns a field's value into text according to its dictionary data type.
 */
#include "validators/fielddisplaytext.h"

#include "core/formatsettings.h"
#include "dataschema/fieldtypes.h"
#include "ui/field.h"

namespace qel {

std::string FieldDisplayText(const ui::TField& field) {
  if (field.IsNull()) return {};
  const std::string& type = field.DataType();
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeDate})) return core::DateToStr(field.AsDateTime());
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeDateTime})) return core::DateTimeToStr(field.AsDateTime());
  if (dataschema::FieldTypeIDIs(type, {dataschema::kFieldTypeTime}))
    return core::DateTimeToStr(field.AsDateTime()).substr(11);
  return field.AsString();
}

}  // namespace qel
