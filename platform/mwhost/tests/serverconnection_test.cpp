// The server connection base's counted websocket container: a request keeps the container it
// took alive through a clear, and sets, clears and takes from many threads stay sound.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mwhost/serverconnection.h"
#include "ui/dataset.h"

namespace {

// A server connection with no server behind it: only the container slot is used.
class IdleConnection : public mwhost::TDravoDBkbmMWServer_Connection {
 public:
  std::unique_ptr<ui::TDataSet> CreateDataSet() override { return nullptr; }
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override { return nullptr; }
  core::Variant RequestService(const std::string&, const core::VariantArray&) override { return {}; }

 protected:
  void OpenPhysConnection() override {}
  void ClosePhysConnection() override {}
  void DoFinishTransaction(ui::TTransactionFinishMode) override {}
};

// Stands for a websocket container: counts the live ones and marks its own end.
struct Probe {
  static inline std::atomic<int> live{0};
  std::atomic<bool> alive{true};
  Probe() { ++live; }
  ~Probe() {
    alive = false;
    --live;
  }
};

TEST(ServerConnectionContainer, ARequestsReferenceOutlivesAClearAndTheConnectionLetsGoOfItsOwn) {
  {
    IdleConnection connection;
    EXPECT_EQ(connection.WebSocketContainerRef(), nullptr);
    connection.SetWebSocketContainerRef(std::make_shared<Probe>());
    std::shared_ptr<void> request = connection.WebSocketContainerRef();
    ASSERT_NE(request, nullptr);
    connection.ClearWebSocketContainer();
    EXPECT_EQ(connection.WebSocketContainerRef(), nullptr);
    EXPECT_EQ(Probe::live, 1) << "the request still works with it";
    request.reset();
    EXPECT_EQ(Probe::live, 0) << "the last reference frees it";

    // Replacing one container frees the one before; the connection's end frees the last.
    connection.SetWebSocketContainerRef(std::make_shared<Probe>());
    connection.SetWebSocketContainerRef(std::make_shared<Probe>());
    EXPECT_EQ(Probe::live, 1);
  }
  EXPECT_EQ(Probe::live, 0);
}

TEST(ServerConnectionContainer, RequestsRunningWhileTheContainerIsSetAndClearedNeverSeeAFreedOne) {
  IdleConnection connection;
  std::atomic<bool> stop{false};
  std::atomic<int> uses{0}, freedInUse{0};
  std::vector<std::thread> requests;
  for (int t = 0; t < 4; ++t)
    requests.emplace_back([&] {
      while (!stop) {
        std::shared_ptr<void> held = connection.WebSocketContainerRef();
        if (!held) continue;
        auto* probe = static_cast<Probe*>(held.get());
        for (int i = 0; i < 50; ++i)
          if (!probe->alive) ++freedInUse;
        ++uses;
      }
    });
  // Until the requests have worked with the containers many times, whenever they started.
  for (int round = 0; round < 20000 || uses < 2000; ++round) {
    if (round % 3 == 2)
      connection.ClearWebSocketContainer();
    else
      connection.SetWebSocketContainerRef(std::make_shared<Probe>());
  }
  connection.ClearWebSocketContainer();
  stop = true;
  for (std::thread& t : requests) t.join();
  EXPECT_GT(uses, 0);
  EXPECT_EQ(freedInUse, 0);
  EXPECT_EQ(Probe::live, 0) << "every container freed once nothing holds it";
}

}  // namespace
