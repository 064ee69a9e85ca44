// The native-name rule: the database name of a table or field from its schema-level name.
//
// 1. Cyrillic letters are transliterated to Latin: а A, б B, в V, г G, д D, е E, ё YO,
//    ж ZH, з Z, и I, й Y, к K, л L, м M, н N, о O, п P, р R, с S, т T, у U, ф F, х KH,
//    ц TS, ч CH, ш SH, щ SHCH, ъ (dropped), ы Y, ь (dropped), э E, ю YU, я YA.
// 2. Latin letters are upper-cased; digits, "_", "$" and "#" stay.
// 3. Every other character becomes "_"; runs of "_" shrink to one; "_" is trimmed at
//    both ends.
// 4. An empty result becomes "F"; a result starting with a digit, "$" or "#" gets "F_"
//    in front; a reserved SQL word gets "_" appended.
// So "КлючНастр" -> "KLYUCHNASTR", "N дела" -> "N_DELA", "КодАдмНар." -> "KODADMNAR".
// Two fields of a table (or two tables) whose names give the same result are refused by the
// dictionary builder, never numbered: a native name must not depend on dictionary order.
#pragma once

#include <string>
#include <string_view>

namespace dataschema {

std::string NativeNameOf(std::string_view schemaLevelName);

}  // namespace dataschema
