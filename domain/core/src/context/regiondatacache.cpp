/*
 * Looks up data about the region and its departments from connection settings, configuration
 * defaults and database tables. The region id and the address object are kept in a
 * TRegionDataCache linked to the connection's database link, and the address lookup builds on the
 * region id. The other lookups are read again on every call.
 */
#include "qel/core/regiondatacache.h"

#include <memory>

#include "core/formatsettings.h"
#include "dataschema/configdefaults.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dblink.h"
#include "ui/settings.h"

namespace qel {

const char* const kRegionDataCacheAttr = "ENONZQZ9I";
const char* const kSettingRegionId = "nax.region_id";
const char* const kSettingTerrOrganId = "nax.terorgan_id";
const char* const kCfgWorkingIn02 = "РаботаВ02";

namespace {
const char* const fRegionCacheDepartCode = "КодОМ";
const char* const fRegionCacheNetAddress = "СетевАдрес";
const char* const fRegionCacheAOID = "AOID";
const char* const fDepartName = "ОтдМилиции";
}  // namespace

TRegionDataCache& GetRegionDataCache(ui::TDravoConnection& connection) {
  return ui::LinkObject<TRegionDataCache>(*ui::GetDBLink(&connection), kRegionDataCacheAttr,
                                          [&] { return std::make_unique<TRegionDataCache>(connection); });
}

// On false, regionId is left as the caller passed it and the cache stays empty, so the setting is
// read again next time.
bool TryGetRegionId(ui::TDravoConnection& connection, core::Variant& regionId) {
  TRegionDataCache& cache = GetRegionDataCache(connection);
  if (cache.RegionId.IsEmptyOrNull()) {
    std::string text;
    if (!ui::TryReadSettingText(connection, kSettingRegionId, text)) return false;
    // Converted before anything is kept: a bad setting is raised again on the next call.
    cache.RegionId = core::Variant(static_cast<std::int64_t>(core::StrToInt64(text)));
  }
  regionId = cache.RegionId;
  return true;
}

// Zero stands for a setting that cannot be read, so a caller that must tell this from a stored 0
// needs TryGetRegionId. Text that does not convert still raises.
core::Variant GetRegionId(ui::TDravoConnection& connection) {
  core::Variant regionId;
  return TryGetRegionId(connection, regionId) ? regionId : core::Variant(std::int64_t{0});
}

dataschema::TFieldValue GetRegionAddrObj(ui::TDravoConnection& connection) {
  TRegionDataCache& cache = GetRegionDataCache(connection);
  // Two steps: the region id selects the department code in S_OVD, and that code selects the AOID
  // in REKV_OVD. A result without data does not count as cached, so both queries run again on the
  // next call.
  if (!cache.RegionAddrObj.HasData()) {
    const dataschema::TFieldValue depart = detail::SelectFirstValue(connection, snS_OVD, fRegionCacheDepartCode,
                                                                    fRegionCacheNetAddress, GetRegionId(connection));
    cache.RegionAddrObj =
        detail::SelectFirstValue(connection, snREKV_OVD, fRegionCacheAOID, fRegionCacheDepartCode, depart.AsVariant());
  }
  return cache.RegionAddrObj;
}

int ReadTerrOrganIdFromSettings(ui::TDravoConnection& connection) {
  std::string text;
  if (!ui::TryReadSettingText(connection, kSettingTerrOrganId, text)) return 0;
  // At most four digits keeps the result within 9999, so the sum below cannot overflow. "0042"
  // gives 42, while "-1" or "12 " gives 0, the same answer as a missing setting.
  if (text.empty() || text.size() > 4) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsWorkingIn02System() {
  return dataschema::ConfigDefaultExists(kCfgWorkingIn02) && dataschema::ReadBooleanDefault(kCfgWorkingIn02);
}

std::string GetDepartNameByCode(ui::TDravoConnection& connection, const core::Variant& departCode) {
  if (departCode.IsEmptyOrNull()) return {};
  return detail::SelectFirstValue(connection, snS_OVD, fDepartName, fRegionCacheDepartCode, departCode)
      .AsVariant()
      .AsString();
}

}  // namespace qel
