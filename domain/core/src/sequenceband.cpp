/*
 * Gives each region its own band of one million sequence values and checks a value against it. The
 * region id comes from a reader set beforehand with SetRegionIdReaderForSequenceBand;
 * GetSequenceBoundary turns it into limits, and CheckSequenceValue throws when a value lies
 * outside them.
 */
#include "qel/core/sequenceband.h"

#include <mutex>

namespace qel {

namespace {

std::mutex g_regionIdReaderMutex;
TRegionIdReader g_regionIdReader;

constexpr std::int64_t kRegionBandWidth = 1000000;

std::int64_t ReadRegionId(ui::TDravoConnection& connection) {
  TRegionIdReader reader;
  {
    // The reader is copied so that it queries the connection with the mutex free.
    std::lock_guard lock(g_regionIdReaderMutex);
    reader = g_regionIdReader;
  }
  core::Contract(static_cast<bool>(reader), "Не задано чтение кода региона для диапазона последовательностей");
  const core::Variant regionId = reader(connection);
  return regionId.IsEmptyOrNull() ? 0 : regionId.AsInt64();
}

}  // namespace

void SetRegionIdReaderForSequenceBand(TRegionIdReader reader) {
  std::lock_guard lock(g_regionIdReaderMutex);
  g_regionIdReader = std::move(reader);
}

std::pair<std::int64_t, std::int64_t> GetSequenceBoundary(ui::TDravoConnection& connection) {
  const std::int64_t regionId = ReadRegionId(connection);
  // An empty, null or zero region id gives 1 to 999999; region 5 gives 5000000 to 5999999. Both
  // ends are inclusive.
  if (regionId == 0) return {1, kRegionBandWidth - 1};
  // 64-bit products: in 32 bits region 2147 and above would wrap into a negative band.
  return {regionId * kRegionBandWidth, (regionId + 1) * kRegionBandWidth - 1};
}

void CheckSequenceValue(ui::TDravoConnection& connection, std::int64_t value) {
  const auto [low, high] = GetSequenceBoundary(connection);
  if (value < low || value > high)
    throw ESeqValueError("Последовательность таблицы находится в некорректном состоянии. Обратитесь к разработчику.");
}

}  // namespace qel
