/*
 * Describes form components to the class registry and gives some of them behaviour. Each
 * StaticClass here returns one description, built on first call, that joins a registered name, a
 * base description, a factory and any properties bound to C++ members. FormClasses collects the
 * descriptions into the list that registration and unregistration both walk. Clicks, key presses
 * and combo box selections are sent as events from the control concerned. Click and Select change
 * the control's state before sending, while KeyPress returns whatever key the handlers leave
 * behind.
 */
#include "ui/components.h"

#include "ui/combobox.h"
#include "ui/radiobutton.h"

#include "cards/tabledatasource.h"
#include "core/events.h"
#include "core/format.h"
#include "core/strutils.h"
#include "ui/dataset.h"
#include "ui/displaycontrols.h"
#include "ui/tablebrowser.h"

namespace ui {

using dataschema::TComponentClass;
using dataschema::TPropertyKind;

// The local static is initialised once, even with several threads calling. Asking for the base's
// StaticClass inside the initialiser means the base description exists first, whichever class is
// requested first. The returned reference stays valid until program exit, so FormClasses can store
// its address.
const TComponentClass& TTechDataFrame::StaticClass() {
  static const TComponentClass cls("TTechDataFrame", &TFrame::StaticClass(), &TComponentClass::Make<TTechDataFrame>);
  return cls;
}

const TComponentClass& TCaptionedPanel::StaticClass() {
  // Properties are added to a local copy inside the initialiser because the static is const, and
  // so that no other thread can see a description with only some of its properties.
  static const TComponentClass cls = [] {
    TComponentClass c("TCaptionedPanel", &TPanel::StaticClass(), &TComponentClass::Make<TCaptionedPanel>);
    c.AddString("Caption", &TCaptionedPanel::Caption);
    c.AddInteger("FontColor", &TCaptionedPanel::FontColor, true);
    return c;
  }();
  return cls;
}

const TComponentClass& TLabel::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TLabel", &TComponent::StaticClass(), &TComponentClass::Make<TLabel>);
    c.AddString("Caption", &TLabel::Caption);
    // ComponentRef marks the string as naming another component rather than being ordinary text;
    // captions are added without it.
    c.AddString("FocusControl", &TLabel::FocusControl, TPropertyKind::ComponentRef);
    return c;
  }();
  return cls;
}

const TComponentClass& TDBEdit::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDBEdit", &TComponent::StaticClass(), &TComponentClass::Make<TDBEdit>);
    c.AddString("DataSource", &TDBEdit::DataSource, TPropertyKind::ComponentRef);
    c.AddString("DataField", &TDBEdit::DataField);
    c.AddBoolean("ReadOnly", &TDBEdit::ReadOnly);
    return c;
  }();
  return cls;
}

const char* const evControlClick = "CWRY5CV7Q";

const TComponentClass& TDBCheckBox::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDBCheckBox", &TComponent::StaticClass(), &TComponentClass::Make<TDBCheckBox>);
    c.AddString("Caption", &TDBCheckBox::Caption);
    c.AddString("DataSource", &TDBCheckBox::DataSource, TPropertyKind::ComponentRef);
    c.AddString("DataField", &TDBCheckBox::DataField);
    c.AddBoolean("ReadOnly", &TDBCheckBox::ReadOnly);
    return c;
  }();
  return cls;
}

// Toggles from the value the box shows, which may differ from Checked when a field is bound. With
// Checked true but the field false, ticked becomes false and the click sets Checked to true. A
// missing source, inactive dataset or unknown field leaves field null, and the box then simply
// flips its own Checked.
void TDBCheckBox::Click() {
  TDataSourceComponent* source = FindDataSource(*this, DataSource);
  TDataSet* dataSet = source ? source->DataSet() : nullptr;
  TField* field = dataSet && dataSet->Active() ? dataSet->FindField(DataField) : nullptr;
  bool ticked = Checked;  // what the box shows: its field's value when there is a record
  // Browsing with record number 0 means there is no record to read, so Checked is kept as the
  // starting point. A NULL field counts as unticked, so the first click on it ticks the box.
  if (field && !(dataSet->State() == dsBrowse && dataSet->RecNo() == 0))
    ticked = !field->IsNull() && field->AsBoolean();
  Checked = !ticked;
  // The field write is in the callback handed to SendEventEx and happens only in edit or insert
  // state; in browse state a click changes Checked but not the record. The callback reads Checked
  // when it runs, not a value captured earlier.
  core::SendEventEx(this, evControlClick, nullptr, [&](core::TComEvent&) {
    if (field && (dataSet->State() == dsEdit || dataSet->State() == dsInsert)) field->set_Value(core::Variant(Checked));
  });
}

const char* const evKeyPress = "WMCHAR";

// Handlers receive a pointer to press and can replace or empty Key, so the caller must use the
// returned text instead of what it passed in.
std::string KeyPress(TComponent& control, std::string key) {
  TKeyPressEvent press{std::move(key)};
  core::SendEvent(&control, evKeyPress, &press);
  return press.Key;
}

// Sends text through KeyPress one UTF-8 character at a time, as if typed, and joins what comes
// back. For "aя", three bytes long, the slices are bytes 0 to 1 and 1 to 3, giving two key
// presses. Empty text sends none.
std::string FilterTypedText(TComponent& control, std::string_view text) {
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    core::NextUtf8(text, pos);
    // Without this step a position that did not advance would loop forever; the single byte is
    // passed on as its own key.
    if (pos == start) ++pos;  // a broken sequence still moves on
    kept += KeyPress(control, std::string(text.substr(start, pos - start)));
  }
  return kept;
}

const TComponentClass& TDBEditFrame::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDBEditFrame", &TEditFrame::StaticClass(), &TComponentClass::Make<TDBEditFrame>);
    c.AddBoolean("ReadOnly", &TDBEditFrame::ReadOnly);
    return c;
  }();
  return cls;
}

const TComponentClass& TDBObjectChoice::StaticClass() {
  static const TComponentClass cls = [] {
    // Built on the TDBEditFrame description, which already carries ReadOnly, so only the
    // choice-specific properties are added.
    TComponentClass c("TDBObjectChoice", &TDBEditFrame::StaticClass(), &TComponentClass::Make<TDBObjectChoice>);
    c.AddString("TableName", &TDBObjectChoice::TableName);
    c.AddString("KeyField", &TDBObjectChoice::KeyField);
    c.AddString("BrowserFormId", &TDBObjectChoice::BrowserFormId);
    c.AddString("ChoiceLayout", &TDBObjectChoice::ChoiceLayout);
    return c;
  }();
  return cls;
}

const TComponentClass& TWActionsButton::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TWActionsButton", &TComponent::StaticClass(), &TComponentClass::Make<TWActionsButton>);
    c.AddString("Caption", &TWActionsButton::Caption);
    c.AddString("Action", &TWActionsButton::Action, TPropertyKind::ComponentRef);
    return c;
  }();
  return cls;
}

const TComponentClass& TRadioButton::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TRadioButton", &TComponent::StaticClass(), &TComponentClass::Make<TRadioButton>);
    c.AddString("Caption", &TRadioButton::Caption);
    c.AddString("Action", &TRadioButton::Action, TPropertyKind::ComponentRef);
    c.AddBoolean("Checked", &TRadioButton::Checked);
    return c;
  }();
  return cls;
}

const char* const evComboBoxChange = "CBNSELCHANGE";

const TComponentClass& TComboBox::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TComboBox", &TComponent::StaticClass(), &TComponentClass::Make<TComboBox>);
    c.AddStringList("Items", &TComboBox::Items);
    c.AddInteger("ItemIndex", &TComboBox::ItemIndex);
    return c;
  }();
  return cls;
}

// ItemIndex is also a registered property and can be set without Select, so the range is checked
// here; -1 or an index past the end gives an empty string.
std::string TComboBox::Text() const {
  return ItemIndex >= 0 && ItemIndex < static_cast<int>(Items.size()) ? Items[ItemIndex] : std::string();
}

// Accepts -1 for no selection up to the last item: with three items, -1 to 2 pass and 3 throws
// before anything changes.
void TComboBox::Select(int index) {
  if (index < -1 || index >= static_cast<int>(Items.size()))
    throw EFormError(core::Format("В списке \"%s\" нет элемента %s", {Name(), std::to_string(index)}));
  // Choosing the current item again sends no change event.
  if (index == ItemIndex) return;
  // Stored before the event so that handlers calling Text see the new item.
  ItemIndex = index;
  core::SendEvent(this, evComboBoxChange, nullptr);
}

const TComponentClass& TDataModule::StaticClass() {
  static const TComponentClass cls("TDataModule", &TComponent::StaticClass(), &TComponentClass::Make<TDataModule>);
  return cls;
}

const TComponentClass& TActionComponent::StaticClass() {
  static const TComponentClass cls = [] {
    // The registered name is not the C++ class name here: this one is "TAction", and the menu,
    // menu item and context classes likewise drop "Component". Renaming the C++ class must not
    // alter these strings, as they are the names given to the registry.
    TComponentClass c("TAction", &TComponent::StaticClass(), &TComponentClass::Make<TActionComponent>);
    c.AddString("Caption", &TActionComponent::Caption);
    c.AddInteger("ShortCut", &TActionComponent::ShortCut, true);
    return c;
  }();
  return cls;
}

const TComponentClass& TMenuComponent::StaticClass() {
  static const TComponentClass cls("TMenu", &TComponent::StaticClass(), &TComponentClass::Make<TMenuComponent>);
  return cls;
}

const TComponentClass& TMenuItemComponent::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TMenuItem", &TComponent::StaticClass(), &TComponentClass::Make<TMenuItemComponent>);
    c.AddString("Caption", &TMenuItemComponent::Caption);
    c.AddString("Action", &TMenuItemComponent::Action, TPropertyKind::ComponentRef);
    return c;
  }();
  return cls;
}

const TComponentClass& TContextComponent::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TContext", &TComponent::StaticClass(), &TComponentClass::Make<TContextComponent>);
    c.AddString("ContextId", &TContextComponent::ContextId);
    c.AddString("DataSource", &TContextComponent::DataSource, TPropertyKind::ComponentRef);
    c.AddStringList("Values", &TContextComponent::Values);
    return c;
  }();
  return cls;
}

namespace {

// A class missing from this list is neither registered nor unregistered by the functions below.
// The list is built on first use, which also builds the descriptions it points to.
const std::vector<const TComponentClass*>& FormClasses() {
  static const std::vector<const TComponentClass*> classes = {&TComponent::StaticClass(),
                                                              &TPanel::StaticClass(),
                                                              &TFrame::StaticClass(),
                                                              &TTechDataFrame::StaticClass(),
                                                              &TDataSetComponent::StaticClass(),
                                                              &TDataSourceComponent::StaticClass(),
                                                              &TTableDataSource::StaticClass(),
                                                              &TEditFrame::StaticClass(),
                                                              &TControlLoader::StaticClass(),
                                                              &TCaptionedPanel::StaticClass(),
                                                              &TLabel::StaticClass(),
                                                              &TDBEdit::StaticClass(),
                                                              &TDBCheckBox::StaticClass(),
                                                              &TDBEditFrame::StaticClass(),
                                                              &TDBObjectChoice::StaticClass(),
                                                              &TWActionsButton::StaticClass(),
                                                              &TRadioButton::StaticClass(),
                                                              &TComboBox::StaticClass(),
                                                              &TDataModule::StaticClass(),
                                                              &TActionComponent::StaticClass(),
                                                              &TMenuComponent::StaticClass(),
                                                              &TMenuItemComponent::StaticClass(),
                                                              &TContextComponent::StaticClass(),
                                                              &TTableBrowser::StaticClass(),
                                                              &TSection_Browser::StaticClass(),
                                                              &TProgressBar::StaticClass(),
                                                              &TRichView::StaticClass(),
                                                              &TTBXStatusBar::StaticClass()};
  return classes;
}

}  // namespace

void RegisterFormComponentClasses() {
  for (const TComponentClass* cls : FormClasses()) dataschema::RegisterComponentClass(*cls);
}

// Walks the same list as registration, so a class added there is covered by both without a second
// edit.
void UnregisterFormComponentClasses() {
  for (const TComponentClass* cls : FormClasses()) dataschema::UnregisterComponentClass(*cls);
}

}  // namespace ui
