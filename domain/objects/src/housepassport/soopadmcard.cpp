/*
 * Lets one address layout serve several addresses of a card by renaming the fields its edit frames
 * are bound to. The installer walks the form's section list and attaches a helper to each browser
 * section. For a section whose name starts with Address_ the helper renames fields each time the
 * section prepares its form; for the others it repeats the walk on the prepared form, so nested
 * lists are reached as their sections open.
 */
#include "qel/objects/soopadmcard.h"

#include <string>

#include "core/events.h"
#include "core/wbase.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "ui/components.h"
#include "ui/form.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

const char* const kSoopSectionList = "SectionList";
const char* const kSoopAddressSection = "Address_";
const char* const kSoopLayoutPrefix = "P10_4";

bool SoopStartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Renames the layout's fields of every DB edit frame of the tree.
void SoopRenameAddressFields(ui::TComponent& component, const std::string& prefix) {
  for (ui::TComponent* child : component.Children()) {
    if (auto* frame = dynamic_cast<ui::TDBEditFrame*>(child)) {
      // In a section named Address_B1 the prefix is B1, so P10_4abc becomes B1abc. The new name no
      // longer starts with P10_4, unless the prefix does, so a second pass leaves it alone.
      if (SoopStartsWith(frame->FieldName, kSoopLayoutPrefix))
        frame->FieldName = prefix + frame->FieldName.substr(std::string(kSoopLayoutPrefix).size());
      continue;
    }
    SoopRenameAddressFields(*child, prefix);
  }
}

// Declared ahead because THNestedAddressSections calls it, and it creates objects of that class in
// turn.
void SoopInstallAddressFieldChangers(ui::TComponent& root);

// Each time its section prepares its form, the address layout there takes the prefix.
class THAddressFieldChanger : public core::TWBaseClass {
 public:
  THAddressFieldChanger(ui::TSection_Browser& section, std::string prefix) : prefix_(std::move(prefix)) {
    core::CloseSelf(this, &section);
    core::InstallEventHandler(&section, ui::evSectionPrepareForm,
                              core::EventMethod(this, &THAddressFieldChanger::OnPrepareForm));
  }
  const char* ClassName() const override { return "THAddressFieldChanger"; }

 private:
  void OnPrepareForm(core::TComEvent& event) {
    // The other handlers go first, so that the renaming sees what they have put into the form.
    core::PassEvent(event);
    if (auto* form = static_cast<ui::TForm*>(event.Data)) SoopRenameAddressFields(form->Root(), prefix_);
  }
  std::string prefix_;
};

// Another section's form may hold a section list of its own.
class THNestedAddressSections : public core::TWBaseClass {
 public:
  explicit THNestedAddressSections(ui::TSection_Browser& section) {
    core::CloseSelf(this, &section);
    core::InstallEventHandler(&section, ui::evSectionPrepareForm,
                              core::EventMethod(this, &THNestedAddressSections::OnPrepareForm));
  }
  const char* ClassName() const override { return "THNestedAddressSections"; }

 private:
  void OnPrepareForm(core::TComEvent& event) {
    core::PassEvent(event);
    if (auto* form = static_cast<ui::TForm*>(event.Data)) SoopInstallAddressFieldChangers(form->Root());
  }
};

void SoopInstallAddressFieldChangers(ui::TComponent& root) {
  ui::TComponent* list = root.FindComponent(kSoopSectionList);
  // A form without a section list needs nothing, which also ends the descent through nested forms.
  if (!list) return;
  for (ui::TComponent* child : list->Children()) {
    auto* section = dynamic_cast<ui::TSection_Browser*>(child);
    if (!section) continue;
    // A section named just Address_ gives an empty prefix, and its fields then merely lose P10_4.
    if (SoopStartsWith(section->Name(), kSoopAddressSection))
      new THAddressFieldChanger(*section, section->Name().substr(std::string(kSoopAddressSection).size()));
    else
      new THNestedAddressSections(*section);
  }
}

}  // namespace

void InstallFormHandlers_SOOP_ADM(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  SoopInstallAddressFieldChangers(form.Root());
}

void InstallSoopAdmCard() { SetFormHandlersInstaller(snSOOP_ADM, &InstallFormHandlers_SOOP_ADM); }

}  // namespace qel
