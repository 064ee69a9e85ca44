// Cards and browsers end to end on the in-process route, driven through the shell surface
// only: a client connection made by TEmbeddedJavaDBServer::CreateConnection, a table
// browser opened, an insert, the card filled through its edit frames and confirmed (the
// row is stored and current, the card's events came in their documented order); a
// plug-in's pop-up action that writes the current row, run only while it is enabled.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "appserver/server.h"
#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "appserverbridge/javaserverhelper.h"
#include "core/events.h"
#include "dataschema/schematext.h"
#include "inprocess_server.h"
#include "middleware/embeddedserver.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "mwclient/init.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/dataset.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"

namespace {

const char* const kFactory = "card test dictionary";

using mwclient_test::TInProcessServer;

// The client route: the libraries started, a database with ITEMS behind an in-process
// server, a connection logged in as the ITEMS user and a scripted port.
class ClientRoute : public ::testing::Test {
 protected:
  // The libraries come first, then the database and the server factory, and the connection last,
  // since connecting needs all of them. TearDown undoes this from the connection back.
  void SetUp() override {
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    // A writable array, because mkdtemp replaces the X characters in place with the name it has
    // chosen.
    char pattern[] = "/tmp/nax_card_XXXXXX";
    dir_ = mkdtemp(pattern);
    db_ = dir_ + "/nax.db";
    apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dir_ + "/dictionary.json", db_);
    // The path is captured by value, so the factory does not refer to the fixture. Each call
    // builds its own application server over the same database file.
    mw::RegisterEmbeddedServerFactory(kFactory, [db = db_](const mw::TEmbeddedServerParams&) {
      appserver::TAppServerSettings settings;
      settings.Engine.DatabasePath = db;
      settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
      return std::unique_ptr<mw::IEmbeddedServer>(
          std::make_unique<TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
    });
    apsbridge::SetEmbeddedConfigFolder(dir_);
    port_ = std::make_shared<ui::TScriptedInteraction>();
    // The earlier port is kept so that TearDown can restore it for the tests that follow.
    previousPort_ = ui::SetInteractionPort(port_);
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    // The schema and the credentials have to be in place before Connect, which uses them to log
    // in.
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin,
                                                         apsbridge_test::kItemsUserPassword);
    connection_->Connect();
  }
  void TearDown() override {
    // Released first, while the server factory, the port and the libraries it works with still
    // exist.
    connection_.reset();
    ui::SetInteractionPort(previousPort_);
    mw::UnregisterEmbeddedServerFactory(kFactory);
    apsbridge::SetEmbeddedConfigFolder("");
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
    // With an error code remove_all reports a failure without throwing, so leftover files do not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
  std::string db_;
  std::shared_ptr<ui::TScriptedInteraction> port_;
  std::shared_ptr<ui::IInteractionPort> previousPort_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
};

TEST_F(ClientRoute, InsertThroughABrowserStoresTheRowAndRaisesTheCardEventsInOrder) {
  auto& port = port_;
  auto& connection = connection_;
  {
    std::vector<std::string> events;
    // Keeps each handler next to its identifier, because the removal at the end needs the same
    // handler that was installed.
    std::vector<std::pair<std::string, core::TEventHandler>> handlers;
    for (const char* id : {ui::evGetRowCommandAccessCheckers, ui::evCreateDataChangeForm, ui::evEditFramePrepared,
                           ui::evRecordControllerCreated, ui::evPrepareForm, ui::evDataChangeFormPrepared}) {
      handlers.emplace_back(id, core::TEventHandler([&events, id](core::TComEvent&) {
                              // Repeats in a row are recorded once: A, A, B becomes A, B, whereas
                              // A, B, A stays three entries. The check is thus on the order of
                              // events and not on how often each is raised in succession.
                              if (events.empty() || events.back() != id) events.push_back(id);
                            }));
      core::InstallAppEventHandler(id, handlers.back().second);
    }

    ui::TShellSurface shell;
    ui::TTableBrowser& browser = shell.OpenBrowser(*connection, "ITEMS");
    core::TEventHandler prepared([&](core::TComEvent&) { events.push_back(ui::evPrepareRowCommandDataSet); });
    // This event is listened for on the browser's data set, unlike the others, which are caught
    // application-wide. Its handler records every occurrence, so a repeat would show up in the
    // list.
    core::InstallEventHandler(browser.DataSet(), ui::evPrepareRowCommandDataSet, prepared);
    // The insert has to start from a table that already holds rows; without them the test stops
    // here.
    ASSERT_GT(browser.DataSet()->RecordCount(), 0);
    // The answer is scripted before the command is given, because the form is modal: the callback
    // fills it in while RowCommand is still running.
    port->Expect(ui::TPromptKind::ModalForm, "ITEMS", ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                   // Marks the moment the form reaches the user. Being last in the expected list,
                   // it shows that the seven events before it were raised while the card was being
                   // prepared.
                   events.push_back("port");
                   shell.SetEditText(form, "DBEditFrame_ID", "900");
                   shell.SetEditText(form, "DBEditFrame_NAME", "Новая запись");
                   // The database requires these fields of ITEMS.
                   for (const auto& [frame, text] :
                        std::vector<std::pair<std::string, std::string>>{{"DBEditFrame_TITLE", "Заголовок"},
                                                                         {"DBEditFrame_DT", "2026-03-05"},
                                                                         {"DBEditFrame_KOD", "0A1B"},
                                                                         {"DBEditFrame_AMOUNT", "1.25"},
                                                                         {"DBEditFrame_FLAG", "true"}})
                     shell.SetEditText(form, frame, text);
                 }));
    EXPECT_EQ(shell.RowCommand(browser, ui::rcInsert), ui::mrOk);
    EXPECT_EQ(port->Problems(), "");
    // The identifiers are spelled out instead of using the constants, so a changed identifier
    // fails the test as well as a changed order.
    EXPECT_EQ(events, (std::vector<std::string>{"JB3TTUVCQ", "I4ZRV03PO", "KBLJZL3XK", "860UMJB6K", "I4CW6EQWP",
                                                "AAUJ6K6D5", "EQHSE45L7", "port"}));
    ui::TDataSet& items = *browser.DataSet();
    // Browse state shows that the insert was completed, and the two fields show that the browser
    // now stands on the new row.
    EXPECT_EQ(items.State(), ui::dsBrowse);
    EXPECT_EQ(items.FieldByName("ID").AsInteger(), 900);
    EXPECT_EQ(items.FieldByName("NAME").AsString(), "Новая запись");

    // Stored: a fresh dataset finds the row.
    auto fresh = connection->CreateDataSet();
    fresh->SetTableName("ITEMS");
    fresh->Open();
    // Becomes true when a row with ID 900 also carries the entered name, so a row stored with
    // another name does not pass.
    bool found = false;
    for (fresh->First(); !fresh->Eof(); fresh->Next())
      if (fresh->FieldByName("ID").AsInteger() == 900) found = fresh->FieldByName("NAME").AsString() == "Новая запись";
    EXPECT_TRUE(found);
    fresh.reset();
    // These handlers refer to the local list of events, so they must not outlive this block.
    for (auto& [id, handler] : handlers) core::RemoveAppEventHandler(id, handler);
    shell.CloseBrowser(browser);
  }
}

const char* const kTitleFrame = "{TEST-ITEMS-TITLE-FRAME}";
const char* const kMarked = "Помечено";

// A frame with a sub-menu "Записи" of two actions.
void BuildTitleFrame(ui::TComponent& parent) {
  auto* frame = parent.Add(std::make_unique<ui::TFrame>("Frame_Title"));
  // The names have to agree in three places: the component here, the Action of the menu item
  // below, and the BindAction call of the plug-in, which leaves out the "Action_" prefix.
  for (const char* name : {"Action_Mark", "Action_Unmark"}) frame->Add(std::make_unique<ui::TActionComponent>(name));
  auto* menu = frame->Add(std::make_unique<ui::TMenuComponent>("Menu_Title"));
  auto* sub = menu->Add(std::make_unique<ui::TMenuItemComponent>("MenuItem_Records"));
  // The caption is part of the path the menu listing gives, so the items below appear as
  // "Записи/Пометить" and "Записи/Снять пометку".
  sub->Caption = "Записи";
  for (const auto& [name, caption, action] : {std::tuple{"MenuItem_Mark", "Пометить", "Action_Mark"},
                                              std::tuple{"MenuItem_Unmark", "Снять пометку", "Action_Unmark"}}) {
    auto* item = sub->Add(std::make_unique<ui::TMenuItemComponent>(name));
    item->Caption = caption;
    item->Action = action;
  }
}

// Marks the current row of ITEMS in its TITLE, written through the connection.
class TTitlePlugIn : public ui::TTableBrowserPlugIn {
 public:
  // The frame is loaded before the actions are bound, since it brings the components they belong
  // to. The two conditions are opposites, so for a given row one action is enabled and the other
  // is not.
  TTitlePlugIn(ui::TTableBrowserPlugInHost& host, int* freed) : TTableBrowserPlugIn(host), freed_(freed) {
    LoadFrame(kTitleFrame);
    BindAction(
        "Mark", [this] { return !Marked(); }, [this] { Write(kMarked); });
    BindAction(
        "Unmark", [this] { return Marked(); },
        [this] { Write("Заголовок " + GetDataSet()->FieldByName("ID").AsString()); });
  }
  // The counter belongs to the test, which uses it to see that the plug-in was destroyed.
  ~TTitlePlugIn() override { ++*freed_; }

 private:
  bool Marked() const { return GetDataSet()->FieldByName("TITLE").AsString() == kMarked; }
  void Write(const std::string& title) {
    ui::TDataSet& items = *GetDataSet();
    // Edit opens the row for change and Post sends the change on; the test then looks for the new
    // title in the database itself.
    items.Edit();
    items.FieldByName("TITLE").set_Value(core::Variant(title));
    items.Post();
  }
  int* freed_;
};

TEST_F(ClientRoute, APlugInPopupActionWritesTheRowOnlyWhileEnabled) {
  // Registered before a browser is opened, because the plug-in loads this frame in its
  // constructor.
  ui::RegisterFrameResource(kTitleFrame, &BuildTitleFrame);
  // Declared outside the inner block, so it is still there when the plug-in's destructor
  // increments it.
  int freed = 0;
  core::TEventHandler attach([&](core::TComEvent& e) {
    auto& host = *e.DataAs<ui::TTableBrowserPlugInHost>();
    // The event is application-wide, so browsers of other tables are passed over.
    if (host.Browser().TableName == "ITEMS") host.AddPlugIn<TTitlePlugIn>(&freed);
  });
  // Must precede OpenBrowser: the plug-in is attached when the browser's creation is announced.
  core::InstallAppEventHandler(ui::evTableBrowserCreated, attach);
  {
    ui::TShellSurface shell;
    ui::TTableBrowser& browser = shell.OpenBrowser(*connection_, "ITEMS");
    // Lists each menu path with " +" for enabled or " -" for disabled. It asks the shell anew on
    // each call, so it reflects the row as it is at that moment.
    auto states = [&] {
      std::vector<std::string> out;
      for (const ui::TMenuItemView& item : shell.ListBrowserMenu(browser))
        out.push_back(item.Path + (item.Enabled ? " +" : " -"));
      return out;
    };
    // The row starts unmarked, so marking is offered and unmarking is not.
    EXPECT_EQ(states(), (std::vector<std::string>{"Записи +", "Записи/Пометить +", "Записи/Снять пометку -"}));
    // Read straight from the database file, which shows that a title was really stored and not
    // merely changed in the browser's row.
    const std::string firstTitle = "SELECT TITLE FROM ITEMS WHERE ID = 1";

    // A click on a disabled item returns false, and the title below is unchanged.
    EXPECT_FALSE(shell.ClickMenuItem(browser, "MenuItem_Unmark"));
    EXPECT_EQ(apsbridge_test::ScalarOn(db_, firstTitle), "Заголовок 1");
    EXPECT_TRUE(shell.ClickMenuItem(browser, "MenuItem_Mark"));
    EXPECT_EQ(apsbridge_test::ScalarOn(db_, firstTitle), kMarked);
    // The enabled states have swapped with no explicit refresh by the test, since both conditions
    // read the current TITLE.
    EXPECT_EQ(states(), (std::vector<std::string>{"Записи +", "Записи/Пометить -", "Записи/Снять пометку +"}));
    // Marked already: a second click runs nothing.
    EXPECT_FALSE(shell.ClickMenuItem(browser, "MenuItem_Mark"));
    EXPECT_TRUE(shell.ClickMenuItem(browser, "MenuItem_Unmark"));
    EXPECT_EQ(apsbridge_test::ScalarOn(db_, firstTitle), "Заголовок 1");
    EXPECT_EQ(port_->Problems(), "");
    shell.CloseBrowser(browser);
    // Closing the browser destroys its plug-in exactly once; 0 would mean a leak.
    EXPECT_EQ(freed, 1);
  }
  // The handler captures the local counter by reference, so it has to be removed before the test
  // returns.
  core::RemoveAppEventHandler(ui::evTableBrowserCreated, attach);
  ui::UnRegisterFrameResource(kTitleFrame);
}

}  // namespace
