// Reading a cursor's next batch ahead of its fetch. Once a fetch's reply has carried a full
// batch, the same count is read from the same cursor into a ready batch while the client
// decodes and converts the last one, so that the engine's stepping overlaps the client's
// work; the next fetch of that cursor is answered from it without waiting for the engine.
//
// One per connection, holding at most one batch: a read starts only once the reply that
// emptied the last ready batch has been written, and not while another cursor's batch is
// held. The fetches it answers get what the engine would have given them:
// - a fetch of another count takes as many ready rows as it asks and reads the rest from
//   the engine; rows it leaves stay ready for the next fetch;
// - a read that found the cursor ended (fewer rows than asked: the server closed it) answers
//   those rows, and once they are taken a fetch gets nothing, as the engine would answer;
// - an error met while reading ahead is the answer of the fetch that reaches it, the rows
//   read before it going to the fetches that ask for no more than them;
// - a fetch that comes while the read runs waits for it without holding a thread, and a
//   cancel of that fetch cancels the read;
// - a close of the cursor or of its session drops the ready rows (a fetch that already
//   waits still gets the rows read for it); rows whose session has gone, or whose cursor
//   was closed elsewhere, are dropped unseen.
//
// A cancel of a fetch that has not yet come here (it is still on its way from the socket to
// a thread) is kept for it, a few per session: the fetch is then ended as cancelled where it
// arrives, and the read it would have waited for with it. The engine learns of a cancel only
// once a request is registered under its id, so a cancel taken in before that is handed to
// the engine at registration (FetchCursorRows' cancelledBefore), for the reads ahead as for
// the fetches that read themselves.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "appserver/server.h"
#include "websocket/frontcodec.h"

namespace appserver::wsfront {

struct TCursorFetch {
  std::string SessionId;
  std::string RequestId;
  std::string CursorId;
  std::int64_t Count = 0;  // 0 or less: every row left
};

class TCursorReadAhead {
 public:
  using TResume = std::function<void()>;
  // Sends a reply; then, when set, runs on the task pool once the reply is on the socket.
  using TSendThen = std::function<void(std::string message, std::function<void()> then)>;

  explicit TCursorReadAhead(TAppServer& server);
  ~TCursorReadAhead();
  TCursorReadAhead(const TCursorReadAhead&) = delete;
  TCursorReadAhead& operator=(const TCursorReadAhead&) = delete;

  void SetOutlet(TSendThen sendThen);
  void Send(std::string message, std::function<void()> then);

  enum class TTakeKind {
    NotHeld,  // the fetch reads from the engine itself
    Waiting,  // the batch is being read: resume runs on the reading thread once it is ready
    Taken,    // Rows rows were written
  };
  struct TTake {
    TTakeKind Kind = TTakeKind::NotHeld;
    std::size_t Rows = 0;
    bool ReadRest = false;      // the fetch reads the rest of its count from the engine
    bool MayReadAhead = false;  // the fetch got its whole count and the cursor stays open
    bool Cancelled = false;     // a cancel of the fetch came before it: its own read ends as cancelled
  };
  // The part of a fetch's reply the ready batch holds, written to out after the reply's
  // head (the column count first). A resumed fetch (one that waited) passes resumed: it is
  // answered from the rows read for it even when its cursor was closed meanwhile. Raises
  // the error the read met when the fetch asks for more rows than came before it.
  TTake Take(const TCursorFetch& fetch, TFrontWriter& out, bool resumed, const TResume& resume);
  // Whether the ready batch holds the whole count of the fetch: answering it then only
  // copies rows, with no wait for the engine (a fetch with a kept cancel goes to the engine).
  bool HoldsWhole(const TCursorFetch& fetch);

  // After a fetch got its whole count: reserves the reading of its cursor's next batch of
  // the same count (nullopt when another batch is held); the caller runs Read with the
  // reservation once the reply has been written.
  std::optional<std::uint64_t> Reserve(const TCursorFetch& fetch);
  void Read(std::uint64_t reservation);

  void CursorClosed(const std::string& sessionId, const std::string& cursorId);
  void SessionClosed(const std::string& sessionId);
  // A cancel of a fetch that waits for the read cancels the read; a cancel of any other
  // request is kept for a fetch of that id still to come. Called before the engine is
  // asked to cancel the request.
  void CancelWaiting(const std::string& sessionId, const std::string& requestId);
  // Whether a cancel was kept for the fetch (it is used up): asked by a fetch that reads
  // itself once the engine has registered it.
  bool TakeCancel(const std::string& sessionId, const std::string& requestId);

  // Runs on the reading thread once a read is under way, before the engine is asked for its
  // rows: tests hold a read there.
  void SetReadStarting(std::function<void()> hook);

 private:
  struct TBatch;
  // The batch is dropped, or marked so while it is being read (its waiting fetches keep it).
  void DropLocked();
  bool StaleLocked();
  bool KeptCancelLocked(const std::string& sessionId, const std::string& requestId) const;
  bool TakeCancelLocked(const std::string& sessionId, const std::string& requestId);
  void CancelRead(const std::string& sessionId, const std::string& readId);

  TAppServer& server_;
  TSendThen sendThen_;
  std::mutex mutex_;
  std::unique_ptr<TBatch> batch_;
  // Cancels of fetches not yet here, the oldest first, by session.
  std::map<std::string, std::deque<std::string>> cancels_;
  std::function<void()> readStarting_;
};

}  // namespace appserver::wsfront
