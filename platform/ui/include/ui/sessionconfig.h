// The configuration defaults of a database session. Each session of a connection has a
// store of its own (dataschema/configdefaults.h); code that runs for a server-side
// connection enters TSessionConfigScope, so what it sets and reads stays with that
// session. The trigger chain of a post or delete runs inside it; the bridge enters it
// around whatever else it runs for a client's session.
//
//   ui::TSessionConfigScope scope(connection);
//   dataschema::SetConfigDefault("КодОМ", departCode);  // this session's value only
#pragma once

#include <optional>

#include "dataschema/configdefaults.h"

namespace ui {

class TDravoConnection;
class TDBSession;

// The session's store, made on first use and freed with the session.
dataschema::TConfigDefaults& SessionConfigDefaults(TDBSession& session);

// While it lives, the calling thread works on the store of the connection's session;
// a connection without a session (not connected) leaves the current store as it is.
class TSessionConfigScope {
 public:
  explicit TSessionConfigScope(TDravoConnection& connection);
  TSessionConfigScope(const TSessionConfigScope&) = delete;
  TSessionConfigScope& operator=(const TSessionConfigScope&) = delete;

 private:
  std::optional<dataschema::TConfigDefaultsScope> scope_;
};

}  // namespace ui
