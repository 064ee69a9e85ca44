// ws_bench: the round trip of a small command ("GetVersions") through the websocket
// container, the link and the application server's websocket front on loopback, against
// a bare Beast client and echo server exchanging messages of the same sizes, in the same
// run. After the table it prints "ratio: X.XX": the route's median over the echo's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "appserver/init.h"
#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "appserverbridge/init.h"
#include "appserverbridge/wscommands.h"
#include "appserverbridge/wscontainer.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"
#include "bench_server.h"
#include "median_reporter.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// A Beast server answering every message with a fixed reply, one thread per connection.
class TEchoServer {
 public:
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns, even if the accept has not run yet. The thread serves a single
  // connection and then ends.
  explicit TEchoServer(std::string reply) : reply_(std::move(reply)) {
    acceptor_.open(tcp::v4());
    // Port 0 lets the system pick a free port, which Port() reads back.
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::thread([this] {
      tcp::socket socket(ioc_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept(ec);
      ws.binary(true);
      ws.auto_fragment(false);
      // A failed handshake leaves ec set, so the loop is skipped. The client's close makes the
      // read fail and ends it.
      for (beast::flat_buffer buffer; !ec; buffer.clear()) {
        ws.read(buffer, ec);
        if (!ec) ws.write(net::buffer(reply_), ec);
      }
    });
  }
  // The join waits for the serving loop to end, so the client must close its connection before
  // this object is destroyed.
  ~TEchoServer() { thread_.join(); }
  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  std::string reply_;
  net::io_context ioc_;
  // Built from ioc_, so it must stay declared after it.
  tcp::acceptor acceptor_{ioc_};
  std::thread thread_;
};

struct TBench {
  std::string dir, path;
  std::unique_ptr<appserver::TAppServer> server;
  std::unique_ptr<appserver::TWebSocketFront> front;
  std::unique_ptr<apsbridge::TWebSocketContainer> container;
  std::size_t requestSize = 0, replySize = 0;

  TBench() {
    apsbridge::Initialize();
    // mkdtemp writes the unique suffix into its argument, which therefore has to be a modifiable
    // array.
    char pattern[] = "/tmp/nax_ws_bench_XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/nax.db";
    auto dictionary = dataschema::LoadSchemaSpecFromText(dataschema::BuiltinSchemaText());
    server = naxbench::MakeBenchServer(path, dictionary, "");
    // The order matters: the front is built on the server, and the container needs the port the
    // front is listening on.
    front = std::make_unique<appserver::TWebSocketFront>(*server, appserver::TWebSocketFrontSettings{});
    container = std::make_unique<apsbridge::TWebSocketContainer>("127.0.0.1", std::to_string(front->Port()), "/ws", "",
                                                                 8192, 10000, false);
    apsbridge::ConnectToAppServer(*container, naxbench::kBenchLogin, naxbench::kBenchPassword, "NAX");
    // The sizes of the measured exchange, for the echo.
    apsbridge::TWebSocketCommandContext request(false);
    apsbridge::WriteGetVersions(1, request.GetOutputStream());
    requestSize = static_cast<std::size_t>(request.GetReadyForSendStream().Size());
    // The reply size is not measured on the wire. A real call supplies the version strings, and
    // the reply is rebuilt from the command name, a number and those strings, so a changed reply
    // format must be mirrored here or the echo stops being comparable.
    const core::VariantArray versions = apsbridge::wsGetVersions(*container);
    apsbridge::TWebSocketCommandContext reply(false);
    apsbridge::WriteString("GetVersions", reply.GetOutputStream());
    apsbridge::WriteInt64(1, reply.GetOutputStream());
    for (const core::Variant& v : versions) apsbridge::WriteString(v.AsString(), reply.GetOutputStream());
    replySize = static_cast<std::size_t>(reply.GetReadyForSendStream().Size());
  }
  // Tears down from client to server, the reverse of construction. The directory goes last because
  // the database lies in it, and the error_code overload keeps a failed removal from throwing out
  // of the destructor.
  ~TBench() {
    container.reset();
    front.reset();
    server.reset();
    apsbridge::Finalize();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

std::unique_ptr<TBench> g_bench;
// Builds the fixture on first use; later calls share the same server and logged-in container.
TBench& Bench() {
  if (!g_bench) g_bench = std::make_unique<TBench>();
  return *g_bench;
}

void BM_WsGetVersions(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(apsbridge::wsGetVersions(*b.container));
}

void BM_BeastEcho(benchmark::State& state) {
  TBench& b = Bench();
  // Only the length of the payload matters here, not its content.
  TEchoServer echo(std::string(b.replySize, 'r'));
  net::io_context ioc;
  websocket::stream<tcp::socket> ws(ioc);
  ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), echo.Port()));
  ws.handshake("127.0.0.1", "/ws");
  ws.binary(true);
  ws.auto_fragment(false);
  const std::string request(b.requestSize, 'q');
  beast::flat_buffer buffer;
  for (auto _ : state) {
    ws.write(net::buffer(request));
    // A read appends to the buffer, so without the clear it would grow with every iteration.
    buffer.clear();
    ws.read(buffer);
    benchmark::DoNotOptimize(buffer.size());
  }
  // Ends the echo thread's read; echo, declared before ws, can then join when it is destroyed.
  ws.close(websocket::close_code::normal);
}

// The front alone: a bare Beast client sends the container's exact messages (Auth, then
// GetVersions) and reads the replies, so the container's share shows against the route.
void BM_FrontGetVersions(benchmark::State& state) {
  TBench& b = Bench();
  net::io_context ioc;
  websocket::stream<tcp::socket> ws(ioc);
  ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), b.front->Port()));
  ws.handshake("127.0.0.1", "/ws");
  ws.binary(true);
  ws.auto_fragment(false);
  // Copies the bytes out, because ctx and its stream end with the call.
  auto message = [](const std::function<void(core::TStream&)>& write) {
    apsbridge::TWebSocketCommandContext ctx(false);
    write(ctx.GetOutputStream());
    core::TMemoryStream& m = ctx.GetReadyForSendStream();
    return std::string(reinterpret_cast<const char*>(m.Data().data()), static_cast<std::size_t>(m.Size()));
  };
  beast::flat_buffer buffer;
  // The temporary string lives until the end of this statement, which is enough for a blocking
  // write but would not be for an asynchronous one.
  ws.write(net::buffer(message([](core::TStream& o) {
    apsbridge::WriteAuth(1, naxbench::kBenchLogin, naxbench::kBenchPassword, "NAX", "{}", o);
  })));
  ws.read(buffer);
  // Serialized once, outside the timed loop, so this benchmark leaves out the cost of building the
  // command.
  const std::string request = message([](core::TStream& o) { apsbridge::WriteGetVersions(2, o); });
  for (auto _ : state) {
    ws.write(net::buffer(request));
    buffer.clear();
    ws.read(buffer);
    benchmark::DoNotOptimize(buffer.size());
  }
  ws.close(websocket::close_code::normal);
}

// With seven repetitions the median is the fourth value in order, so a few slow runs barely move
// it.
BENCHMARK(BM_WsGetVersions)->Repetitions(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontGetVersions)->Repetitions(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BeastEcho)->Repetitions(7)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The two names must match the registered functions. Medians of 60 and 20 microseconds, for
  // example, give a ratio of 3.00; BM_FrontGetVersions takes no part in it.
  const int rc = naxbench::RunAndPrintRatio(
      argc, argv, [] { Bench(); }, "BM_WsGetVersions", "BM_BeastEcho");
  // Releases the fixture inside main instead of leaving it to static destruction, where other
  // globals it relies on might already be gone.
  g_bench.reset();
  return rc;
}
