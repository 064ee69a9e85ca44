// The database procedures of unification, as engine procedures: each runs on the caller's
// session connection, inside the caller's transaction, and answers 0 when done. A queued
// answer (a busy database, an unknown code) replaces a call's work, so the callers' retry
// rule can be shown without a second station.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "appserver/procedures.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "qel/audit/recordidentity.h"
#include "qel/core/enginereads.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"

namespace qel {

const char* const kEnableManualDoublesLockProcedure = "FIND_DOUBLES.ENABLEMANUALDOUBLESLINKLOCK";
const char* const kEndManualDoublesLockProcedure = "FIND_DOUBLES.ENDMANUALDOUBLESLINKLOCK";
const char* const kLockRecordsProcedure = "IDN_LOCK_RECORDS.LockRecords_A_OBJECT";

// The list is static, and its elements must stay in place: FindIdentityLinkTable returns pointers
// to them and the installed procedures hold references.
const std::vector<TIdentityLinkTable>& IdentityLinkTables() {
  static const std::vector<TIdentityLinkTable> tables = {{"SO_OPER", "HIS_OPER", "КодСотрудн", "INTEGER"},
                                                         {"SO_PSEVD", "HIS_PSVD", "КодПсевд", "LARGEINT"}};
  return tables;
}

// Ignores letter case and returns null for a table that has no link table.
const TIdentityLinkTable* FindIdentityLinkTable(const std::string& table) {
  for (const TIdentityLinkTable& t : IdentityLinkTables())
    if (core::SameText(t.Table, table)) return &t;
  return nullptr;
}

// For SO_OPER this gives "idn_records.Add_SO_OPER_Idn_Info". Installing, calling and queueing must
// all use this name.
std::string AddIdnInfoProcedure(const TIdentityLinkTable& table) {
  return std::string("idn_records.Add_") + table.Table + "_Idn_Info";
}

std::string DelLeadingItemProcedure(const TIdentityLinkTable& table) {
  return std::string("idn_records.Del_") + table.Table + "_LeadingItem";
}

namespace {

using namespace stmtree;

const char* const kBadIdentityParameters = "Неверные параметры процедуры отождествления";
const char* const fLeading = "Ведущий";
const char* const fLed = "Ведомый";
const char* const kProcedureFailedMidway = "Процедура %s прервана после первого изменения";

// Guards the map of queued answers. QueuedAnswers does not lock by itself, so the mutex must be
// held for as long as the map or one of its queues is in use.
std::mutex g_answersMutex;
std::map<std::string, std::deque<int>>& QueuedAnswers() {
  static std::map<std::string, std::deque<int>> answers;
  return answers;
}

// No value means that the procedure does its real work. With two busy answers queued, the first
// two calls take them and the third works normally. A queued 0 reports success without any change.
std::optional<int> TakeQueuedAnswer(const std::string& procedure) {
  std::lock_guard<std::mutex> lock(g_answersMutex);
  auto found = QueuedAnswers().find(core::UpperCase(procedure));
  if (found == QueuedAnswers().end() || found->second.empty()) return std::nullopt;
  const int answer = found->second.front();
  found->second.pop_front();
  return answer;
}

std::vector<core::Variant> Ret(int code) { return {core::Variant(static_cast<std::int64_t>(code))}; }

// The input parameters in order, as whole numbers (they travel as text).
std::vector<std::int64_t> Keys(const appserver::TProcedureCall& call, std::size_t count) {
  core::Contract(call.Db != nullptr, "Процедура выполняется только в сеансе");
  std::vector<std::int64_t> keys;
  for (const appserver::TProcParam& p : call.Params) {
    // Output parameters are skipped, so the positions in keys count inputs alone.
    if (p.Direction == appserver::TProcParamDirection::Output) continue;
    if (p.Value.Type() == core::VarType::Int) {
      keys.push_back(p.Value.AsInt64());
      continue;
    }
    if (p.Value.Type() != core::VarType::String) throw core::EError(kBadIdentityParameters);
    const std::string text = core::Trim(p.Value.AsString());
    try {
      std::size_t used = 0;
      const long long key = std::stoll(text, &used);
      // stoll stops at the first character that is not a digit: "12x" gives 12 with used at 2
      // against a length of 3, and is refused.
      if (used != text.size()) throw core::EError(kBadIdentityParameters);
      keys.push_back(key);
    } catch (const std::logic_error&) {
      throw core::EError(kBadIdentityParameters);
    }
  }
  // Too many inputs are refused as well as too few, which lets callers index the result without
  // further tests.
  if (keys.size() != count) throw core::EError(kBadIdentityParameters);
  return keys;
}

IValueConstPtr Key(std::int64_t value, const char* type = "LARGEINT") { return Value(core::Variant(value), type); }

long long Change(const appserver::TProcedureCall& call, const ISqlQueryPtr& change) {
  return detail::ExecuteEngineChange(call.Engine, *call.Db, change);
}

// The changes of one call; a call queued to fail stops after its first change.
class TProcedureChanges {
 public:
  TProcedureChanges(const appserver::TProcedureCall& call, std::string procedure, bool failMidway)
      : call_(call), procedure_(std::move(procedure)), failMidway_(failMidway) {}
  void operator()(const ISqlQueryPtr& change) {
    Change(call_, change);
    // The first change has already been executed when this is raised, so undoing it is up to the
    // caller's transaction.
    if (failMidway_) throw core::EError(core::Format(kProcedureFailedMidway, {procedure_}));
  }

 private:
  const appserver::TProcedureCall& call_;
  std::string procedure_;
  bool failMidway_;
};

// A change that matches no row still takes the database's write turn for the session's
// transaction: the manual-linking lock lasts until that transaction ends.
std::vector<core::Variant> EnableManualLock(const appserver::TProcedureCall& call) {
  Keys(call, 0);
  // The row sought has id_header -1, and the assignment gives id_state its own value, so the
  // statement changes no data.
  Change(call, QueryUpdate("DBL_HEAD")
                   ->SetR("id_state", QRName("", "id_state"))
                   ->Where(Compare(QRName("", "id_header"), coEqual, Key(-1))));
  return Ret(0);
}

// Releases nothing itself: the lock taken by EnableManualLock goes with the transaction. The call
// merely checks that no inputs were passed.
std::vector<core::Variant> EndManualLock(const appserver::TProcedureCall& call) {
  Keys(call, 0);
  return Ret(0);
}

std::vector<core::Variant> LockRecords(const appserver::TProcedureCall& call) {
  // A queued answer is taken before the inputs are read, so such a call does not check them.
  if (const std::optional<int> answer = TakeQueuedAnswer(kLockRecordsProcedure)) return Ret(*answer);
  const std::vector<std::int64_t> ids = Keys(call, 2);
  const std::string key = "КодОбъекта";
  // Setting the key to itself leaves the data unchanged but makes the database treat both records
  // as written. One statement covers the two ids.
  Change(call, QueryUpdate(std::string(snA_OBJEKT))
                   ->SetR(key, QRName("", key))
                   ->Where(Or({Compare(QRName("", key), coEqual, Key(ids[0])),
                               Compare(QRName("", key), coEqual, Key(ids[1]))})));
  return Ret(0);
}

// Makes keys[2] the leader of the records keys[0] and keys[1], keeping the link table flat. With
// links 2 to 5 and 5 to 3, the pair 5 and 9 and leader 9, the link 2 to 5 is deleted, 5 to 3
// becomes 9 to 3, and 9 to 5 is added.
std::vector<core::Variant> AddIdnInfo(const TIdentityLinkTable& table, const appserver::TProcedureCall& call) {
  const std::string name = AddIdnInfoProcedure(table);
  const std::optional<int> queued = TakeQueuedAnswer(name);
  // Any other queued code is returned in place of the work; the midway code lets the work start
  // and makes it fail after its first change.
  if (queued && *queued != kIdentityProcedureFailsMidway) return Ret(*queued);
  const std::vector<std::int64_t> keys = Keys(call, 4);
  TProcedureChanges change(call, name, queued.has_value());
  const std::int64_t leader = keys[2];
  const std::string link = table.LinkTable;
  const char* type = table.KeyType;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::int64_t led = keys[i];
    // The leader cannot be led by itself, and a pair naming one record twice must not insert its
    // link twice.
    if (led == leader || (i == 1 && keys[1] == keys[0])) continue;
    change(QueryDeleteFrom(link)->Where(Compare(QRName("", fLed), coEqual, Key(led, type))));
    // The led record's own followers move to the leader, or they would hang on a record that no
    // longer leads. If the leader was among them, the link 5 to 9 turns into 9 to 9, which the
    // deletion after the loop removes, so that deletion must stay last.
    change(QueryUpdate(link)->SetR(fLeading, Key(leader, type))->Where(Compare(QRName("", fLeading), coEqual, Key(led, type))));
    change(QueryInsertInto(link)->FieldsR({fLeading, fLed})->Values({Key(leader, type), Key(led, type)}));
  }
  // The leader leads: it is nobody's led record (nor its own).
  change(QueryDeleteFrom(link)->Where(Compare(QRName("", fLed), coEqual, Key(leader, type))));
  return Ret(0);
}

// Deletes every link led by the given record, which leaves its former followers without that
// leader. Links in which the record itself is led are untouched.
std::vector<core::Variant> DelLeadingItem(const TIdentityLinkTable& table, const appserver::TProcedureCall& call) {
  const std::string name = DelLeadingItemProcedure(table);
  const std::optional<int> queued = TakeQueuedAnswer(name);
  if (queued && *queued != kIdentityProcedureFailsMidway) return Ret(*queued);
  const std::vector<std::int64_t> keys = Keys(call, 1);
  TProcedureChanges change(call, name, queued.has_value());
  change(QueryDeleteFrom(table.LinkTable)->Where(Compare(QRName("", fLeading), coEqual, Key(keys[0], table.KeyType))));
  return Ret(0);
}

}  // namespace

void QueueIdentityProcedureAnswers(const std::string& procedure, std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(g_answersMutex);
  std::deque<int>& queue = QueuedAnswers()[core::UpperCase(procedure)];
  // Replaces whatever was still queued for this procedure; an empty list therefore cancels the
  // queue and real work resumes.
  queue.assign(answers.begin(), answers.end());
}

void InstallIdentityProcedures(bool install) {
  auto add = [install](const std::string& name, appserver::TProcedure procedure) {
    // Removal passes an empty procedure under the same name, so the names must be built alike both
    // times.
    appserver::AddProcessProcedure(name, install ? std::move(procedure) : appserver::TProcedure());
  };
  add(kEnableManualDoublesLockProcedure, &EnableManualLock);
  add(kEndManualDoublesLockProcedure, &EndManualLock);
  add(kLockRecordsProcedure, &LockRecords);
  for (const TIdentityLinkTable& table : IdentityLinkTables()) {
    // Capturing the table by reference is valid after this function returns because
    // IdentityLinkTables keeps its vector for the whole run.
    add(AddIdnInfoProcedure(table), [&table](const appserver::TProcedureCall& call) { return AddIdnInfo(table, call); });
    add(DelLeadingItemProcedure(table),
        [&table](const appserver::TProcedureCall& call) { return DelLeadingItem(table, call); });
  }
  // Answers left unused must not reach the procedures of a later installation.
  if (!install) {
    std::lock_guard<std::mutex> lock(g_answersMutex);
    QueuedAnswers().clear();
  }
}

}  // namespace qel
