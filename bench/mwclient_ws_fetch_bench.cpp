// Opening a 100 000-row table and going to its last record through the middleware client,
// the bridge's data service and the websocket link to the application server's websocket
// front (the front nax_appserver runs) on loopback, against SQLite stepping the same query
// on its own connection to the same file and reading every column, in the same run. After
// the table it prints the most rows one answer of the service carried and "ratio: X.XX".
#include "appserver/wsfront.h"
#include "appserverbridge/javaserverhelper.h"
#include "appserverbridge/wscontainer.h"
#include "mwclient_bench.h"

namespace {

class TWebSocketRoute : public naxbench::TClientRoute {
 public:
  explicit TWebSocketRoute(appserver::TAppServer& server)
      : front_(server, appserver::TWebSocketFrontSettings{}),
        container_("127.0.0.1", std::to_string(front_.Port()), "/ws", "", 8192, 30000, false),
        helper_(container_) {
    helper_.StartServer();
  }
  mw::TkbmMWClientConnectionPool& Pool() override { return helper_.Pool(); }

 private:
  appserver::TWebSocketFront front_;
  apsbridge::TWebSocketContainer container_;
  apsbridge::TJavaDBWebsocketServerHelper helper_;
};

}  // namespace

int main(int argc, char** argv) {
  return naxbench::RunClientFetchBench(argc, argv, [](naxbench::TClientBenchData& data) {
    return std::unique_ptr<naxbench::TClientRoute>(std::make_unique<TWebSocketRoute>(*data.server));
  });
}
