// The write of a client's change of a database object (dbobject.h of the framework) on the
// server-side connection. The client sends the object's record whole, named by the object
// and its fields' names; the server writes it through an object dataset of its own
// connection, so that the object's triggers run around the write and the parts' own
// triggers around each part's row, as for an object written on the server:
//
//   mwhost::TClientWriteScope client;                       // the parts' rows are the client's
//   core::VariantArray written = mwhost::WriteClientObjectChange(connection, "OBJECT_EVENT",
//                                                                fieldNames, change, attributes);
//
// - insert: the object's record takes the values sent (names the object lacks are passed
//   over); update and delete: the stored record is read by the record id of the object's
//   base part (its value before the change), ERowNotFound when there is none; an update
//   sets the fields whose value the client changed, and one that changed none is a forced
//   change (the object's own table is written, so its triggers run);
// - the value attributes of attributes go on the object's dataset, and what the triggers
//   leave there comes back into attributes;
// - the answer is the record as written, in the order of fieldNames (a name the object
//   lacks keeps the value sent), empty after a delete. Any failure raises and leaves the transaction the
//   caller holds to be rolled back.
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"
#include "memtable/delta.h"

namespace ui {
class TDravoConnection;
}

namespace mwhost {

core::VariantArray WriteClientObjectChange(ui::TDravoConnection& connection, const std::string& objectName,
                                           const std::vector<std::string>& fieldNames,
                                           const memtable::TDeltaEntry& change, core::TWBaseClass& attributes);

}  // namespace mwhost
