// Decoders of the application server's replies over the websocket link, each reading
// from a reply body positioned after the request counter. Malformed data raises
// EWebSocketDataError, a value missing where one is required core::EReadError, a bool
// where a variant belongs the contract failure "Неизвестное значение".
#pragma once

#include <string>

#include "core/streams.h"
#include "core/variant.h"
#include "mwhost/records.h"

namespace apsbridge::websocket {

// The rows block: the values per row, then rows of that many values to the end. rows :=
// an array of rows (Null when the body ends before the count, or the count is below 1);
// a row cut short by the end stays empty. Returns the row count.
int ReadRowsBlock(core::TStream& in, core::Variant& rows);
// The cursor id, the column count and eight values per column.
mwhost::TJavaDBCursorDescription ReadCursorDescriptionBlock(core::TStream& in);
// The optional out values: a count and that many values; empty when absent.
core::VariantArray ReadOutValuesBlock(core::TStream& in);

// "GetServerTime": [integer, double].
core::VariantArray ReadServerTimeReply(core::TStream& in);
// "GetSchedulerState": 0 for true, 1 for false, 2 when the reply carries no value.
int ReadSchedulerStateReply(core::TStream& in);
// "CheckClientUpdates": two Booleans and three texts.
core::VariantArray ReadCheckClientUpdatesReply(core::TStream& in);
// "GetVersions": [FirstVersion, ServerVersion].
core::VariantArray ReadVersionsReply(core::TStream& in);

}  // namespace apsbridge::websocket
