// One-time tickets of background executors. A session asks for one (the procedure
// NAX_ISSUE_BKG_TICKET, no input, one output: the ticket); its executor process logs in
// with the login "" and the ticket as password, and gets a session of the ordering
// session's account, level and schema. A ticket is a random 128-bit text, valid 60
// seconds, good for one login; the engine keeps only its SHA-256 hash, in its own table
// beside the accounts, so an executor process running its own engine on the same database
// finds it.
#pragma once

#include <optional>
#include <string>

#include "appserver/engine.h"
#include "appserver/procedures.h"

namespace appserver {

struct TSessionInfo;

inline constexpr const char* kIssueBkgTicketProcedure = "NAX_ISSUE_BKG_TICKET";
inline constexpr int kBkgTicketLifetimeSeconds = 60;

// A new ticket bound to the session's identity; the expired ones are dropped meanwhile.
std::string IssueBkgTicket(IEngine& engine, const std::string& login, int level, const std::string& schema);
// The identity a ticket is bound to, once: a ticket that is unknown, used, expired or bound
// to another schema gives nullopt; one that was found is used up either way.
std::optional<TBkgTicketRecord> RedeemBkgTicket(IEngine& engine, const std::string& ticket,
                                                const std::string& schema);
// Whether a password of the login "" has the form of a ticket (32 hexadecimal digits).
bool LooksLikeBkgTicket(const std::string& text);

// The procedure, minting tickets for the caller's session (schema: the server's).
void RegisterIssueBkgTicket(TProcedureRegistry& registry, const std::string& schema);

}  // namespace appserver
