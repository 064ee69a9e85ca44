#include "websocket/frontreadahead.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "appserver/callargs.h"

namespace appserver::wsfront {

namespace {

// Each read has a request id of its own, which a cancel of the fetch waiting for it names.
std::atomic<std::uint64_t> NextReservation{1};

// A fetch follows its cancel by no more than the hand-over to a thread: a few kept cancels
// per session cover it, and the sessions of a connection are few.
constexpr std::size_t kKeptCancels = 16;
constexpr std::size_t kKeptSessions = 16;

}  // namespace

struct TCursorReadAhead::TBatch {
  enum TState { Reserved, Reading, Ready };
  TCursorFetch Read;  // the cursor and count read ahead, under the read's own request id
  std::uint64_t Reservation = 0;
  TState State = Reserved;
  // While Reading only the reading thread touches the rows.
  TFrontWriter Rows;               // the rows' values, one after another
  std::vector<std::size_t> Ends;   // where each row's values end in Rows
  std::size_t Next = 0;            // the first row not yet answered
  std::size_t Columns = 0;
  bool Ended = false;              // fewer rows than asked came: the server closed the cursor
  std::exception_ptr Error;        // what the read met after its rows
  bool Dropped = false;            // closed while being read
  bool Cancelled = false;          // a fetch waiting for it was cancelled
  struct TWaiter {
    std::string RequestId;
    TResume Resume;
  };
  std::vector<TWaiter> Waiters;

  bool Open() const { return !Ended && !Error; }
};

TCursorReadAhead::TCursorReadAhead(TAppServer& server) : server_(server) {}
TCursorReadAhead::~TCursorReadAhead() = default;

void TCursorReadAhead::SetOutlet(TSendThen sendThen) { sendThen_ = std::move(sendThen); }

void TCursorReadAhead::Send(std::string message, std::function<void()> then) {
  if (sendThen_) sendThen_(std::move(message), std::move(then));
}

TCursorReadAhead::TTake TCursorReadAhead::Take(const TCursorFetch& fetch, TFrontWriter& out, bool resumed,
                                               const TResume& resume) {
  std::unique_lock lock(mutex_);
  TTake take;
  // A resumed fetch was here before: a cancel of it since then found it waiting.
  take.Cancelled = !resumed && TakeCancelLocked(fetch.SessionId, fetch.RequestId);
  if (!batch_ || batch_->Read.SessionId != fetch.SessionId || batch_->Read.CursorId != fetch.CursorId) return take;
  TBatch& b = *batch_;
  switch (b.State) {
    case TBatch::Reserved:
      batch_.reset();  // not started: the fetch reads itself
      return take;
    case TBatch::Reading: {
      b.Waiters.push_back({fetch.RequestId, resume});
      take.Kind = TTakeKind::Waiting;
      if (!take.Cancelled) return take;
      // As if the cancel had found it waiting: the read ends and answers it.
      b.Cancelled = true;
      const std::string readId = b.Read.RequestId;
      lock.unlock();
      CancelRead(fetch.SessionId, readId);
      return take;
    }
    case TBatch::Ready: break;
  }
  if (take.Cancelled) {
    // Its cursor ends as for any cancelled fetch: the engine refuses the fetch and closes it.
    batch_.reset();
    return take;
  }
  if (resumed) {
    server_.UseSession(fetch.SessionId);
  } else if (b.Dropped || !server_.UseSession(fetch.SessionId) ||
             (b.Open() && !server_.HasCursor(fetch.SessionId, fetch.CursorId))) {
    // The engine's own answer: the session or the cursor is gone.
    batch_.reset();
    return take;
  }
  const std::size_t available = b.Ends.size() - b.Next;
  const std::size_t rows =
      fetch.Count > 0 ? std::min(available, static_cast<std::size_t>(fetch.Count)) : available;
  if (rows > 0) {
    const std::size_t from = b.Next == 0 ? 0 : b.Ends[b.Next - 1];
    out.Int(static_cast<std::int64_t>(b.Columns));
    out.Raw(b.Rows.Body().substr(from, b.Ends[b.Next + rows - 1] - from));
    b.Next += rows;
  }
  take.Kind = TTakeKind::Taken;
  take.Rows = rows;
  if (fetch.Count <= 0 || rows < static_cast<std::size_t>(fetch.Count)) {
    const std::exception_ptr error = b.Error;
    take.ReadRest = b.Open();
    batch_.reset();
    if (error) std::rethrow_exception(error);
  } else if (b.Next == b.Ends.size() && b.Open()) {
    batch_.reset();
    take.MayReadAhead = true;
  }
  return take;
}

bool TCursorReadAhead::HoldsWhole(const TCursorFetch& fetch) {
  std::lock_guard lock(mutex_);
  return fetch.Count > 0 && batch_ && batch_->State == TBatch::Ready && !batch_->Dropped &&
         batch_->Read.SessionId == fetch.SessionId && batch_->Read.CursorId == fetch.CursorId &&
         batch_->Ends.size() - batch_->Next >= static_cast<std::size_t>(fetch.Count) &&
         !KeptCancelLocked(fetch.SessionId, fetch.RequestId);  // that fetch goes to the engine
}

bool TCursorReadAhead::StaleLocked() {
  const TBatch& b = *batch_;
  return b.State == TBatch::Ready && b.Waiters.empty() &&
         (!server_.FindSessionInfo(b.Read.SessionId) ||
          (b.Open() && !server_.HasCursor(b.Read.SessionId, b.Read.CursorId)));
}

std::optional<std::uint64_t> TCursorReadAhead::Reserve(const TCursorFetch& fetch) {
  if (fetch.Count <= 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (batch_ && !StaleLocked()) return std::nullopt;
  batch_ = std::make_unique<TBatch>();
  batch_->Reservation = NextReservation++;
  batch_->Read = fetch;
  batch_->Read.RequestId = "read-ahead-" + std::to_string(batch_->Reservation);
  return batch_->Reservation;
}

void TCursorReadAhead::Read(std::uint64_t reservation) {
  TBatch* b = nullptr;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (!batch_ || batch_->Reservation != reservation || batch_->State != TBatch::Reserved) return;
    batch_->State = TBatch::Reading;
    b = batch_.get();
    hook = readStarting_;
  }
  if (hook) hook();
  std::size_t got = 0;
  try {
    // While Reading the batch stays (a close only marks it), so b outlives the read.
    got = server_.FetchCursorRows(
        MakeCallArgs(b->Read.SessionId, b->Read.RequestId, {b->Read.CursorId, b->Read.Count}),
        [b](const core::VariantArray& row) {
          b->Columns = row.size();
          for (const core::Variant& value : row) b->Rows.Value(value);
          b->Ends.push_back(b->Rows.Body().size());
        },
        [this, b] {
          std::lock_guard lock(mutex_);
          return b->Cancelled;
        });
  } catch (...) {
    b->Error = std::current_exception();
  }
  std::vector<TBatch::TWaiter> waiters;
  {
    std::lock_guard lock(mutex_);
    b->Ended = !b->Error && got < static_cast<std::size_t>(b->Read.Count);
    b->State = TBatch::Ready;
    waiters = std::move(b->Waiters);
    if (b->Dropped && waiters.empty()) batch_.reset();
  }
  if (waiters.empty()) return;
  for (const TBatch::TWaiter& w : waiters) w.Resume();
  std::lock_guard lock(mutex_);
  if (batch_ && batch_->Reservation == reservation && batch_->Dropped) batch_.reset();
}

void TCursorReadAhead::DropLocked() {
  if (batch_->State == TBatch::Reading)
    batch_->Dropped = true;
  else
    batch_.reset();
}

void TCursorReadAhead::CursorClosed(const std::string& sessionId, const std::string& cursorId) {
  std::lock_guard lock(mutex_);
  if (batch_ && batch_->Read.SessionId == sessionId && batch_->Read.CursorId == cursorId) DropLocked();
}

void TCursorReadAhead::SessionClosed(const std::string& sessionId) {
  std::lock_guard lock(mutex_);
  cancels_.erase(sessionId);
  if (batch_ && batch_->Read.SessionId == sessionId) DropLocked();
}

void TCursorReadAhead::CancelWaiting(const std::string& sessionId, const std::string& requestId) {
  if (requestId.empty()) return;
  std::string readId;
  {
    std::lock_guard lock(mutex_);
    const bool waits = batch_ && batch_->State == TBatch::Reading && batch_->Read.SessionId == sessionId &&
                       std::any_of(batch_->Waiters.begin(), batch_->Waiters.end(),
                                   [&](const TBatch::TWaiter& x) { return x.RequestId == requestId; });
    if (waits) {
      batch_->Cancelled = true;
      readId = batch_->Read.RequestId;
    } else {
      // The fetch may be on its way here still; a request that is no fetch, or has ended,
      // leaves a kept cancel that the bounds let go.
      if (!cancels_.contains(sessionId) && cancels_.size() >= kKeptSessions) {
        std::erase_if(cancels_, [&](const auto& kept) { return !server_.FindSessionInfo(kept.first); });
        if (cancels_.size() >= kKeptSessions) cancels_.erase(cancels_.begin());
      }
      std::deque<std::string>& kept = cancels_[sessionId];
      if (std::find(kept.begin(), kept.end(), requestId) == kept.end()) {
        kept.push_back(requestId);
        if (kept.size() > kKeptCancels) kept.pop_front();
      }
    }
  }
  if (!readId.empty()) CancelRead(sessionId, readId);
}

bool TCursorReadAhead::TakeCancel(const std::string& sessionId, const std::string& requestId) {
  std::lock_guard lock(mutex_);
  return TakeCancelLocked(sessionId, requestId);
}

bool TCursorReadAhead::KeptCancelLocked(const std::string& sessionId, const std::string& requestId) const {
  auto found = cancels_.find(sessionId);
  return found != cancels_.end() &&
         std::find(found->second.begin(), found->second.end(), requestId) != found->second.end();
}

bool TCursorReadAhead::TakeCancelLocked(const std::string& sessionId, const std::string& requestId) {
  if (requestId.empty()) return false;
  auto found = cancels_.find(sessionId);
  if (found == cancels_.end()) return false;
  std::deque<std::string>& kept = found->second;
  auto at = std::find(kept.begin(), kept.end(), requestId);
  if (at == kept.end()) return false;
  kept.erase(at);
  if (kept.empty()) cancels_.erase(found);
  return true;
}

void TCursorReadAhead::CancelRead(const std::string& sessionId, const std::string& readId) {
  // Before the engine has registered the read this is not seen there; the read then finds
  // the batch's Cancelled at its registration.
  try {
    server_.ProcessRequest("cancel-request", MakeCallArgs(sessionId, "", {core::Variant(readId)}));
  } catch (const std::exception&) {
    // The session ended meanwhile: so did the read.
  }
}

void TCursorReadAhead::SetReadStarting(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  readStarting_ = std::move(hook);
}

}  // namespace appserver::wsfront
