/*
 * Operates the user interface by component name, with no screen: it opens table browsers,
 * describes forms, components and menus as plain records, and carries out clicks and typing. The
 * listings walk the component trees depth first, and the menu listings update actions on the way
 * so that the reported state is current. Clicks and typing check visibility and enabling first; a
 * name that is not found raises EShellError, while a click on a disabled button just returns
 * false. TShellSurface owns the browsers it opens, so their references last until CloseBrowser or
 * the end of the surface.
 */
#include "ui/shellsurface.h"

#include <algorithm>

#include "core/events.h"
#include "core/format.h"
#include "ui/actions.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace ui {

// TypeEditText sends these two events to the edit frame around the change of the field, enter
// before it and exit after it.
const char* const evEditEnter = "C858GSLYF";
const char* const evEditExit = "CKWMMZ487";

namespace {

// Appends a parent before its children and joins captions with "/": an item "File" with a child
// "Open" gives "File" and "File/Open". A hidden item is left out together with everything below
// it.
void ListMenuInto(TTableBrowser& browser, const std::vector<TMenuItemComponent*>& items, const std::string& path,
                  std::vector<TMenuItemView>& out) {
  for (TMenuItemComponent* item : items) {
    if (!item->Visible) continue;
    std::vector<TMenuItemComponent*> children;
    for (TComponent* child : item->Children())
      if (auto* sub = dynamic_cast<TMenuItemComponent*>(child)) children.push_back(sub);
    TMenuItemView view{item->Name(), path + item->Caption, item->Caption, !children.empty(), item->Enabled};
    // Actions are consulted for end items only; an item with a submenu is judged by its own
    // Visible and Enabled.
    if (!view.SubMenu) {
      TActionComponent* action = browser.ActionOf(*item);
      if (action) {
        const bool ready = UpdateAction(*action);
        // Read after UpdateAction, so that a change of visibility made by the update already
        // counts.
        if (!action->Visible) continue;
        view.Enabled = view.Enabled && ready;
      }
    }
    out.push_back(view);
    if (view.SubMenu) ListMenuInto(browser, children, view.Path + "/", out);
  }
}

// Depth-first search for the first item with exactly this name. A match is returned even if hidden
// itself, which the caller has to check, but a match below a hidden ancestor gives nullptr and
// ends the search of that level.
TMenuItemComponent* FindMenuItem(const std::vector<TMenuItemComponent*>& items, const std::string& name) {
  for (TMenuItemComponent* item : items) {
    if (item->Name() == name) return item;
    std::vector<TMenuItemComponent*> children;
    for (TComponent* child : item->Children())
      if (auto* sub = dynamic_cast<TMenuItemComponent*>(child)) children.push_back(sub);
    if (TMenuItemComponent* found = FindMenuItem(children, name)) return item->Visible ? found : nullptr;
  }
  return nullptr;
}

// Adds the component and then its descendants. Hidden components are listed too, marked in State,
// for instance as "hidden,disabled".
void ListInto(TForm& form, TComponent& component, std::vector<TComponentView>& out) {
  TComponentView view;
  view.Name = component.Name();
  view.Kind = component.ClassName();
  view.State = component.Visible ? "visible" : "hidden";
  if (!component.Enabled) view.State += ",disabled";
  if (auto* edit = dynamic_cast<TEditFrame*>(&component)) {
    view.Caption = edit->Caption;
    auto* dbEdit = dynamic_cast<TDBEditFrame*>(&component);
    if (dbEdit && dbEdit->ReadOnly) view.State += ",read-only";
    TDataSet* dataSet = form.DataSetOf(*edit);
    // The text is the field's current value; it stays empty without a data set, with a closed one,
    // or if the field name is unknown.
    TField* field = dataSet && dataSet->Active() ? dataSet->FindField(edit->FieldName) : nullptr;
    if (field) view.Text = field->AsString();
  } else if (auto* label = dynamic_cast<TLabel*>(&component)) {
    view.Caption = label->Caption;
  } else if (auto* button = dynamic_cast<TWActionsButton*>(&component)) {
    view.Caption = button->Caption;
  } else if (auto* panel = dynamic_cast<TCaptionedPanel*>(&component)) {
    view.Caption = panel->Caption;
  } else if (auto* browser = dynamic_cast<TTableBrowser*>(&component)) {
    view.Caption = browser->Caption;
    if (browser->ReadOnly) view.State += ",read-only";
  }
  out.push_back(std::move(view));
  for (TComponent* child : component.Children()) ListInto(form, *child, out);
}

}  // namespace

TShellSurface::~TShellSurface() = default;

// The data set is opened before the browser is built, so a failing Open leaves nothing in
// browsers_. The returned reference stays valid while the vector grows, because the vector holds
// pointers.
TTableBrowser& TShellSurface::OpenBrowser(TDravoConnection& connection, const std::string& table) {
  std::unique_ptr<TDataSet> dataSet = connection.CreateDataSet();
  dataSet->SetTableName(table);
  dataSet->Open();
  auto browser = std::make_unique<TTableBrowser>(std::move(dataSet), std::make_unique<TBrowserGrid>("Grid"));
  browser->TableName = table;
  TTableBrowser& result = *browser;
  browsers_.push_back(std::move(browser));
  // Comes after the browser is stored and its table name set, so handlers of the event find it
  // complete and listed by Browsers.
  result.Announce();
  return result;
}

// Finds the browser by address and destroys it, so the reference passed in must not be used
// afterwards. A browser that is not in the list changes nothing.
void TShellSurface::CloseBrowser(TTableBrowser& browser) {
  browsers_.erase(
      std::remove_if(browsers_.begin(), browsers_.end(), [&](const auto& b) { return b.get() == &browser; }),
      browsers_.end());
}

std::vector<TTableBrowser*> TShellSurface::Browsers() const {
  std::vector<TTableBrowser*> out;
  for (const auto& browser : browsers_) out.push_back(browser.get());
  return out;
}

std::vector<std::string> TShellSurface::ListForms() const {
  std::vector<std::string> out;
  for (tCommonViewEditForm* card : OpenCards()) out.push_back(card->Caption);
  return out;
}

std::vector<TComponentView> TShellSurface::ListComponents(TForm& form) const {
  std::vector<TComponentView> out;
  // The root is only a container here: its children are listed, not the root itself.
  for (TComponent* child : form.Root().Children()) ListInto(form, *child, out);
  return out;
}

std::vector<TActionView> TShellSurface::ListMenu(TMenuDataModule& module) const {
  std::vector<TActionView> out;
  for (const std::string& name : module.KnownActionNames()) {
    // A known name without an action behind it is left out of the listing.
    if (!module.FindAction(name)) continue;
    const bool enabled = module.UpdateAction(name);
    // Looked up again after UpdateAction, so the caption is the updated one and no pointer is held
    // across the update.
    const TMenuAction* action = module.FindAction(name);
    out.push_back({name, action ? action->Caption : std::string(), enabled});
  }
  return out;
}

std::vector<TMenuItemView> TShellSurface::ListBrowserMenu(TTableBrowser& browser) const {
  std::vector<TMenuItemView> out;
  ListMenuInto(browser, browser.MenuItems(), "", out);
  return out;
}

// A missing or hidden item and an item without an action raise EShellError; a disabled item that
// has an action returns false and runs nothing.
bool TShellSurface::ClickMenuItem(TTableBrowser& browser, const std::string& itemName) {
  TMenuItemComponent* item = FindMenuItem(browser.MenuItems(), itemName);
  if (!item || !item->Visible) throw EShellError(core::Format("Нет пункта меню \"%s\"", {itemName}));
  TActionComponent* action = browser.ActionOf(*item);
  if (!action) throw EShellError(core::Format("Пункт меню \"%s\" не выполняет действия", {itemName}));
  if (!item->Enabled) return false;
  return ExecuteAction(*action);
}

int TShellSurface::RowCommand(TTableBrowser& browser, int command, const std::string& frameGuid) {
  if (!browser.DataSet()) throw EShellError("У просмотрщика нет набора данных");
  return browser.PerformRowCommand(command, frameGuid);
}

// Imitates a person typing into a field: refusals first, then focus, key filter, enter event, new
// value, exit event and validation. The checks that throw EShellError here come before the first
// change, so a refused field keeps its value and the focus stays where it was.
void TypeEditText(TForm& form, const std::string& frameName, const std::string& text) {
  auto* edit = form.FindComponentAs<TEditFrame>(frameName);
  if (!edit) throw EShellError(core::Format("Нет поля ввода \"%s\"", {frameName}));
  auto* dbEdit = dynamic_cast<TDBEditFrame*>(edit);
  auto* card = dynamic_cast<tCommonViewEditForm*>(&form);
  // A section's card layout is as read-only as the card it belongs to.
  tCommonViewEditForm* owner = FindCardOfForm(form);
  bool shown = true;
  // A field can be reached only if it and its whole chain of parents are visible and enabled; a
  // disabled panel around it is enough to refuse.
  for (TComponent* c = edit; c; c = c->Parent()) shown = shown && c->Visible && c->Enabled;
  if (!shown || (dbEdit && dbEdit->ReadOnly) || (owner && owner->ReadOnly()))
    throw EShellError(core::Format("Поле ввода \"%s\" недоступно для изменения", {frameName}));
  TDataSet* dataSet = form.DataSetOf(*edit);
  if (!dataSet) throw EShellError(core::Format("Поле ввода \"%s\" не связано с набором данных", {frameName}));
  if (const TField* bound = dataSet->FindField(edit->FieldName); bound && bound->Calculated())
    throw EShellError(core::Format("Поле ввода \"%s\" недоступно для изменения", {frameName}));
  if (card) card->SetFocus(edit);
  // The characters go through the key handlers of the control the person types into; a
  // text none of whose characters pass leaves the field as it was.
  TComponent* control = dbEdit && dbEdit->InputController() && dbEdit->InputController()->Control()
                            ? dbEdit->InputController()->Control()
                            : edit;
  const std::string typed = FilterTypedText(*control, text);
  if (!text.empty() && typed.empty()) return;
  TField& field = dataSet->FieldByName(edit->FieldName);
  core::SendEvent(edit, evEditEnter, nullptr);
  // Edit is called only from the browse state; a record already being edited or inserted goes on
  // with its pending changes.
  if (dataSet->State() == dsBrowse) dataSet->Edit();
  // Typed is empty here only if the given text was empty too, which clears the field to Null
  // instead of storing an empty string.
  field.set_Value(typed.empty() ? core::Variant::Null() : core::Variant(typed));
  core::SendEvent(edit, evEditExit, nullptr);
  // Leaving the control: the validators of the dataset's record controller check the field.
  if (TDataSetRecordController* controller = GetRecordController(dataSet)) controller->ValidateField(field);
}

// Button_OK and Button_Cancel go to Post and Cancel of the card, whatever their Action says. Other
// buttons run their action in the given module, and return false without a module or with no
// action name.
bool TShellSurface::Click(tCommonViewEditForm& card, const std::string& buttonName, TMenuDataModule* module) {
  auto* button = card.FindComponentAs<TWActionsButton>(buttonName);
  if (!button) throw EShellError(core::Format("Нет кнопки \"%s\"", {buttonName}));
  if (!button->Visible || !button->Enabled) return false;
  if (buttonName == "Button_OK") return Post(card);
  if (buttonName == "Button_Cancel") return Cancel(card);
  std::string action = button->Action;
  // The module knows actions without this seven-character prefix: "Action_Print" is executed as
  // "Print".
  if (action.rfind("Action_", 0) == 0) action.erase(0, 7);
  return module && !action.empty() && Execute(*module, action);
}

bool TShellSurface::Execute(TMenuDataModule& module, const std::string& action) { return module.ExecuteAction(action); }

const char* const evGridDoubleClick = "BT2YMJEAV";

void TShellSurface::DoubleClick(TForm& form, const std::string& componentName) {
  TComponent* component = form.FindComponent(componentName);
  if (!component) throw EShellError(core::Format("Нет компонента \"%s\"", {componentName}));
  // Sends the event and nothing more; the effect of the double click is up to the handlers that
  // receive it.
  core::SendEvent(component, evGridDoubleClick, nullptr);
}

}  // namespace ui
