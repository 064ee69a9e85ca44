// The table dictionary: every table the domain library touches is named once here and
// everywhere else through its constant. The block's order is the order the visual
// framework receives the names in (kTableNames); SU_IVS and A_OBJEKT have two constants
// each, so the block holds 286 names of 284 tables.
#pragma once

#include <array>
#include <string_view>

namespace qel {

// clang-format off
inline constexpr std::string_view snA_OBJEKT = "A_OBJEKT";
// These views point at string literals, so they stay valid for the whole run and can be kept by
// value. A string_view does not turn into a std::string by itself: for a parameter such as
// dictTable of GetNameWithModel, write std::string(snA_RELAT).
inline constexpr std::string_view snA_RELAT = "A_RELAT";
// Comparing with == is exact, so "act" does not equal this constant. The new-object defaults and
// the description rules match table names without regard to case, so code that works beside them
// must fold case before it compares with a constant from here.
inline constexpr std::string_view snAct = "ACT";
// The link table between payments and protocols: a row whose "КодПлатеж" is the payment's key is
// what makes PaymentHasAcknowledgement true. The name is easily mistaken for the next one, which
// holds the payments themselves.
inline constexpr std::string_view snAD_APAY = "AD_APAY";
// A dataset on this table, standing on the payment in question, is what
// IsSearchAccrualForPaymentPossible expects; a dataset on AD_APAY would present link rows instead.
inline constexpr std::string_view snAD_PAYS = "AD_PAYS";
// The "Субъект" choice of the parameters dialog reads this table and is narrowed to rows with
// "КодУровИер" = 1 and "КодАктОбкт" = 1. The region code for that same default comes from SLOVO3,
// not from here.
inline constexpr std::string_view snADDROBJ = "ADDROBJ";
inline constexpr std::string_view snADM_ADM = "ADM_ADM";
// The library registers its own triggers for this table first and for ADM_REG second. Only ADM_REG
// has a description rule; a rule request for ADM_DIR is left to other providers.
inline constexpr std::string_view snADM_DIR = "ADM_DIR";
inline constexpr std::string_view snADM_EXEC = "ADM_EXEC";
inline constexpr std::string_view snADM_FAN = "ADM_FAN";
inline constexpr std::string_view snADM_IG = "ADM_IG";
inline constexpr std::string_view snADM_KBK = "ADM_KBK";
inline constexpr std::string_view snADM_MED = "ADM_MED";
inline constexpr std::string_view snADM_OKR = "ADM_OKR";
inline constexpr std::string_view snADM_PART = "ADM_PART";
inline constexpr std::string_view snADM_REG = "ADM_REG";
// The same two parts in the opposite order make SOOP_ADM, a separate table further down, and
// PRT_SOOP is a third. Check the order of the parts when copying one of these names.
inline constexpr std::string_view snADM_SOOP = "ADM_SOOP";
// Nine characters long, so code that lays out or stores table names must not count on eight. The
// other names over eight are APPEAL_SUD, GR_CELSUD, GR_KUSPVID, GRS_DETEN, KT_OB_TAB, RESHSUD_CEL,
// S_KNDCAUSE, S_KOLVAR4, USER_FILTER and USER_TABSECTION.
inline constexpr std::string_view snADM_TRANS = "ADM_TRANS";
inline constexpr std::string_view snADM_TXT = "ADM_TXT";
inline constexpr std::string_view snADMVESCH = "ADMVESCH";
// AMM_OKR and AMM_TXT differ from ADM_OKR and ADM_TXT in one letter. Both spellings compile, so a
// slip between them shows up only as reads or writes on another table.
inline constexpr std::string_view snAMM_OKR = "AMM_OKR";
inline constexpr std::string_view snAMM_TXT = "AMM_TXT";
inline constexpr std::string_view snAPPEAL_SUD = "APPEAL_SUD";
inline constexpr std::string_view snAV_CONTR = "AV_CONTR";
inline constexpr std::string_view snBANK_SCH = "BANK_SCH";
inline constexpr std::string_view snBARCHART = "BARCHART";
inline constexpr std::string_view snBUILDINF = "BUILDINF";
// The block is only roughly alphabetical: this name follows BUILDINF, and COMP_JRN below comes
// before CNVY_CNS. Sorting the lines would part the declarations from the order of kTableNames,
// and a binary search over that array would miss entries.
inline constexpr std::string_view snBUILDDOP = "BUILDDOP";
inline constexpr std::string_view snBUILDPAS = "BUILDPAS";
inline constexpr std::string_view snCLOS_INF = "CLOS_INF";
inline constexpr std::string_view snCOMP_JRN = "COMP_JRN";
inline constexpr std::string_view snCNVY_CNS = "CNVY_CNS";
inline constexpr std::string_view snCNVY_EMP = "CNVY_EMP";
inline constexpr std::string_view snCNVY_PLC = "CNVY_PLC";
inline constexpr std::string_view snCR_OPR = "CR_OPR";
inline constexpr std::string_view snDBL_DOC = "DBL_DOC";
inline constexpr std::string_view snDBL_HEAD = "DBL_HEAD";
inline constexpr std::string_view snDBL_PERS = "DBL_PERS";
inline constexpr std::string_view snDCH_RIGH = "DCH_RIGH";
inline constexpr std::string_view snDETENREG = "DETENREG";
inline constexpr std::string_view snDISLOCAT = "DISLOCAT";
inline constexpr std::string_view snDOP_RTS = "DOP_RTS";
inline constexpr std::string_view snDOST_ADM = "DOST_ADM";
inline constexpr std::string_view snDOST_TXT = "DOST_TXT";
inline constexpr std::string_view snDSCP_REC = "DSCP_REC";
inline constexpr std::string_view snEDIT_RTS = "EDIT_RTS";
inline constexpr std::string_view snFAB1_SB = "FAB1_SB";
inline constexpr std::string_view snFAB3_SB = "FAB3_SB";
inline constexpr std::string_view snFAN_LST = "FAN_LST";
// Several GR_ names have an S_ counterpart with the same ending, here S_CELSUD; GR_RESH, GR_SOG
// and GR_SOKR pair with S_RESH, S_SOG and S_SOKR. They are different tables, so the prefix must
// not be dropped or swapped.
inline constexpr std::string_view snGR_CELSUD = "GR_CELSUD";
inline constexpr std::string_view snGR_DOC = "GR_DOC";
inline constexpr std::string_view snGR_KD_CH = "GR_KD_CH";
inline constexpr std::string_view snGR_KUSPVID = "GR_KUSPVID";
inline constexpr std::string_view snGR_LV_AD = "GR_LV_AD";
// The ending is not the same as in the similar S_ name: this one is ORGDC, the other S_ORGDCS.
// GR_VSCTG and S_VISCTG differ in the same way, so one name cannot be built from the other by
// exchanging the prefix.
inline constexpr std::string_view snGR_ORGDC = "GR_ORGDC";
inline constexpr std::string_view snGR_RELAT = "GR_RELAT";
inline constexpr std::string_view snGR_RESH = "GR_RESH";
inline constexpr std::string_view snGR_SOG = "GR_SOG";
inline constexpr std::string_view snGR_SOKR = "GR_SOKR";
// Written with SP084, whereas the similar plain name is SPR084. The neighbours GRSPR001, GRSPR038,
// GRSPR041 and GRSPR043 are exactly "GR" plus the SPR name, so a rule that adds "GR" works for
// those four but would give "GRSPR084" here.
inline constexpr std::string_view snGR_SP084 = "GR_SP084";
inline constexpr std::string_view snGR_ST_OT = "GR_ST_OT";
inline constexpr std::string_view snGR_TRANS = "GR_TRANS";
inline constexpr std::string_view snGR_VSCTG = "GR_VSCTG";
inline constexpr std::string_view snGRS_DETEN = "GRS_DETEN";
inline constexpr std::string_view snGRSPR001 = "GRSPR001";
inline constexpr std::string_view snGRSPR038 = "GRSPR038";
inline constexpr std::string_view snGRSPR041 = "GRSPR041";
inline constexpr std::string_view snGRSPR043 = "GRSPR043";
// The identifier has an S that the table name lacks: the value is "GRDOCSTS". Search for the value
// as well as the constant when looking for uses of the table.
inline constexpr std::string_view snSGRDOCSTS = "GRDOCSTS";
inline constexpr std::string_view snHELP07 = "HELP07";
inline constexpr std::string_view snHIS_OPER = "HIS_OPER";
inline constexpr std::string_view snIZM_SOST = "IZM_SOST";
// Mixed case is in the identifier only; the value is "IVS_ADV" in capitals like the rest of the
// block.
inline constexpr std::string_view snIVS_Adv = "IVS_ADV";
inline constexpr std::string_view snIVS_CHMB = "IVS_CHMB";
inline constexpr std::string_view snIVS_MOV = "IVS_MOV";
// One character group away from IVS_MOV above, yet a table name of its own; the two constants are
// not interchangeable.
inline constexpr std::string_view snIVS_M_VW = "IVS_M_VW";
inline constexpr std::string_view snIVS_SOTR = "IVS_SOTR";
inline constexpr std::string_view snIVS_STAT = "IVS_STAT";
inline constexpr std::string_view snIVS_SRCH = "IVS_SRCH";
inline constexpr std::string_view snKAR_OPR = "KAR_OPR";
inline constexpr std::string_view snKART_OR = "KART_OR";
// With ACT, one of the two shortest names, three characters each. Look for such a name in text as
// a whole word, since a plain substring search for "KND" also hits "S_KNDCAUSE".
inline constexpr std::string_view snKND = "KND";
inline constexpr std::string_view snKT_OB_OK = "KT_OB_OK";
inline constexpr std::string_view snKT_OB_TAB = "KT_OB_TAB";
inline constexpr std::string_view snLC_D_PRF = "LC_D_PRF";
inline constexpr std::string_view snLC_P_OSV = "LC_P_OSV";
// Four names end in _P_ROZ: LC_P_ROZ, OB_P_ROZ, OR_P_ROZ and TR_P_ROZ. Only the first two letters
// tell them apart.
inline constexpr std::string_view snLC_P_ROZ = "LC_P_ROZ";
inline constexpr std::string_view snLC_P_SUD = "LC_P_SUD";
inline constexpr std::string_view snLC_RODST = "LC_RODST";
inline constexpr std::string_view snLC_SOTR = "LC_SOTR";
inline constexpr std::string_view snLOC_CRDN = "LOC_CRDN";
inline constexpr std::string_view snMDF_ADDR = "MDF_ADDR";
inline constexpr std::string_view snMDF_CUTT = "MDF_CUTT";
inline constexpr std::string_view snMED_DRUG = "MED_DRUG";
inline constexpr std::string_view snNADZORLC = "NADZORLC";
// The underscore is missing from the identifier but present in the value "NAR_ORG". Deriving the
// table name by cutting "sn" off the identifier would give a wrong one here.
inline constexpr std::string_view snNARORG = "NAR_ORG";
inline constexpr std::string_view snOVD_UPD = "OVD_UPD";
// Start of the thirteen O_ tables, through O_VESCH. Each of them is answered by the
// description-rule handler, so a further O_ table added here would show no description from this
// library until that handler gets a rule for it.
inline constexpr std::string_view snO_ADRESS = "O_ADRESS";
inline constexpr std::string_view snO_AVTO = "O_AVTO";
inline constexpr std::string_view snO_DOC = "O_DOC";
inline constexpr std::string_view snO_EMAIL = "O_EMAIL";
inline constexpr std::string_view snO_LICO = "O_LICO";
inline constexpr std::string_view snO_ORGANZ = "O_ORGANZ";
inline constexpr std::string_view snO_ORUJ = "O_ORUJ";
inline constexpr std::string_view snO_IP = "O_IP";
inline constexpr std::string_view snO_SOBIT = "O_SOBIT";
inline constexpr std::string_view snO_TEL = "O_TEL";
inline constexpr std::string_view snO_TRUBKA = "O_TRUBKA";
inline constexpr std::string_view snO_URL = "O_URL";
inline constexpr std::string_view snO_VESCH = "O_VESCH";
inline constexpr std::string_view snOB_ACNTS = "OB_ACNTS";
inline constexpr std::string_view snOB_D_DOP = "OB_D_DOP";
inline constexpr std::string_view snOB_D_FAB = "OB_D_FAB";
inline constexpr std::string_view snOB_FILE = "OB_FILE";
inline constexpr std::string_view snOB_OWNER = "OB_OWNER";
inline constexpr std::string_view snOB_P_ROZ = "OB_P_ROZ";
inline constexpr std::string_view snOB_P_DTF = "OB_P_DTF";
inline constexpr std::string_view snOB_P_NCK = "OB_P_NCK";
inline constexpr std::string_view snOB_P_OKR = "OB_P_OKR";
inline constexpr std::string_view snOB_P_SCH = "OB_P_SCH";
inline constexpr std::string_view snOB_P_VN = "OB_P_VN";
inline constexpr std::string_view snOB_PHOTO = "OB_PHOTO";
// The table name contains a dollar sign, which is not a portable character in a C++ identifier, so
// the constant has an underscore instead. Code that checks or quotes table names must let "$"
// through, not just letters, digits and underscores.
inline constexpr std::string_view snOBJ_GX = "OBJ$GX";
inline constexpr std::string_view snOGR_SUDA = "OGR_SUDA";
inline constexpr std::string_view snOK_VD_OR = "OK_VD_OR";
inline constexpr std::string_view snOKR_M_OR = "OKR_M_OR";
inline constexpr std::string_view snOPR_ACT = "OPR_ACT";
inline constexpr std::string_view snOR_P_ROZ = "OR_P_ROZ";
inline constexpr std::string_view snORL_ORBL = "ORL_ORBL";
inline constexpr std::string_view snOUTPUTIN = "OUTPUTIN";
inline constexpr std::string_view snOVD_SORT = "OVD_SORT";
// Stands among the O names although it begins with N. kTableNames has it in the same place,
// directly after OVD_SORT, and the visual framework receives it there.
inline constexpr std::string_view snNZ_FORML = "NZ_FORML";
inline constexpr std::string_view snPRA_L_A = "PRA_L_A";
inline constexpr std::string_view snPRA_MARK = "PRA_MARK";
inline constexpr std::string_view snPRA_REC = "PRA_REC";
inline constexpr std::string_view snPRF_JUN = "PRF_JUN";
inline constexpr std::string_view snPROFADR = "PROFADR";
inline constexpr std::string_view snPROFWORK = "PROFWORK";
inline constexpr std::string_view snPRT_SOOP = "PRT_SOOP";
inline constexpr std::string_view snPRW_PRES = "PRW_PRES";
// Three similar names follow one another: REK_OVDR, REK_REG and REKV_OVD. The V and the final R
// are the whole difference between the first and the third.
inline constexpr std::string_view snREK_OVDR = "REK_OVDR";
inline constexpr std::string_view snREK_REG = "REK_REG";
inline constexpr std::string_view snREKV_OVD = "REKV_OVD";
inline constexpr std::string_view snRELSCH = "RELSCH";
inline constexpr std::string_view snRESH_ALG = "RESH_ALG";
inline constexpr std::string_view snRESH_QL = "RESH_QL";
inline constexpr std::string_view snRESH_PAR = "RESH_PAR";
// Both parts of this name recur in reverse in GR_CELSUD and S_CELSUD, which are other tables.
inline constexpr std::string_view snRESHSUD_CEL = "RESHSUD_CEL";
inline constexpr std::string_view snRIFLING = "RIFLING";
// Not the same table as ACT: the description rules cover ACT and leave S_ACT to other providers.
inline constexpr std::string_view snS_ACT = "S_ACT";
inline constexpr std::string_view snS_ACTOPR = "S_ACTOPR";
inline constexpr std::string_view snS_ADST4 = "S_ADST4";
inline constexpr std::string_view snS_APPLIC = "S_APPLIC";
inline constexpr std::string_view snS_ATTACH = "S_ATTACH";
// The value is "S_BELONG", so this belongs to the S_ names and not to the SB_ names that the
// identifier resembles.
inline constexpr std::string_view snSBELONG = "S_BELONG";
inline constexpr std::string_view snS_CELSUD = "S_CELSUD";
inline constexpr std::string_view snS_DISTR = "S_DISTR";
inline constexpr std::string_view snS_DOLJN = "S_DOLJN";
inline constexpr std::string_view snS_EVEN = "S_EVEN";
inline constexpr std::string_view snS_KOLVAR4 = "S_KOLVAR4";
inline constexpr std::string_view snS_EXE_AC = "S_EXE_AC";
inline constexpr std::string_view snS_GROKR = "S_GROKR";
inline constexpr std::string_view snS_KBK = "S_KBK";
inline constexpr std::string_view snS_KNDCAUSE = "S_KNDCAUSE";
inline constexpr std::string_view snS_KTNADZ = "S_KTNADZ";
inline constexpr std::string_view snS_KT_OBJ = "S_KT_OBJ";
inline constexpr std::string_view snS_KT_OKR = "S_KT_OKR";
inline constexpr std::string_view snS_KUPEVT = "S_KUPEVT";
inline constexpr std::string_view snS_KUSPEXP = "S_KUSPEXP";
inline constexpr std::string_view snS_LC_PRF = "S_LC_PRF";
inline constexpr std::string_view snS_LCPHTP = "S_LCPHTP";
inline constexpr std::string_view snS_MAGAZ = "S_MAGAZ";
inline constexpr std::string_view snS_MAR_TL = "S_MAR_TL";
inline constexpr std::string_view snS_MOD_OR = "S_MOD_OR";
inline constexpr std::string_view snS_NARADM = "S_NARADM";
// Two underscores of the value "S_O_DOST" are missing from the identifier, and SO_ names exist as
// well, so read the value before taking this for one of them.
inline constexpr std::string_view snSODOST = "S_O_DOST";
inline constexpr std::string_view snS_OKATO = "S_OKATO";
inline constexpr std::string_view snS_OKRAS = "S_OKRAS";
inline constexpr std::string_view snS_ORBLNG = "S_ORBLNG";
inline constexpr std::string_view snS_ORGDCS = "S_ORGDCS";
inline constexpr std::string_view snS_OVD = "S_OVD";
inline constexpr std::string_view snS_OSOB = "S_OSOB";
inline constexpr std::string_view snS_PRFLVL = "S_PRFLVL";
// Stands for "S_P_RESH". S_RESH, declared separately below, is a different table.
inline constexpr std::string_view snSPRESH = "S_P_RESH";
inline constexpr std::string_view snS_PRIM = "S_PRIM";
// The identifier looks like one of the SPR tables, but the value is "S_PRPREK".
inline constexpr std::string_view snSPRPREK = "S_PRPREK";
inline constexpr std::string_view snS_QUALIF = "S_QUALIF";
inline constexpr std::string_view snS_RASP = "S_RASP";
inline constexpr std::string_view snS_REGBRN = "S_REGBRN";
inline constexpr std::string_view snS_RELSCH = "S_RELSCH";
inline constexpr std::string_view snS_REL065 = "S_REL065";
inline constexpr std::string_view snS_RESH = "S_RESH";
inline constexpr std::string_view snS_RODSTV = "S_RODSTV";
inline constexpr std::string_view snS_SOG = "S_SOG";
inline constexpr std::string_view snS_SOKR = "S_SOKR";
inline constexpr std::string_view snS_ST_LIN = "S_ST_LIN";
inline constexpr std::string_view snS_STAT = "S_STAT";
inline constexpr std::string_view snS_STPAR = "S_STPAR";
inline constexpr std::string_view snS_TP_OSB = "S_TP_OSB";
inline constexpr std::string_view snS_TPDOC = "S_TPDOC";
// The value is "S_TRIAD"; the identifier alone would suggest a name beginning with ST.
inline constexpr std::string_view snSTRIAD = "S_TRIAD";
inline constexpr std::string_view snS_TYPMAT = "S_TYPMAT";
inline constexpr std::string_view snS_VD_OR = "S_VD_OR";
inline constexpr std::string_view snS_VISCTG = "S_VISCTG";
inline constexpr std::string_view snS_ZON = "S_ZON";
inline constexpr std::string_view snS_ZVAN = "S_ZVAN";
inline constexpr std::string_view snSB_ADMN = "SB_ADMN";
inline constexpr std::string_view snSB_D_TXT = "SB_D_TXT";
inline constexpr std::string_view snSB_DOP = "SB_DOP";
inline constexpr std::string_view snSB_EXAMN = "SB_EXAMN";
inline constexpr std::string_view snSB_LINOT = "SB_LINOT";
inline constexpr std::string_view snSB_NARK = "SB_NARK";
inline constexpr std::string_view snSB_ORNT = "SB_ORNT";
inline constexpr std::string_view snSB_PASS = "SB_PASS";
inline constexpr std::string_view snSB_PATRL = "SB_PATRL";
inline constexpr std::string_view snSB_RAION = "SB_RAION";
inline constexpr std::string_view snSB_RASKR = "SB_RASKR";
inline constexpr std::string_view snSB_RESH = "SB_RESH";
inline constexpr std::string_view snSB_STAT = "SB_STAT";
inline constexpr std::string_view snSB_TRANS = "SB_TRANS";
inline constexpr std::string_view snSB_UCHAS = "SB_UCHAS";
inline constexpr std::string_view snSB_UVD = "SB_UVD";
inline constexpr std::string_view snSB_VERIF = "SB_VERIF";
inline constexpr std::string_view snSB_VESCH = "SB_VESCH";
// No underscore after SB in this one, unlike SB_RAION and the others before it. A test for the
// prefix "SB_" therefore passes it over.
inline constexpr std::string_view snSBREGION = "SBREGION";
inline constexpr std::string_view snSLOVO1 = "SLOVO1";
inline constexpr std::string_view snSLOVO2 = "SLOVO2";
// GetDefaultSubjectRegionCode takes "КодОбласти" from the row of this table that the project
// default "Субъект" names, and gives Null when there is no such row. The answer is cached per
// subject, so a later change to that row is not seen while the subject stays the same.
inline constexpr std::string_view snSLOVO3 = "SLOVO3";
inline constexpr std::string_view snSNILS = "SNILS";
inline constexpr std::string_view snSO_ADM = "SO_ADM";
inline constexpr std::string_view snSO_CTGST = "SO_CTGST";
inline constexpr std::string_view snSO_IVS = "SO_IVS";
inline constexpr std::string_view snSO_KLCHK = "SO_KLCHK";
inline constexpr std::string_view snSO_KPP = "SO_KPP";
inline constexpr std::string_view snSO_NASPN = "SO_NASPN";
inline constexpr std::string_view snSO_OPER = "SO_OPER";
inline constexpr std::string_view snSO_ORGAN = "SO_ORGAN";
inline constexpr std::string_view snSO_OTDEL = "SO_OTDEL";
inline constexpr std::string_view snSO_PATRL = "SO_PATRL";
inline constexpr std::string_view snSO_POS = "SO_POS";
inline constexpr std::string_view snSO_PVS = "SO_PVS";
inline constexpr std::string_view snSO_UL = "SO_UL";
inline constexpr std::string_view snSOST_PAT = "SOST_PAT";
inline constexpr std::string_view snSOOP_ADM = "SOOP_ADM";
inline constexpr std::string_view snSOURC_SB = "SOURC_SB";
// The digits are part of the name and have gaps (001, 031, 038, 039, 041 and so on), so the SPR
// names cannot be produced by counting; use the constants.
inline constexpr std::string_view snSPR001 = "SPR001";
inline constexpr std::string_view snSPR031 = "SPR031";
inline constexpr std::string_view snSPR038 = "SPR038";
inline constexpr std::string_view snSPR039 = "SPR039";
inline constexpr std::string_view snSPR041 = "SPR041";
inline constexpr std::string_view snSPR043 = "SPR043";
inline constexpr std::string_view snSPR045 = "SPR045";
inline constexpr std::string_view snSPR046 = "SPR046";
inline constexpr std::string_view snSPR056 = "SPR056";
inline constexpr std::string_view snSPR057 = "SPR057";
inline constexpr std::string_view snSPR062 = "SPR062";
inline constexpr std::string_view snSPR065 = "SPR065";
inline constexpr std::string_view snSPR084 = "SPR084";
inline constexpr std::string_view snST_ITEMS = "ST_ITEMS";
inline constexpr std::string_view snSTAT_043 = "STAT_043";
inline constexpr std::string_view snSTAT_ALG = "STAT_ALG";
// The value has an underscore, "STR_KOAP", that the identifier leaves out.
inline constexpr std::string_view snSTRKOAP = "STR_KOAP";
// Of the six SU_ tables, the description rules answer for SU_ADM, SU_CRIME, SU_DOST and SU_IVS.
// Requests for SU_AMMUN and SU_PATRL go unanswered by this library and pass to other providers.
inline constexpr std::string_view snSU_ADM = "SU_ADM";
inline constexpr std::string_view snSU_AMMUN = "SU_AMMUN";
inline constexpr std::string_view snSU_CRIME = "SU_CRIME";
inline constexpr std::string_view snSU_DOST = "SU_DOST";
inline constexpr std::string_view snSU_IVS = "SU_IVS";
// A second constant for the table of the line above; the two compare equal. They fill neighbouring
// places in kTableNames, indexes 266 and 267, so a consumer that loads the array into a map or
// registry must accept a repeated name.
inline constexpr std::string_view snSUIVS = "SU_IVS";
inline constexpr std::string_view snSU_PATRL = "SU_PATRL";
inline constexpr std::string_view snSUD_STAT = "SUD_STAT";
inline constexpr std::string_view snSV_ASSIG = "SV_ASSIG";
inline constexpr std::string_view snTAB_ALG = "TAB_ALG";
inline constexpr std::string_view snTAB_PRT = "TAB_PRT";
inline constexpr std::string_view snTEL_TRAF = "TEL_TRAF";
inline constexpr std::string_view snTP_MD_HS = "TP_MD_HS";
inline constexpr std::string_view snTR_P_ROZ = "TR_P_ROZ";
inline constexpr std::string_view snUSER_FILTER = "USER_FILTER";
// The longest name of the block, 15 characters; the next longest, USER_FILTER and RESHSUD_CEL,
// have 11. Fixed widths for table names have to allow for it.
inline constexpr std::string_view snUSER_TABSECTION = "USER_TABSECTION";
// Besides the accounts, a row here carries the user's roaming preferences as a JSON object in
// "Настройки", written by TParamsToUsersHandler. The workstation's own table PARAMS is not in this
// dictionary because it is in the local database; its name is kParamsTable.
inline constexpr std::string_view snUSERS = "USERS";
// The value is "VES_RAR", with an underscore that the identifier lacks.
inline constexpr std::string_view snVESRAR = "VES_RAR";
inline constexpr std::string_view snVN_OSOB = "VN_OSOB";
inline constexpr std::string_view snVN_PHOTO = "VN_PHOTO";
inline constexpr std::string_view snVN_PRIM = "VN_PRIM";
inline constexpr std::string_view snXML_JOBS = "XML_JOBS";
inline constexpr std::string_view snZONES = "ZONES";
// The same table as the first constant of the block; only the identifier is spelled with C, the
// value keeps the K. It is last here and last in kTableNames, index 285 against index 0. A new
// constant needs its entry in the array and a larger array size: with the size raised but the
// entry forgotten, the array still compiles and ends in an empty name, while an extra entry
// without the larger size does not compile.
inline constexpr std::string_view snA_OBJECT = "A_OBJEKT";
// clang-format on

// The whole block, in declaration order.
inline constexpr std::array<std::string_view, 286> kTableNames = {
    snA_OBJEKT,
    snA_RELAT,
    snAct,
    snAD_APAY,
    snAD_PAYS,
    snADDROBJ,
    snADM_ADM,
    snADM_DIR,
    snADM_EXEC,
    snADM_FAN,
    snADM_IG,
    snADM_KBK,
    snADM_MED,
    snADM_OKR,
    snADM_PART,
    snADM_REG,
    snADM_SOOP,
    snADM_TRANS,
    snADM_TXT,
    snADMVESCH,
    snAMM_OKR,
    snAMM_TXT,
    snAPPEAL_SUD,
    snAV_CONTR,
    snBANK_SCH,
    snBARCHART,
    snBUILDINF,
    snBUILDDOP,
    snBUILDPAS,
    snCLOS_INF,
    snCOMP_JRN,
    snCNVY_CNS,
    snCNVY_EMP,
    snCNVY_PLC,
    snCR_OPR,
    snDBL_DOC,
    snDBL_HEAD,
    snDBL_PERS,
    snDCH_RIGH,
    snDETENREG,
    snDISLOCAT,
    snDOP_RTS,
    snDOST_ADM,
    snDOST_TXT,
    snDSCP_REC,
    snEDIT_RTS,
    snFAB1_SB,
    snFAB3_SB,
    snFAN_LST,
    snGR_CELSUD,
    snGR_DOC,
    snGR_KD_CH,
    snGR_KUSPVID,
    snGR_LV_AD,
    snGR_ORGDC,
    snGR_RELAT,
    snGR_RESH,
    snGR_SOG,
    snGR_SOKR,
    snGR_SP084,
    snGR_ST_OT,
    snGR_TRANS,
    snGR_VSCTG,
    snGRS_DETEN,
    snGRSPR001,
    snGRSPR038,
    snGRSPR041,
    snGRSPR043,
    snSGRDOCSTS,
    snHELP07,
    snHIS_OPER,
    snIZM_SOST,
    snIVS_Adv,
    snIVS_CHMB,
    snIVS_MOV,
    snIVS_M_VW,
    snIVS_SOTR,
    snIVS_STAT,
    snIVS_SRCH,
    snKAR_OPR,
    snKART_OR,
    snKND,
    snKT_OB_OK,
    snKT_OB_TAB,
    snLC_D_PRF,
    snLC_P_OSV,
    snLC_P_ROZ,
    snLC_P_SUD,
    snLC_RODST,
    snLC_SOTR,
    snLOC_CRDN,
    snMDF_ADDR,
    snMDF_CUTT,
    snMED_DRUG,
    snNADZORLC,
    snNARORG,
    snOVD_UPD,
    snO_ADRESS,
    snO_AVTO,
    snO_DOC,
    snO_EMAIL,
    snO_LICO,
    snO_ORGANZ,
    snO_ORUJ,
    snO_IP,
    snO_SOBIT,
    snO_TEL,
    snO_TRUBKA,
    snO_URL,
    snO_VESCH,
    snOB_ACNTS,
    snOB_D_DOP,
    snOB_D_FAB,
    snOB_FILE,
    snOB_OWNER,
    snOB_P_ROZ,
    snOB_P_DTF,
    snOB_P_NCK,
    snOB_P_OKR,
    snOB_P_SCH,
    snOB_P_VN,
    snOB_PHOTO,
    snOBJ_GX,
    snOGR_SUDA,
    snOK_VD_OR,
    snOKR_M_OR,
    snOPR_ACT,
    snOR_P_ROZ,
    snORL_ORBL,
    snOUTPUTIN,
    snOVD_SORT,
    snNZ_FORML,
    snPRA_L_A,
    snPRA_MARK,
    snPRA_REC,
    snPRF_JUN,
    snPROFADR,
    snPROFWORK,
    snPRT_SOOP,
    snPRW_PRES,
    snREK_OVDR,
    snREK_REG,
    snREKV_OVD,
    snRELSCH,
    snRESH_ALG,
    snRESH_QL,
    snRESH_PAR,
    snRESHSUD_CEL,
    snRIFLING,
    snS_ACT,
    snS_ACTOPR,
    snS_ADST4,
    snS_APPLIC,
    snS_ATTACH,
    snSBELONG,
    snS_CELSUD,
    snS_DISTR,
    snS_DOLJN,
    snS_EVEN,
    snS_KOLVAR4,
    snS_EXE_AC,
    snS_GROKR,
    snS_KBK,
    snS_KNDCAUSE,
    snS_KTNADZ,
    snS_KT_OBJ,
    snS_KT_OKR,
    snS_KUPEVT,
    snS_KUSPEXP,
    snS_LC_PRF,
    snS_LCPHTP,
    snS_MAGAZ,
    snS_MAR_TL,
    snS_MOD_OR,
    snS_NARADM,
    snSODOST,
    snS_OKATO,
    snS_OKRAS,
    snS_ORBLNG,
    snS_ORGDCS,
    snS_OVD,
    snS_OSOB,
    snS_PRFLVL,
    snSPRESH,
    snS_PRIM,
    snSPRPREK,
    snS_QUALIF,
    snS_RASP,
    snS_REGBRN,
    snS_RELSCH,
    snS_REL065,
    snS_RESH,
    snS_RODSTV,
    snS_SOG,
    snS_SOKR,
    snS_ST_LIN,
    snS_STAT,
    snS_STPAR,
    snS_TP_OSB,
    snS_TPDOC,
    snSTRIAD,
    snS_TYPMAT,
    snS_VD_OR,
    snS_VISCTG,
    snS_ZON,
    snS_ZVAN,
    snSB_ADMN,
    snSB_D_TXT,
    snSB_DOP,
    snSB_EXAMN,
    snSB_LINOT,
    snSB_NARK,
    snSB_ORNT,
    snSB_PASS,
    snSB_PATRL,
    snSB_RAION,
    snSB_RASKR,
    snSB_RESH,
    snSB_STAT,
    snSB_TRANS,
    snSB_UCHAS,
    snSB_UVD,
    snSB_VERIF,
    snSB_VESCH,
    snSBREGION,
    snSLOVO1,
    snSLOVO2,
    snSLOVO3,
    snSNILS,
    snSO_ADM,
    snSO_CTGST,
    snSO_IVS,
    snSO_KLCHK,
    snSO_KPP,
    snSO_NASPN,
    snSO_OPER,
    snSO_ORGAN,
    snSO_OTDEL,
    snSO_PATRL,
    snSO_POS,
    snSO_PVS,
    snSO_UL,
    snSOST_PAT,
    snSOOP_ADM,
    snSOURC_SB,
    snSPR001,
    snSPR031,
    snSPR038,
    snSPR039,
    snSPR041,
    snSPR043,
    snSPR045,
    snSPR046,
    snSPR056,
    snSPR057,
    snSPR062,
    snSPR065,
    snSPR084,
    snST_ITEMS,
    snSTAT_043,
    snSTAT_ALG,
    snSTRKOAP,
    snSU_ADM,
    snSU_AMMUN,
    snSU_CRIME,
    snSU_DOST,
    snSU_IVS,
    snSUIVS,
    snSU_PATRL,
    snSUD_STAT,
    snSV_ASSIG,
    snTAB_ALG,
    snTAB_PRT,
    snTEL_TRAF,
    snTP_MD_HS,
    snTR_P_ROZ,
    snUSER_FILTER,
    snUSER_TABSECTION,
    snUSERS,
    snVESRAR,
    snVN_OSOB,
    snVN_PHOTO,
    snVN_PRIM,
    snXML_JOBS,
    snZONES,
    snA_OBJECT,
};

// The calibre fields of a weapon record, in order.
inline constexpr std::array<std::string_view, 4> stKalibrFields = {"Калибр", "ВторойКал", "ТретийКал", "ЧетвертКал"};

}  // namespace qel
