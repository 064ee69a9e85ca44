// The modify flags of the "КодОМ" field of a table: TAB_ALG algorithms 33 and 34 of the
// table (named through S_TABLES). One object per DB link, made when the link is created
// and freed with it; while it lives it answers the application event "CF5Y5XGR2" for a
// "КодОМ" field of a table its schema knows. The map is read once, on the first question.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/casefold.h"
#include "core/events.h"
#include "core/wbase.h"
#include "dataschema/schemaspec.h"

namespace ui {
class TDBLink;
}

namespace qel {

// Application event: the modify flags of a field; payload TEvent_GetFieldSpecModifyFlags.
extern const char* const evGetFieldSpecModifyFlags;  // "CF5Y5XGR2"

struct TEvent_GetFieldSpecModifyFlags {
  dataschema::IFieldSpecPtr FieldSpec;  // input: the field (its table named by TableName())
  dataschema::IDBSchemaSpecPtr Schema;  // input: the schema the field's table belongs to
  std::uint8_t Flag33 = 0;              // output
  std::uint8_t Flag34 = 0;              // output
};

struct TModifyFlags {
  bool Flag33 = false;
  bool Flag34 = false;
};

class TFieldSpecModifyFlagsInfo : public core::TWBaseClass {
 public:
  using TModifyFlagsMap = std::map<std::string, TModifyFlags, core::TextLess>;

  explicit TFieldSpecModifyFlagsInfo(ui::TDBLink& link);
  ~TFieldSpecModifyFlagsInfo() override;
  const char* ClassName() const override { return "TFieldSpecModifyFlagsInfo"; }

  // Table name -> flags; read from the database on the first call.
  const TModifyFlagsMap& get_ModifyFlagsMap();
  void hnd_GetFieldSpecModifyFlags(core::TComEvent& event);

 private:
  ui::TDBLink& link_;
  std::optional<TModifyFlagsMap> modifyFlagsMap_;
};

// The link's object (hung on it by the library's link handler); nullptr when none.
TFieldSpecModifyFlagsInfo* FindFieldSpecModifyFlagsInfo(ui::TDBLink& link);
// Makes the link's object and hangs it on the link (owned); the one already there when made.
TFieldSpecModifyFlagsInfo& CreateFieldSpecModifyFlagsInfo(ui::TDBLink& link);

}  // namespace qel
