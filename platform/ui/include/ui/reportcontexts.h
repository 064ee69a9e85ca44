// The contexts a report's owner carries about where the report came from: the desk-menu item
// it was run from ("55B34KE8D"), the stored report of the desk-menu storage ("FZNWB67IL") and
// the report stream it was read from ("B367CW9BK"). Attached with ui::AttachContext.
#pragma once

#include <string>

#include "core/variant.h"
#include "ui/objectcontext.h"

namespace ui {

inline constexpr const char* kDeskMenuContextId = "55B34KE8D";
inline constexpr const char* kDeskMenuStorageContextId = "FZNWB67IL";
inline constexpr const char* kReportStreamContextId = "B367CW9BK";

// A desk-menu item: its stored element (DSKSTRG КодХран) and its position (DESKMENU КодМеню
// as hexadecimal text).
struct TDeskMenuItemRecord {
  core::Variant StorageCode = core::Variant::Null();
  std::string MenuCodeHex;
};

class TDeskMenuContext : public TContext {
 public:
  TDeskMenuContext(TDeskMenuItemRecord item, bool noReasonNeeded)
      : TContext(kDeskMenuContextId), Item(std::move(item)), NoReasonNeeded(noReasonNeeded) {}
  const char* ClassName() const override { return "TDeskMenuContext"; }
  TDeskMenuItemRecord Item;
  bool NoReasonNeeded = false;
};

class TDeskMenuStorageContext : public TContext {
 public:
  TDeskMenuStorageContext(core::Variant storageCode, std::string name)
      : TContext(kDeskMenuStorageContextId), StorageCode(std::move(storageCode)), Name(std::move(name)) {}
  const char* ClassName() const override { return "TDeskMenuStorageContext"; }
  core::Variant StorageCode;
  std::string Name;
};

class TReportStreamContext : public TContext {
 public:
  explicit TReportStreamContext(std::string name) : TContext(kReportStreamContextId), Name(std::move(name)) {}
  const char* ClassName() const override { return "TReportStreamContext"; }
  std::string Name;
};

}  // namespace ui
