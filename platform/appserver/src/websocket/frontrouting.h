// Where the network thread sends a received message, decided from its name alone (a gzip
// body is inflated only as far as its name and counter):
// - at once, on the network thread: what reads no database and waits for nothing
//   ("GetVersions", "GetServerTime", "CancelQuery"), and, before the connection has
//   authenticated, every command the protocol does not allow there (refused without work)
//   and every message that cannot be read (the connection is closed);
// - the control pool: "CloseCursor" and "CloseSession", which never wait behind queries;
// - the hashing pool: "Auth";
// - the task pool: the rest, the work; the work of a session that holds the database's write
//   lock goes to the writer pool instead, so its commit never waits behind the writers that
//   wait for that lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace appserver::wsfront {

enum class TRoute { AtOnce, Control, Auth, Work };

struct TRoutedMessage {
  TRoute Route = TRoute::AtOnce;
  std::string Name;  // empty when it cannot be read
  std::int64_t Counter = 0;
  std::string SessionId;  // of a command that carries one
  bool Compressed = false;
  bool Replies = false;  // whether the command has a reply (a refusal is sent only then)
};

TRoutedMessage RouteMessage(std::string_view message, bool authenticated);

// The "Error" reply of a refusal.
std::string RefusalReply(const TRoutedMessage& routed, const std::string& text);

}  // namespace appserver::wsfront
