// TDBObject: the dataset of a database object (dbobjectspec.h). It reads the object's
// parts joined by their links, the base part's rows with the other parts' rows beside
// them, through a dataset of its connection, so it works on every connection kind:
//
//   auto persons = CreateDataSet(connection, "OBJECT_PERSON");
//   persons->Open();
//   persons->FieldByName("{ABSTRACT}.Розыск");    // a field of another part
//   persons->FieldByName("КтоВвел");              // one a rename rule gives its plain name
//
// Its table name is the object name (triggers and handlers see OBJECT_PERSON). The request
// it sends names each column by an alias of its own ("c0", "c1" ...), never by the joined
// names, which are no identifiers; the fields carry the joined names.
//
// Writes, in one transaction of the connection (the dataset's post or delete):
// - insert: a link's master field left empty takes its detail's value; then each part in
//   write order (every master before its details) gets its row, a detail's link fields
//   taking the values its master was written with (a key the master's write generated
//   included), and the values the part's write produced come back into the record;
// - update: every part's row is found first; then the changed fields of each part are
//   written, masters first, a changed master key carried into its details' link fields;
//   a forced change (ForceModified) with no field changed still writes the last part;
// - delete: every part's row is found first, then deleted, details first.
// Each part's write carries the object's value attributes, and what the part's triggers
// leave in them becomes the object's (cards talk to the tables' triggers through them).
// On a connection that answers IDBObjectWriteConnection (a client's, whose writes a server
// makes) the object is written there instead, as one change: the server's own object
// dataset writes the parts as above, with the object's triggers around them. An update
// that changed no field and was not forced sends nothing; the parts' rows of an update or
// delete are still looked for first, so a missing one raises here as it does above.
// A part's row is found by the base part's record id, or by the link that joins the part
// to the parts before it; a part without its row raises
// EDBObjectTablePart_CantFindObjectPart naming the part's table, and nothing is written.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dataset.h"
#include "ui/dbobjectspec.h"

namespace ui {

class TDBObject;

// A connection whose writes are made by a server that writes database objects itself (the
// middleware client's) answers this interface id.
class IDBObjectWriteConnection {
 public:
  static constexpr const char* kIID = "{3C0E5B7D-9A24-4F61-8D0B-6E2F4A91C7D5}";
  virtual ~IDBObjectWriteConnection() = default;
  // Writes one change of the object's record on the server: before holds the stored values
  // (update, delete), after the new ones (insert, update), both in the object's field
  // order. The object's value attributes go with it and come back as the server's triggers
  // left them. Answers the record as the server wrote it (empty after a delete); a refused
  // write raises as a post of a table does.
  virtual std::vector<core::Variant> WriteDBObjectChange(TDBObject& object, TTriggerOperation operation,
                                                         const std::vector<core::Variant>& before,
                                                         const std::vector<core::Variant>& after) = 0;
};

class TDBObject : public TDataSet {
 public:
  // The connection must know the object (EDBObjectSpecError naming it otherwise).
  TDBObject(TDravoConnection* connection, const std::string& objectName);
  ~TDBObject() override;
  const char* ClassName() const override { return "TDBObject"; }
  // The object name, whatever the request reads.
  std::string GetTableName() const override { return structure_.ObjectName; }

  const TDBObjectStructure& Structure() const { return structure_; }
  // The column alias the request gives the object's field at index (its index in
  // Structure().Fields).
  static std::string ColumnAlias(int index);
  // The request of the object's rows (the dataset builds it again at every open).
  stmtree::ICursorSpecificationPtr BuildRequest() const;

 protected:
  void DoBeforeOpen() override;
  void InternalOpen() override;
  int InternalFetch(int count) override;
  void InternalClose() override;
  void InternalWrite(TTriggerOperation operation) override;
  // The object's own request narrowed to the record (the fields are the object's).
  void SyncByCondition(const std::vector<std::string>& keyFields, const std::vector<core::Variant>& values) override;

 private:
  stmtree::ISelectPtr BuildSelect() const;
  // The part's row (an opened dataset of the part's table, one record), found from the
  // record's values (old ones while editing).
  std::unique_ptr<TDataSet> OpenPartRow(int part, bool oldValues);
  core::Variant RecordValue(int field, bool oldValues) const;
  void InsertParts();
  void UpdateParts();
  // Posts a part's row carrying the object's value attributes, and takes back what the
  // write left in them (the part triggers' answers).
  void PostPartWithAttributes(TDataSet& row);
  void DeleteParts();
  // The write of the whole object by the server of the connection.
  void WriteOnServer(IDBObjectWriteConnection& server, TTriggerOperation operation);

  TDBObjectStructure structure_;
  std::unique_ptr<TDataSet> reader_;
  std::vector<int> readerColumns_;  // reader field index of each object field
};

// A dataset of a table of the connection's dictionary or of a database object the
// connection knows; EDBObjectSpecError naming the name when it is neither.
std::unique_ptr<TDataSet> CreateDataSet(TDravoConnection& connection, const std::string& tableOrObject);
// The dataset's table name (for a database object its object name); false and "" when
// there is no dataset or it has no table.
bool TryGetTableName(const TDataSet* dataSet, std::string& tableName);
std::string GetTableName(const TDataSet& dataSet);

}  // namespace ui
