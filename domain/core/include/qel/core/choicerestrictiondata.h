// Which record choices are limited to the user's territorial organ, read once per
// connection from the CSV settings "nax.controls.object_selections.addons" and
// "nax.controls.object_selections" (BLOBs; the base setting wins for the same key).
//
// A CSV line is TABLE;FIELD;FIELD_DEST;ONLY_MY;ALL_MY;ALL: the card table and its choice
// field, the department column of the chosen table ("КодОМ" when empty), and one cell per
// scope (own organ, subordinate organs, all records). A cell holding "1" allows its scope,
// a "*" beside the "1" makes it the default; a cell holding "0" without "*" forbids it;
// anything else spoils the line. Exactly one default is needed, or one allowed scope with
// no star. Spoilt and repeated lines are skipped and their tables shown once, after
// reading, in one warning (also written to the log).
//
//   qel::TChoiceRestrictionData& data = qel::GetChoiceRestrictionData(connection);
//   const qel::TChoiceRestrictionItem* item = nullptr;
//   if (data.TryGetRestrictionItem("SU_ADM", "КодОМ", item)) ...
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace ui {
class TDBLink;
class TDravoConnection;
}  // namespace ui

namespace qel {

enum TRecordBelong : std::uint8_t { belong_Own = 0, belong_Subordinate = 1, belong_Other = 2 };

// A set of TRecordBelong in one byte: bit 0 Own, bit 1 Subordinate, bit 2 Other.
class TRecordBelongSet {
 public:
  constexpr TRecordBelongSet() = default;
  constexpr TRecordBelongSet(std::initializer_list<TRecordBelong> belongs) {
    for (TRecordBelong b : belongs) Include(b);
  }
  constexpr bool Contains(TRecordBelong b) const { return (bits_ >> b) & 1u; }
  constexpr void Include(TRecordBelong b) { bits_ = static_cast<std::uint8_t>(bits_ | (1u << b)); }
  constexpr void Exclude(TRecordBelong b) { bits_ = static_cast<std::uint8_t>(bits_ & ~(1u << b)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr int Count() const { return (bits_ & 1) + ((bits_ >> 1) & 1) + ((bits_ >> 2) & 1); }
  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TRecordBelongSet&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

extern const char* const kChoiceRestrictionsSetting;        // "nax.controls.object_selections"
extern const char* const kChoiceRestrictionsAddonsSetting;  // "nax.controls.object_selections.addons"
extern const char* const evGetChoiceRestrictionData;        // "BSG6FM7VG" (object event of the connection)

class TChoiceRestrictionItem : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TChoiceRestrictionItem"; }
  std::string FieldDest;
  TRecordBelongSet AllowedBelongs;
  TRecordBelong DefaultBelong = belong_Own;
};

// One line of the CSV: the item, or false when the line is spoilt (a line with fewer
// than six cells included). Blanks around the table, field and column names are dropped.
bool ParseChoiceRestrictionLine(const std::string& line, std::string& table, std::string& field,
                                TChoiceRestrictionItem& item);

class TChoiceRestrictionData : public core::TWBaseClass {
 public:
  // Hangs itself on the link (freed with it) and answers "BSG6FM7VG" on the connection.
  TChoiceRestrictionData(ui::TDBLink& link, ui::TDravoConnection& connection);
  ~TChoiceRestrictionData() override;
  const char* ClassName() const override { return "TChoiceRestrictionData"; }

  ui::TDravoConnection& Connection() const { return *connection_.Get(); }
  // Reads the settings of keys in order; a later key overrides an earlier one. The bad
  // tables are shown once at the end, also when reading fails.
  void ReadData(const std::vector<std::string>& keys);
  // Table and field without regard to case.
  bool TryGetRestrictionItem(const std::string& tableName, const std::string& fieldName,
                             const TChoiceRestrictionItem*& item) const;
  void hnd_GetSelf(core::TComEvent& event);

 private:
  using TItems = std::map<std::string, std::unique_ptr<TChoiceRestrictionItem>, core::TextLess>;
  void ReadText(const std::string& text, std::vector<std::string>& badTables);
  std::string BadTableLine(const std::string& table) const;

  core::TSafeRef<ui::TDravoConnection> connection_;
  TItems items_;
};

// Payload of "BSG6FM7VG".
struct TEvent_GetChoiceRestrictionData {
  TChoiceRestrictionData* Data = nullptr;
};

// Finds the connection's data, or makes and reads it (a failure frees it and propagates).
TChoiceRestrictionData& GetChoiceRestrictionData(ui::TDravoConnection& connection);
bool TryGetChoiceRestrictionData(ui::TDravoConnection& connection, TChoiceRestrictionData*& data);

}  // namespace qel
