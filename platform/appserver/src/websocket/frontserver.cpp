// The network half of the websocket front: accepting (plain or TLS), the HTTP upgrade on
// the configured path (others get 404), one read loop and one write queue per connection
// on its network thread, commands on the task pool (the few that touch nothing slow on the
// network thread), pushes and the announcement poll.
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "appserver/wsfront.h"
#include "websocket/frontcodec.h"
#include "websocket/frontcommands.h"
#include "websocket/frontrouting.h"
#include "appserver/javaerrors.h"

namespace appserver {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr int kNetworkThreads = 2;
// Messages of a reply's result made ahead of the socket: enough to cover a wake-up of the
// pool between two writes, few enough that a result never waits in memory whole.
constexpr int kFollowingInFlight = 4;

class IFrontConnection {
 public:
  explicit IFrontConnection(TAppServer& server) : ReadAhead(server) {}
  virtual ~IFrontConnection() = default;
  // These may be called from any thread.
  virtual void Send(std::string message) = 0;
  // written runs on the connection's network thread once the message is on the socket; never when
  // the connection closes first.
  virtual void SendThen(std::string message, std::function<void()> written) = 0;
  virtual void Close(websocket::close_code code, std::string reason) = 0;
  virtual void Drop() = 0;
  wsfront::TConnectionAccess Access;
  wsfront::TCursorReadAhead ReadAhead;
  std::atomic<int> Unanswered{0};   // work messages handed to the task pool, not yet answered
  std::atomic<int> PendingAuth{0};  // "Auth" messages handed to the hashing pool
};

bool SameAnnouncement(const TAnnouncement& a, const TAnnouncement& b) {
  return a.Active == b.Active && a.StartUtc == b.StartUtc && a.Message == b.Message;
}

}  // namespace

struct TWebSocketFront::TImpl {
  TAppServer& Server;
  TWebSocketFrontSettings Settings;
  wsfront::TFrontCommands Commands;
  // Declared before the loops, so they outlive them: a connection the loops still hold when
  // they are destroyed releases its count here.
  mutable std::mutex Mutex;  // Connections, PerAddress, Open, LastAnnounced, Stopped
  std::list<std::weak_ptr<IFrontConnection>> Connections;
  std::map<std::string, int> PerAddress;  // accepted connections not yet ended, by peer address
  int Open = 0;
  TAnnouncement LastAnnounced;
  bool Stopped = false;
  std::atomic<int> DelayMs{0};
  std::optional<ssl::context> Tls;  // outlives the connections' streams, which Loops hold
  // One event loop per network thread, each run by that thread alone; a connection lives
  // on one loop, so its handlers never change threads and need no strand, and a reply is
  // written by the thread that read its request.
  std::vector<std::unique_ptr<net::io_context>> Loops = MakeLoops();
  net::io_context& Ioc = *Loops.front();  // the acceptor's and the poll's
  tcp::acceptor Acceptor{Ioc};
  net::steady_timer PollTimer{Ioc};
  net::steady_timer AcceptRetry{Ioc};
  // Accept errors since the last one logged, and when that was (the acceptor's thread).
  int AcceptErrorsUnlogged = 0;
  std::optional<std::chrono::steady_clock::time_point> AcceptErrorLogged, CapRefusalLogged;
  std::atomic<long long> AcceptAttempts{0};
  std::atomic<long long> FollowingMade{0};
  std::atomic<int> FollowingInFlight{0};
  std::vector<net::executor_work_guard<net::io_context::executor_type>> Guards;
  std::vector<std::thread> IoThreads;
  std::size_t NextLoop = 0;  // on the acceptor's thread
  net::thread_pool Pool;
  net::thread_pool ControlPool;
  net::thread_pool AuthPool;
  net::thread_pool WriterPool;
  net::thread_pool ChangePool;
  std::uint16_t BoundPort = 0;


  TImpl(TAppServer& server, TWebSocketFrontSettings settings)
      : Server(server),
        Settings(std::move(settings)),
        Commands(server, Settings.MaxInflatedBytes, Settings.Log, Settings.ChangeLogLevel,
                 Settings.PreAuthInflatedBytes, Settings.MaxReplyBytes),
        Pool(static_cast<std::size_t>(std::max(2, Settings.Workers))),
        ControlPool(static_cast<std::size_t>(std::max(1, Settings.ControlWorkers))),
        AuthPool(static_cast<std::size_t>(std::max(1, Settings.AuthWorkers))),
        WriterPool(static_cast<std::size_t>(std::max(1, Settings.WriterWorkers))),
        ChangePool(static_cast<std::size_t>(std::max(1, Settings.ChangeWorkers))) {}

  static std::vector<std::unique_ptr<net::io_context>> MakeLoops() {
    std::vector<std::unique_ptr<net::io_context>> loops;
    for (int i = 0; i < kNetworkThreads; ++i) loops.push_back(std::make_unique<net::io_context>(1));
    return loops;
  }

  void Log(int level, const std::string& text) const {
    if (Settings.Log) Settings.Log(level, text);
  }

  std::vector<std::shared_ptr<IFrontConnection>> Live() {
    std::lock_guard lock(Mutex);
    std::vector<std::shared_ptr<IFrontConnection>> live;
    for (auto it = Connections.begin(); it != Connections.end();) {
      if (auto c = it->lock()) {
        live.push_back(std::move(c));
        ++it;
      } else {
        it = Connections.erase(it);
      }
    }
    return live;
  }

  void Register(const std::shared_ptr<IFrontConnection>& connection) {
    std::lock_guard lock(Mutex);
    Connections.push_back(connection);
  }

  void Start();
  void Accept();
  void OnAcceptError(const beast::error_code& ec);
  // Counts an accepted connection against the caps; false: it is over one.
  bool Admit(const std::string& address);
  void Release(const std::string& address);
  void Poll();
  void AnnounceIfChanged(const TAnnouncement& current);
  // onPool: the delay set by DelayNextReply applies only there (it must not stall the network thread).
  void Handle(const std::shared_ptr<IFrontConnection>& connection, const std::string& message, bool onPool);
  // Hands a received message on by its route (frontrouting.h).
  void Dispatch(const std::shared_ptr<IFrontConnection>& connection, std::string message);
  // Sends a reply; then, when set, runs on the pool once the reply is on the socket.
  void SendReply(const std::shared_ptr<IFrontConnection>& connection, std::string message, std::function<void()> then);
  // The messages that follow a reply (a report result's chunks), made one at a time.
  struct TFollowing {
    explicit TFollowing(wsfront::TNextMessage next) : Next(std::move(next)) {}
    wsfront::TNextMessage Next;
    std::mutex Mutex;
    int InFlight = 0;     // made and handed to the connection, not yet written
    bool Making = false;  // a thread makes and hands the next one: the order stays
    bool Ended = false;
  };
  // Makes the next messages of a reply on the pool and sends them, keeping a few in flight
  // so that the socket never waits for the next one to be made; more are made as they are
  // written, so a slow reader holds the rest back.
  void SendFollowing(const std::shared_ptr<IFrontConnection>& connection, const std::shared_ptr<TFollowing>& following);
  void Stop();
};

namespace {

template <class NextLayer>
class TConnection : public IFrontConnection, public std::enable_shared_from_this<TConnection<NextLayer>> {
 public:
  template <class... Args>
  TConnection(TWebSocketFront::TImpl& front, std::string address, Args&&... args)
      : IFrontConnection(front.Server), front_(front), address_(std::move(address)), ws_(std::forward<Args>(args)...) {}
  ~TConnection() override {
    // Its sessions now wait for a new connection, under the shorter expiry.
    for (const std::string& id : Access.Sessions()) front_.Server.UnlinkSession(id);
    front_.Release(address_);
  }

  void Start() {
    ReadAhead.SetOutlet([weak = this->weak_from_this(), &front = front_](std::string m, std::function<void()> then) {
      if (auto self = weak.lock()) front.SendReply(self, std::move(m), std::move(then));
    });
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTimeout);
    if constexpr (kTls) {
      ws_.next_layer().async_handshake(ssl::stream_base::server,
                                       [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec) {
                                           self->front_.Log(kLogInfo, "Соединение TLS не установлено: " + ec.message());
                                           return;
                                         }
                                         self->ReadRequest();
                                       });
    } else {
      ReadRequest();
    }
  }

  void Send(std::string message) override { SendThen(std::move(message), {}); }

  void SendThen(std::string message, std::function<void()> written) override {
    // On the connection's network thread (a command answered at once) the write starts here;
    // from the pool this queues onto that thread.
    net::dispatch(ws_.get_executor(),
                  [self = this->shared_from_this(), m = std::move(message), w = std::move(written)]() mutable {
                    if (self->closing_ || !self->open_) return;
                    self->queue_.push_back({std::move(m), std::move(w)});
                    if (self->queue_.size() == 1) self->Write();
                  });
  }

  void Close(websocket::close_code code, std::string reason) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), code, r = std::move(reason)] {
      if (self->closing_ || !self->open_) return;
      self->closing_ = true;
      self->ws_.async_close(websocket::close_reason(code, r), [self](beast::error_code) {});
    });
  }

  void Drop() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->closing_ = true;
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
      beast::get_lowest_layer(self->ws_).socket().close(ec);
    });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<NextLayer, beast::tcp_stream>;

  void ReadRequest() {
    http::async_read(ws_.next_layer(), buffer_, request_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       self->OnRequest();
                     });
  }

  void OnRequest() {
    std::string_view target(request_.target().data(), request_.target().size());
    target = target.substr(0, target.find('?'));
    if (!websocket::is_upgrade(request_) || target != front_.Settings.Path) {
      auto response = std::make_shared<http::response<http::string_body>>(http::status::not_found, request_.version());
      response->set(http::field::content_type, "text/plain");
      response->body() = "Not found";
      response->keep_alive(false);
      response->prepare_payload();
      http::async_write(ws_.next_layer(), *response,
                        [self = this->shared_from_this(), response](beast::error_code, std::size_t) {
                          beast::error_code ec;
                          beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
                        });
      return;
    }
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(front_.Settings.MaxMessageBytes);
    ws_.auto_fragment(false);
    ws_.binary(true);
    ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      self->front_.Register(self);
      self->Read();
    });
  }

  void Read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        if (ec == websocket::error::message_too_big)
          self->front_.Log(kLogWarning, "Сообщение превышает допустимый размер, соединение закрыто");
        self->open_ = false;
        return;
      }
      std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->front_.Dispatch(self, std::move(message));
      self->Read();
    });
  }

  void Write() {
    ws_.async_write(net::buffer(queue_.front().Message),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->queue_.clear();
                        return;
                      }
                      std::function<void()> written = std::move(self->queue_.front().Written);
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->Write();
                      if (written) written();
                    });
  }

  TWebSocketFront::TImpl& front_;
  std::string address_;  // counted against the caps until the connection ends
  websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  struct TQueued {
    std::string Message;
    std::function<void()> Written;
  };
  std::deque<TQueued> queue_;  // the front message is being written
  bool open_ = false;
  bool closing_ = false;
};

}  // namespace

void TWebSocketFront::TImpl::Start() {
  if (!Settings.TlsCertFile.empty() || !Settings.TlsKeyFile.empty()) {
    if (Settings.TlsCertFile.empty() || Settings.TlsKeyFile.empty())
      throw EWebSocketFrontError("Для wss нужны и сертификат, и ключ");
    try {
      Tls.emplace(ssl::context::tls_server);
      Tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      Tls->use_certificate_chain_file(Settings.TlsCertFile);
      Tls->use_private_key_file(Settings.TlsKeyFile, ssl::context::pem);
    } catch (const std::exception& e) {
      throw EWebSocketFrontError(std::string("Не удалось загрузить сертификат или ключ TLS: ") + e.what());
    }
  }
  try {
    const tcp::endpoint endpoint(net::ip::make_address(Settings.ListenAddress), Settings.Port);
    Acceptor.open(endpoint.protocol());
    Acceptor.set_option(net::socket_base::reuse_address(true));
    Acceptor.bind(endpoint);
    Acceptor.listen(net::socket_base::max_listen_connections);
    BoundPort = Acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    throw EWebSocketFrontError("Не удалось открыть адрес " + Settings.ListenAddress + ":" +
                               std::to_string(Settings.Port) + ": " + e.what());
  }
  LastAnnounced = Server.CurrentAnnouncement();
  // A loop makes its descriptors for waiting (epoll, eventfd, timerfd) with its first socket;
  // made here, they never wait for a connection accepted when no descriptor is left, which
  // would otherwise end the program with "Too many open files".
  for (auto& loop : Loops) tcp::socket warm(*loop);
  for (auto& loop : Loops) Guards.push_back(net::make_work_guard(*loop));
  Accept();
  Poll();
  for (auto& loop : Loops) IoThreads.emplace_back([&loop = *loop] { loop.run(); });
}

void TWebSocketFront::TImpl::Accept() {
  net::io_context& loop = *Loops[NextLoop++ % Loops.size()];
  ++AcceptAttempts;
  Acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!Acceptor.is_open()) return;
      return OnAcceptError(ec);
    }
    beast::error_code ignored;
    const auto peer = socket.remote_endpoint(ignored);
    const std::string address = ignored ? std::string() : peer.address().to_string();
    if (!Admit(address)) {
      socket.close(ignored);
      return Accept();
    }
    // Replies are small and answer a request: they go out at once.
    socket.set_option(tcp::no_delay(true), ignored);
    // The connection starts on its own loop.
    const auto executor = socket.get_executor();
    if (Tls)
      net::post(executor, [c = std::make_shared<TConnection<beast::ssl_stream<beast::tcp_stream>>>(
                               *this, address, std::move(socket), *Tls)] { c->Start(); });
    else
      net::post(executor, [c = std::make_shared<TConnection<beast::tcp_stream>>(*this, address, std::move(socket))] {
        c->Start();
      });
    Accept();
  });
}

void TWebSocketFront::TImpl::OnAcceptError(const beast::error_code& ec) {
  // With no descriptor left an accept fails at once again: wait a little, log seldom.
  const auto now = std::chrono::steady_clock::now();
  if (!AcceptErrorLogged || now - *AcceptErrorLogged >= std::chrono::milliseconds(Settings.AcceptErrorLogMs)) {
    Log(kLogWarning, "Ошибка приёма соединения: " + ec.message() +
                         (AcceptErrorsUnlogged ? " (ещё ошибок с прошлой записи: " +
                                                     std::to_string(AcceptErrorsUnlogged) + ")"
                                               : std::string()));
    AcceptErrorLogged = now;
    AcceptErrorsUnlogged = 0;
  } else {
    ++AcceptErrorsUnlogged;
  }
  AcceptRetry.expires_after(std::chrono::milliseconds(std::max(1, Settings.AcceptRetryMs)));
  AcceptRetry.async_wait([this](beast::error_code waited) {
    if (!waited && Acceptor.is_open()) Accept();
  });
}

bool TWebSocketFront::TImpl::Admit(const std::string& address) {
  bool total = false;
  {
    std::lock_guard lock(Mutex);
    int& fromAddress = PerAddress[address];
    if (Open < Settings.MaxConnections && fromAddress < Settings.MaxConnectionsPerAddress) {
      ++fromAddress;
      ++Open;
      return true;
    }
    total = Open >= Settings.MaxConnections;
    if (fromAddress == 0) PerAddress.erase(address);
  }
  // Logged at most once per interval, as accept errors are.
  const auto now = std::chrono::steady_clock::now();
  if (!CapRefusalLogged || now - *CapRefusalLogged >= std::chrono::milliseconds(Settings.AcceptErrorLogMs)) {
    CapRefusalLogged = now;
    Log(kLogWarning, std::string("Соединение отклонено: превышено число соединений") + (total ? "" : " с одного адреса"));
  }
  return false;
}

void TWebSocketFront::TImpl::Release(const std::string& address) {
  std::lock_guard lock(Mutex);
  --Open;
  if (--PerAddress[address] <= 0) PerAddress.erase(address);
}

void TWebSocketFront::TImpl::Poll() {
  PollTimer.expires_after(std::chrono::milliseconds(std::max(10, Settings.AnnouncementPollMs)));
  PollTimer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    // The engine may read the database: not on the network threads.
    net::post(Pool, [this] {
      try {
        AnnounceIfChanged(Server.CurrentAnnouncement());
      } catch (const std::exception& e) {
        Log(kLogError, std::string("Чтение объявления о регламентных работах: ") + e.what());
      }
      net::post(Ioc, [this] {
        std::lock_guard lock(Mutex);
        if (!Stopped) Poll();
      });
    });
  });
}

void TWebSocketFront::TImpl::AnnounceIfChanged(const TAnnouncement& current) {
  {
    std::lock_guard lock(Mutex);
    if (SameAnnouncement(current, LastAnnounced)) return;
    LastAnnounced = current;
  }
  if (!current.Active) return;
  Log(kLogInfo, "Рассылка объявления о регламентных работах");
  for (const auto& c : Live()) c->Send(wsfront::ShutdownPush(current, c->Access.GzipPushes()));
}

void TWebSocketFront::TImpl::Handle(const std::shared_ptr<IFrontConnection>& connection, const std::string& message,
                                    bool onPool) {
  wsfront::TCommandOutcome outcome;
  try {
    outcome = Commands.Run(message, connection->Access, &connection->ReadAhead);
  } catch (const wsfront::EFrontMessageTooBig& e) {
    Log(kLogWarning, std::string("Сообщение отклонено, соединение закрыто: ") + e.what());
    connection->Close(websocket::close_code::too_big, "Сообщение слишком велико");
    return;
  } catch (const std::exception& e) {
    Log(kLogWarning, std::string("Сообщение отклонено, соединение закрыто: ") + e.what());
    connection->Close(websocket::close_code::bad_payload, "Неверное сообщение");
    return;
  }
  if (outcome.Ignored) {
    Log(kLogDebug, "Сообщение без известного префикса пропущено");
    return;
  }
  if (outcome.Reply) {
    if (const int delay = onPool ? DelayMs.exchange(0) : 0; delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    SendReply(connection, std::move(*outcome.Reply), std::move(outcome.AfterWritten));
  }
  if (outcome.Follow) SendFollowing(connection, std::make_shared<TFollowing>(std::move(outcome.Follow)));
  if (outcome.AnnounceHere) {
    const TAnnouncement a = Server.CurrentAnnouncement();
    if (a.Active) connection->Send(wsfront::ShutdownPush(a, connection->Access.GzipPushes()));
  }
  if (outcome.AnnouncementChanged) AnnounceIfChanged(Server.CurrentAnnouncement());
}

void TWebSocketFront::TImpl::Dispatch(const std::shared_ptr<IFrontConnection>& connection, std::string message) {
  const wsfront::TRoutedMessage routed = wsfront::RouteMessage(message, connection->Access.Authenticated());
  // A test delay sends everything through the task pool, so the network thread never sleeps.
  const bool delayed = DelayMs.load() != 0;
  if (!delayed && (routed.Route == wsfront::TRoute::AtOnce ||
                   (routed.Route == wsfront::TRoute::Work &&
                    wsfront::TFrontCommands::AnswersFromReadAhead(message, connection->ReadAhead))))
    return Handle(connection, message, false);
  auto refuse = [&](const std::string& text) {
    Log(kLogWarning, "Команда " + routed.Name + " отклонена: " + text);
    if (routed.Replies) connection->Send(wsfront::RefusalReply(routed, ServiceErrorText(text)));
  };
  if (!delayed && routed.Route == wsfront::TRoute::Control)
    return net::post(ControlPool, [this, connection, m = std::move(message)] { Handle(connection, m, true); });
  if (!delayed && routed.Route == wsfront::TRoute::Auth) {
    if (connection->PendingAuth.fetch_add(1) >= Settings.MaxPendingAuthPerConnection) {
      --connection->PendingAuth;
      return refuse("слишком много попыток входа на соединении одновременно (не более " +
                    std::to_string(Settings.MaxPendingAuthPerConnection) + ")");
    }
    return net::post(AuthPool, [this, connection, m = std::move(message)] {
      Handle(connection, m, true);
      --connection->PendingAuth;
    });
  }
  if (connection->Unanswered.fetch_add(1) >= Settings.MaxUnansweredPerConnection) {
    --connection->Unanswered;
    return refuse("слишком много неотвеченных запросов на соединении (не более " +
                  std::to_string(Settings.MaxUnansweredPerConnection) + ")");
  }
  // Where writers take turns at one lock, a data change that waits for its turn holds a
  // thread of its own pool, never one of the readers'; the holder's work has a pool too.
  const bool holder = !routed.SessionId.empty() && Server.SessionWrites(routed.SessionId);
  const bool change = routed.Name == "ExecuteCommand" && Server.WritersTakeTurns();
  net::thread_pool& pool = holder ? WriterPool : change ? ChangePool : Pool;
  net::post(pool, [this, connection, m = std::move(message)] {
    Handle(connection, m, true);
    --connection->Unanswered;
  });
}

void TWebSocketFront::TImpl::SendReply(const std::shared_ptr<IFrontConnection>& connection, std::string message,
                                       std::function<void()> then) {
  if (!then) return connection->Send(std::move(message));
  connection->SendThen(std::move(message), [this, weak = std::weak_ptr(connection), then = std::move(then)] {
    if (auto c = weak.lock()) net::post(Pool, [c, then] { then(); });
  });
}

void TWebSocketFront::TImpl::SendFollowing(const std::shared_ptr<IFrontConnection>& connection,
                                           const std::shared_ptr<TFollowing>& following) {
  TFollowing& f = *following;
  std::unique_lock lock(f.Mutex);
  while (!f.Ended && !f.Making && f.InFlight < kFollowingInFlight) {
    f.Making = true;
    ++f.InFlight;
    ++FollowingInFlight;
    lock.unlock();
    std::optional<std::string> message;
    try {
      message = f.Next();
    } catch (const std::exception& e) {
      // The client waits for the rest of the result and ends on its time-out.
      Log(kLogError, std::string("Передача результата отчета прервана: ") + e.what());
    }
    // Handed over while this thread still makes: the connection writes in that order.
    if (message) {
      ++FollowingMade;
      connection->SendThen(std::move(*message), [this, connection, following] {
        {
          std::lock_guard written(following->Mutex);
          --following->InFlight;
        }
        --FollowingInFlight;
        net::post(Pool, [this, connection, following] { SendFollowing(connection, following); });
      });
    }
    lock.lock();
    f.Making = false;
    if (!message) {
      --f.InFlight;
      --FollowingInFlight;
      f.Ended = true;
    }
  }
}

void TWebSocketFront::TImpl::Stop() {
  {
    std::lock_guard lock(Mutex);
    if (Stopped) return;
    Stopped = true;
  }
  net::post(Ioc, [this] {
    beast::error_code ec;
    Acceptor.close(ec);
    PollTimer.cancel();
    AcceptRetry.cancel();
  });
  for (const auto& c : Live()) c->Close(websocket::close_code::going_away, "");
  // The close handshakes get a moment; connections that do not answer are cut below.
  for (int i = 0; i < 50 && !Live().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ControlPool.join();
  AuthPool.join();
  WriterPool.join();
  ChangePool.join();
  Pool.join();
  Guards.clear();
  for (auto& loop : Loops) loop->stop();
  for (std::thread& t : IoThreads) t.join();
  IoThreads.clear();
}

TWebSocketFront::TWebSocketFront(TAppServer& server, TWebSocketFrontSettings settings)
    : impl_(std::make_shared<TImpl>(server, std::move(settings))) {
  impl_->Start();
}

TWebSocketFront::~TWebSocketFront() { Stop(); }

std::uint16_t TWebSocketFront::Port() const { return impl_->BoundPort; }

void TWebSocketFront::Stop() { impl_->Stop(); }

void TWebSocketFront::Push(const std::string& name, const core::VariantArray& values) {
  for (const auto& c : impl_->Live()) c->Send(wsfront::NotifyPush(name, values, c->Access.GzipPushes()));
}

void TWebSocketFront::DelayNextReply(int milliseconds) { impl_->DelayMs = milliseconds; }

void TWebSocketFront::DropConnections() {
  for (const auto& c : impl_->Live()) c->Drop();
}

std::size_t TWebSocketFront::ConnectionCount() const { return impl_->Live().size(); }

long long TWebSocketFront::AcceptAttempts() const { return impl_->AcceptAttempts.load(); }

TWebSocketFront::TFollowingCounts TWebSocketFront::FollowingCounts() const {
  return {impl_->FollowingMade.load(), impl_->FollowingInFlight.load()};
}

}  // namespace appserver
