// TTableNames: what name registration needs of one dictionary table, made once per table
// description and shared by every request of the thread: the technical info of each field by
// its folded name, and the fields "*" and the record id stand for.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "dataschema/schemaspec.h"
#include "distil/namehash.h"
#include "sqlmodel/techinfo.h"

namespace stmtree {

class TTableNames {
 public:
  // A field found by a folded name.
  struct TField {
    TColumnExprTechInfoPtr Info;  // empty for a name the table does not know
    // The info's FieldName folds to the very name it was found by (every listed field): a
    // caller holding that name folded need not fold the field's name again.
    bool FoldsToKey = false;
  };

  explicit TTableNames(const dataschema::ITableSpec& table);
  // The field by its folded name (core::FoldCase), nullptr when the table has no such
  // field. table is the dictionary table these names were made of: a name not among its listed
  // fields is asked of its FindField (which may know fields the list leaves out), and the
  // answer remembered. Past the cap of remembered names an answer lives in one slot of the
  // thread until the next call: use or copy it at once.
  const TField* FindFolded(const std::string& folded, const dataschema::ITableSpec& table) const;
  const TColumnExprTechInfo_Array& Asterisk() const { return asterisk_; }
  const TColumnExprTechInfo_Array& RecordIds() const { return recordIds_; }

 private:
  // By folded field name; an empty pointer for a name the table does not know. Only the
  // thread that owns the cache entry looks names up.
  mutable std::unordered_map<std::string, TField, TNameHash> byFolded_;
  TColumnExprTechInfo_Array asterisk_;
  TColumnExprTechInfo_Array recordIds_;
};
using TTableNamesPtr = std::shared_ptr<const TTableNames>;

// The names of the table, made on the first request for this table description. A dictionary
// is never changed in place: a new one brings new table descriptions, and an entry whose description
// has been freed is made again (its address may be reused).
TTableNamesPtr TableNamesOf(const dataschema::ITableSpecPtr& table);

}  // namespace stmtree
