// The region of an installation in its database: the setting "nax.region_id" and the band
// of key numbers the region's common tables (the S_TABLES rows that have a TAB_ALG row of
// algorithm 35) draw from their sequences, so that rows made in different regions never
// share a key.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "dataschema/schemaspec.h"

namespace dbinit {

struct TRegionBand {
  std::int64_t Low = 0;
  std::int64_t High = 0;
};

// Region r: r * 1 000 000 .. (r + 1) * 1 000 000 - 1; region 0: 1 .. 999 999.
TRegionBand RegionBand(std::int64_t region);
// Decimal digits only, without sign, and small enough that the band fits 64 bits.
bool ParseRegionId(const std::string& text, std::int64_t& region);

// In one write transaction of the SQLite database at path: writes the setting, then puts
// every common table's sequence whose next number lies outside the band at the band's
// start (a sequence already inside keeps its count). Reports each moved sequence on out.
// Raises core::EError; nothing changes then.
void ApplyRegion(const std::string& path, const dataschema::IDBSchemaSpec& schema, std::int64_t region,
                 std::ostream& out);

}  // namespace dbinit
