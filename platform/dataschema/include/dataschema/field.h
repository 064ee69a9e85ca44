// The minimal field and field-source interfaces that datasets implement.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/variant.h"

namespace dataschema {

class IFieldSpec;

// One field of a dataset: its name, current value and data-dictionary entry.
class IField {
 public:
  virtual ~IField() = default;
  virtual std::string FieldName() const = 0;
  virtual core::Variant Value() const = 0;
  // The field's data-dictionary entry; nullptr when it has none.
  virtual std::shared_ptr<IFieldSpec> FieldSpec() const = 0;
};

// A dataset seen as a set of fields by name.
class IFieldSource {
 public:
  virtual ~IFieldSource() = default;
  // nullptr when there is no such field.
  virtual IField* FindField(std::string_view name) const = 0;
  // Raises core::EError "Поле %s не найдено" when there is no such field.
  virtual IField& FieldByName(std::string_view name) const;
};

// The field's data-dictionary entry; raises core::EError when the field has none.
std::shared_ptr<IFieldSpec> ExtractFieldSpec(const IField& field);

}  // namespace dataschema
