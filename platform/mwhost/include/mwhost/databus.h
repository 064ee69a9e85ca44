// TSimpleServerDBusDriver: the external data-bus driver of a server connection. It turns a
// value of the server (what a cursor row holds) into the dataset's form as it is stored
// into a field, and a dataset value into the server's form as it is sent. The simple
// driver lets the field convert; a connection kind derives its own for its server's forms.
#pragma once

#include "core/variant.h"
#include "ui/field.h"

namespace mwhost {

class TSimpleServerDBusDriver {
 public:
  virtual ~TSimpleServerDBusDriver() = default;
  // Stores the server's value into the field (the field's own conversion here).
  virtual void MakeServerInnerFormValue(ui::TField& field, const core::Variant& value) { field.set_Value(value); }
  // The value of the field in the server's form (unchanged here).
  virtual core::Variant MakeServerOuterFormValue(const ui::TField& field, const core::Variant& value) { return value; }
};

}  // namespace mwhost
