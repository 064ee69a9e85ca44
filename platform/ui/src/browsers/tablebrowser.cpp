/*
 * Joins a data set, a grid, a popup menu and plug-ins into a table browser. Announce sends out the
 * plug-in host, through which plug-ins reach the browser, load frames into it and bind callbacks
 * to its actions; menu items refer to those actions by name. Height, record count, row commands
 * and grid choices go through events, so handlers can change or refuse the outcome. On destruction
 * the plug-ins go first, while the browser's own parts still exist.
 */
#include "ui/tablebrowser.h"

#include "core/events.h"
#include "core/format.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/requestdesigner.h"
#include "ui/rowcommand.h"
#include "ui/table.h"
#include "messages.h"

namespace ui {

const char* const evTableBrowserCreated = "GFQK08AMF";
const char* const evPerformRowCommand = "GUNZWWEUG";
const char* const evDetailNeedUpdate = "73D4BEI4N";
const char* const evCalcBrowserHeight = "IU4VA9DXP";
const char* const evBrowserCountRecords = "H27BFXEKS";
const char* const evGridChoice = "IHDFXRTEW";

namespace {

// Takes the items directly inside each menu and does not descend into a menu, so entries of
// submenus are left out. Other components are searched to any depth.
void CollectMenuItems(const TComponent& component, std::vector<TMenuItemComponent*>& out) {
  for (TComponent* child : component.Children()) {
    if (dynamic_cast<TMenuComponent*>(child)) {
      for (TComponent* item : child->Children())
        if (auto* menuItem = dynamic_cast<TMenuItemComponent*>(item)) out.push_back(menuItem);
    } else {
      CollectMenuItems(*child, out);
    }
  }
}

}  // namespace

// ---- grid

void TBrowserGrid::ShowHint(const std::string& text, int kind, bool flag, std::uint32_t milliseconds) {
  HintMessage(name_, text, kind, flag, milliseconds);
}

// A handler refuses the choice by throwing EAbort. Without a refusal the choice stands, and other
// exceptions pass through to the caller.
bool TBrowserGrid::ConfirmChoice() {
  TGridChoiceEvent payload{this};
  try {
    core::SendEvent(this, evGridChoice, &payload);
  } catch (const EAbort&) {
    return false;
  }
  return true;
}

// ---- plug-ins

TTableBrowserPlugIn::TTableBrowserPlugIn(TTableBrowserPlugInHost& host) : host_(host) {}

TTableBrowserPlugIn::~TTableBrowserPlugIn() = default;

TTableBrowser& TTableBrowserPlugIn::get_Browser() const { return host_.Browser(); }
TDataSet* TTableBrowserPlugIn::GetDataSet() const { return host_.DataSet(); }
TDravoConnection* TTableBrowserPlugIn::GetConnection() const { return host_.Connection(); }

// Call this before BindAction when the action to bind comes from the frame.
void TTableBrowserPlugIn::LoadFrame(const std::string& guid) {
  if (!LoadFrameResource(guid, get_Browser()))
    throw EFormError(core::Format(kFrameResourceNotFound, {guid}));
}

// The popup menu is searched before the whole browser, so an action in the popup hides one of the
// same name elsewhere. ActionOf searches in the same order.
TActionComponent& TTableBrowserPlugIn::BindAction(const std::string& name, std::function<bool()> update,
                                                  std::function<void()> execute) {
  TTableBrowser& browser = get_Browser();
  TActionComponent* action = FindAction(browser.PopupMenu(), name);
  if (!action) action = FindAction(browser, name);
  if (!action) throw EFormError(core::Format("У просмотрщика нет действия \"%s\"", {name}));
  // The handlers watch the plug-in's life: once it is freed they are skipped.
  const std::string code = "plug-in action " + name;
  // The result of update becomes the action's Enabled state. Both callbacks must be set, since
  // calling an empty std::function throws std::bad_function_call.
  core::InstallEventHandler(action, evActionUpdate,
                            core::TEventHandler(
                                [update = std::move(update)](core::TComEvent& e) {
                                  e.DataAs<TActionEvent>()->Action->Enabled = update();
                                  e.Handled = true;
                                },
                                this, code, AliveToken(), true));
  core::InstallEventHandler(action, evActionExecute,
                            core::TEventHandler(
                                [execute = std::move(execute)](core::TComEvent& e) {
                                  execute();
                                  e.Handled = true;
                                },
                                this, code, AliveToken(), true));
  return *action;
}

// Creates an action and the menu item that shows it: the name "Copy" gives an action "Copy" and an
// item "MenuItem_Copy". The name must be unused in both the popup and the browser, because actions
// are found by name and a duplicate could bind the wrong one.
TActionComponent& TTableBrowserPlugIn::AddMenuItem(const std::string& name, const std::string& caption,
                                                   std::function<bool()> update, std::function<void()> execute,
                                                   int shortCut) {
  TMenuComponent& popup = get_Browser().PopupMenu();
  if (popup.FindComponent(name) || get_Browser().FindComponent(name))
    throw EFormError(core::Format("Действие \"%s\" уже есть у просмотрщика", {name}));
  auto* action = popup.Add(std::make_unique<TActionComponent>(name));
  action->Caption = caption;
  action->ShortCut = shortCut;
  auto* item = popup.Add(std::make_unique<TMenuItemComponent>("MenuItem_" + name));
  item->Caption = caption;
  // The link is only a name, which ActionOf resolves when the action is needed.
  item->Action = name;
  return BindAction(name, std::move(update), std::move(execute));
}

// The item gets a caption but no action of its own. It serves as the parent to pass to
// AddSubMenuItem, and the popup owns it.
TMenuItemComponent& TTableBrowserPlugIn::AddSubMenu(const std::string& name, const std::string& caption) {
  TMenuComponent& popup = get_Browser().PopupMenu();
  if (popup.FindComponent(name) || get_Browser().FindComponent(name))
    throw EFormError(core::Format("Меню \"%s\" уже есть у просмотрщика", {name}));
  auto* item = popup.Add(std::make_unique<TMenuItemComponent>(name));
  item->Caption = caption;
  return *item;
}

TActionComponent& TTableBrowserPlugIn::AddSubMenuItem(TMenuItemComponent& subMenu, const std::string& name,
                                                      const std::string& caption, std::function<bool()> update,
                                                      std::function<void()> execute) {
  TMenuComponent& popup = get_Browser().PopupMenu();
  if (popup.FindComponent(name) || get_Browser().FindComponent(name))
    throw EFormError(core::Format("Действие \"%s\" уже есть у просмотрщика", {name}));
  // The action goes into the popup itself and only its item goes under the submenu, so the lookups
  // by name in BindAction and ActionOf search one place for both kinds of entry.
  auto* action = popup.Add(std::make_unique<TActionComponent>(name));
  action->Caption = caption;
  auto* item = subMenu.Add(std::make_unique<TMenuItemComponent>("MenuItem_" + name));
  item->Caption = caption;
  item->Action = name;
  return BindAction(name, std::move(update), std::move(execute));
}

// Plug-ins are freed from last to first, so one may rely on those added before it until its own
// end. The loop spells this out because std::vector does not promise an order for destroying its
// elements.
TTableBrowserPlugInHost::~TTableBrowserPlugInHost() {
  while (!plugIns_.empty()) plugIns_.pop_back();
}

TDataSet* TTableBrowserPlugInHost::DataSet() const { return browser_.DataSet(); }
TDravoConnection* TTableBrowserPlugInHost::Connection() const { return browser_.GetConnection(); }

// The pointers are borrowed: the host keeps ownership, and they are valid only while their
// plug-ins live. The vector is a copy, so later changes to the host's list do not disturb a
// caller's loop.
std::vector<TTableBrowserPlugIn*> TTableBrowserPlugInHost::PlugIns() const {
  std::vector<TTableBrowserPlugIn*> out;
  for (const auto& plugIn : plugIns_) out.push_back(plugIn.get());
  return out;
}

// ---- browser

TTableBrowser::TTableBrowser(std::string name)
    : TComponent(std::move(name)),
      popup_(std::make_unique<TMenuComponent>("PopupMenu")),
      host_(std::make_unique<TTableBrowserPlugInHost>(*this)) {
  // The request command (Shift+F9): whoever edits the browser's requests answers it.
  auto* request = popup_->Add(std::make_unique<TActionComponent>(kBrowserRequestAction));
  request->Caption = kBrowserRequestCaption;
  request->ShortCut = kBrowserRequestShortCut;
  // Capturing this without a life token works here because the action sits in popup_, which the
  // browser owns. The event is marked handled before the command is sent, whether or not anyone
  // answers it.
  core::InstallEventHandler(request, evActionExecute, core::TEventHandler([this](core::TComEvent& e) {
                              e.Handled = true;
                              SendBrowserRequestCommand(*this);
                            }));
}

// Delegates to the main constructor first, so the popup, the request action and the plug-in host
// exist as in any other browser.
TTableBrowser::TTableBrowser(std::unique_ptr<TDataSet> dataSet, std::unique_ptr<TBrowserGrid> grid) : TTableBrowser() {
  dataSet_ = std::move(dataSet);
  grid_ = std::move(grid);
}

TTableBrowser::~TTableBrowser() {
  // Objects hung on the browser see it whole while it announces its end; the plug-ins go
  // before the actions and menus their frames put into it.
  NotifyDestroying();
  // Done by hand in the destructor body because members are destroyed only after it. Plug-ins can
  // still reach the data set and the popup through the host while they are being freed.
  host_.reset();
}

// The former data set is freed here, so pointers obtained earlier from DataSet() must not be used
// afterwards.
void TTableBrowser::SetDataSet(std::unique_ptr<TDataSet> dataSet) { dataSet_ = std::move(dataSet); }

void TTableBrowser::SetSelectForm(std::unique_ptr<TForm> form) { selectForm_ = std::move(form); }

TDravoConnection* TTableBrowser::GetConnection() const { return dataSet_ ? dataSet_->GetDBConnection() : nullptr; }

// A missing kind reads as an empty string.
std::string TTableBrowser::LayoutKind() const {
  const core::Variant kind = get_Attr(kLayoutKindAttr);
  return kind.IsNull() ? std::string() : kind.AsString();
}

// The class description is built once, on the first call, and C++ makes that initialization
// thread-safe. It pairs property names with members, so a new member is part of the description
// only after a line is added here.
const dataschema::TComponentClass& TTableBrowser::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TTableBrowser", &TComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<TTableBrowser>);
    c.AddString("TableName", &TTableBrowser::TableName);
    c.AddString("Caption", &TTableBrowser::Caption);
    c.AddBoolean("ReadOnly", &TTableBrowser::ReadOnly);
    c.AddStringList("Columns", &TTableBrowser::Columns);
    c.AddStringList("ColumnWidths", &TTableBrowser::ColumnWidths);
    c.AddString("MasterFields", &TTableBrowser::MasterFields);
    c.AddString("DetailFields", &TTableBrowser::DetailFields);
    c.AddStringList("Joins", &TTableBrowser::Joins);
    c.AddStringList("ColumnCaptions", &TTableBrowser::ColumnCaptions);
    return c;
  }();
  return cls;
}

TSection_Browser::~TSection_Browser() = default;

void TSection_Browser::SetSectionForm(std::unique_ptr<TForm> form) { form_ = std::move(form); }

// Names the TTableBrowser description as its parent, which is built first if needed. Only the
// properties a section adds are listed here.
const dataschema::TComponentClass& TSection_Browser::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TSection_Browser", &TTableBrowser::StaticClass(),
                                  &dataschema::TComponentClass::Make<TSection_Browser>);
    c.AddString("Section", &TSection_Browser::Section);
    c.AddBoolean("PostNewMaster", &TSection_Browser::PostNewMaster);
    c.AddString("CardLayout", &TSection_Browser::CardLayout);
    return c;
  }();
  return cls;
}

// Sends the host rather than the browser, so that listeners can attach plug-ins. No constructor
// calls this, so whoever creates the browser does so once it is set up.
void TTableBrowser::Announce() { core::SendEvent(nullptr, evTableBrowserCreated, host_.get()); }

// The popup is held apart from the child components and is read separately, so its items come
// first. Items of menus found among the children follow.
std::vector<TMenuItemComponent*> TTableBrowser::MenuItems() const {
  std::vector<TMenuItemComponent*> items;
  for (TComponent* child : popup_->Children())
    if (auto* item = dynamic_cast<TMenuItemComponent*>(child)) items.push_back(item);
  CollectMenuItems(*this, items);
  return items;
}

// Returns null when the item names no action, as with a submenu heading, or when the search in the
// browser finds none.
TActionComponent* TTableBrowser::ActionOf(const TMenuItemComponent& item) {
  if (item.Action.empty()) return nullptr;
  if (TActionComponent* action = FindAction(*popup_, item.Action)) return action;
  return FindAction(*this, item.Action);
}

// Returns mrNone unless the callback or a handler puts another result into the payload.
int TTableBrowser::PerformRowCommand(int command, const std::string& frameGuid) {
  TPerformRowCommandEvent payload{this, command, frameGuid, mrNone};
  // The callback captures nothing and works from the payload, so it uses the command, frame and
  // browser as they stand there when it runs.
  core::SendEventEx(this, evPerformRowCommand, &payload, [](core::TComEvent& e) {
    auto& p = *e.DataAs<TPerformRowCommandEvent>();
    const TRowCommand rowCommand = RowCommandOf(p.RowCommand);
    TTableBrowser& browser = *p.Browser;
    if (!browser.DataSet()) throw EFormError("У просмотрщика нет набора данных");
    // A read-only browser lets its rows be viewed and nothing else.
    if (browser.ReadOnly && rowCommand != rcView) {
      p.Result = mrNone;
      return;
    }
    // The ui:: prefix is needed: without it the name would resolve to this member function instead
    // of the free one that works on a data set.
    p.Result = ui::PerformRowCommand(*browser.DataSet(), rowCommand, p.FrameGuid);
  });
  return payload.Result;
}

// Handlers start from the current Height and may replace it in the payload. The result is only
// returned; the browser's Height does not change.
int TTableBrowser::CalcHeight() {
  TCalcBrowserHeightEvent payload{this, Height};
  core::SendEvent(this, evCalcBrowserHeight, &payload);
  return payload.Height;
}

// An empty result means that no count is available, which differs from a count of 0. It is
// returned when there is no data set or when a handler switches counting off.
std::optional<std::uint32_t> TTableBrowser::TotalCount() {
  if (!dataSet_) return std::nullopt;
  TBrowserCountRecordsEvent payload{true, this};
  core::SendEvent(this, evBrowserCountRecords, &payload);
  if (!payload.CountRecords) return std::nullopt;
  if (auto* table = dynamic_cast<IDBTable*>(dataSet_.get())) {
    // The total is calculated only when the table does not know it yet; later calls use the known
    // figure for as long as the table keeps it.
    if (!table->IsRecordCountKnown()) table->CalcTotalRecordCount();
    return table->GetTotalRecordCount();
  }
  // A data set that is not an IDBTable offers no separate total here, so its own RecordCount is
  // used.
  return static_cast<std::uint32_t>(dataSet_->RecordCount());
}

// A null browser is allowed and counts as not being a record list.
bool IsListBrowser(const TTableBrowser* browser) { return browser && browser->IsRecordList; }

}  // namespace ui
