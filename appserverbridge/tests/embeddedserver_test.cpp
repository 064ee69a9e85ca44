// The embedded-server factory the bridge registers at Initialize: a client reaches the
// data service of a server built in its process, on a database nax_dbinit made; a missing
// database is refused and not created; a configuration naming a remote server takes the
// websocket route instead.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "dataschema/codevalue.h"
#include "middleware/client.h"
#include "middleware/embeddedserver.h"
#include "mwhost/queryservice.h"
#include "service/javaqueryservice.h"

namespace {

// Gives each test its own folder and a registered bridge, and undoes both afterwards, since the
// settings belong to the process and would carry over into the next test.
class EmbeddedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nax_embedded_XXXXXX";
    // mkdtemp writes the final name over the six X's, so pattern has to be a writable array and
    // not a pointer to a literal.
    dir_ = mkdtemp(pattern);
    apsbridge::Initialize();
    apsbridge::SetEmbeddedConfigFolder(dir_);
  }
  void TearDown() override {
    apsbridge::SetEmbeddedConfigFolder("");
    apsbridge::SetEmbeddedDatabasePath("");
    apsbridge::Finalize();
    // With an error code remove_all reports a failure without throwing, so a cleanup problem does
    // not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_F(EmbeddedServer, ClientLogsInToTheServerOnTheDatabaseDbInitMade) {
  const std::string path = dir_ + "/nax.db";
  // The quotes keep the shell from splitting the paths. The password goes through the pipe, not
  // the command line.
  const std::string command = std::string("'") + NAX_DBINIT_PATH + "' --add-account 0101 '" + path + "' >/dev/null";
  FILE* child = popen(command.c_str(), "w");
  ASSERT_NE(child, nullptr);
  std::fputs("пароль-0101\n", child);
  // pclose waits for the child to exit, so the database is finished before the server opens it; 0
  // means the tool succeeded.
  ASSERT_EQ(pclose(child), 0);
  apsbridge::SetEmbeddedDatabasePath(path);

  std::unique_ptr<mw::IEmbeddedServer> server = mw::CreateEmbeddedServer({dir_, dir_, dir_, "server.jar"});
  EXPECT_EQ(server->DataServiceName(), "JAVADB");
  EXPECT_EQ(server->ManagementServiceName(), "JAVA_SERVER_MANAGEMENT");
  // Declared after the server and so destroyed before it, while the pool it points to still
  // exists.
  mw::TkbmMWPooledSimpleClient client(&server->Pool());
  client.RequestAttributes().Set(mwhost::kAttrSchema, "NAX");
  const core::Variant answer = client.Request(server->DataServiceName(), "", "LOGIN", {"0101", "пароль-0101"});
  // A reference into answer, which must therefore stay alive while users is read.
  const core::VariantArray& users = answer.AsArray().at(3).AsArray();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].AsArray().at(0).AsInt64(), 1);
  EXPECT_EQ(dataschema::TCodeValue::FromVariant(users[0].AsArray().at(1)).AsStorageHex(), "0101");
  client.Request(server->DataServiceName(), "", "LOGOUT", {});
}

TEST_F(EmbeddedServer, MissingDatabaseIsRefusedAndNotCreated) {
  const std::string path = dir_ + "/missing.db";
  apsbridge::SetEmbeddedDatabasePath(path);
  EXPECT_THROW(mw::CreateEmbeddedServer({}), apsbridge::EEmbeddedDatabaseMissing);
  EXPECT_FALSE(std::filesystem::exists(path));

  // A configuration that names a remote server needs no local database.
  std::filesystem::create_directories(dir_ + "/conf");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the factory looks for it.
  std::ofstream(dir_ + "/conf/service.properties") << "remote.service.url = ws://127.0.0.1:9/ws\n";
  // The missing path is still set, so this success shows that the remote route does not depend on
  // it.
  std::unique_ptr<mw::IEmbeddedServer> remote = mw::CreateEmbeddedServer({});
  EXPECT_EQ(remote->DataServiceName(), "JAVADB");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Uses no fixture, because its SetUp would register the factory. It also relies on Finalize having
// removed the factory after earlier tests.
TEST(EmbeddedServerRegistry, NoFactoryWithoutTheBridge) {
  EXPECT_FALSE(mw::HasEmbeddedServerFactory());
  try {
    mw::CreateEmbeddedServer({});
    FAIL() << "no factory is registered";
  } catch (const mw::EkbmMWException& e) {
    EXPECT_EQ(e.ErrorCode(), mw::kMWErrNoEmbeddedServer);
  }
  apsbridge::Initialize();
  EXPECT_TRUE(mw::HasEmbeddedServerFactory());
  apsbridge::Finalize();
  EXPECT_FALSE(mw::HasEmbeddedServerFactory());
}

}  // namespace
