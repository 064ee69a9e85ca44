#include "ui/dblink.h"

#include "messages.h"
#include "ui/connection.h"

namespace ui {

const char* const evDBLinkCreated = "KYP01N1Y6";
const char* const evSequenceValueObtained = "1LTFG28H9";

TDBLink::~TDBLink() {
  // Objects hung on the link see it whole while it announces its end.
  NotifyDestroying();
}

TDBLink* GetDBLink(TDravoConnection* connection) {
  core::Contract(connection != nullptr, "Соединение не задано");
  TDBLink* link = connection->DBLink();
  if (!link) throw EConnectionError(kNotConnected);
  return link;
}

}  // namespace ui
