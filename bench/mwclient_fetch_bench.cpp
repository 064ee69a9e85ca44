// Opening a 100 000-row table and going to its last record through the middleware client
// (TDravoDBkbmMW_Connection and its dataset), the bridge's data service and the in-process
// route, against SQLite stepping the same query on its own connection to the same file and
// reading every column, in the same run. After the table it prints the most rows one answer
// of the service carried and "ratio: X.XX": the client's median time over SQLite's.
#include "appserverbridge/javaserverhelper.h"
#include "mwclient_bench.h"

namespace {

class TInProcessRoute : public naxbench::TClientRoute {
 public:
  explicit TInProcessRoute(appserver::TAppServer& server)
      : helper_(std::shared_ptr<appserver::IJavaCaller>(std::shared_ptr<void>(), &server)) {
    helper_.StartServer();
  }
  mw::TkbmMWClientConnectionPool& Pool() override { return helper_.Pool(); }

 private:
  apsbridge::TJavaDBStmtreeServerHelper helper_;
};

}  // namespace

int main(int argc, char** argv) {
  return naxbench::RunClientFetchBench(argc, argv, [](naxbench::TClientBenchData& data) {
    return std::unique_ptr<naxbench::TClientRoute>(std::make_unique<TInProcessRoute>(*data.server));
  });
}
