// The department lock of record changes: a record of a table that S_TABLES gives a change
// algorithm (1: the user's own territorial organ, 3: it or an organ below it) may be
// changed only by users of that department, unless EDIT_RTS grants the user the table.
// A record without a department of its own follows the first foreign key the dictionary marks
// as a property reference to the record that holds it.
// Cards show a locked record read-only field by field (fields marked
// kDepartLockExemptFieldMark stay editable), and with it the details the card edits (its
// other datasets that have a record controller): the card handler sends "1Z80QBEVL" on the
// main dataset with the list of the card's other datasets (kind "3MTE5OSXT") and closes
// those of them handlers leave in it. The server refuses a client's change of a locked record.
//
//   if (!qel::IsRecordChangeAllowedByDepart(dataSet)) ...
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
class tIdleClient;
struct TComEvent;
}  // namespace core

namespace dataschema {
class IDBSchemaSpec;
class IFieldSpec;
class ITableSpec;
struct TForeignKeySpec;
}  // namespace dataschema

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

// Present on a dataset: the lock does not apply (a protocol being accepted).
inline constexpr const char* kAttrDepartLockOff = "170RI59UO";
// A field whose dictionary description carries this attribute stays editable.
inline constexpr const char* kDepartLockExemptFieldMark = "{DF7255EB-6342-4496-B0C0-16B75733F41C}";

// Object event of a card's main dataset: a list of datasets the sender means to close for
// editing under a rule (Kind); handlers take out what that rule must leave alone.
extern const char* const evEventDataSetClosingList;  // "1Z80QBEVL"
struct TDataSetClosingListEvent {
  std::string Kind;
  std::vector<core::TWBaseClass*> Items;
};

// The partial disabler of the lock, used as a class: the id its read-only marks go under,
// and which fields it closes.
class TDepartRecordChangeDisabler {
 public:
  static const char* GetAlgorithmId() { return "3MTE5OSXT"; }
  // True for a field without a description or without the exemption mark.
  static bool NeedDisableField(const dataschema::IFieldSpec* fieldSpec);
  // Closes (enabled false) or opens the fields NeedDisableField names on the dataset's
  // record controller, under GetAlgorithmId.
  static void SetChangeEnabled(ui::TDataSet& dataSet, bool enabled);
};

// The lock's decision for the dataset's current record (true: it may be changed).
bool IsRecordChangeAllowedByDepart(ui::TDataSet& dataSet);

// The decision as the server takes it for a stored row: neither the attribute nor the input
// mode counts (the caller decides on exemptions).
bool IsStoredRecordChangeAllowedByDepart(ui::TDataSet& dataSet);

// The signed-in user's personal code ("ЛичныйКод"): from the session's user record, or on a
// server-side connection from the USERS row of its login; nullopt when unknown.
std::optional<std::int64_t> CurrentUserPersonalCode(ui::TDravoConnection& connection);

// The way to a department of a table without "КодОМ": its first foreign key marked as a
// property reference (one field) whose referenced table has "КодОМ"; ownerField is the
// referenced field (its record id when the key names none). nullptr when there is none.
const dataschema::TForeignKeySpec* FindDepartPropertyReference(const dataschema::IDBSchemaSpec& dictionary,
                                                             const dataschema::ITableSpec& table,
                                                             std::string& ownerField);

// Whether S_TABLES gives the table (or the accounting object's table) algorithm 1 or 3.
bool IsTableUnderDepartLock(ui::TDravoConnection& connection, const std::string& tableName);

class TFHDepartAccessCheck : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDepartAccessCheck(ui::tCommonViewEditForm& form);
  ~TFHDepartAccessCheck() override;
  const char* ClassName() const override { return "TFHDepartAccessCheck"; }

 private:
  void OnFirstIdle();
  void OnPrepareRecord(core::TComEvent& event);
  void Apply();
  // The card's datasets the lock closes with the record, as the handlers of
  // "1Z80QBEVL" leave them.
  std::vector<ui::TDataSet*> DataSetsToClose(ui::TDataSet& main);

  std::unique_ptr<core::tIdleClient> idle_;
  core::TSafeRef<ui::TDataSet> data_;
  bool hooked_ = false;
};

// Attaches a TFHDepartAccessCheck to the card (the card owns it).
void InstallFormHandler_DepartAccessCheck(ui::tCommonViewEditForm& form);

}  // namespace qel
