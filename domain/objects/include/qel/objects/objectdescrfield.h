// The object-description column of browsers and card sections: for each row it shows the
// description of the accounting object whose code the row holds in "КодОбъекта" (the
// framework's object description of that A_OBJEKT code), the code itself as text when no
// description is found, and an empty text for a row without a code.
//
//   qel::AddBrwHAlgObjDescrField(&browser, "Объект", 255, 400);             // one browser
//   qel::AddSHAlgKeyDescrField(section, "Участник адмпроизводства", 255, 400);  // a section's
//
// The section's column is put on its browser each time the section prepares its form.
// Other areas reach both through CardPreparationSlots() (qel/core/qelprepareform.h).
#pragma once

#include <string>

#include "core/wbase.h"
#include "ui/browseralgfield.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TSection_Browser;
class TTableBrowser;
}  // namespace ui

namespace qel {

inline constexpr const char* kObjDescrFieldName = "AlgObjDescrField_BCD5CVLI8";

class THBrwAlgObjDescrField : public ui::TAHBrwAlgField {
 public:
  THBrwAlgObjDescrField(std::string label, int size, int width);
  const char* ClassName() const override { return "THBrwAlgObjDescrField"; }
  ui::TFieldInfo CreateColumnField() override;
  int ColumnWidth() const override { return width_; }
  core::Variant ComputeValue(ui::TDataSet& rows) override;

 private:
  std::string label_;
  int size_;
  int width_;
};

// Bound to one section; frees itself with it.
class TSHAlgKeyDescrField : public core::TWBaseClass {
 public:
  TSHAlgKeyDescrField(ui::TSection_Browser& section, std::string label, int size, int width);
  const char* ClassName() const override { return "TSHAlgKeyDescrField"; }

 private:
  void OnSectionPrepareForm(core::TComEvent& event);
  std::string label_;
  int size_;
  int width_;
};

// Nothing when the browser is null.
void AddBrwHAlgObjDescrField(ui::TTableBrowser* browser, const std::string& label, int size, int width);
void AddSHAlgKeyDescrField(ui::TSection_Browser& section, const std::string& label, int size, int width);

}  // namespace qel
