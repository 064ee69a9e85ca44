// Table names the domain library uses that stand outside the dictionary's block of
// qeldbc.h (the framework does not receive them with the block). Named once here, as the
// block's constants are.
#pragma once

#include <string_view>

namespace qel {

inline constexpr std::string_view snS_TABLES = "S_TABLES";
// Cards and their sections.
inline constexpr std::string_view snS_ACCESS = "S_ACCESS";
inline constexpr std::string_view snVES_RAR = "VES_RAR";
inline constexpr std::string_view snIVS_ADV = "IVS_ADV";
inline constexpr std::string_view snDESKMENU = "DESKMENU";
inline constexpr std::string_view snSCH_SCH = "SCH$SCH";
inline constexpr std::string_view snSCH_JOB = "SCH$JOB";
inline constexpr std::string_view snSCH_JBPR = "SCH$JBPR";
inline constexpr std::string_view snIMPAD = "IMPAD";
inline constexpr std::string_view snEXP_XML_JOBS = "EXP_XML_JOBS";
// Help texts of tables and the card forms of user-defined tables.
inline constexpr std::string_view snTAB_HELP = "TAB_HELP";
inline constexpr std::string_view snUSER_FORMS = "USER_FORMS";
// Desk-menu element names and their storage ids.
inline constexpr std::string_view snDM_ALIAS = "DM_ALIAS";
// The fine limits of the articles of the administrative code.
inline constexpr std::string_view snSTR_KOAP = "STR_KOAP";
// Stored desk-menu resources (reports, forms) with their responsible user.
inline constexpr std::string_view snDSKSTRG = "DSKSTRG";

// Ownership kinds of things and the rows acts of operational work belong to.
inline constexpr std::string_view snS_BELONG = "S_BELONG";

}  // namespace qel
