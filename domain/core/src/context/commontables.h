// The common tables of a connection: the tables whose new keys come from the region's
// sequence band (TAB_ALG rows with "КодАлг." 35, named through S_TABLES). One object per
// DB link, made on first demand (the library makes it when the link is created), freed
// with the link and found through the link's object event "FMNI1FJU5". The list is read
// once: a change of TAB_ALG or S_TABLES is seen on the next connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/wbase.h"

namespace ui {
class TDBLink;
}

namespace qel {

class TCommonTables;

// Object event of a DB link: the link's common tables; payload TEvent_GetCommonTables.
extern const char* const evGetCommonTables;  // "FMNI1FJU5"

struct TEvent_GetCommonTables {
  TCommonTables* Tables = nullptr;
};

class TCommonTables : public core::TWBaseClass {
 public:
  ~TCommonTables() override;
  const char* ClassName() const override { return "TCommonTables"; }

  // Sorted without regard to case; the object's own list.
  const std::vector<std::string>& GetTablesNames() const { return tablesNames_; }
  // Without regard to case.
  bool FindTableName(std::string_view tableName) const;

 private:
  friend TCommonTables& GetCommonTables(ui::TDBLink& link);
  explicit TCommonTables(ui::TDBLink& link);
  void OnGetCommonTables(core::TComEvent& event);

  std::vector<std::string> tablesNames_;
};

// Finds the link's object or makes it (a database error while reading the list frees the
// half-made object and propagates; nothing is hung on the link then).
TCommonTables& GetCommonTables(ui::TDBLink& link);
// Finds only; false and nullptr when the link has none yet.
bool TryGetCommonTables(ui::TDBLink& link, TCommonTables*& tables);

}  // namespace qel
