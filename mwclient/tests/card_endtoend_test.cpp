// A card end to end on the in-process route: a client connection made by
// TEmbeddedJavaDBServer::CreateConnection, a table browser opened through the shell
// surface, an insert, the card filled through its edit frames and confirmed: the row is
// stored and current, and the card's events came in their documented order.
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

namespace {

const char* const kFactory = "card test dictionary";

using mwclient_test::TInProcessServer;

TEST(CardEndToEnd, InsertThroughABrowserStoresTheRowAndRaisesTheCardEventsInOrder) {
  stmtree::Initialize();
  apsbridge::Initialize();
  mwclient::Initialize();
  char pattern[] = "/tmp/nax_card_XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string db = dir + "/nax.db";
  apsbridge_test::MakeItemsDatabase(NAX_DBINIT_PATH, dir + "/dictionary.json", db);
  mw::RegisterEmbeddedServerFactory(kFactory, [db](const mw::TEmbeddedServerParams&) {
    appserver::TAppServerSettings settings;
    settings.Engine.DatabasePath = db;
    settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(apsbridge_test::TestDictionaryText());
    return std::unique_ptr<mw::IEmbeddedServer>(
        std::make_unique<TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
  });
  apsbridge::SetEmbeddedConfigFolder(dir);
  auto port = std::make_shared<ui::TScriptedInteraction>();
  auto previousPort = ui::SetInteractionPort(port);
  {
    auto connection = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir, dir, dir, "nax-kbmmw-service.jar");
    connection->set_Param("Schema", "NAX");
    connection->GetAuthorization()->SetLoginAndPassword(apsbridge_test::kItemsUserLogin,
                                                        apsbridge_test::kItemsUserPassword);
    connection->Connect();

    std::vector<std::string> events;
    std::vector<std::pair<std::string, core::TEventHandler>> handlers;
    for (const char* id : {ui::evGetRowCommandAccessCheckers, ui::evCreateDataChangeForm, ui::evEditFramePrepared,
                           ui::evRecordControllerCreated, ui::evPrepareForm, ui::evDataChangeFormPrepared}) {
      handlers.emplace_back(id, core::TEventHandler([&events, id](core::TComEvent&) {
                              if (events.empty() || events.back() != id) events.push_back(id);
                            }));
      core::InstallAppEventHandler(id, handlers.back().second);
    }

    ui::TShellSurface shell;
    ui::TTableBrowser& browser = shell.OpenBrowser(*connection, "ITEMS");
    core::TEventHandler prepared([&](core::TComEvent&) { events.push_back(ui::evPrepareRowCommandDataSet); });
    core::InstallEventHandler(browser.DataSet(), ui::evPrepareRowCommandDataSet, prepared);
    ASSERT_GT(browser.DataSet()->RecordCount(), 0);
    port->Expect(ui::TPromptKind::ModalForm, "ITEMS", ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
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
    EXPECT_EQ(events, (std::vector<std::string>{"JB3TTUVCQ", "I4ZRV03PO", "KBLJZL3XK", "860UMJB6K", "I4CW6EQWP",
                                                "AAUJ6K6D5", "EQHSE45L7", "port"}));
    ui::TDataSet& items = *browser.DataSet();
    EXPECT_EQ(items.State(), ui::dsBrowse);
    EXPECT_EQ(items.FieldByName("ID").AsInteger(), 900);
    EXPECT_EQ(items.FieldByName("NAME").AsString(), "Новая запись");

    // Stored: a fresh dataset finds the row.
    auto fresh = connection->CreateDataSet();
    fresh->SetTableName("ITEMS");
    fresh->Open();
    bool found = false;
    for (fresh->First(); !fresh->Eof(); fresh->Next())
      if (fresh->FieldByName("ID").AsInteger() == 900) found = fresh->FieldByName("NAME").AsString() == "Новая запись";
    EXPECT_TRUE(found);
    fresh.reset();
    for (auto& [id, handler] : handlers) core::RemoveAppEventHandler(id, handler);
    shell.CloseBrowser(browser);
  }
  ui::SetInteractionPort(previousPort);
  mw::UnregisterEmbeddedServerFactory(kFactory);
  apsbridge::SetEmbeddedConfigFolder("");
  mwclient::Finalize();
  apsbridge::Finalize();
  stmtree::Finalize();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
