#include "appserverbridge/wscontainer.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "core/casefold.h"
#include "core/log.h"
#include "mwhost/errors.h"
#include "servercalls/functionutils.h"
#include "servercalls/javaerrors.h"
#include "servercalls/valuetext.h"
#include "websocket/wsconnection.h"

namespace apsbridge {

using Clock = std::chrono::steady_clock;

namespace {
constexpr const char* kClosedText = "Соединение было закрыто";
constexpr const char* kServerErrorText = "Ошибка выполнения на сервере приложений";
constexpr int kCancelCode = 0x200FFFC;
constexpr std::size_t kMaxServerCommands = 1000;
constexpr std::size_t kDroppedServerCommands = 250;
constexpr auto kReopenPeriod = std::chrono::milliseconds(60000);
constexpr auto kReopenPause = std::chrono::milliseconds(2000);
constexpr auto kReplySpin = std::chrono::microseconds(100);

[[noreturn]] void RaiseCancelled() {
  throw mwhost::EServerCancelRequestException(kCancelCode, mwhost::SCancelRequestMessage);
}

// "YYYY-MM-DD hh:nn:ss"
core::TDateTime ParseServerDateTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 || h > 23 ||
      mi > 59 || s > 59)
    throw EWebSocketDataError("Неверная дата начала остановки сервера: " + text);
  return core::EncodeDate(y, mo, d) + core::EncodeTime(h, mi, s);
}
}  // namespace

// The waiting point of one request: an auto-reset event, the reply or replies, and the
// failure or cancel state.
class TResponseWaiter {
 public:
  explicit TResponseWaiter(bool queued) : queued_(queued) {}
  ~TResponseWaiter() { EndIoWait(true); }

  // The request goes out on io: the wait begins before the send, so that a free I/O turn
  // is the caller's, and the caller writes its request and reads its reply itself.
  // A request of several replies leaves the loop to the connection's thread for its whole
  // wait: that thread reads the next reply while the caller handles the last.
  void BeginIoWait(std::shared_ptr<websocket::TDravoWebSocketClientConnection> io) {
    const bool turn = io->BeginWait(!queued_);
    std::lock_guard lock(m_);
    io_ = std::move(io);
    ioWaitBegun_ = true;
    holdsTurn_ = turn;
  }

  // Notified after the lock is let go, so the woken caller does not wait for it. Callers
  // hold the container's waiter lock, which keeps the waiter alive meanwhile. A caller
  // running the I/O loop is made to look.
  void Signal() {
    std::shared_ptr<websocket::TDravoWebSocketClientConnection> runner;
    {
      std::lock_guard lock(m_);
      signalled_ = true;
      ready_.store(true, std::memory_order_release);
      if (holdsTurn_) runner = io_;
    }
    cv_.notify_all();
    if (runner) runner->Interrupt();
  }
  // False on time-out; a negative wait is infinite. With the I/O turn the caller runs the
  // connection's loop until its reply is in; else a reply on loopback comes within tens
  // of microseconds: the caller looks for it that long, giving way to other threads,
  // before it sleeps, so the reply seldom has to wake it.
  bool Wait(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::shared_ptr<websocket::TDravoWebSocketClientConnection> io;
    bool turn = false;
    {
      std::lock_guard lock(m_);
      io = io_;
      if (io && !ioWaitBegun_) {
        holdsTurn_ = io->BeginWait();
        ioWaitBegun_ = true;
      }
      turn = holdsTurn_;
    }
    if (turn) {
      io->RunIoUntil([this] { return ready_.load(std::memory_order_acquire); }, deadline, wait.count() < 0);
      EndIoWait(!ready_.load(std::memory_order_acquire));
    } else {
      const auto spinEnd = Clock::now() + kReplySpin;
      while (!ready_.load(std::memory_order_acquire) && Clock::now() < spinEnd) std::this_thread::yield();
    }
    struct EndWait {
      TResponseWaiter& w;
      ~EndWait() {
        if (!w.queued_) w.EndIoWait(false);
      }
    } endWait{*this};
    std::unique_lock lock(m_);
    const auto ready = [this] { return signalled_; };
    if (wait.count() < 0)
      cv_.wait(lock, ready);
    else if (!cv_.wait_until(lock, deadline, ready))
      return false;
    signalled_ = false;
    ready_.store(false, std::memory_order_relaxed);
    return true;
  }
  void SetResponse(std::unique_ptr<core::TStream> reply) {
    std::lock_guard lock(m_);
    if (queued_)
      queue_.push_back(std::move(reply));
    else
      single_ = std::move(reply);
  }
  std::unique_ptr<core::TStream> GetResponse() {
    std::lock_guard lock(m_);
    if (!queued_) return std::move(single_);
    if (queue_.empty()) return nullptr;
    auto reply = std::move(queue_.front());
    queue_.pop_front();
    return reply;
  }
  void Fail(const std::string& text) {
    std::lock_guard lock(m_);
    failed_ = true;
    errorText_ = text;
  }
  bool Failed() {
    std::lock_guard lock(m_);
    return failed_;
  }
  // The request's message has gone out (code 0) or could not be sent: then the waiting
  // request wakes and raises the send error.
  void SendEnded(int code, const std::string& errorText) {
    std::lock_guard lock(m_);
    if (code != 0) {
      sendError_ = errorText.empty() ? std::string(kClosedText) : errorText;
      signalled_ = true;
      ready_.store(true, std::memory_order_release);
    }
    sending = false;
    if (code != 0 || sendEndAwaited_) cv_.notify_all();
  }
  // The send error, "" while none.
  std::string SendError() {
    std::lock_guard lock(m_);
    return sendError_;
  }
  // Waits until the message is no longer being sent (it is read in place until then).
  void WaitSendEnd() {
    std::unique_lock lock(m_);
    sendEndAwaited_ = true;
    cv_.wait(lock, [this] { return !sending; });
  }
  std::string ErrorText() {
    std::lock_guard lock(m_);
    return errorText_;
  }

  std::atomic<bool> sending{false};
  std::atomic<bool> cancelled{false};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = false;
  std::atomic<bool> ready_{false};  // signalled_, read without the lock while spinning
  bool queued_;
  std::unique_ptr<core::TStream> single_;
  std::deque<std::unique_ptr<core::TStream>> queue_;
  bool failed_ = false;
  std::string errorText_;
  std::string sendError_;
  bool sendEndAwaited_ = false;
  // The connection the request went out on, and the caller's wait on it: begun, and
  // with the I/O turn or counted as waiting.
  std::shared_ptr<websocket::TDravoWebSocketClientConnection> io_;
  bool ioWaitBegun_ = false;
  bool holdsTurn_ = false;

  // handOver: the caller gives the turn back without its reply.
  void EndIoWait(bool handOver) {
    std::shared_ptr<websocket::TDravoWebSocketClientConnection> io;
    bool turn = false;
    {
      std::lock_guard lock(m_);
      if (!ioWaitBegun_) return;
      ioWaitBegun_ = false;
      turn = std::exchange(holdsTurn_, false);
      io = io_;
    }
    io->EndWait(turn, handOver);
  }
};

TWebSocketContainer::TWebSocketContainer(std::string host, std::string port, std::string path, std::string extension,
                                         std::uint32_t bufferSize, std::int32_t responseWaitTimeoutMs, bool compression)
    : host_(std::move(host)),
      port_(std::move(port)),
      path_(std::move(path)),
      extension_(std::move(extension)),
      bufferSize_(bufferSize),
      responseWaitTimeout_(responseWaitTimeoutMs),
      compression_(compression) {}

TWebSocketContainer::~TWebSocketContainer() {
  std::vector<std::shared_ptr<websocket::TDravoWebSocketClientConnection>> connections;
  {
    std::lock_guard lock(connMutex_);
    alive_ = false;  // the hooks do nothing from now on
    if (connection_) {
      if (!closedByPeer_) connection_->Close(1000, "goodbye");
      connections.push_back(std::move(connection_));
    }
    for (auto& c : retired_) connections.push_back(std::move(c));
    retired_.clear();
  }
  connections.clear();  // joins their threads
}

void TWebSocketContainer::SetProxy(const std::string& host, const std::string& port, const std::string& user,
                                   const std::string& password) {
  std::lock_guard lock(connMutex_);
  proxyHost_ = host;
  proxyPort_ = port;
  proxyUser_ = user;
  proxyPassword_ = password;
}

void TWebSocketContainer::SetConfigFolder(const std::string& folder) {
  std::lock_guard lock(configMutex_);
  configFolder_ = folder;
}

std::string TWebSocketContainer::ConfigFolder() const {
  std::lock_guard lock(configMutex_);
  return configFolder_;
}

void TWebSocketContainer::SetSecure(bool secure, const std::string& caFile) {
  std::lock_guard lock(connMutex_);
  secure_ = secure;
  caFile_ = caFile;
}

void TWebSocketContainer::SetLogLevel(const std::string& level) {
  loggingOn_ = !level.empty() && level != "OFF";
  logLevelText_ = level;
  const std::string upper = core::UpperCaseLatin(level);
  logLevel_ = 0;
  const char* names[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  for (int i = 0; i < 6; ++i)
    if (upper == names[i]) logLevel_ = i + 1;
}

void TWebSocketContainer::Log(int level, const std::string& text) const {
  static const char* const names[] = {"", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  if (!loggingOn_ || logLevel_ < level) return;
  core::LogPrintLn(std::string("ws ") + names[level] + ": " + text);
}

std::unique_ptr<TWebSocketCommandContext> TWebSocketContainer::BuildCommandContext(bool compressionAllowed) const {
  return std::make_unique<TWebSocketCommandContext>(compression_ && compressionAllowed);
}

void TWebSocketContainer::OpenConnection() {
  connecting_ = true;
  LogTrace("StartConnection");
  closedByPeer_ = false;
  opened_ = false;
  SetLastError("");
  // Connections that have ended are joined here, outside their own threads.
  std::erase_if(retired_, [](const auto& c) { return c->Finished(); });
  websocket::TDravoWebSocketClientConnection::Hooks hooks;
  hooks.onOpen = [this] { OnConnectionOpen(); };
  hooks.onClose = [this](int code, const std::string& reason, bool byPeer) { OnConnectionClose(code, reason, byPeer); };
  hooks.onDestroy = [this](const std::string& reason) { OnConnectionDestroy(reason); };
  hooks.onReceive = [this](core::Bytes& message) { OnReceiveData(message); };
  connection_ = std::make_shared<websocket::TDravoWebSocketClientConnection>(host_, port_, path_, std::move(hooks));
  if (!proxyHost_.empty() && !proxyPort_.empty())
    connection_->SetupProxy(proxyHost_, proxyPort_, proxyUser_, proxyPassword_);
  if (secure_) connection_->SetupTls(caFile_);
  connection_->SetBufferSize(bufferSize_);
  connection_->SetMaxMessageSize(static_cast<std::uint64_t>(maxMessageSize_));
  connection_->Start();
}

void TWebSocketContainer::WaitForOpen(std::unique_lock<std::mutex>& lock, TResponseWaiter* waiter) {
  while (!opened_) {
    openedCv_.wait_for(lock, std::chrono::milliseconds(100));
    if (waiter && waiter->cancelled && !opened_) {
      LogTrace("Opening connection cancelled");
      RaiseCancelled();
    }
  }
}

void TWebSocketContainer::SendStream(core::TMemoryStream& message, TResponseWaiter* waiter) {
  std::unique_lock lock(connMutex_);
  if (connecting_) {
    if (!waiter) throw core::EError(LastError());
    LogTrace("Wait opening connection in another thread");
    while (connecting_) {
      WaitForOpen(lock, waiter);
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lock.lock();
    }
  }
  if (!connection_) {
    const bool wasConnectedBefore = wasConnected_;
    bool failed = false;
    try {
      OpenConnection();
      const auto start = Clock::now();
      for (;;) {
        LogTrace("Wait opening connection");
        WaitForOpen(lock, waiter);
        if (connection_) {
          wasConnected_ = true;
          LogTrace("Open connection end");
          break;
        }
        if (wasConnected_ && waiter) {
          if (Clock::now() - start < kReopenPeriod) {
            LogDebug("Open connection error, retry connect");
            lock.unlock();
            std::this_thread::sleep_for(kReopenPause);
            lock.lock();
            OpenConnection();
            continue;
          }
          wasConnected_ = false;
          LogDebug("Stop try open connection");
        }
        failed = true;
        break;
      }
    } catch (...) {
      connecting_ = false;
      throw;
    }
    connecting_ = false;
    if (failed) throw core::EError(LastError());
    if (wasConnectedBefore) add_ServerCommand("ReOpenConnection", nullptr);
  }
  if (waiter) {
    waiter->BeginIoWait(connection_);
    // The runner of the connection's loop sends; the waiting request learns of a send error from its
    // waiter, so the caller does not wait for the send apart from the reply.
    connection_->SendLongBinaryAsync(message.Data(),
                                     [waiter](int code, const std::string& text) { waiter->SendEnded(code, text); });
    return;
  }
  std::string errorText;
  const int rc = connection_->SendLongBinary(message.Data(), errorText);
  if (rc != 0) throw core::EError(errorText);
}

std::unique_ptr<core::TStream> TWebSocketContainer::SendAndWaitForResponse(
    core::TMemoryStream& message, std::int64_t counter, const std::string& sessionId, const std::string& requestId,
    const std::string& caption, const std::string& statementText, const core::Variant& params, TReplyFilter filter) {
  auto waiter = std::make_unique<TResponseWaiter>(filter != nullptr);
  const std::string counterKey = std::to_string(counter);
  {
    std::lock_guard lock(waitersMutex_);
    core::Contract(!waiters_.contains(counterKey) && (requestId.empty() || !waiters_.contains(requestId)),
                   "Duplicates not allowed");
    waiters_[counterKey] = waiter.get();
    if (!requestId.empty()) waiters_[requestId] = waiter.get();
  }
  struct Unregister {
    TWebSocketContainer& c;
    const std::string& counterKey;
    const std::string& requestId;
    ~Unregister() {
      std::lock_guard lock(c.waitersMutex_);
      c.waiters_.erase(counterKey);
      if (!requestId.empty()) c.waiters_.erase(requestId);
    }
  } unregister{*this, counterKey, requestId};

  // The message is sent on the connection's thread; it stays in use, and the waiter
  // registered, until the send has ended. A loss while it goes out skips the waiter; the
  // send then fails it, or the end of the connection does once the send has ended.
  waiter->sending = true;
  try {
    SendStream(message, waiter.get());
  } catch (...) {
    waiter->sending = false;
    throw;
  }
  struct SendEndWait {
    TResponseWaiter& waiter;
    ~SendEndWait() { waiter.WaitSendEnd(); }
  } sendEndWait{*waiter};

  for (;;) {
    const std::int32_t timeout = responseWaitTimeout_;
    const std::chrono::milliseconds wait(timeout <= 0 ? -1 : std::max(1000, timeout));
    if (!waiter->Wait(wait)) {
      // The wait for the reply counts from the end of the send.
      if (waiter->sending) {
        waiter->WaitSendEnd();
        continue;
      }
      CreateReadTimeoutException()->Raise();
    }
    if (const std::string sendError = waiter->SendError(); !sendError.empty()) throw core::EError(sendError);
    if (waiter->cancelled) RaiseCancelled();
    bool handled = false;
    while (auto reply = waiter->GetResponse()) {
      if (!filter) return reply;
      handled = true;
      if (filter(std::move(reply))) return nullptr;
    }
    if (handled) continue;
    if (waiter->Failed())
      CreateJavaException(waiter->ErrorText(), requestId, sessionId, caption,
                          statementText + ParamsAsString(params, "\r\nПараметры:\r\n", ",\r\n"))
          ->Raise();
    core::Contract(filter != nullptr, "Reply without a waiter's filter");
  }
}

void TWebSocketContainer::CancelWaitResponse(const std::string& key) {
  std::lock_guard lock(waitersMutex_);
  const auto it = waiters_.find(key);
  if (it == waiters_.end()) return;
  it->second->cancelled = true;
  it->second->Signal();
}

void TWebSocketContainer::StopWaiters(const std::string& reason) {
  std::lock_guard lock(waitersMutex_);
  for (auto& [key, waiter] : waiters_) {
    if (waiter->sending || !waiter->ErrorText().empty()) continue;
    waiter->Fail(reason);
    waiter->Signal();
  }
}

std::vector<TServerCommandItem> TWebSocketContainer::GetServerCommandList() {
  std::lock_guard lock(commandsMutex_);
  return std::exchange(commands_, {});
}

void TWebSocketContainer::add_ServerCommand(const std::string& name, core::TStream* values) {
  TServerCommandItem item{name, {}};
  if (values) {
    core::Variant value;
    while (TryReadVariantFromStrm(*values, value)) item.Values.push_back(value);
  }
  std::lock_guard lock(commandsMutex_);
  if (commands_.size() >= kMaxServerCommands) {
    commands_.erase(commands_.begin(), commands_.begin() + kDroppedServerCommands);
    commands_.resize(kMaxServerCommands - kDroppedServerCommands);
  }
  commands_.push_back(std::move(item));
}

std::string TWebSocketContainer::LastError() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

void TWebSocketContainer::SetLastError(const std::string& text) {
  std::lock_guard lock(errorMutex_);
  lastError_ = text;
}

TShutdownAnnouncement TWebSocketContainer::GetShutdown() const {
  std::lock_guard lock(shutdownMutex_);
  return shutdown_;
}

void TWebSocketContainer::OnConnectionOpen() {
  std::lock_guard lock(connMutex_);
  opened_ = true;
  openedCv_.notify_all();
}

void TWebSocketContainer::OnConnectionClose(int, const std::string& reason, bool closedByPeer) {
  if (!alive_) return;
  if (closedByPeer) closedByPeer_ = true;
  if (!reason.empty()) SetLastError(reason);
  LogTrace("Connection closed by reason: " + reason);
  if (!reason.empty()) StopWaiters(reason);
}

void TWebSocketContainer::OnConnectionDestroy(const std::string& reason) {
  std::lock_guard lock(connMutex_);
  if (!alive_) return;
  if (connection_) retired_.push_back(std::move(connection_));
  // A peer's close reason stays the text when the end itself has none.
  const std::string peerReason = closedByPeer_ ? LastError() : std::string();
  SetLastError(!reason.empty() ? reason : !peerReason.empty() ? peerReason : std::string(kClosedText));
  if (connecting_) {
    opened_ = true;  // the opener sees that no connection came
    openedCv_.notify_all();
  }
  // Waiters failed by a loss without reason still get a text.
  StopWaiters(LastError());
  LogDebug("Connection closed with error: " + reason);
}

void TWebSocketContainer::OnReceiveData(core::Bytes& message) {
  std::unique_ptr<core::TStream> body;
  try {
    body = OpenMessageBody(std::move(message), maxMessageSize_);
    message = {};
    if (!body) return;
    const std::string name = ReadStringFromStrm(*body);
    if (name == "NotifyShutdown") {
      LogDebug("Shutdown started");
      const std::string text = ReadStringFromStrm(*body);
      const core::TDateTime start = ConvDateTimeFromAppServer(ParseServerDateTime(ReadStringFromStrm(*body)));
      std::lock_guard lock(shutdownMutex_);
      shutdown_.ShutdownMessage = text;
      shutdown_.ShutdownTime = start;
      shutdown_.ShutdownAnnounced = true;
      return;
    }
    if (name.starts_with("Notify")) {
      add_ServerCommand(name, body.get());
      return;
    }
    std::lock_guard lock(waitersMutex_);
    const std::int64_t counter = ReadInt64FromStrm(*body);
    const auto it = waiters_.find(std::to_string(counter));
    if (it == waiters_.end()) return;
    TResponseWaiter* waiter = it->second;
    if (name == "Error") {
      std::string text;
      if (body->Position() < body->Size()) text = ReadStringFromStrm(*body);
      waiter->Fail(text.empty() ? std::string(kServerErrorText) : text);
    } else {
      waiter->SetResponse(std::move(body));
    }
    waiter->Signal();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

}  // namespace apsbridge
