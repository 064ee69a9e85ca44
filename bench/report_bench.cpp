// report_bench: an express report run of an 8 MB CSV result through the websocket
// container, the link and the application server's front (query, CSV, gzip in chunks,
// chunks to a temporary file, inflated in 32768-byte steps) against the same compressed
// chunks, the very messages the front sent for the run, sent by a bare Beast server on loopback to a bare
// Beast client that decodes them, appends them to a temporary file and inflates it in the
// same steps. After the table it prints "ratio: X.XX": the route's median over the bare one's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "appserver/init.h"
#include "appserver/reports.h"
#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "appserverbridge/init.h"
#include "appserverbridge/wscommands.h"
#include "appserverbridge/wscontainer.h"
#include "appserverbridge/wsmsgpack.h"
#include "appserverbridge/wsreports.h"
#include "bench_server.h"
#include "core/files.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "dataschema/systemdb.h"
#include "median_reporter.h"
#include "mwhost/reportjob.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// 8u << 20 is 8388608. It is a target and not an exact size: it is divided by the estimated row
// length to get the number of rows.
constexpr std::size_t kResultBytes = 8u << 20;
constexpr std::size_t kStep = 32768;

// Lets the callback write one command into a fresh context and returns the finished message. The
// bytes are copied into a string because the stream belongs to the context, which dies on return.
std::string MessageOf(const std::function<void(core::TStream&)>& write) {
  apsbridge::TWebSocketCommandContext ctx(false);
  write(ctx.GetOutputStream());
  core::TMemoryStream& m = ctx.GetReadyForSendStream();
  return std::string(reinterpret_cast<const char*>(m.Data().data()), static_cast<std::size_t>(m.Size()));
}

// Answers every message with the fixed messages of one express run.
class TChunkServer {
 public:
  // Binding to port 0 lets the system choose a free port, which Port() reads back. Listening
  // starts before the thread does, so a client may connect as soon as the constructor returns,
  // even if accept has not been reached yet.
  explicit TChunkServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    // Serves a single connection. Any error, including the client's close, sets ec and ends the
    // loop and the thread.
    thread_ = std::thread([this] {
      tcp::socket socket(ioc_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      // Turns off Nagle's algorithm, so small messages are not held back waiting for
      // acknowledgements. The client side of the comparison does the same.
      socket.set_option(tcp::no_delay(true), ec);
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept(ec);
      ws.binary(true);
      // Sends each reply as one frame rather than letting Beast split it.
      ws.auto_fragment(false);
      // read appends to the buffer, so it is cleared after each round to keep old requests from
      // piling up.
      for (beast::flat_buffer buffer; !ec; buffer.clear()) {
        ws.read(buffer, ec);
        for (std::size_t i = 0; !ec && i < replies_.size(); ++i) ws.write(net::buffer(replies_[i]), ec);
      }
    });
  }
  // The join waits for the read loop to end, so the client has to close its connection before this
  // object is destroyed.
  ~TChunkServer() { thread_.join(); }
  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  std::vector<std::string> replies_;
  // Must stay above acceptor_, whose initializer uses it: members are constructed in the order
  // they are declared.
  net::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::thread thread_;
};

struct TBench {
  std::string dir, path, paramFile;
  std::unique_ptr<appserver::TAppServer> server;
  std::unique_ptr<appserver::TWebSocketFront> front;
  std::unique_ptr<apsbridge::TWebSocketContainer> container;
  std::string session;
  mwhost::TReportJob job;
  std::string request;               // a "RunReport" message of the route's size
  std::vector<std::string> replies;  // the front's header and chunk messages

  TBench() {
    apsbridge::Initialize();
    // mkdtemp overwrites the X characters in place with the chosen suffix, so this has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/nax_report_bench_XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/nax.db";
    auto dictionary = dataschema::LoadSchemaSpecFromText(dataschema::BuiltinSchemaText());
    // About 150 bytes a row of CSV: 56 000 rows make 8 MB.
    server = naxbench::MakeBenchServer(path, dictionary,
                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                           std::to_string(kResultBytes / 150) +
                                           ") INSERT INTO SETTINGS(KLYUCHNASTR, ZNACHTEKST) SELECT printf('k%07d', i), "
                                           "printf('значение строки %d, %s', i, hex(randomblob(48))) FROM n");
    // The front refers to the server, and the container below connects to the front's port, so the
    // three are created in this order.
    front = std::make_unique<appserver::TWebSocketFront>(*server, appserver::TWebSocketFrontSettings{});
    container = std::make_unique<apsbridge::TWebSocketContainer>("127.0.0.1", std::to_string(front->Port()), "/ws", "",
                                                                 8192, 60000, false);
    session = apsbridge::ConnectToAppServer(*container, naxbench::kBenchLogin, naxbench::kBenchPassword, "NAX");

    using namespace stmtree;
    std::unique_ptr<TSqlObject> built = QuerySelect()
                                            ->Column(QRName("s", "КлючНастр"))
                                            ->Column(QRName("s", "ЗначТекст"))
                                            ->From("SETTINGS", "s")
                                            ->Build();
    // built keeps ownership of the original tree. The distillation gets a plain pointer and
    // returns a separate owner for its result.
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(dynamic_cast<TSqlQuery*>(built.get()), dictionary, "sqlite", false);
    paramFile = dir + "/params.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any run of the job.
    std::ofstream(paramFile) << "query=" << SerializeToJson(distilled.get()) << "\n";
    job.T9 = "csv";
    job.W1 = "bench";
    job.ParamFileName = paramFile;

    // The three writes share one stream and so form a single message: the command, the parameter
    // lines, then a closing boolean.
    request = MessageOf([&](core::TStream& o) {
      apsbridge::RunReport(1, "REQ", false, job, o);
      apsbridge::WriteReportParamLines(job, o);
      apsbridge::WriteBoolean(false, o);
    });
    // The reference's messages: the front's own header and chunks for this request,
    // taken by a bare client that authenticated on the front.
    {
      net::io_context ioc;
      websocket::stream<tcp::socket> ws(ioc);
      ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), front->Port()));
      ws.handshake("127.0.0.1", "/ws");
      ws.binary(true);
      // Raises the limit to 67108864 bytes; Beast refuses messages over 16 MB by default.
      ws.read_message_max(64u << 20);
      beast::flat_buffer buffer;
      ws.write(net::buffer(MessageOf([](core::TStream& o) {
        apsbridge::WriteAuth(1, naxbench::kBenchLogin, naxbench::kBenchPassword, "NAX", "{}", o);
      })));
      // Takes the answer to the authentication, which must not end up among the recorded replies.
      ws.read(buffer);
      ws.write(net::buffer(request));
      for (;;) {
        buffer.clear();
        ws.read(buffer);
        // Stored before it is examined, so the empty chunk that ends the run is recorded as well.
        // BM_BeastChunks relies on it to leave its read loop.
        replies.push_back(beast::buffers_to_string(buffer.data()));
        // The first reply is the header, which has a different layout from the chunks and is not
        // tested for the end.
        if (replies.size() == 1) continue;
        const auto* p = static_cast<const std::uint8_t*>(buffer.data().data());
        auto body = apsbridge::OpenMessageBody(core::Bytes(p, p + buffer.size()));
        apsbridge::ReadStringFromStrm(*body);
        apsbridge::ReadInt64FromStrm(*body);
        if (apsbridge::ReadBinaryFromStrm(*body).empty()) break;
      }
      ws.close(websocket::close_code::normal);
    }
    // Adds up whole messages, header and command fields included, so the printed figure is
    // slightly above the compressed data alone.
    std::size_t gzBytes = 0;
    for (const std::string& m : replies) gzBytes += m.size();
    apsbridge::TReportOutputStream output;
    std::int64_t size = 0;
    apsbridge::wsExpressRunReport(*container, session, "", job, output.Stream(), size);
    const core::Bytes& plain = static_cast<core::TMemoryStream&>(output.Stream()).Data();
    std::printf("result %zu bytes, %zu in %zu messages\n", plain.size(), gzBytes, replies.size());
  }
  // Takes things down from the client inwards: the container leaves the front, then the front goes
  // before the server it refers to. The directory is removed last, once the database is no longer
  // in use.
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
TBench& Bench() {
  if (!g_bench) g_bench = std::make_unique<TBench>();
  return *g_bench;
}

void BM_ExpressRunReport(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) {
    // A new output for each iteration, so that results do not pile up from run to run.
    apsbridge::TReportOutputStream output;
    std::int64_t size = 0;
    apsbridge::wsExpressRunReport(*b.container, b.session, "", b.job, output.Stream(), size);
    benchmark::DoNotOptimize(size);
  }
}

// Inflates the file from its start into out in kStep-byte steps.
void InflateFile(core::TStream& file, core::TStream& out) {
  // The chunks were just appended, so the position stands at the end of the file and reading would
  // otherwise find nothing.
  file.SetPosition(0);
  z_stream z{};
  // 31 is 15 + 16: the largest window, plus zlib's flag for a gzip header and trailer.
  inflateInit2(&z, 31);
  unsigned char in[kStep], buf[kStep];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const std::size_t n = file.Read(in, sizeof in);
    if (n == 0) break;
    z.next_in = in;
    z.avail_in = static_cast<uInt>(n);
    // One input block can inflate to more than one output block, so inflate is called until the
    // input is used up. Each call writes just what it produced: with 768 bytes of buf left free,
    // 32000 are written.
    while (z.avail_in > 0 && rc != Z_STREAM_END) {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      out.WriteBuffer(buf, sizeof buf - z.avail_out);
    }
  }
  inflateEnd(&z);
}

void BM_BeastChunks(benchmark::State& state) {
  TBench& b = Bench();
  // Declared before ws, so it is destroyed after it.
  TChunkServer peer(b.replies);
  net::io_context ioc;
  websocket::stream<tcp::socket> ws(ioc);
  ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), peer.Port()));
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.handshake("127.0.0.1", "/ws");
  ws.binary(true);
  ws.auto_fragment(false);
  ws.read_message_max(64u << 20);
  beast::flat_buffer buffer;
  for (auto _ : state) {
    ws.write(net::buffer(b.request));
    auto file = core::CreateTempFileStream();
    core::TMemoryStream out;
    // Set anew for each iteration, because the peer replays the whole list, header first, for
    // every request.
    bool header = true;
    for (;;) {
      buffer.clear();
      ws.read(buffer);
      const auto* p = static_cast<const std::uint8_t*>(buffer.data().data());
      auto body = apsbridge::OpenMessageBody(core::Bytes(p, p + buffer.size()));
      apsbridge::ReadStringFromStrm(*body);
      apsbridge::ReadInt64FromStrm(*body);
      if (header) {
        // In the header a boolean and a second integer stand where a chunk has its binary data.
        // The values are read and dropped.
        apsbridge::ReadBooleanFromStrm(*body);
        apsbridge::ReadInt64FromStrm(*body);
        header = false;
        continue;
      }
      const std::string chunk = apsbridge::ReadBinaryFromStrm(*body);
      // The empty chunk is the last recorded reply, so stopping here leaves no unread message for
      // the next iteration to mistake for its header.
      if (chunk.empty()) break;
      file->WriteBuffer(chunk.data(), chunk.size());
    }
    InflateFile(*file, out);
    benchmark::DoNotOptimize(out.Size());
  }
  // Makes the peer's read fail, which ends its thread and lets the join in ~TChunkServer return.
  ws.close(websocket::close_code::normal);
}

BENCHMARK(BM_ExpressRunReport)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeastChunks)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int rc = naxbench::RunAndPrintRatio(
      argc, argv, [] { Bench(); }, "BM_ExpressRunReport", "BM_BeastChunks");
  // Destroys the bench while main is still running, so the server stops and the directory is
  // deleted before static objects are torn down.
  g_bench.reset();
  return rc;
}
