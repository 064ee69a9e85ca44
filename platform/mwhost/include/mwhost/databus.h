// TSimpleServerDBusDriver: the external data-bus driver of a server connection. It turns a
// value of the server (what a cursor row holds) into the dataset's form as the field
// stores it, and a dataset value into the server's form as it is sent. The simple
// driver lets the field convert; a connection kind derives its own for its server's forms.
#pragma once

#include "core/variant.h"
#include "ui/field.h"

namespace mwhost {

class TSimpleServerDBusDriver {
 public:
  virtual ~TSimpleServerDBusDriver() = default;
  // The server's value as the field stores it (the field's own conversion here); raises
  // as TField::ValueForWrite for a value the field cannot take.
  virtual core::Variant MakeServerInnerFormValue(const ui::TField& field, core::Variant&& value) {
    return field.ValueForWrite(std::move(value));
  }
  // The value of the field in the server's form (unchanged here).
  virtual core::Variant MakeServerOuterFormValue(const ui::TField& field, const core::Variant& value) { return value; }
};

}  // namespace mwhost
