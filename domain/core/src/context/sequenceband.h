// The sequence band of a connection: the key values a region may hand out for the common
// tables. Region r owns r * 1 000 000 .. (r + 1) * 1 000 000 - 1; region 0 owns
// 1 .. 999 999 (0 is never a key). The band is computed in 64 bits, so regions of 2147
// and above get their own band as well.
//
//   auto [low, high] = qel::GetSequenceBoundary(connection);
//   qel::CheckSequenceValue(connection, value);   // ESeqValueError outside [low, high]
#pragma once

#include <cstdint>
#include <utility>

#include "core/exceptions.h"
#include "core/variant.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// A key value outside the connection's band.
class ESeqValueError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "ESeqValueError"; }
};

// (low, high) of the region id.
std::pair<std::int64_t, std::int64_t> GetSequenceBoundaryOfRegion(std::int64_t regionId);
// (low, high) of the connection's region (GetRegionId).
std::pair<std::int64_t, std::int64_t> GetSequenceBoundary(ui::TDravoConnection& connection);
// Raises ESeqValueError "Последовательность таблицы находится в некорректном состоянии.
// Обратитесь к разработчику." when value < low or value > high.
void CheckSequenceValue(ui::TDravoConnection& connection, std::int64_t value);

}  // namespace qel
