// The front's report commands: "RunReport" (a job whose id is answered at once, or an
// express run answered by a header and the gzip result in chunks), "GetReportResult"
// (a header with the file name, then the chunks) and "CancelReport" (no reply).
//
// "RunReport" and "GetReportResult" carry no session id: a run goes under the live
// session that authenticated last on the connection, and a result is given only to an
// account with a live session authenticated on the connection. Chunks are bin values of
// at most the service's chunk size; an empty one ends the result (also after a failure
// header of "GetReportResult").
#pragma once

#include <cstdint>
#include <string>

#include "websocket/frontcodec.h"
#include "websocket/frontcommands.h"

namespace appserver::wsfront {

bool IsReportCommand(const std::string& name);

// Reads the command's fields after name and counter and answers it into outcome;
// failures raise as the other commands' do (EJavaSideError, EFrontBadMessage).
void RunReportCommand(TAppServer& server, const std::string& name, std::int64_t counter, bool compressed,
                      TFrontReader& in, TConnectionAccess& access, TCommandOutcome& outcome);

}  // namespace appserver::wsfront
