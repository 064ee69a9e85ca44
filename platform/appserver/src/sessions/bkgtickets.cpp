/*
 * Issues and redeems expiring login tickets. Issuing draws a random ticket, stores its SHA-256
 * hash with the caller's login, level and schema, and returns the plain text, which the stored
 * record never holds. Redeeming hashes the presented text the same way and takes the record by
 * that hash, so both sides must keep the same hashing. The registered procedure issues a ticket
 * for the identity of the calling session.
 */
#include "appserver/bkgtickets.h"

#include <openssl/evp.h>

#include "appserver/javaerrors.h"
#include "appserver/passwords.h"
#include "core/clock.h"
#include "core/casefold.h"

namespace appserver {

namespace {

constexpr int kTicketBytes = 16;  // 128 random bits

std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

}  // namespace

bool LooksLikeBkgTicket(const std::string& text) {
  // Two hex digits per byte: 16 bytes make 32 characters. Upper-case digits are refused too, since
  // RandomHex writes lower case.
  if (text.size() != 2 * kTicketBytes) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string IssueBkgTicket(IEngine& engine, const std::string& login, int level, const std::string& schema) {
  const std::string ticket = RandomHex(kTicketBytes);
  const core::TDateTime now = core::NowUtc();
  TBkgTicketRecord record;
  record.TicketHash = Sha256Hex(ticket);
  record.Login = login;
  record.Level = level;
  record.Schema = schema;
  // TDateTime counts days, hence the division: 3600 seconds would add 1/24.
  record.ExpiresUtc = now + kBkgTicketLifetimeSeconds / 86400.0;
  engine.StoreBkgTicket(record, now);
  return ticket;
}

std::optional<TBkgTicketRecord> RedeemBkgTicket(IEngine& engine, const std::string& ticket,
                                                const std::string& schema) {
  if (!LooksLikeBkgTicket(ticket)) return std::nullopt;
  std::optional<TBkgTicketRecord> record = engine.TakeBkgTicket(Sha256Hex(ticket));
  if (!record || core::NowUtc() > record->ExpiresUtc || !core::SameText(record->Schema, schema)) return std::nullopt;
  return record;
}

void RegisterIssueBkgTicket(TProcedureRegistry& registry, const std::string& schema) {
  registry.Register(kIssueBkgTicketProcedure, [schema](const TProcedureCall& call) {
    for (const TProcParam& p : call.Params)
      if (p.Direction != TProcParamDirection::Output)
        RaiseJava(ServiceErrorText("Процедура выдачи билета не принимает параметров"));
    // Login and level come from the call's session, not from parameters, so a caller cannot ask
    // for a ticket of another identity.
    return std::vector<core::Variant>{core::Variant(IssueBkgTicket(call.Engine, call.Login, call.Level, schema))};
  });
}

}  // namespace appserver
