// The refill of a table's phonetic companions (phonetickey.h) over the rows it holds: the
// upgrade step {"refill_phonetic": "<table>"} of schemaupgrade.h. Both engines read the
// rows in batches of kPhoneticRefillBatch and write only the rows whose companion differs
// from the key of its field, so a second run changes nothing; each runs inside the
// caller's write transaction.
//
//   const long long changed = RefillPhoneticCompanions(db, *table);   // SQLite
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataschema/phonetickey.h"
#include "dataschema/schemaspec.h"

struct sqlite3;

namespace dataschema {

inline constexpr int kPhoneticRefillBatch = 500;

// The columns a refill reads after the row's locator: each field of pairs, then each
// companion, quoted and joined by ", ".
std::string PhoneticRefillColumns(const std::vector<TPhoneticPair>& pairs);
// "companion1 = <p1>, companion2 = <p2>" with placeholder(k) for the k-th companion (from 1).
std::string PhoneticRefillAssignments(const std::vector<TPhoneticPair>& pairs, std::string (*placeholder)(int));

// The companions one row must hold, given the texts read by PhoneticRefillColumns (fields,
// then companions; a NULL read as ""); nullopt when it holds them already. Raises
// core::EError naming the table and row (rowText) when a field's text has no key.
std::optional<std::vector<std::string>> PhoneticRefillValues(const ITableSpec& table,
                                                             const std::vector<TPhoneticPair>& pairs,
                                                             const std::vector<std::string_view>& texts,
                                                             const std::string& rowText);

// SQLite: the rows in rowid order. The number of rows changed.
long long RefillPhoneticCompanions(sqlite3* db, const ITableSpec& table);

}  // namespace dataschema
