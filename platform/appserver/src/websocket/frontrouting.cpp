#include "websocket/frontrouting.h"

#include "websocket/frontcodec.h"
#include "websocket/frontcommands.h"

namespace appserver::wsfront {

namespace {

// A name and a counter fit in far less.
constexpr std::size_t kPeekBytes = 512;

}  // namespace

TRoutedMessage RouteMessage(std::string_view message, bool authenticated) {
  TRoutedMessage routed;
  try {
    std::optional<TFrontBody> body = PeekFrontBody(message, kPeekBytes);
    if (!body) return routed;  // ignored where it is read
    routed.Compressed = body->Compressed;
    TFrontReader in(body->Bytes);
    routed.Name = in.ReadString();
    routed.Counter = in.ReadInt();
    if (TFrontCommands::CarriesSession(routed.Name)) routed.SessionId = in.ReadString();
  } catch (const EFrontBadMessage&) {
    routed.Name.clear();
    // Before trust the reading refuses it at once; after it, a long name may only need more bytes.
    routed.Route = authenticated ? TRoute::Work : TRoute::AtOnce;
    return routed;
  }
  routed.Replies = TFrontCommands::Replies(routed.Name);
  if (routed.Name == "GetVersions" || routed.Name == "GetServerTime" || routed.Name == "CancelQuery")
    routed.Route = TRoute::AtOnce;
  else if (routed.Name == "CloseCursor" || routed.Name == "CloseSession")
    routed.Route = TRoute::Control;
  else if (routed.Name == "Auth")
    routed.Route = TRoute::Auth;
  else if (!authenticated && !TFrontCommands::AllowedBeforeAuth(routed.Name))
    routed.Route = TRoute::AtOnce;
  else
    routed.Route = TRoute::Work;
  return routed;
}

std::string RefusalReply(const TRoutedMessage& routed, const std::string& text) {
  return TFrontWriter().String("Error").Int(routed.Counter).String(text).Finish(routed.Compressed);
}

}  // namespace appserver::wsfront
