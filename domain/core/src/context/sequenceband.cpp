/*
 * Turns a region id into the inclusive range of key values that region may use and rejects values
 * outside it. The check takes its range from the connection's region on each call.
 */
#include "context/sequenceband.h"

#include "qel/core/regiondatacache.h"

namespace qel {

namespace {
constexpr std::int64_t kRegionBandWidth = 1000000;
}  // namespace

std::pair<std::int64_t, std::int64_t> GetSequenceBoundaryOfRegion(std::int64_t regionId) {
  if (regionId == 0) return {1, kRegionBandWidth - 1};
  // 64-bit products: in 32 bits region 2147 and above would wrap into a negative band.
  return {regionId * kRegionBandWidth, (regionId + 1) * kRegionBandWidth - 1};
}

std::pair<std::int64_t, std::int64_t> GetSequenceBoundary(ui::TDravoConnection& connection) {
  // A connection with no region id is treated as region 0.
  const core::Variant regionId = GetRegionId(connection);
  return GetSequenceBoundaryOfRegion(regionId.IsEmptyOrNull() ? 0 : regionId.AsInt64());
}

void CheckSequenceValue(ui::TDravoConnection& connection, std::int64_t value) {
  const auto [low, high] = GetSequenceBoundary(connection);
  // Both ends belong to the band: for region 5, 5000000 and 5999999 pass and 6000000 throws.
  if (value < low || value > high)
    throw ESeqValueError("Последовательность таблицы находится в некорректном состоянии. Обратитесь к разработчику.");
}

}  // namespace qel
