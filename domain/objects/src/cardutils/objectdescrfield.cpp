/*
 * Adds a computed text column to a table browser that shows the description of the object whose
 * code stands in the row. AddBrwHAlgObjDescrField puts the column on a browser that exists
 * already, while AddSHAlgKeyDescrField waits for the section to prepare its form and then adds the
 * same column to that form's browser.
 */
#include "qel/objects/objectdescrfield.h"

#include "core/events.h"
#include "core/wbase.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/objectdescription.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

namespace {

constexpr const char* kObjDescrKeyField = "КодОбъекта";

}  // namespace

THBrwAlgObjDescrField::THBrwAlgObjDescrField(std::string label, int size, int width)
    : label_(std::move(label)), size_(size), width_(width) {}

ui::TFieldInfo THBrwAlgObjDescrField::CreateColumnField() {
  return ui::TFieldInfo{kObjDescrFieldName, "STRING", size_, false, label_};
}

// The length is counted in characters, not bytes, so Cyrillic text is not cut inside a letter:
// with size 10, a text of 14 characters keeps its first 10. A size of 0 or less means no cut.
core::Variant THBrwAlgObjDescrField::ComputeValue(ui::TDataSet& rows) {
  const ui::TField& key = rows.FieldByName(kObjDescrKeyField);
  if (key.IsNull()) return core::Variant(std::string());
  const core::Variant code = key.get_Value();
  std::string text;
  ui::TDravoConnection* connection = rows.GetDBConnection();
  // Without a connection or a description the code itself is shown, so the row can still be
  // identified.
  if (!connection || !ui::TryGetObjectDescription(*connection, std::string(snA_OBJEKT), kObjDescrKeyField, code, text))
    text = code.AsString();
  // The column is a text field of its size, as long descriptions are shown cut.
  if (size_ > 0 && core::Utf8Length(text) > static_cast<std::size_t>(size_))
    text = core::Utf8Substr(text, 0, static_cast<std::size_t>(size_));
  return core::Variant(std::move(text));
}

TSHAlgKeyDescrField::TSHAlgKeyDescrField(ui::TSection_Browser& section, std::string label, int size, int width)
    : label_(std::move(label)), size_(size), width_(width) {
  core::CloseSelf(this, &section);
  core::InstallEventHandler(&section, ui::evSectionPrepareForm,
                            core::EventMethod(this, &TSHAlgKeyDescrField::OnSectionPrepareForm));
}

void TSHAlgKeyDescrField::OnSectionPrepareForm(core::TComEvent& event) {
  // The other handlers go first, and the form is read from the event only after they have run.
  core::PassEvent(event);
  auto* form = dynamic_cast<ui::TTableBrowserForm*>(event.DataAs<ui::TForm>());
  // A form of another kind gives a null browser, which the function below ignores.
  AddBrwHAlgObjDescrField(form ? form->Browser() : nullptr, label_, size_, width_);
}

void AddBrwHAlgObjDescrField(ui::TTableBrowser* browser, const std::string& label, int size, int width) {
  if (browser) browser->AddAlgField(std::make_unique<THBrwAlgObjDescrField>(label, size, width));
}

void AddSHAlgKeyDescrField(ui::TSection_Browser& section, const std::string& label, int size, int width) {
  new TSHAlgKeyDescrField(section, label, size, width);
}

}  // namespace qel
