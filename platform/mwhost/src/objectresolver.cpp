/*
 * Applies one client change to a database object made of parts and returns the row as it stands
 * afterwards. WriteClientObjectChange maps the object's fields to the client's columns, copies the
 * client's attributes onto the object, then appends, edits or deletes; an edit or a delete first
 * finds the stored record by its old key values. The attributes are copied back only after that,
 * so a change that throws leaves the caller's attributes as they were.
 */
#include "mwhost/objectresolver.h"

#include "core/attrtext.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "mwhost/resolver.h"
#include "sqlmodel/fluent.h"
#include "ui/dbobject.h"
#include "ui/field.h"

namespace mwhost {

namespace {

// The index among names of each of the object's fields (-1: the client did not send it).
std::vector<int> SentColumns(const ui::TDBObjectStructure& structure, const std::vector<std::string>& names) {
  std::vector<int> columns(structure.Fields.size(), -1);
  for (std::size_t f = 0; f < structure.Fields.size(); ++f)
    for (std::size_t c = 0; c < names.size(); ++c)
      if (names[c] == structure.Fields[f].Name) {
        columns[f] = static_cast<int>(c);
        // The first match wins, so a name listed twice would use its first column.
        break;
      }
  return columns;
}

// Opens the object on its stored record: the base part's record id as it was before the change.
void OpenStoredRecord(ui::TDBObject& object, const std::vector<int>& columns, const core::VariantArray& before) {
  using namespace stmtree;
  const ui::TDBObjectStructure& structure = object.Structure();
  const ui::TDBObjectPart& base = structure.Parts[0];
  TPredicateArray key;
  for (const std::string& name : base.Table->RecordIdFieldNames()) {
    const int field = structure.FieldIndex(0, name);
    const int column = field < 0 ? -1 : columns[field];
    // A key field the object lacks, or one the client did not send, becomes Null here and is
    // reported as a missing row: filtering by part of the key could match other records.
    const core::Variant value = column < 0 ? core::Variant::Null() : before.at(column);
    if (value.IsEmptyOrNull()) throw ERowNotFound(core::Format(SRowNotFound, {structure.ObjectName}));
    key.push_back(Compare(QRName("p0", name), coEqual,
                          Parameter("K" + std::to_string(key.size() + 1), Value(value, base.Table->FieldByName(name)->TypeId()))));
  }
  ICursorSpecificationPtr request = object.BuildRequest();
  request->GetSelect()->Where(And(key));
  object.SetRequest(request);
  object.SetForceRequest(true);
  object.Open();
  if (object.IsEmpty()) throw ERowNotFound(core::Format(SRowNotFound, {structure.ObjectName}));
}

}  // namespace

core::VariantArray WriteClientObjectChange(ui::TDravoConnection& connection, const std::string& objectName,
                                           const std::vector<std::string>& fieldNames,
                                           const memtable::TDeltaEntry& change, core::TWBaseClass& attributes) {
  ui::TDBObject object(&connection, objectName);
  const std::vector<int> columns = SentColumns(object.Structure(), fieldNames);
  core::CopyValueAttributes(attributes, object);
  // The object's fields carry their joined names, in the structure's order.
  auto field = [&](std::size_t f) -> ui::TField& { return object.Fields(static_cast<int>(f)); };
  switch (change.Kind) {
    case memtable::TChangeKind::Inserted:
      object.OpenEmpty();
      object.Append();
      // Null values are skipped, so a field keeps whatever the object gave it on Append.
      for (std::size_t f = 0; f < columns.size(); ++f)
        if (columns[f] >= 0 && !change.NewValues.at(columns[f]).IsEmptyOrNull())
          field(f).set_Value(change.NewValues.at(columns[f]));
      object.Post();
      break;
    case memtable::TChangeKind::Modified: {
      OpenStoredRecord(object, columns, change.OldValues);
      object.Edit();
      bool changed = false;
      for (std::size_t f = 0; f < columns.size(); ++f) {
        // With old values {7, "a"} and new values {7, "b"} only the second field is assigned.
        if (columns[f] < 0 || change.NewValues.at(columns[f]) == change.OldValues.at(columns[f])) continue;
        field(f).set_Value(change.NewValues.at(columns[f]));
        changed = true;
      }
      if (!changed) object.ForceModified();
      object.Post();
      break;
    }
    case memtable::TChangeKind::Deleted:
      OpenStoredRecord(object, columns, change.OldValues);
      object.Delete();
      break;
  }
  core::CopyValueAttributes(object, attributes);
  core::VariantArray written;
  // ResolveObject turns this empty array into Null.
  if (change.Kind == memtable::TChangeKind::Deleted) return written;
  // A name the object lacks keeps the value sent, as a table's resolve keeps it.
  written = change.NewValues;
  // Makes one slot per sent name, as the indexes in columns run up to fieldNames.size() - 1.
  written.resize(fieldNames.size(), core::Variant::Null());
  for (std::size_t f = 0; f < columns.size(); ++f)
    if (columns[f] >= 0) written[columns[f]] = field(f).get_Value();
  return written;
}

}  // namespace mwhost
