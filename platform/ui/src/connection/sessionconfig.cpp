/*
 * Keeps one store of config defaults per session, made on first request and hung on the session as
 * an attribute. A scope works on that store, or stays empty when the connection has no session.
 */
#include "ui/sessionconfig.h"

#include "ui/connection.h"

namespace ui {

namespace {

// The session's attribute holding its store.
const char* const kSessionConfigDefaultsAttr = "NAXCFGDEF";

class TSessionConfigDefaults : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TSessionConfigDefaults"; }
  dataschema::TConfigDefaults Store;
};

}  // namespace

dataschema::TConfigDefaults& SessionConfigDefaults(TDBSession& session) {
  // The cast is unchecked, so only a TSessionConfigDefaults may be put under this attribute.
  auto* holder = static_cast<TSessionConfigDefaults*>(session.get_AttrObject(kSessionConfigDefaultsAttr));
  if (!holder) {
    holder = new TSessionConfigDefaults;
    session.set_Attr(kSessionConfigDefaultsAttr, holder, true);
  }
  return holder->Store;
}

TSessionConfigScope::TSessionConfigScope(TDravoConnection& connection) {
  if (TDBSession* session = connection.DBSession()) scope_.emplace(SessionConfigDefaults(*session));
}

}  // namespace ui
