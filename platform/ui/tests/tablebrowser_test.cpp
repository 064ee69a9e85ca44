// The table browser: plug-ins made on its announcement and freed with it, its pop-up menu
// with the plug-ins' sub-menus and each action's updated state, actions that re-run their
// update before they execute, its row-command, height and count events, layouts, the
// browser form with its choice check, and the record-list menu.
#include <gtest/gtest.h>

#include "core/events.h"
#include "dataschema/schemabuilder.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/browserlayout.h"
#include "ui/dataset.h"
#include "ui/recordlist.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowserform.h"

using namespace ui;
using namespace ui_test;

namespace {

// SetUp registers the frame builders under these two keys and TearDown removes them. TMarkPlugIn
// loads its frame by the first key, and TListPlugIn passes the second to its record list, so a key
// changed on one side only would leave the frame unfound.
const char* const kMarkFrame = "{TEST-BROWSER-MARK-FRAME}";
const char* const kListFrame = "{TEST-BROWSER-LIST-FRAME}";

// An application handler installed for the life of the object.
struct TBrowserAppHandler {
  // The handler is kept as a member because removal needs the same id and handler object that were
  // installed. The lambda is moved in before the constructor body installs it.
  TBrowserAppHandler(const std::string& id, core::TEventFunction fn) : id_(id), handler_(std::move(fn)) {
    core::InstallAppEventHandler(id_, handler_);
  }
  // The lambdas passed in capture test locals by reference. Locals are destroyed in reverse order,
  // so an object of this type declared after the variables it captures stops listening before they
  // go.
  ~TBrowserAppHandler() { core::RemoveAppEventHandler(id_, handler_); }
  std::string id_;
  core::TEventHandler handler_;
};

// The parent owns the new component, so the returned pointer is valid only as long as the parent
// keeps it. The action name is used only when C is TMenuItemComponent; the "if constexpr" drops
// that line for other types, which therefore need no such member.
template <class C>
C* AddNamed(TComponent& parent, const std::string& name, const std::string& caption, const std::string& action = {}) {
  auto* c = parent.Add(std::make_unique<C>(name));
  c->Caption = caption;
  if constexpr (std::is_same_v<C, TMenuItemComponent>) c->Action = action;
  return c;
}

// A frame as plug-ins bring one: two actions and a menu with a sub-menu holding them.
void BuildMarkFrame(TComponent& parent) {
  auto* frame = parent.Add(std::make_unique<TFrame>("Frame_Mark"));
  // The frame carries the full name "Action_Mark", and its menu item refers to it by that name.
  // The plug-in and FindAction ask for plain "Mark" and reach the same action.
  AddNamed<TActionComponent>(*frame, "Action_Mark", "Отметить");
  AddNamed<TActionComponent>(*frame, "Action_Unmark", "Снять отметку");
  auto* menu = frame->Add(std::make_unique<TMenuComponent>("Menu_Mark"));
  // This item names no action: it only holds the two below it, which is why the menu lists it as a
  // sub-menu and their paths start with its caption, as in "Отметки/Отметить".
  auto* sub = AddNamed<TMenuItemComponent>(*menu, "MenuItem_Marks", "Отметки");
  AddNamed<TMenuItemComponent>(*sub, "MenuItem_Mark", "Отметить", "Action_Mark");
  AddNamed<TMenuItemComponent>(*sub, "MenuItem_Unmark", "Снять отметку", "Action_Unmark");
}

// These action names have no "Action_" prefix. TListPlugIn gives both names to its record list
// literally, so they have to stay the same in the two places.
void BuildListFrame(TComponent& parent) {
  auto* frame = parent.Add(std::make_unique<TFrame>("Frame_List"));
  AddNamed<TActionComponent>(*frame, "actAddInList", "Добавить в список");
  AddNamed<TActionComponent>(*frame, "actCloseList", "Убрать список");
  auto* menu = frame->Add(std::make_unique<TMenuComponent>("Menu_List"));
  auto* sub = AddNamed<TMenuItemComponent>(*menu, "MenuItem_List", "Список");
  AddNamed<TMenuItemComponent>(*sub, "MenuItem_AddInList", "Добавить в список", "actAddInList");
  AddNamed<TMenuItemComponent>(*sub, "MenuItem_CloseList", "Убрать список", "actCloseList");
}

// Marks rows: "Mark" is enabled while the current row is not marked, "Unmark" while it is.
class TMarkPlugIn : public TTableBrowserPlugIn {
 public:
  // The vector belongs to the test and is written to by the destructor, so the browser that holds
  // the plug-in must be closed while the vector is still in scope.
  TMarkPlugIn(TTableBrowserPlugInHost& host, std::vector<std::string>* freed)
      : TTableBrowserPlugIn(host), freed_(freed) {
    // Loaded first because the two bindings below refer to actions the frame brings.
    LoadFrame(kMarkFrame);
    // The first function answers whether the action is enabled, the second does its work. Both
    // read the current row when they are called, not when they are bound, so the state follows the
    // cursor.
    BindAction(
        "Mark", [this] { return !IsMarked(); }, [this] { marked.push_back(CurrentId()); });
    BindAction(
        "Unmark", [this] { return IsMarked(); }, [this] { std::erase(marked, CurrentId()); });
    // This command has no place in the frame: the call makes both the action and its menu item.
    // The item is later clicked as "MenuItem_Action_Count", and it is listed before the frame's
    // sub-menu although it is added after the frame.
    AddMenuItem(
        "Action_Count", "Сколько строк", [] { return true; }, [this] { ++counted; });
  }
  ~TMarkPlugIn() override { freed_->push_back("mark"); }
  // Needs an open dataset standing on a row; the id read here is the key by which rows are marked
  // and unmarked.
  int CurrentId() const { return GetDataSet()->FieldByName("ID").AsInteger(); }
  bool IsMarked() const { return std::find(marked.begin(), marked.end(), CurrentId()) != marked.end(); }
  std::vector<int> marked;
  int counted = 0;

 private:
  std::vector<std::string>* freed_;
};

// Each test starts with a scripted interaction port in place of the previous one, both frames
// registered, and a connected database holding persons 1 and 2. Tests rely on that order: a
// freshly opened PERSONS browser stands on Иванов, and one Next moves it to Петров.
class TableBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_shared<TScriptedInteraction>();
    // The replaced port is kept so that TearDown can put it back and later tests do not meet this
    // one's script.
    previousPort_ = SetInteractionPort(port_);
    RegisterFrameResource(kMarkFrame, &BuildMarkFrame);
    RegisterFrameResource(kListFrame, &BuildListFrame);
    // Connecting hands the connection its schema, so it comes before any row is written through a
    // dataset.
    connection_.Connect();
    AddPerson(connection_, 1, "Иванов", 180);
    AddPerson(connection_, 2, "Петров", 175);
  }
  void TearDown() override {
    UnRegisterFrameResource(kMarkFrame);
    UnRegisterFrameResource(kListFrame);
    // Checked in every test, including those that script no prompts: whatever the port has
    // recorded as a problem fails the test here, while the port is still at hand.
    EXPECT_EQ(port_->Problems(), "");
    SetInteractionPort(previousPort_);
  }
  // Answers a pointer into the caller's list, or null when no item has the name. With a list
  // returned straight from ListBrowserMenu the pointer holds only until the end of that
  // expression.
  const TMenuItemView* Item(const std::vector<TMenuItemView>& items, const std::string& name) {
    for (const auto& item : items)
      if (item.Name == name) return &item;
    return nullptr;
  }
  std::shared_ptr<TScriptedInteraction> port_;
  std::shared_ptr<IInteractionPort> previousPort_;
  TTestConnection connection_;
  // Declared after connection_ and so destroyed before it: a browser left open by a test, such as
  // JOURNAL in the first one, does not outlive the connection behind its dataset.
  TShellSurface shell_;
};

// The same handler hears both browsers being opened and decides by table name, so the PERSONS
// browser gets a plug-in and the JOURNAL browser stays without one.
TEST_F(TableBrowser, PlugInsComeWithTheAnnouncementAndGoWithTheBrowser) {
  std::vector<std::string> freed;
  TMarkPlugIn* plugIn = nullptr;
  TBrowserAppHandler onCreated(evTableBrowserCreated, [&](core::TComEvent& e) {
    auto& host = *e.DataAs<TTableBrowserPlugInHost>();
    // AddPlugIn passes its host and then the given arguments to the constructor. It returns a
    // plain pointer; the plug-in itself goes with the browser.
    if (host.DataSet()->GetTableName() == "PERSONS") plugIn = host.AddPlugIn<TMarkPlugIn>(&freed);
  });
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  // The announcement is made inside OpenBrowser, so the pointer has to be set by the time it
  // returns. The check is fatal because the lines below use the plug-in.
  ASSERT_NE(plugIn, nullptr);
  EXPECT_EQ(&plugIn->get_Browser(), &browser);
  EXPECT_EQ(plugIn->GetConnection(), &connection_);
  EXPECT_EQ(browser.PlugInHost().PlugIns(), std::vector<TTableBrowserPlugIn*>{plugIn});
  // Another table gets none.
  TTableBrowser& journal = shell_.OpenBrowser(connection_, "JOURNAL");
  EXPECT_TRUE(journal.PlugInHost().PlugIns().empty());
  EXPECT_TRUE(shell_.ListBrowserMenu(journal).empty());

  // The plug-in's frame went into the browser; closing the browser frees the plug-in.
  EXPECT_NE(FindAction(browser, "Mark"), nullptr);
  EXPECT_TRUE(freed.empty());
  shell_.CloseBrowser(browser);
  // One entry means the plug-in was freed exactly once. Both the browser reference and the plug-in
  // pointer are dead from here on.
  EXPECT_EQ(freed, std::vector<std::string>{"mark"});
}

// Follows one plug-in through listing, clicking, a stale state and hidden items; the expected
// states all come from which of rows 1 and 2 is in its marked list.
TEST_F(TableBrowser, PopupMenuListsSubMenusWithUpdatedStatesAndClicksRunOnlyEnabledActions) {
  std::vector<std::string> freed;
  TMarkPlugIn* plugIn = nullptr;
  TBrowserAppHandler onCreated(evTableBrowserCreated, [&](core::TComEvent& e) {
    plugIn = e.DataAs<TTableBrowserPlugInHost>()->AddPlugIn<TMarkPlugIn>(&freed);
  });
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  ASSERT_NE(plugIn, nullptr);

  std::vector<TMenuItemView> menu = shell_.ListBrowserMenu(browser);
  std::vector<std::string> paths;
  for (const auto& item : menu) paths.push_back(item.Path);
  // The browser's own items first, then the sub-menu its plug-in's frame joined.
  EXPECT_EQ(paths, (std::vector<std::string>{"Сколько строк", "Отметки", "Отметки/Отметить", "Отметки/Снять отметку"}));
  EXPECT_TRUE(Item(menu, "MenuItem_Marks")->SubMenu);
  // Row 1 is current and nothing is marked yet, so IsMarked() is false: "Mark" is enabled and
  // "Unmark" is not.
  EXPECT_TRUE(Item(menu, "MenuItem_Mark")->Enabled);
  EXPECT_FALSE(Item(menu, "MenuItem_Unmark")->Enabled);

  // A disabled action clicked does nothing; an enabled one runs and the states follow.
  EXPECT_FALSE(shell_.ClickMenuItem(browser, "MenuItem_Unmark"));
  EXPECT_TRUE(plugIn->marked.empty());
  EXPECT_TRUE(shell_.ClickMenuItem(browser, "MenuItem_Mark"));
  EXPECT_EQ(plugIn->marked, std::vector<int>{1});
  // The views are copies of the state at listing time, so the menu is listed again to see the
  // states after the click.
  menu = shell_.ListBrowserMenu(browser);
  EXPECT_FALSE(Item(menu, "MenuItem_Mark")->Enabled);
  EXPECT_TRUE(Item(menu, "MenuItem_Unmark")->Enabled);
  // Execute re-runs the update: a stale enabled state does not let the action run twice.
  TActionComponent* mark = FindAction(browser, "Mark");
  // Forces the state that the update would deny: row 1 is already marked. ExecuteAction asks the
  // plug-in again, gets false, and the list stays {1} instead of becoming {1, 1}.
  mark->Enabled = true;
  EXPECT_FALSE(ExecuteAction(*mark));
  EXPECT_EQ(plugIn->marked, std::vector<int>{1});
  // On the next row the mark is free again.
  browser.DataSet()->Next();
  EXPECT_TRUE(shell_.ClickMenuItem(browser, "MenuItem_Mark"));
  EXPECT_EQ(plugIn->marked, (std::vector<int>{1, 2}));
  EXPECT_TRUE(shell_.ClickMenuItem(browser, "MenuItem_Action_Count"));
  EXPECT_EQ(plugIn->counted, 1);

  // A hidden item is not listed and cannot be clicked; sub-menus and unknown items refuse.
  browser.FindComponent("MenuItem_Unmark")->Visible = false;
  EXPECT_EQ(Item(shell_.ListBrowserMenu(browser), "MenuItem_Unmark"), nullptr);
  // These three are refused with an exception, unlike a disabled item, whose click just answers
  // false. The second is a sub-menu without an action, the third does not exist.
  for (const char* name : {"MenuItem_Unmark", "MenuItem_Marks", "MenuItem_None"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(MessageOf<EShellError>([&] { shell_.ClickMenuItem(browser, name); }), "<no exception>");
  }
  shell_.CloseBrowser(browser);
  EXPECT_EQ(freed, std::vector<std::string>{"mark"});
}

// A plug-in's own sub-menu of two commands.
class TGroupPlugIn : public TTableBrowserPlugIn {
 public:
  // AddSubMenu returns the item that the commands are then placed under. The group is listed under
  // the very name given, "Group", while its commands appear as "MenuItem_First" and
  // "MenuItem_Second".
  explicit TGroupPlugIn(TTableBrowserPlugInHost& host) : TTableBrowserPlugIn(host) {
    TMenuItemComponent& group = AddSubMenu("Group", "Группа");
    AddSubMenuItem(
        group, "First", "Первый", [] { return true; }, [this] { ran.push_back("first"); });
    // Its update answers false at all times, so "second" appearing in the list would mean a
    // disabled command was run.
    AddSubMenuItem(
        group, "Second", "Второй", [] { return false; }, [this] { ran.push_back("second"); });
  }
  std::vector<std::string> ran;
};

// Covers a menu built wholly by the plug-in's code, with no frame loaded.
TEST_F(TableBrowser, APlugInsSubMenuListsItsCommandsUnderItAndNamesStayUnique) {
  TGroupPlugIn* plugIn = nullptr;
  TBrowserAppHandler onCreated(evTableBrowserCreated, [&](core::TComEvent& e) {
    plugIn = e.DataAs<TTableBrowserPlugInHost>()->AddPlugIn<TGroupPlugIn>();
  });
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  ASSERT_NE(plugIn, nullptr);
  std::vector<TMenuItemView> menu = shell_.ListBrowserMenu(browser);
  std::vector<std::string> paths;
  for (const auto& item : menu) paths.push_back(item.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Группа", "Группа/Первый", "Группа/Второй"}));
  EXPECT_TRUE(Item(menu, "Group")->SubMenu);
  EXPECT_FALSE(Item(menu, "MenuItem_Second")->Enabled);
  EXPECT_TRUE(shell_.ClickMenuItem(browser, "MenuItem_First"));
  EXPECT_FALSE(shell_.ClickMenuItem(browser, "MenuItem_Second"));
  EXPECT_EQ(plugIn->ran, std::vector<std::string>{"first"});
  // A second plug-in of the same names is refused.
  EXPECT_THROW(browser.PlugInHost().AddPlugIn<TGroupPlugIn>(), EFormError);
  // The plug-in pointer and the browser reference must not be used after this.
  shell_.CloseBrowser(browser);
}

// Works on bare actions with no browser or plug-in, so only the action's own state and the
// installed execute handler decide the outcome.
TEST(BrowserActions, AnActionNobodyServesKeepsItsStateAndHiddenOnesNeverRun) {
  TActionComponent action("Action_Plain");
  int runs = 0;
  core::TEventHandler run([&](core::TComEvent& e) {
    ++runs;
    // Handled is what tells ExecuteAction that somebody did the work; without it the call would
    // answer false, as it does for the idle action below.
    e.Handled = true;
  });
  core::InstallEventHandler(&action, evActionExecute, run);
  // No update handler is installed, so the action keeps its initial state, visible and enabled,
  // and the answer is true.
  EXPECT_TRUE(UpdateAction(action));
  EXPECT_TRUE(ExecuteAction(action));
  action.Visible = false;
  EXPECT_FALSE(ExecuteAction(action));
  action.Visible = true;
  action.Enabled = false;
  EXPECT_FALSE(ExecuteAction(action));
  // Of the three ExecuteAction calls on this action only the first got through; the hidden and the
  // disabled one never reached the handler.
  EXPECT_EQ(runs, 1);
  // Enabled and visible, but nobody executes it: answers false.
  TActionComponent idle("Action_Idle");
  EXPECT_FALSE(ExecuteAction(idle));
}

// The handler records every command it is offered but answers only the deletion, leaving the
// others to the browser's default.
TEST_F(TableBrowser, RowCommandEventReplacesTheDefaultAndReadOnlyBrowsersOnlyView) {
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  std::vector<int> seen;
  core::TEventHandler handler([&](core::TComEvent& e) {
    auto& p = *e.DataAs<TPerformRowCommandEvent>();
    seen.push_back(p.RowCommand);
    if (p.RowCommand == rcDelete) {
      p.Result = mrOk;
      e.Handled = true;
    }
  });
  core::InstallEventHandler(&browser, evPerformRowCommand, handler);
  // Answered by the handler: the row stays, no confirmation asked.
  EXPECT_EQ(shell_.RowCommand(browser, rcDelete), mrOk);
  // The handler answered mrOk without deleting anything, so both rows from SetUp are still there:
  // the default deletion did not run as well.
  EXPECT_EQ(connection_.Scalar("SELECT COUNT(*) FROM PERSONS"), "2");

  browser.ReadOnly = true;
  // Insert and modify come to nothing in a read-only browser, with no form shown: the port has no
  // answer scripted for one at this point.
  EXPECT_EQ(shell_.RowCommand(browser, rcInsert), mrNone);
  EXPECT_EQ(shell_.RowCommand(browser, rcModify), mrNone);
  // Viewing still opens the row's form. The prompt has to be scripted before the command, and its
  // mrCancel comes back as the command's result.
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel));
  EXPECT_EQ(shell_.RowCommand(browser, rcView), mrCancel);
  // The event is raised even for commands that a read-only browser then declines, so a handler may
  // still answer them: rcInsert and rcModify are in the list although both gave mrNone.
  EXPECT_EQ(seen, (std::vector<int>{rcDelete, rcInsert, rcModify, rcView}));
  EXPECT_NE(MessageOf<ERowCommandError>([&] { browser.PerformRowCommand(7); }), "<no exception>");
}

TEST_F(TableBrowser, HeightAndCountEventsLetHandlersAddRoomAndSkipCounting) {
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  browser.Height = 200;
  EXPECT_EQ(browser.CalcHeight(), 200);
  // The event arrives with the browser's own height filled in, so a handler adds to it rather than
  // replacing it: 200 + 36 = 236. Handled is not needed for the change to count.
  core::TEventHandler room([](core::TComEvent& e) { e.DataAs<TCalcBrowserHeightEvent>()->Height += 36; });
  core::InstallEventHandler(&browser, evCalcBrowserHeight, room);
  EXPECT_EQ(browser.CalcHeight(), 236);

  EXPECT_EQ(browser.TotalCount(), std::optional<std::uint32_t>(2));
  core::TEventHandler noCount([](core::TComEvent& e) { e.DataAs<TBrowserCountRecordsEvent>()->CountRecords = false; });
  core::InstallEventHandler(&browser, evBrowserCountRecords, noCount);
  // No value means "not counted" and differs from a count of zero. A browser without a dataset,
  // below, answers the same.
  EXPECT_EQ(browser.TotalCount(), std::nullopt);
  TTableBrowser bare;
  EXPECT_EQ(bare.TotalCount(), std::nullopt);
}

// Three cases in turn: tables with no stored layout, a table with one, and a stored layout that
// does not fit the table it is applied to.
TEST_F(TableBrowser, LayoutsPickTheColumnsOfTheirMode) {
  // No stored layout for PERSONS: every field, as wide as the mode's default says.
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  ApplyLayout(browser, "View");
  // The columns follow the order of the fields in TestSchema, so a field added to PERSONS there
  // changes this list and the factor 8 in the widths below: 8 * 120 = 960 for "View", 8 * 100 =
  // 800 for "Choice".
  EXPECT_EQ(browser.Columns,
            (std::vector<std::string>{"ID", "Фамилия", "Рост", "Активен", "ДатаРожд", "ВремяВх", "Код", "Вес"}));
  EXPECT_EQ(browser.ColumnWidths.front(), "ID=120");
  EXPECT_EQ(browser.Width, 8 * 120);
  ApplyLayout(browser, "Choice");
  EXPECT_EQ(browser.LayoutName, "Choice");
  EXPECT_EQ(browser.Width, 8 * 100);
  // Binary fields have no column.
  TTableBrowser& settings = shell_.OpenBrowser(connection_, "SETTINGS");
  ApplyLayout(settings, "View");
  // SETTINGS has a third field, BinData, of type BLOB; it is the one left out.
  EXPECT_EQ(settings.Columns, (std::vector<std::string>{"КлючНастр", "ЗначТекст"}));
  // A mode that is neither known nor stored is refused, and the message carries its name.
  EXPECT_NE(MessageOf<EFormError>([&] { ApplyLayout(browser, "Sorted"); }).find("Sorted"), std::string::npos);

  // USERS has stored layouts: each mode shows its own columns in its own order.
  const auto users = dataschema::SchemaBuilder("NAX", "1.0.0")
                         .Table("USERS")
                         .Field("ЛичныйКод", "LARGEINT")
                         .Field("КодПольз.", "CODE", 8)
                         .Field("ИмяПольз.", "STRING", 100)
                         .Field("КодОМ", "CODE", 8)
                         .Field("Заблокиров", "BOOLEAN")
                         .Build();
  dataschema::ITableSpecPtr spec;
  ASSERT_TRUE(users->TryGetTableSpec("USERS", spec));
  // This browser has no dataset; it is given a finished layout instead of the name of a mode.
  TTableBrowser view;
  ApplyLayout(view, BrowserLayoutFor(*spec, "View"));
  // Four of the five fields are shown, ЛичныйКод is not, and the widths add up to the browser's:
  // 90 + 220 + 90 + 90 = 490.
  EXPECT_EQ(view.ColumnWidths,
            (std::vector<std::string>{"КодПольз.=90", "ИмяПольз.=220", "КодОМ=90", "Заблокиров=90"}));
  EXPECT_EQ(view.Width, 490);
  TTableBrowser choice;
  ApplyLayout(choice, BrowserLayoutFor(*spec, "Choice"));
  EXPECT_EQ(choice.Columns, (std::vector<std::string>{"КодПольз.", "ИмяПольз."}));
  // A stored layout naming a field the table lacks is refused, naming the field.
  const auto older = dataschema::SchemaBuilder("NAX", "1.0.0")
                         .Table("USERS")
                         .Field("КодПольз.", "CODE", 8)
                         .Field("ИмяПольз.", "STRING", 100)
                         .Build();
  ASSERT_TRUE(older->TryGetTableSpec("USERS", spec));
  // Only the mode asked for is checked against the table. "Choice" needs just the two fields this
  // table has, while "View" also wants КодОМ and is refused.
  EXPECT_EQ(BrowserLayoutFor(*spec, "Choice").Columns.size(), 2u);
  EXPECT_NE(MessageOf<EFormError>([&] { BrowserLayoutFor(*spec, "View"); }).find("КодОМ"), std::string::npos);
}

TEST(BrowserLayouts, BadStoredLayoutsAreRefusedNamingTheResource) {
  // Each case holds a name for the failure trace, the layout text, and a piece the error message
  // must contain: the faulty column as written, or the mode or description that is missing.
  const struct {
    const char* what;
    const char* text;
    const char* fragment;
  } cases[] = {
      {"not JSON", "{\"layouts\": ", "нет описания раскладок"},
      {"no layouts", R"({"table": "T"})", "нет описания раскладок"},
      {"no columns", R"({"layouts": {"View": {}}})", "\"View\" без колонок"},
      {"empty columns", R"({"layouts": {"View": {"Columns": []}}})", "без колонок"},
      {"no width", R"({"layouts": {"View": {"Columns": ["ID"]}}})", "ID"},
      {"zero width", R"({"layouts": {"View": {"Columns": ["ID=0"]}}})", "ID=0"},
      {"bad width", R"({"layouts": {"View": {"Columns": ["ID=-5"]}}})", "ID=-5"},
      {"huge width", R"({"layouts": {"View": {"Columns": ["ID=99999999999"]}}})", "ID=99999999999"},
      {"no field", R"({"layouts": {"View": {"Columns": ["=5"]}}})", "=5"},
      {"not text", R"({"layouts": {"View": {"Columns": [5]}}})", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // If the text were accepted, MessageOf would give "<no exception>", which contains neither the
    // resource name nor the fragment, so the checks below would fail.
    const std::string message = MessageOf<EFormError>([&] { ParseBrowserLayouts(c.text, "{L}"); });
    EXPECT_NE(message.find("{L}"), std::string::npos) << message;
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
  }
  // The width is what follows the last equals sign, so a field name may contain one: "B=C=20"
  // splits into "B=C" and 20.
  const auto layouts = ParseBrowserLayouts(R"({"layouts": {"View": {"Columns": ["A=10", "B=C=20"]}}})", "{L}");
  ASSERT_EQ(layouts.size(), 1u);
  ASSERT_EQ(layouts[0].Columns.size(), 2u);
  EXPECT_EQ(layouts[0].Columns[1].FieldName, "B=C");
  EXPECT_EQ(layouts[0].Columns[1].Width, 20);
}

// Creates three forms: a default one, one made by a handler, and a default one again because the
// handler passes on its table. Each must end up with an open browser announced once.
TEST_F(TableBrowser, BrowserFormIsAskedForThenActivatedAndAnnounced) {
  std::vector<std::string> announced;
  TBrowserAppHandler onCreated(evTableBrowserCreated, [&](core::TComEvent& e) {
    announced.push_back(e.DataAs<TTableBrowserPlugInHost>()->Browser().TableName);
  });
  // The default form: the framework's frame, the label captioned, the layout of the mode.
  std::unique_ptr<TTableBrowserForm> form = CreateTableBrowserForm(connection_, "PERSONS", kChoiceMode);
  ASSERT_NE(form->Browser(), nullptr);
  EXPECT_EQ(form->Browser()->Name(), "TableBrowser");
  EXPECT_EQ(form->FindComponentAs<TLabel>("Label_Browser")->Caption, "PERSONS");
  EXPECT_EQ(form->Browser()->LayoutName, "Choice");
  EXPECT_TRUE(form->Browser()->DataSet()->Active());
  // One form, one announcement: the browser's plug-ins would otherwise be made twice.
  EXPECT_EQ(announced, std::vector<std::string>{"PERSONS"});

  // A handler makes the form of its table and mode; others fall to the default.
  struct TOwnForm : TTableBrowserForm {
    // Adds its browser to the form's root and names it through SetBrowser. The component name
    // "TableBrowser_Own" is what tells this form from the default one in the checks.
    TOwnForm() : TTableBrowserForm(false) {
      SetBrowser(Root().Add(std::make_unique<TTableBrowser>("TableBrowser_Own")));
    }
  };
  TComponent owner("Owner");
  std::vector<TComponent*> owners;
  TBrowserAppHandler onForm(evCreateTableBrowserForm, [&](core::TComEvent& e) {
    auto& p = *e.DataAs<TCreateTableBrowserFormEvent>();
    // Recorded before the table and mode are looked at, so every request counts, also those left
    // to the default; hence two entries by the end of the test.
    owners.push_back(p.Owner);
    // Returning without setting Handled or Form leaves the request to the default form.
    if (p.TableName != "JOURNAL" || p.Mode != "WithFrame") return;
    p.Form = std::make_unique<TOwnForm>();
    e.Handled = true;
  });
  form = CreateTableBrowserForm(connection_, "JOURNAL", "WithFrame", &owner);
  EXPECT_EQ(form->Browser()->Name(), "TableBrowser_Own");
  // The handler's form brought only an empty browser; CreateTableBrowserForm opened the table in
  // it.
  EXPECT_EQ(form->Browser()->DataSet()->GetTableName(), "JOURNAL");
  EXPECT_EQ(owners, std::vector<TComponent*>{&owner});
  EXPECT_EQ(form->Browser()->LayoutName, "View");
  // Nobody answering for PERSONS: the default form, showing a mode of its own as a list.
  form = CreateTableBrowserForm(connection_, "PERSONS", "WithFrame");
  EXPECT_EQ(form->Browser()->Name(), "TableBrowser");
  EXPECT_EQ(form->Mode, "WithFrame");
  EXPECT_EQ(form->Browser()->LayoutName, "View");
  EXPECT_EQ(owners.size(), 2u);
  // The form made by the handler is announced like the default ones, so plug-ins reach its browser
  // too.
  EXPECT_EQ(announced, (std::vector<std::string>{"PERSONS", "JOURNAL", "PERSONS"}));
}

// The choice event can veto a row, but it is raised only when the grid's ConfirmsChoice is set.
TEST_F(TableBrowser, ChoiceIsConfirmedByTheGridWhenItChoosesItself) {
  std::unique_ptr<TTableBrowserForm> form = CreateTableBrowserForm(connection_, "PERSONS", kChoiceMode);
  TBrowserGrid& grid = *form->Browser()->Grid();
  int asked = 0;
  // Counts before it may throw, so refused rows are counted as well. EAbort on row 1 is the
  // refusal; Choose turns it into false instead of letting it out.
  core::TEventHandler refuse([&](core::TComEvent&) {
    ++asked;
    if (form->Browser()->DataSet()->FieldByName("ID").AsInteger() == 1) throw EAbort();
  });
  core::InstallEventHandler(&grid, evGridChoice, refuse);
  // The grid does not choose by itself: its event is not asked.
  EXPECT_TRUE(form->Choose());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(form->ModalResult, mrOk);

  // The choice above left mrOk here. Without the reset the check after the refused choice could
  // not show that ModalResult stays untouched.
  form->ModalResult = mrNone;
  grid.ConfirmsChoice = true;
  EXPECT_FALSE(form->Choose());
  EXPECT_EQ(form->ModalResult, mrNone);
  form->Browser()->DataSet()->Next();
  EXPECT_TRUE(form->Choose());
  // Two calls with ConfirmsChoice on: row 1 refused, row 2 accepted. The first call, made with it
  // off, added nothing.
  EXPECT_EQ(asked, 2);
  // Only a choice form chooses, and only from a list that is not empty.
  std::unique_ptr<TTableBrowserForm> view = CreateTableBrowserForm(connection_, "PERSONS", kViewMode);
  EXPECT_FALSE(view->Choose());
  std::unique_ptr<TTableBrowserForm> empty = CreateTableBrowserForm(connection_, "JOURNAL", kChoiceMode);
  // Nothing in this test writes to JOURNAL, so the form is in choice mode but has no row to
  // choose.
  EXPECT_FALSE(empty->Choose());
}

// A plug-in with a record list: Ivanov's row cannot join it, two rows are linked.
class TListPlugIn : public TTableBrowserPlugIn {
 public:
  // The list is told the close action first and the add action second, and the frame that holds
  // them both. The handlers capture this, which is sound because the list is a member and cannot
  // outlive the plug-in.
  explicit TListPlugIn(TTableBrowserPlugInHost& host)
      : TTableBrowserPlugIn(host), list(get_Browser(), "actCloseList", "actAddInList", kListFrame) {
    // Raised before the current row joins the list; throwing keeps the row out, and the message
    // reaches whoever clicked.
    core::InstallEventHandler(&list, evAddToRecordList, core::TEventHandler([this](core::TComEvent&) {
      if (GetDataSet()->FieldByName("Фамилия").AsString() == "Иванов")
        throw core::EError("Иванова в список не добавить");
    }));
    core::InstallEventHandler(&list, evLinkRecords, core::TEventHandler([this](core::TComEvent& e) {
      auto& p = *e.DataAs<TLinkRecordsEvent>();
      // Reads two rows without checking the size: LinkRecords raises the event only when the list
      // has more than one, as the one-row check in the test below shows.
      linked.push_back((*p.List)[0].Value("ID").AsInt());
      linked.push_back((*p.List)[1].Value("ID").AsInt());
      // Result decides what becomes of the list: false keeps it for another try, true lets it be
      // closed.
      p.Result = answer;
      e.Handled = true;
    }));
  }
  TBrwH_LinkRecordsMenuHandler list;
  std::vector<int> linked;
  bool answer = false;
};

TEST_F(TableBrowser, RecordListCollectsRowsThroughItsMenuAndLinksThem) {
  // A third person is needed because the plug-in refuses Иванов, and linking takes two rows.
  AddPerson(connection_, 3, "Сидоров", 170);
  TListPlugIn* plugIn = nullptr;
  TBrowserAppHandler onCreated(evTableBrowserCreated, [&](core::TComEvent& e) {
    auto& host = *e.DataAs<TTableBrowserPlugInHost>();
    // Browsers opened as record lists are passed over, which the end of the test depends on.
    if (!IsListBrowser(&host.Browser())) plugIn = host.AddPlugIn<TListPlugIn>();
  });
  TTableBrowser& browser = shell_.OpenBrowser(connection_, "PERSONS");
  ASSERT_NE(plugIn, nullptr);
  auto menu = shell_.ListBrowserMenu(browser);
  // With an empty list there is something to add but nothing to close.
  EXPECT_TRUE(Item(menu, "MenuItem_AddInList")->Enabled);
  EXPECT_FALSE(Item(menu, "MenuItem_CloseList")->Enabled);

  // Ivanov is refused by the handler and stays out of the list.
  EXPECT_EQ(MessageOf<core::EError>([&] { shell_.ClickMenuItem(browser, "MenuItem_AddInList"); }),
            "Иванова в список не добавить");
  EXPECT_TRUE(plugIn->list.List().empty());
  browser.DataSet()->Next();
  EXPECT_TRUE(shell_.ClickMenuItem(browser, "MenuItem_AddInList"));
  // Row 2 is still current and already in the list; a duplicate is answered with false, not an
  // exception.
  EXPECT_FALSE(plugIn->list.AddCurrentRow());  // listed already
  EXPECT_FALSE(plugIn->list.LinkRecords());    // one row links nothing
  EXPECT_TRUE(plugIn->linked.empty());
  browser.DataSet()->Next();
  EXPECT_TRUE(shell_.ClickMenuItem(browser, "MenuItem_AddInList"));
  ASSERT_EQ(plugIn->list.List().size(), 2u);
  EXPECT_EQ(plugIn->list.List()[1].Value("Фамилия").AsString(), "Сидоров");
  // Asking a listed row for a field it does not have gives null and does not raise.
  EXPECT_TRUE(plugIn->list.List()[1].Value("Нет").IsNull());

  // A refused link keeps the list; an accepted one closes it.
  EXPECT_FALSE(plugIn->list.LinkRecords());
  EXPECT_EQ(plugIn->list.List().size(), 2u);
  plugIn->answer = true;
  EXPECT_TRUE(plugIn->list.LinkRecords());
  // Every attempt hands the handler the same two rows, so the refused and the accepted one each
  // add 2 and 3.
  EXPECT_EQ(plugIn->linked, (std::vector<int>{2, 3, 2, 3}));
  EXPECT_TRUE(plugIn->list.List().empty());

  // Row 3 is still current and can be added again, since closing the list forgot its rows.
  EXPECT_TRUE(plugIn->list.AddCurrentRow());
  EXPECT_TRUE(Item(shell_.ListBrowserMenu(browser), "MenuItem_CloseList")->Enabled);
  EXPECT_TRUE(shell_.ClickMenuItem(browser, "MenuItem_CloseList"));
  EXPECT_TRUE(plugIn->list.List().empty());

  // A browser opened as a record list gets no list menu of its own.
  plugIn = nullptr;
  TTableBrowser listBrowser(OpenTable(connection_, "PERSONS"), nullptr);
  // Has to be set before Announce, because the handler looks at it while the announcement is being
  // made.
  listBrowser.IsRecordList = true;
  listBrowser.Announce();
  EXPECT_EQ(plugIn, nullptr);
  EXPECT_TRUE(listBrowser.MenuItems().empty());
}

}  // namespace
