// The bridge's handlers of the connection events of ui/servereventdata.h: a dataset of a
// server connection for TableName (any table of the connection's dictionary, or none when
// TableName is empty; handled when made; database objects without a table are not described
// yet: such a name stays unhandled), "convert-to-sql" of Text, and the application server's
// statistics. Each acts only when the payload's connection is a TDravoDBJava_Connection.
// SetupServerEventHandlers installs them in the order of the event list (true) or removes
// them (false).
#pragma once

namespace apsbridge {

void SetupServerEventHandlers(bool install);

}  // namespace apsbridge
