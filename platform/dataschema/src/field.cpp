/*
 * Wraps lookups that may find nothing, so callers get either a usable result or an exception
 * naming the field.
 */
#include "dataschema/field.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"

namespace dataschema {

IField& IFieldSource::FieldByName(std::string_view name) const {
  // Callers for whom a missing field is normal should use FindField, which gives null.
  IField* field = FindField(name);
  if (!field) throw core::EError(core::Format("Поле %s не найдено", {std::string(name)}));
  return *field;
}

std::shared_ptr<IFieldSpec> ExtractFieldSpec(const IField& field) {
  std::shared_ptr<IFieldSpec> spec = field.FieldSpec();
  if (!spec) throw core::EError(core::Format("Для поля %s нет описания в словаре данных", {field.FieldName()}));
  return spec;
}

}  // namespace dataschema
