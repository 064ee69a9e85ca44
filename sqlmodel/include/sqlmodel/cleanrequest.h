// Final form of the full-text score markers of a distilled request, right before it is
// executed on a connection.
#pragma once

namespace dataschema {
class IDBConnectionSpec;
}

namespace stmtree {

class TSqlObject;

// For a statement: numbers its recorded markers 1, 2, 3 in recorded order, replaces each
// by its number and, for a marker asking for it in the top SELECT of a cursor
// description, orders by that search's score descending; then forgets the markers, so
// a second call does nothing. Other nodes, and connections without a dictionary, are left
// alone.
void CleanRequest(dataschema::IDBConnectionSpec* connection, TSqlObject* obj);

}  // namespace stmtree
