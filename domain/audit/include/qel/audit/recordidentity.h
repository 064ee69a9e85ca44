// Unification of duplicate records ("отождествление") from the table browsers of the
// administrator utility, through the browser's record-list menu ("Добавить в список", then
// link the list):
// - list mode (tbhSetIdenitityHandler) on staff tables whose identities live in a link table
//   of leading and led records: SO_OPER with HIS_OPER, SO_PSEVD with HIS_PSVD; the user picks
//   the leading record, the server procedure idn_records.Add_<table>_Idn_Info records it;
// - manual mode (TManualSetIdentityHandler) on persons (O_LICO, DBL_PERS, relation 5305) and
//   documents (O_DOC, DBL_DOC, relation 5318): a group of duplicates (DBL_HEAD and its two
//   members), both records marked dubious unless already assessed, and a relation between
//   them, all in one transaction of the browser's connection: any failure leaves none of it.
//
//   qel::AddTableBrowserPlugIn(host, "TManualSetIdentityHandler");   // on O_LICO, O_DOC browsers
//   qel::AddTableBrowserPlugIn(host, "tbhSetIdenitityHandler");      // on SO_OPER, SO_PSEVD browsers
//
// The database procedures are engine procedures registered by name (the library adds them
// at start); the procedure of a table is taken from a fixed table of dictionary tables,
// never formed from a browser's text, and its arguments travel bound. Their answers: 0 done,
// kIdentityProcedureBusy busy (the caller tries again, up to ten times, then asks); any
// other answer is refused with its code.
#pragma once

#include <string>
#include <vector>

namespace ui {
class TBrwH_LinkRecordsMenuHandler;
class TDravoConnection;
class TTableBrowser;
}  // namespace ui

namespace qel {

inline constexpr int kIdentityProcedureBusy = 1;

// Takes the manual-linking lock of the session's transaction: the procedure starts the
// session's write transaction, so a second unification waits for this one to commit or
// roll back. No input; answers 0.
extern const char* const kEnableManualDoublesLockProcedure;  // "FIND_DOUBLES.ENABLEMANUALDOUBLESLINKLOCK"
// Releases it: the lock ends with the transaction, so this only closes the pair; answers 0.
extern const char* const kEndManualDoublesLockProcedure;  // "FIND_DOUBLES.ENDMANUALDOUBLESLINKLOCK"
// (ID1, ID2 -> RES): locks the two A_OBJEKT rows inside the session's transaction; 0 locked.
extern const char* const kLockRecordsProcedure;  // "IDN_LOCK_RECORDS.LockRecords_A_OBJECT"

// A staff table of list mode: its link table and key field.
struct TIdentityLinkTable {
  const char* Table;      // "SO_OPER"
  const char* LinkTable;  // "HIS_OPER"
  const char* KeyField;   // "КодСотрудн"
  const char* KeyType;    // the key's value type, which the link table's columns share
};
const std::vector<TIdentityLinkTable>& IdentityLinkTables();
// The link table of a browser table (without regard to case); nullptr when it has none.
const TIdentityLinkTable* FindIdentityLinkTable(const std::string& table);
// "idn_records.Add_<table>_Idn_Info" (A, B, C, usr_id -> Ret): C leads A and B (each of them
// other than C): a led record's link row is replaced by one to C, records A or B led are led
// by C, and C is led by nobody. The user is the session's.
std::string AddIdnInfoProcedure(const TIdentityLinkTable& table);
// "idn_records.Del_<table>_LeadingItem" (A -> Ret): deletes the link rows the record of key
// A leads.
std::string DelLeadingItemProcedure(const TIdentityLinkTable& table);

// The next answers of a procedure, given instead of its work (a busy database, an unknown
// code): each call takes the first. Empty answers clear the queue. The answer
// kIdentityProcedureFailsMidway makes the link-table procedures fail after their first
// change instead (the caller's transaction takes the change back).
inline constexpr int kIdentityProcedureFailsMidway = -1;
void QueueIdentityProcedureAnswers(const std::string& procedure, std::vector<int> answers);

// The engine procedures (added at the library's start).
void InstallIdentityProcedures(bool install);

// The stored requests of manual mode ("dbl_pers_persons_doubles", "dbl_doc_documents_doubles",
// "a_relat_objects_doubles"), found without regard to case; their parameters are set by
// position.
std::string IdentityRequestXml(const std::string& name);

// The browser handlers, registered by class name at the library's start.
extern const char* const SLinkQuestion;        // "Установить тождество между выбранными записями?"
extern const char* const SNoKeyValues;         // "Не удалось получить значение поля %s для выбранных записей"
extern const char* const SAlreadyUnified;      // "Записи уже отождествлены. Повторное тождество установить невозможно"
extern const char* const SUnified;             // "Записи отождествлены"
extern const char* const SLockRetryQuestion;   // "Не удалось блокировать отождествляемые записи. Повторить попытку?"
extern const char* const SUnificationAborted;  // "Выполнение отождествления прервано."
extern const char* const SAddIdnRetryQuestion;     // "Не удалось выполнить отождествление. Повторить попытку?"
extern const char* const SCancelLeadRetryQuestion;  // "Не удалось отменить ведущего. Повторить попытку?"
extern const char* const SNoLeadingChosen;          // "Укажите ведущий элемент списка"
extern const char* const SNotLeading;  // "Запись не является ведущей в данных отождествления."
extern const char* const SCancelLeadQuestion;  // "В результатах отождествления данная запись является ведущей ..."
extern const char* const SLeadCancelled;  // "Результаты отождествления, в которых запись была ведущей успешно удалены."
extern const char* const kManualIdentityMenuFrame;  // "{C24D4E41-BC4E-40C6-8F70-F19A5BFDA8FD}"
extern const char* const kListIdentityMenuFrame;    // "{F8C4C7DF-2F15-46EA-9386-C69FCBD2190E}"
extern const char* const kLeadingRecordFrame;       // "{A5DE4063-5415-43C4-8E05-C286A675357B}"
void RegisterIdentityBrowserHandlers(bool install);
// The record-list menu an identity handler of the browser made; nullptr when it has none.
ui::TBrwH_LinkRecordsMenuHandler* FindIdentityListMenu(ui::TTableBrowser& browser);

}  // namespace qel
