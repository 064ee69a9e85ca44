// A scripted report peer for the report tests: answers "RunReport" and "GetReportResult"
// with the replies a test queues (each reply's values after the name and counter),
// records every request body, and makes gzip data the way the server sends results.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "appserverbridge/wsmsgpack.h"
#include "websocket/ws_test_server.h"

namespace wstest {

using ReplyWriter = std::function<void(core::TStream&)>;

// gzip of data (the envelope's compressed form without its prefix).
inline std::string Gzip(const std::string& data) {
  apsbridge::TWebSocketCommandContext ctx(true);
  ctx.GetOutputStream().WriteString(data);
  const core::Bytes& all = ctx.GetReadyForSendStream().Data();
  return std::string(all.begin() + 3, all.end());
}

inline ReplyWriter Chunk(std::string bytes) {
  return [bytes](core::TStream& o) { apsbridge::WriteBinary(bytes, o); };
}

// The result as chunks of at most size bytes, then the empty chunk.
inline std::vector<ReplyWriter> Chunks(const std::string& gz, std::size_t size) {
  std::vector<ReplyWriter> out;
  for (std::size_t at = 0; at < gz.size(); at += size) out.push_back(Chunk(gz.substr(at, size)));
  out.push_back(Chunk(""));
  return out;
}

class ReportServer {
 public:
  ReportServer() : server_([this](Session& s, core::Bytes message) { Serve(s, std::move(message)); }) {}

  std::string Port() const { return std::to_string(server_.Port()); }
  // The replies of the next request.
  void Queue(std::vector<ReplyWriter> replies) {
    std::lock_guard lock(m_);
    replies_ = std::move(replies);
  }
  // The bodies received so far (after the prefix, inflated), once count have come.
  std::vector<core::Bytes> Requests(std::size_t count) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  void Serve(Session& s, core::Bytes message) {
    auto body = apsbridge::OpenMessageBody(std::move(message));
    const core::Bytes bytes = body->ReadToEnd();
    core::TMemoryStream in(bytes);
    const std::string name = apsbridge::ReadStringFromStrm(in);
    const std::int64_t counter = apsbridge::ReadInt64FromStrm(in);
    std::vector<ReplyWriter> replies;
    {
      std::lock_guard lock(m_);
      requests_.push_back(bytes);
      cv_.notify_all();
      if (name != "CancelReport") replies = std::move(replies_);
    }
    for (const ReplyWriter& write : replies) {
      apsbridge::TWebSocketCommandContext reply(false);
      apsbridge::WriteString(name, reply.GetOutputStream());
      apsbridge::WriteInt64(counter, reply.GetOutputStream());
      write(reply.GetOutputStream());
      s.Send(reply.GetReadyForSendStream().Data());
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<ReplyWriter> replies_;
  std::vector<core::Bytes> requests_;
  Server server_;
};

}  // namespace wstest
