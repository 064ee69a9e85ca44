// The sequence band of a connection: the key values a region may hand out for the common
// tables. Region r owns r * 1 000 000 .. (r + 1) * 1 000 000 - 1; region 0 owns
// 1 .. 999 999 (0 is never a key). The band is computed in 64 bits, so regions of 2147
// and above get their own band as well.
//
//   auto [low, high] = qel::GetSequenceBoundary(connection);
//   qel::CheckSequenceValue(connection, value);   // ESeqValueError outside [low, high]
#pragma once

#include <cstdint>
#include <functional>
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

// (low, high) of the connection's region.
std::pair<std::int64_t, std::int64_t> GetSequenceBoundary(ui::TDravoConnection& connection);
// Raises ESeqValueError "Последовательность таблицы находится в некорректном состоянии.
// Обратитесь к разработчику." when value < low or value > high.
void CheckSequenceValue(ui::TDravoConnection& connection, std::int64_t value);

// Where the band reads the region id of a connection (an integer variant; 0 when it cannot
// be read). Until one is set, asking for a band fails the core framework's contract.
using TRegionIdReader = std::function<core::Variant(ui::TDravoConnection&)>;
void SetRegionIdReaderForSequenceBand(TRegionIdReader reader);

}  // namespace qel
