// The signed-in user's access level (0 is the highest): asked once per database session of
// the application server, whose session made at login holds it, and kept on the
// connection's DB session. Works alike on a client connection and on the bridge's
// server-side one, so a decision by level never rests on a value the client sent.
// The level of a client connection is asked once per database session.
//
//   if (qel::GetUserAccessLevel(connection) <= 5) ...
#pragma once

namespace ui {
class TDravoConnection;
}

namespace qel {

// The attribute that keeps the level (on the DB session, else on the connection).
extern const char* const kUserAccessLevelAttr;  // "QELACCLVL"

// Raises what the server raises when it cannot answer.
int GetUserAccessLevel(ui::TDravoConnection& connection);

}  // namespace qel
