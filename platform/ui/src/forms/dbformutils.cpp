/*
 * Helper routines for forms that edit dataset fields: they find the control bound to a field,
 * show, hide or gray it, check for empty fields and show message dialogs. The searches rest on
 * WalkOwned, which visits components depth first, and on GetFieldDataLink, which resolves a
 * control to its data source, dataset and field. The empty-field checks focus the offending
 * control in an open card and then throw. tDBInputControlChangeNotify watches one input control:
 * it remembers the field's text, compares it on later control and dataset events, and calls a
 * handler when the value has changed.
 */
#include "ui/dbformutils.h"

#include <algorithm>
#include <array>

#include "core/events.h"
#include "core/format.h"
#include "forms/reasonedcontrols.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/datalink.h"
#include "ui/dataset.h"
#include "ui/fieldvalidator.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"

namespace ui {

namespace {

const char* const kNoInputControl = "Не найдено поле ввода для поля \"%s\" таблицы \"%s\".";
const char* const kBadMessageFormat = "Текст сообщения может содержать только одну подстановку %s: ";
const char* const kCaptionsPerButton = "Надписей кнопок (%d) должно быть столько же, сколько кнопок (%d)";
const char* const kNotADialogButton = "Кнопка %d не относится к кнопкам окна сообщения";
const char* const kAcceptCaption = "Принять";

// The buttons of a message dialog, in the order it shows them.
constexpr std::array<int, 11> kDialogButtonOrder = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                                    mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrHelp};

std::string TableNameOf(const TDataSet& dataSet) { return dataSet.GetTableName(); }

// Calls visit on every owned component depth first; visit answers whether to go into it.
template <class Visit>
void WalkOwned(TComponent* component, Visit&& visit) {
  // A null component is accepted and visits nothing, so the searches below return their empty
  // result for it. The starting component itself is not visited.
  if (!component) return;
  for (TComponent* child : component->Children())
    if (visit(child)) WalkOwned(child, visit);
}

bool IsEdit(const TComponent* component) {
  return dynamic_cast<const TEditFrame*>(component) || dynamic_cast<const TDBEdit*>(component);
}

bool IsFocusable(const TComponent* component) {
  return IsEdit(component) || dynamic_cast<const TDBCheckBox*>(component);
}

bool HoldsDBEditFrame(TComponent* component) {
  bool found = false;
  WalkOwned(component, [&](TComponent* child) {
    if (dynamic_cast<TDBEditFrame*>(child)) found = true;
    // Returning false only stops the descent. Siblings are still visited, but once found is set
    // they are not entered either.
    return !found;
  });
  return found;
}

// The control below component bound to this very dataset's field.
TComponent* FindControlOfDataSet(TComponent* component, const TDataSet& dataSet, const std::string& fieldName) {
  TComponent* found = nullptr;
  WalkOwned(component, [&](TComponent* child) {
    if (found) return false;
    TFieldDataLink link;
    if (!GetFieldDataLink(*child, link)) return true;
    // Compares the dataset object, not its table name, so two datasets over one table are told
    // apart. A bound control is not searched inside, whether it matches or not.
    if (link.DataSet == &dataSet && link.Field->FieldName() == fieldName) found = child;
    return false;
  });
  return found;
}

// The next control of the card after control that can take the focus (wrapping round).
TComponent* NextFocusable(tCommonViewEditForm& card, TComponent* control) {
  std::vector<TComponent*> order;
  WalkOwned(&card.Root(), [&](TComponent* child) {
    if (IsFocusable(child)) order.push_back(child);
    return true;
  });
  // Checks the whole parent chain, since a control inside a hidden or disabled panel cannot take
  // the focus even if its own flags are set.
  auto shown = [](TComponent* c) {
    for (; c; c = c->Parent())
      if (!c->Visible || !c->Enabled) return false;
    return true;
  };
  auto at = std::find(order.begin(), order.end(), control);
  if (at == order.end()) return nullptr;
  const std::size_t start = static_cast<std::size_t>(at - order.begin());
  // With four controls and control at index 2 this tries 3, 0 and 1. Stopping before order.size()
  // keeps control itself from being offered, so a lone control yields null.
  for (std::size_t step = 1; step < order.size(); ++step) {
    TComponent* candidate = order[(start + step) % order.size()];
    if (shown(candidate)) return candidate;
  }
  return nullptr;
}

// The result of focusing is ignored: the error is thrown even if no open card shows the field.
[[noreturn]] void RaiseAtField(const TDataSet& dataSet, const std::string& fieldName, const std::string& text) {
  FocusFieldControl(dataSet, fieldName);
  throw core::EError(text);
}

}  // namespace

// ---- finding controls -------------------------------------------------------------------

bool IsControl(const TComponent* component) {
  // Works by exclusion: a component of a class not listed here counts as a control. Null is
  // answered with false, so callers may pass search results unchecked.
  return component && !dynamic_cast<const TDataSourceComponent*>(component) &&
         !dynamic_cast<const TDataSetComponent*>(component) && !dynamic_cast<const TDataModule*>(component) &&
         !dynamic_cast<const TActionComponent*>(component) && !dynamic_cast<const TMenuComponent*>(component) &&
         !dynamic_cast<const TMenuItemComponent*>(component) && !dynamic_cast<const TContextComponent*>(component);
}

// Returns true only if the source, dataset and field were all found, so after true the three
// pointers can be used. After false the link may be partly filled, for example with a source whose
// dataset lacks the field.
bool GetFieldDataLink(const TComponent& control, TFieldDataLink& link) {
  link = {};
  std::string fieldName;
  if (auto* edit = dynamic_cast<const TEditFrame*>(&control)) {
    link.DataSource = FindDataSource(control, edit->DataSourceName);
    fieldName = edit->FieldName;
    // Only the TDBEditFrame kind of edit frame has a read-only flag; for other edit frames the
    // link keeps its default.
    if (auto* dbEdit = dynamic_cast<const TDBEditFrame*>(&control)) link.ReadOnly = dbEdit->ReadOnly;
  } else if (auto* dbEdit = dynamic_cast<const TDBEdit*>(&control)) {
    link.DataSource = FindDataSource(control, dbEdit->DataSource);
    fieldName = dbEdit->DataField;
    link.ReadOnly = dbEdit->ReadOnly;
  } else if (auto* box = dynamic_cast<const TDBCheckBox*>(&control)) {
    link.DataSource = FindDataSource(control, box->DataSource);
    fieldName = box->DataField;
    link.ReadOnly = box->ReadOnly;
  }
  if (!link.DataSource) return false;
  link.DataSet = link.DataSource->DataSet();
  link.Field = link.DataSet && !fieldName.empty() ? link.DataSet->FindField(fieldName) : nullptr;
  return link.Field != nullptr;
}

// The first match in depth-first order wins, and link is written only then. A dataset without a
// table name never matches, even when tableName is empty too.
TComponent* FindDBAwareControl(TComponent* component, const std::string& tableName, const std::string& fieldName,
                               TFieldDataLink& link) {
  TComponent* found = nullptr;
  WalkOwned(component, [&](TComponent* child) {
    if (found) return false;
    TFieldDataLink candidate;
    if (!GetFieldDataLink(*child, candidate)) return true;
    const std::string table = TableNameOf(*candidate.DataSet);
    if (!table.empty() && table == tableName && candidate.Field->FieldName() == fieldName) {
      found = child;
      link = candidate;
    }
    return false;
  });
  return found;
}

TComponent* FindDBAwareControl(TComponent* component, const std::string& tableName, const std::string& fieldName) {
  TFieldDataLink link;
  return FindDBAwareControl(component, tableName, fieldName, link);
}

// Gives one entry per bound control, so a field shown by two controls appears twice. Controls
// inside a bound control are not listed separately.
TDBAwareControlFields GetDBAwareControlFields(TComponent* component) {
  TDBAwareControlFields out;
  WalkOwned(component, [&](TComponent* child) {
    TFieldDataLink link;
    if (!GetFieldDataLink(*child, link)) return true;
    out.push_back({TableNameOf(*link.DataSet), link.Field->FieldName()});
    return false;
  });
  return out;
}

std::vector<std::string> GetDataSetControlFields(TComponent* component, const std::string& tableName) {
  std::vector<std::string> out;
  for (const TDBAwareControlFieldRec& rec : GetDBAwareControlFields(component))
    if (!rec.TableName.empty() && rec.TableName == tableName) out.push_back(rec.FieldName);
  return out;
}

// Tests component itself as well as what lies below it, unlike the WalkOwned searches. A null
// dataSet matches a browser that has no dataset.
bool ShowsDataSetInBrowser(TComponent& component, const TDataSet* dataSet) {
  if (auto* browser = dynamic_cast<TTableBrowser*>(&component); browser && browser->DataSet() == dataSet) return true;
  for (TComponent* child : component.Children())
    if (ShowsDataSetInBrowser(*child, dataSet)) return true;
  return false;
}

TTableBrowser* FindTableBrowser(TComponent* component, const std::string& tableName) {
  TTableBrowser* found = nullptr;
  WalkOwned(component, [&](TComponent* child) {
    if (found) return false;
    auto* browser = dynamic_cast<TTableBrowser*>(child);
    if (!browser) return true;
    std::string table = browser->TableName;
    // The browser's own TableName takes precedence; the dataset is asked only when that is empty.
    if (table.empty() && browser->DataSet()) table = browser->DataSet()->GetTableName();
    if (table == tableName) found = browser;
    return false;
  });
  return found;
}

// The result runs parallel to names, with null for a name not found: asking for A and B where only
// B exists gives null, then B. Callers can therefore rely on positions but must expect nulls.
tComponentsArray FindComponentsByNames(TComponent* component, const std::vector<std::string>& names, bool deep) {
  tComponentsArray out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    TComponent* hit = nullptr;
    if (component && deep) {
      hit = component->FindComponent(name);
      // The deep search may return the starting component; it is dropped so that both modes answer
      // only with components below it.
      if (hit == component) hit = nullptr;
    } else if (component) {
      for (TComponent* child : component->Children())
        if (child->Name() == name) {
          hit = child;
          break;
        }
    }
    out.push_back(hit);
  }
  return out;
}

void ChangeControlsVisible(const tComponentsArray& components, bool visible) {
  // Nulls, as FindComponentsByNames returns for missing names, are skipped by IsControl, as are
  // nonvisual components.
  for (TComponent* component : components)
    if (IsControl(component)) component->Visible = visible;
}

TLabel* FindLabelForControl(TComponent* component, const TComponent* control) {
  // Labels point to their control by name. An unnamed control must be turned away, or it would
  // match a label whose FocusControl is empty.
  if (!control || control->Name().empty()) return nullptr;
  TLabel* found = nullptr;
  WalkOwned(component, [&](TComponent* child) {
    if (found) return false;
    if (auto* label = dynamic_cast<TLabel*>(child); label && label->FocusControl == control->Name()) found = label;
    return !found;
  });
  return found;
}

void SetEnabledLabelIfExist(TComponent* component, const TComponent* control, bool enabled) {
  if (TLabel* label = FindLabelForControl(component, control)) label->Enabled = enabled;
}

// Hides or shows the input for a field together with its label. If the bound control sits directly
// in a TDBEditFrame, the whole frame is switched, and the label is looked up by the frame's name.
void SetFieldControlVisible(TComponent* component, const TField& field, bool visible) {
  TComponent* control = FindDBAwareControl(component, TableNameOf(field.DataSet()), field.FieldName());
  if (!control || dynamic_cast<TLabel*>(control)) return;
  TComponent* target = control;
  if (auto* frame = dynamic_cast<TDBEditFrame*>(control->Parent())) target = frame;
  if (!visible) {
    if (tCommonViewEditForm* card = FindCardOf(control)) {
      TComponent* active = card->ActiveControl();
      // Focus is moved before hiding, while the control still has its place in the card's order.
      // NextFocusable may return null, and that is passed to SetFocus as it is.
      if (active == control || active == target) card->SetFocus(NextFocusable(*card, active));
    }
  }
  target->Visible = visible;
  if (TLabel* label = FindLabelForControl(component, target)) label->Visible = visible;
}

// Only ever disables: labels of writable fields are left as they are, so a field that stops being
// read-only does not get its label back by calling this again.
void DisableLabelReadOnlyFields(TComponent* component, const TDataSet& dataSet) {
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    const TField& field = dataSet.Fields(i);
    if (!field.ReadOnly()) continue;
    if (TComponent* control = FindDBAwareControl(component, TableNameOf(dataSet), field.FieldName()))
      SetEnabledLabelIfExist(component, control, false);
  }
}

void SetCaptionPanelReadOnly(TComponent* component) {
  WalkOwned(component, [&](TComponent* child) {
    auto* panel = dynamic_cast<TCaptionedPanel*>(child);
    // A panel without a TDBEditFrame is searched for inner panels. Once a panel is grayed the walk
    // does not enter it, so panels nested in it keep their color.
    if (!panel || !HoldsDBEditFrame(panel)) return true;
    panel->FontColor = kGrayedFontColor;
    return false;
  });
}

// ---- empty and required fields ----------------------------------------------------------

void CheckSingleStringFormat(const std::string& message) {
  int strings = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '%') continue;
    // A percent sign at the very end gets '\0' as its next character and so is rejected like an
    // unknown placeholder.
    const char next = i + 1 < message.size() ? message[i + 1] : '\0';
    if (next == '%') {
      // Skips the second sign of an escaped pair. Thus "100%% of %s" passes with one placeholder,
      // "%s and %s" throws at the second, and "%d" throws at once. Text without placeholders
      // passes.
      ++i;
      continue;
    }
    if (next != 's' || ++strings > 1) throw core::EError(std::string(kBadMessageFormat) + "\"" + message + "\"");
    ++i;
  }
}

bool FocusFieldControl(const TDataSet& dataSet, const std::string& fieldName) {
  // Goes through the open cards in the order OpenCards gives them and stops at the first that has
  // a control on this very dataset; false means nothing was focused.
  for (tCommonViewEditForm* card : OpenCards())
    if (TComponent* control = FindControlOfDataSet(&card->Root(), dataSet, fieldName)) {
      card->SetFocus(control);
      return true;
    }
  return false;
}

void CheckEmptyField(const TDataSet& dataSet, const std::string& fieldName, const std::string& message) {
  // The format is checked even when the field is filled, so a bad message shows up on the first
  // call and not only once a user leaves the field empty.
  CheckSingleStringFormat(message);
  const TField& field = dataSet.FieldByName(fieldName);
  if (!field.IsNull()) return;
  // An empty message selects the standard text. The conditional yields a temporary string, and
  // binding it to this const reference keeps it alive until the function ends.
  const std::string& text = message.empty() ? std::string(SRequiredFieldEmpty) : message;
  RaiseAtField(dataSet, fieldName, core::Format(text, {FieldDisplayName(field)}));
}

// CheckEmptyField throws, so only the first empty field in the given order is reported and
// focused.
void CheckEmptyFields(const TDataSet& dataSet, const std::vector<std::string>& fieldNames) {
  for (const std::string& name : fieldNames) CheckEmptyField(dataSet, name);
}

void CheckEmptyAllFields(const TDataSet& dataSet, const std::vector<std::string>& fieldNames,
                         const std::string& message) {
  if (fieldNames.empty()) return;
  // One filled field is enough to pass. Otherwise the first name in the list gets the focus, and
  // message is used as it stands, without placeholder formatting.
  for (const std::string& name : fieldNames)
    if (!dataSet.FieldByName(name).IsNull()) return;
  RaiseAtField(dataSet, fieldNames.front(), message);
}

// ---- watching an input control ------------------------------------------------------------

tDBInputControlChangeNotify::tDBInputControlChangeNotify(TComponent& control, TDBInputChangeHandler handler,
                                                         core::TWBaseClass* handlerObject)
    : control_(&control), handler_(std::move(handler)) {
  core::CloseSelf(this, &control);
  if (handlerObject) {
    core::CloseSelf(this, handlerObject);
    handlerObject_ = handlerObject;
    // Records that an object was given at all, so that DoValueChanged can tell a handler without
    // an object from one whose object has since gone.
    hasHandlerObject_ = true;
  }
  form_ = FindCardOf(&control);
  using core::EventMethod;
  if (auto* choice = dynamic_cast<TDBObjectChoice*>(&control)) {
    core::InstallEventHandler(choice, evChoiceEllipsisClick,
                              EventMethod(this, &tDBInputControlChangeNotify::OnEllipsis));
    // Read once, here: changing the flag later does not add or remove the key handler.
    if (!choice->SuppressKeyDownNotify)
      core::InstallEventHandler(choice, evChoiceKeyDown, EventMethod(this, &tDBInputControlChangeNotify::OnKeyDown));
  }
  if (IsEdit(&control)) {
    core::InstallEventHandler(&control, evEditEnter, EventMethod(this, &tDBInputControlChangeNotify::OnEnter));
    core::InstallEventHandler(&control, evEditExit, EventMethod(this, &tDBInputControlChangeNotify::OnExit));
  } else if (dynamic_cast<TDBCheckBox*>(&control)) {
    core::InstallEventHandler(&control, evEditEnter, EventMethod(this, &tDBInputControlChangeNotify::OnBoxEnter));
    core::InstallEventHandler(&control, evEditExit, EventMethod(this, &tDBInputControlChangeNotify::OnBoxExit));
  }
  // The baseline text must be taken before Listen, since the first record event is compared with
  // it.
  Remember();
  TFieldDataLink link;
  if (ui::GetFieldDataLink(control, link)) {
    source_ = link.DataSource;
    // The source sends evDataLinkRecordChanged only through its data link wrapper, so the wrapper
    // has to exist before Listen can hear anything.
    AttachDataLink(*link.DataSource);
    dataSet_ = link.DataSet;
    core::InstallEventHandler(link.DataSet, evDataSetAfterScroll,
                              EventMethod(this, &tDBInputControlChangeNotify::OnScroll));
    Listen(true);
  }
}

// Removes the whole set of handlers whatever the control's class, so it also asks to remove some
// that were not installed. Control, dataset and source are each tested first, as they may be gone
// before this object.
tDBInputControlChangeNotify::~tDBInputControlChangeNotify() {
  using core::EventMethod;
  if (TComponent* control = control_.Get()) {
    core::RemoveEventHandler(control, evChoiceEllipsisClick,
                             EventMethod(this, &tDBInputControlChangeNotify::OnEllipsis));
    core::RemoveEventHandler(control, evChoiceKeyDown, EventMethod(this, &tDBInputControlChangeNotify::OnKeyDown));
    core::RemoveEventHandler(control, evEditEnter, EventMethod(this, &tDBInputControlChangeNotify::OnEnter));
    core::RemoveEventHandler(control, evEditExit, EventMethod(this, &tDBInputControlChangeNotify::OnExit));
    core::RemoveEventHandler(control, evEditEnter, EventMethod(this, &tDBInputControlChangeNotify::OnBoxEnter));
    core::RemoveEventHandler(control, evEditExit, EventMethod(this, &tDBInputControlChangeNotify::OnBoxExit));
    core::RemoveEventHandler(control, evControlClick, EventMethod(this, &tDBInputControlChangeNotify::OnBoxClick));
  }
  if (TDataSet* dataSet = dataSet_.Get())
    core::RemoveEventHandler(dataSet, evDataSetAfterScroll, EventMethod(this, &tDBInputControlChangeNotify::OnScroll));
  Listen(false);
}

bool tDBInputControlChangeNotify::GetFieldDataLink(TFieldDataLink& link) const {
  TComponent* control = control_.Get();
  // Resolves the link afresh on each call, so the answer follows the control's present source and
  // field name.
  return control && ui::GetFieldDataLink(*control, link);
}

TField* tDBInputControlChangeNotify::GetInputField() const {
  TFieldDataLink link;
  return GetFieldDataLink(link) ? link.Field : nullptr;
}

TDataSourceComponent* tDBInputControlChangeNotify::GetDataSource() const {
  TFieldDataLink link;
  return GetFieldDataLink(link) ? link.DataSource : nullptr;
}

std::string tDBInputControlChangeNotify::FieldText() const {
  TField* field = GetInputField();
  if (!field || !field->DataSet().Active()) return {};
  // While browsing, record number 0 means there is no current record, so the text is empty. In
  // other states, such as inserting into an empty table, the field is read.
  if (field->DataSet().State() == dsBrowse && field->DataSet().RecNo() == 0) return {};
  return field->AsString();
}

// Decides whether user actions count. Without a record controller the field is taken as enabled; a
// read-only field or a read-only control still blocks reporting.
bool tDBInputControlChangeNotify::ControlMayReport() const {
  TFieldDataLink link;
  if (!GetFieldDataLink(link)) return false;
  const TDataSetRecordController* controller = GetRecordController(link.DataSet);
  return (!controller || controller->IsFieldEnabled(link.Field->FieldName())) && !link.Field->ReadOnly() &&
         !link.ReadOnly;
}

bool tDBInputControlChangeNotify::DataMayReport() const {
  TForm* form = form_.Get();
  // Once the form has a modal result it is closing, and data events during that time are not
  // reported. A control outside a card has no such limit.
  return !form || form->ModalResult == mrNone;
}

// Calls the handler only if the value changed. With before "5" and the field now "7",
// ceValueChanged is added and the handler runs; with "5" both times and only ceChangedByControl
// given, it does not. A caller can force the call by passing ceValueChanged itself.
void tDBInputControlChangeNotify::DoValueChanged(const std::string& before, tdbchEventProperties properties) {
  // A handler that changes the field sets off new events; busy_ keeps them from calling it again
  // from within. It is cleared on exceptions too, or one failed handler would silence the object
  // for good.
  if (!handler_ || busy_) return;
  if (hasHandlerObject_ && !handlerObject_) return;  // the handler's object is gone
  busy_ = true;
  try {
    if (FieldText() != before) properties |= ceValueChanged;
    if (properties & ceValueChanged) handler_(*this, properties);
  } catch (...) {
    busy_ = false;
    throw;
  }
  busy_ = false;
}

// Forces a call even if the text is the same, and leaves text_ as the baseline.
void tDBInputControlChangeNotify::CallNotify(tdbchEventProperties properties) {
  DoValueChanged(text_, static_cast<tdbchEventProperties>(properties | ceValueChanged));
}

void tDBInputControlChangeNotify::RestoreValue() {
  TField* field = GetInputField();
  if (!field) return;
  TDataSet& dataSet = field->DataSet();
  if (dataSet.State() == dsBrowse) dataSet.Edit();
  // Empty text is written back as null, so a field that held an empty string before also ends up
  // null.
  field->set_Value(text_.empty() ? core::Variant::Null() : core::Variant(text_));
}

void tDBInputControlChangeNotify::Listen(bool on) {
  TDataSourceComponent* source = source_.Get();
  // Makes repeated calls harmless: the handler is installed at most once and removed only if
  // installed. OnEnter and Quietly both depend on this.
  if (on == listening_) return;
  listening_ = on;
  if (!source) return;
  const core::TEventHandler handler = core::EventMethod(this, &tDBInputControlChangeNotify::OnRecordChanged);
  if (on)
    core::InstallEventHandler(source, evDataLinkRecordChanged, handler);
  else
    core::RemoveEventHandler(source, evDataLinkRecordChanged, handler);
}

// Runs step with record events switched off, so that its own writes are not reported a second time
// through OnRecordChanged. It ends with listening on even if it was off at the start; OnExit uses
// this to undo the Listen(false) of OnEnter.
template <class F>
void tDBInputControlChangeNotify::Quietly(F&& step) {
  Listen(false);
  try {
    step();
  } catch (...) {
    Listen(true);
    throw;
  }
  Listen(true);
}

void tDBInputControlChangeNotify::OnEnter(core::TComEvent& event) {
  core::PassEvent(event);
  if (!ControlMayReport()) return;
  // Keeps the text from before editing and stays deaf until OnExit. Entering with "10", typing
  // "12" and leaving gives one report, compared against "10".
  Remember();
  Listen(false);
}

void tDBInputControlChangeNotify::OnExit(core::TComEvent& event) {
  core::PassEvent(event);
  if (!ControlMayReport()) return;
  Quietly([&] {
    // The handler runs before Remember, so RestoreValue called from it can still put back the text
    // from before the edit.
    DoValueChanged(text_, ceChangedByControl);
    Remember();
  });
}

void tDBInputControlChangeNotify::OnBoxEnter(core::TComEvent& event) {
  core::PassEvent(event);
  TComponent* control = control_.Get();
  if (!control || !ControlMayReport()) return;
  const core::TEventHandler click = core::EventMethod(this, &tDBInputControlChangeNotify::OnBoxClick);
  // Clicks are heard only between entering and leaving the box.
  core::RemoveEventHandler(control, evControlClick, click);  // once, however often entered
  core::InstallEventHandler(control, evControlClick, click);
}

// Unlike entering, this does not ask ControlMayReport: the click handler must come off even if the
// field was disabled in the meantime.
void tDBInputControlChangeNotify::OnBoxExit(core::TComEvent& event) {
  core::PassEvent(event);
  if (TComponent* control = control_.Get())
    core::RemoveEventHandler(control, evControlClick,
                             core::EventMethod(this, &tDBInputControlChangeNotify::OnBoxClick));
}

void tDBInputControlChangeNotify::OnBoxClick(core::TComEvent& event) {
  auto* box = dynamic_cast<TDBCheckBox*>(control_.Get());
  TField* field = GetInputField();
  if (!box || !field || !ControlMayReport()) return;
  const TDataSetState state = field->DataSet().State();
  // Outside edit and insert the click writes nothing and reports nothing.
  if (state != dsEdit && state != dsInsert) return;
  Quietly([&] {
    // Writes the box's state to the field first, since the comparison in DoValueChanged reads the
    // field. Remember then makes the next click compare with this one.
    field->set_Value(core::Variant(box->Checked));
    DoValueChanged(text_, ceChangedByControl);
    Remember();
  });
}

void tDBInputControlChangeNotify::OnKeyDown(core::TComEvent& event) {
  const auto* key = event.DataAs<TChoiceKeyDownEvent>();
  // Only Delete without modifier keys goes further.
  if (!key || key->Key != kKeyDelete || key->Shift != 0) return;
  Quietly([&] {
    // The old text has to be taken before the event is passed on, because the control's own
    // handling of Delete may change the field.
    const std::string taken = FieldText();
    core::PassEvent(event);
    DoValueChanged(taken, ceChangedByControl);
    Remember();
  });
}

void tDBInputControlChangeNotify::OnEllipsis(core::TComEvent& event) {
  if (!ControlMayReport()) return;
  Quietly([&] {
    const std::string taken = FieldText();
    core::PassEvent(event);
    const auto* click = event.DataAs<TChoiceEllipsisEvent>();
    // Looked at after PassEvent, once the choice has been handled. Without a choice nothing is
    // reported, but the text is still remembered anew.
    if (click && click->Chosen) DoValueChanged(taken, ceChangedByControl);
    Remember();
  });
}

void tDBInputControlChangeNotify::OnRecordChanged(core::TComEvent& event) {
  auto* changed = event.DataAs<TField>();
  // Changes to other fields are ignored. Null data stands for the whole record and goes through.
  if (changed && changed != GetInputField()) return;
  if (!DataMayReport() || !NotifyOnDataChange) return;
  // Passes no flags, so the handler runs only if the text really differs from the remembered one.
  DoValueChanged(text_, 0);
  Remember();
}

void tDBInputControlChangeNotify::OnScroll(core::TComEvent& event) {
  core::PassEvent(event);
  if (!NotifyOnDataChange || !DataMayReport()) return;
  // Forces the report: moving to another record counts as a change even when both records hold the
  // same text. text_ is not refreshed here.
  DoValueChanged(text_, ceValueChanged);
}

// Finds the control by table and field name and throws if there is none. The new object is
// returned as a plain pointer.
tDBInputControlChangeNotify* SetDBInputControlChangeNotify(TComponent* component, const std::string& tableName,
                                                           const std::string& fieldName, TDBInputChangeHandler handler,
                                                           core::TWBaseClass* handlerObject) {
  TComponent* control = FindDBAwareControl(component, tableName, fieldName);
  if (!control) throw core::EError(core::Format(kNoInputControl, {fieldName, tableName}));
  return new tDBInputControlChangeNotify(*control, std::move(handler), handlerObject);
}

// ---- message dialogs ----------------------------------------------------------------------

int MessageDlgExt(const std::string& message, TMsgDlgType dialogType, const std::vector<int>& buttons,
                  const std::vector<std::string>& captions) {
  // Unknown codes are rejected up front, because the loop below picks from kDialogButtonOrder and
  // would drop them without a word.
  for (int button : buttons)
    if (std::find(kDialogButtonOrder.begin(), kDialogButtonOrder.end(), button) == kDialogButtonOrder.end())
      throw core::EError(core::Format(kNotADialogButton, {button}));
  TMessageBoxPrompt prompt;
  prompt.Kind = dialogType;
  prompt.Text = message;
  prompt.Buttons.clear();
  // Puts the buttons in display order and removes duplicates: mrCancel, mrYes, mrYes becomes
  // mrYes, mrCancel.
  for (int kind : kDialogButtonOrder)
    if (std::find(buttons.begin(), buttons.end(), kind) != buttons.end()) prompt.Buttons.push_back(kind);
  // Counted against the reduced list, and matched to it by position. For the example above the
  // caller gives two captions, the one for mrYes first.
  if (captions.size() != prompt.Buttons.size())
    throw core::EError(
        core::Format(kCaptionsPerButton, {static_cast<int>(captions.size()), static_cast<int>(prompt.Buttons.size())}));
  prompt.ButtonCaptions = captions;
  // The default is the first button shown, not the first one the caller listed.
  prompt.DefaultButton = prompt.Buttons.empty() ? mrOk : prompt.Buttons.front();
  return InteractionPort().MessageBox(prompt);
}

void ShowLongMessage(const std::string& caption, const std::string& text) {
  TMessageBoxPrompt prompt;
  prompt.Kind = mtCustom;
  prompt.Caption = caption;
  prompt.Text = text;
  // The single button carries mrCancel under its own caption; the dialog's result is not used.
  prompt.Buttons = {mrCancel};
  prompt.ButtonCaptions = {kAcceptCaption};
  prompt.DefaultButton = mrCancel;
  InteractionPort().MessageBox(prompt);
}

}  // namespace ui
