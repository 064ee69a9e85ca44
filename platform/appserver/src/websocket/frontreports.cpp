/*
 * Answers the report commands by reading their fields in wire order and filling the outcome. A
 * cancel returns early with no reply; the other two first collect the connection's live sessions,
 * which stand in for the session id they lack. A result leaves in two parts: a header in Reply,
 * then a generator in Follow that is called until it gives nullopt. Failures raised by the service
 * or the reader leave before Reply is set.
 */
#include "websocket/frontreports.h"

#include "appserver/javaerrors.h"
#include "appserver/reports.h"

namespace appserver::wsfront {

namespace {

// Fields are positional: moving one read shifts every value after it.
TReportRequest ReadRunReport(TFrontReader& in, bool& jobRun) {
  TReportRequest r;
  r.RequestId = in.ReadString();
  jobRun = in.ReadBool();
  r.Kind = in.ReadString();
  r.T10 = in.ReadString();
  r.ModeSet = in.ReadBool();
  r.B12 = in.ReadBool();
  r.TimeJavaMs = in.ReadInt();
  r.W1 = in.ReadString();
  r.W2 = in.ReadString();
  r.W3 = in.ReadString();
  r.T4 = in.ReadString();
  r.MaxRecords = in.ReadInt();
  r.AuditOptions = in.ReadString();
  // The count is the client's record field, not the number of lines that follow.
  r.LineCount = in.ReadInt();
  while (in.NextIsString()) r.Lines.push_back(in.ReadString());
  // This bool also ends the lines above, being the first value that is not a string.
  r.Mode2 = in.ReadBool();
  return r;
}

// The result's chunks and the empty chunk that ends them, one at a time.
TNextMessage ChunksOf(std::shared_ptr<TReportResult> result, std::size_t chunkBytes, std::string name,
                      std::int64_t counter, bool compressed) {
  // Taken before result moves into the closure, which then keeps the stream's owner alive.
  core::TStream* gz = result ? result->Compressed() : nullptr;
  return [result = std::move(result), gz, chunkBytes, name = std::move(name), counter, compressed,
          buffer = std::string(), ended = false]() mutable -> std::optional<std::string> {
    if (ended) return std::nullopt;
    std::size_t n = 0;
    if (gz) {
      buffer.resize(chunkBytes);
      n = gz->Read(buffer.data(), buffer.size());
    }
    // Only a read of zero bytes ends the result, not a short one. With chunkBytes 4 and full
    // reads, 10 bytes go as 4, 4, 2 and an empty chunk; the fifth call gives nullopt. Without a
    // stream the first chunk is already the empty one.
    ended = n == 0;
    if (ended) result.reset();  // its file goes as soon as the last chunk is made
    return TFrontWriter().String(name).Int(counter).Bin(std::string_view(buffer.data(), n)).Finish(compressed);
  };
}

}  // namespace

bool IsReportCommand(const std::string& name) {
  return name == "RunReport" || name == "GetReportResult" || name == "CancelReport";
}

void RunReportCommand(TAppServer& server, const std::string& name, std::int64_t counter, bool compressed,
                      TFrontReader& in, TConnectionAccess& access, TCommandOutcome& outcome) {
  TReportService& reports = server.Reports();
  // A size of 0 would make the first read look like the end of the result.
  const std::size_t chunkBytes = std::max<std::size_t>(1, reports.Settings().ChunkBytes);
  TFrontWriter out;
  out.String(name).Int(counter);

  if (name == "CancelReport") {
    const std::string sessionId = in.ReadString();
    const std::int64_t reportId = in.ReadInt();
    // The request id is in the message only when the report id is 0.
    const std::string requestId = reportId == 0 ? in.ReadString() : std::string();
    if (server.FindSessionInfo(sessionId) && access.SessionSeen(sessionId)) server.LinkSession(sessionId);
    reports.Cancel(sessionId, reportId, requestId);
    return;
  }

  // The live sessions authenticated here, the last first.
  std::vector<std::string> live;
  std::set<std::string> accounts;
  const std::vector<std::string> authenticated = access.AuthenticatedSessions();
  // Walked backwards so that live.front() is the latest: of A, B, C with C gone, it is B.
  for (auto it = authenticated.rbegin(); it != authenticated.rend(); ++it) {
    if (std::optional<TSessionInfo> info = server.FindSessionInfo(*it)) {
      live.push_back(*it);
      accounts.insert(info->Login);
    }
  }

  if (name == "RunReport") {
    bool jobRun = false;
    const TReportRequest request = ReadRunReport(in, jobRun);
    if (live.empty()) RaiseJava(ConnectionClosedText(""));
    if (jobRun) {
      outcome.Reply = out.Int(reports.StartJob(live.front(), request)).Finish(compressed);
      return;
    }
    std::shared_ptr<TReportResult> result = reports.RunExpress(live.front(), request);
    out.Bool(result->Success);
    // The error text is present only on failure, so the size moves one field later there.
    if (!result->Success) out.String(result->Error);
    outcome.Reply = out.Int(result->Success ? result->Size : 0).Finish(compressed);
    if (result->Success) outcome.Follow = ChunksOf(std::move(result), chunkBytes, name, counter, compressed);
    return;
  }

  // GetReportResult
  const std::int64_t reportId = in.ReadInt();
  if (accounts.empty()) RaiseJava(ConnectionClosedText(""));
  std::shared_ptr<TReportResult> result = reports.TakeResult(reportId, accounts);
  outcome.Reply =
      out.Bool(result->Success).String(result->Success ? result->FileName : "").Bool(false).Finish(compressed);
  // On failure the null result still yields the ending empty chunk.
  outcome.Follow = ChunksOf(result->Success ? std::move(result) : nullptr, chunkBytes, name, counter, compressed);
}

}  // namespace appserver::wsfront
