// The region an installation serves: its id (the setting "nax.region_id") and its address
// object, cached on the connection's DB link (owned attribute "ENONZQZ9I", freed with the
// link); and the small readers of the region's settings and departments.
//
//   std::int64_t band = qel::GetRegionId(connection).AsInt64() * 1000000;
#pragma once

#include <string>

#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/fieldvalue.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const kRegionDataCacheAttr;  // "ENONZQZ9I"
extern const char* const kSettingRegionId;      // "nax.region_id"
extern const char* const kSettingTerrOrganId;   // "nax.terorgan_id"
extern const char* const kCfgWorkingIn02;       // "РаботаВ02"

class TRegionDataCache : public core::TWBaseClass {
 public:
  explicit TRegionDataCache(ui::TDravoConnection& connection) : connection_(connection) {}
  const char* ClassName() const override { return "TRegionDataCache"; }
  ui::TDravoConnection& Connection() const { return connection_; }

  core::Variant RegionId = core::Variant::Null();
  dataschema::TFieldValue RegionAddrObj;

 private:
  ui::TDravoConnection& connection_;
};

// The link's cache, made on first use.
TRegionDataCache& GetRegionDataCache(ui::TDravoConnection& connection);

// The region id from SETTINGS, read once per DB link. False when the key is absent
// (nothing cached); a text that is no integer raises core::EConvertError (nothing cached).
bool TryGetRegionId(ui::TDravoConnection& connection, core::Variant& regionId);
// The region id, or the integer 0 when the key is absent; raises as TryGetRegionId.
core::Variant GetRegionId(ui::TDravoConnection& connection);
// "AOID" of the requisites of the department whose network address is the region id; a
// result without data is looked up again on the next call.
dataschema::TFieldValue GetRegionAddrObj(ui::TDravoConnection& connection);
// The setting "nax.terorgan_id" on every call: its value when it is 1 to 4 digits, else 0.
int ReadTerrOrganIdFromSettings(ui::TDravoConnection& connection);
// The configuration default "РаботаВ02"; false when it does not exist.
bool IsWorkingIn02System();
// "ОтдМилиции" of the department with that code; "" for a Null code, no row or no name.
std::string GetDepartNameByCode(ui::TDravoConnection& connection, const core::Variant& departCode);

}  // namespace qel
