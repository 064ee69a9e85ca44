/*
 * Runs a statement tree on an SQLite connection and returns its rows in memory. Run fills in the
 * parameters, converts the tree to SQL and hands the text to RunText, which prepares it, binds by
 * name and steps to the end under an optional time limit. A data change with RETURNING ... INTO
 * goes through RunReturningInto, which puts a savepoint around the same RunText and stores the
 * returned values in the tree's parameters. Execute is the short path for a node run without
 * parameters.
 */
#include "sqlmodel/dialect_sqlite_runner.h"

#include <sqlite3.h>

#include <memory>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {

namespace {

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// Has to be called before another call on the connection, which could replace the message
// sqlite3_errmsg returns.
[[noreturn]] void RaiseSqlite(sqlite3* db, const std::string& sql) {
  throw core::EError(core::Format("%s [%s]", {std::string(sqlite3_errmsg(db)), sql}));
}

// SQLite calls the progress handler after this many virtual-machine steps: a few
// microseconds of work, so a statement stops soon after its deadline.
constexpr int kProgressSteps = 1000;

// The deadline of one statement, watched by SQLite's progress handler while it is set.
class TStatementDeadline {
 public:
  // A limit of 0 means none: no handler is set, deadline_ stays 0 and the destructor leaves the
  // connection alone. SQLite keeps one progress handler per connection, so a nonzero limit
  // replaces one set earlier.
  TStatementDeadline(sqlite3* db, std::uint64_t limitMs) : db_(db) {
    if (limitMs == 0) return;
    deadline_ = core::TickCount64() + limitMs;
    sqlite3_progress_handler(db_, kProgressSteps, &TStatementDeadline::Check, this);
  }
  ~TStatementDeadline() {
    if (deadline_ != 0) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  // SQLite holds the address of this object until the destructor clears the handler, so it must
  // not be copied.
  TStatementDeadline(const TStatementDeadline&) = delete;
  TStatementDeadline& operator=(const TStatementDeadline&) = delete;

  bool Expired() const { return expired_; }

 private:
  // A nonzero answer makes sqlite3_step fail with SQLITE_INTERRUPT. expired_ records that the
  // deadline was the cause, as sqlite3_interrupt gives the same code.
  static int Check(void* self) {
    auto* deadline = static_cast<TStatementDeadline*>(self);
    if (core::TickCount64() >= deadline->deadline_) deadline->expired_ = true;
    return deadline->expired_ ? 1 : 0;
  }

  sqlite3* db_;
  std::uint64_t deadline_ = 0;
  bool expired_ = false;
};

void BindVariant(sqlite3* db, sqlite3_stmt* stmt, int index, const core::Variant& v, const std::string& sql) {
  int rc = SQLITE_OK;
  switch (v.Type()) {
    case core::VarType::Empty:
    case core::VarType::Null: rc = sqlite3_bind_null(stmt, index); break;
    case core::VarType::Boolean: rc = sqlite3_bind_int(stmt, index, v.AsBool() ? 1 : 0); break;
    case core::VarType::Int: rc = sqlite3_bind_int64(stmt, index, v.AsInt64()); break;
    case core::VarType::Double: rc = sqlite3_bind_double(stmt, index, v.AsDouble()); break;
    case core::VarType::String: {
      std::string s = v.AsString();
      // SQLITE_TRANSIENT is needed because s ends with this case, before the statement is stepped.
      rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case core::VarType::DateTime: {
      // Dates are bound as storage-form text, the form the date functions of this dialect read and
      // write.
      std::string s = core::FormatStorageDateTime(v.AsDateTime());
      rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case core::VarType::Bytes: {
      const core::Bytes& b = v.AsBytes();
      rc = sqlite3_bind_blob(stmt, index, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      break;
    }
    default: throw core::EError("Значение параметра не может быть передано в SQLite");
  }
  if (rc != SQLITE_OK) RaiseSqlite(db, sql);
}

// The clock's date and time go into the local-current-date parameters at bind time.
void RefreshClockParameter(TParamWithValue* param) {
  const std::string& name = param->get_ParameterName();
  if (name == kLocalTodayParamName) {
    param->set_ValueType("DATE");
    param->set_Value(core::Variant::FromDateTime(core::Today()));
  } else if (name == kLocalCurrentTimeParamName) {
    param->set_ValueType("TIME");
    param->set_Value(core::Variant::FromDateTime(core::TimeOf(core::Now())));
  }
}

// The parameters that receive the RETURNING values of a data change, in order; empty when
// it has no RETURNING ... INTO.
std::vector<TParamWithValue*> IntoParameters(TSqlQuery* tree) {
  auto* node = dynamic_cast<TDataChangeSqlQuery*>(tree);
  if (!node || node->IntoVariablesList().empty()) return {};
  auto* returning = dynamic_cast<TTupleExpressions*>(node->FindById("RETURNING"));
  const size_t count = returning ? static_cast<size_t>(returning->get_ItemCount()) : 0;
  // Without RETURNING expressions there is nothing to receive, and the statement runs as a plain
  // one.
  if (count == 0) return {};
  const std::vector<std::string>& names = node->IntoVariablesList();
  // Column i of the returned row goes to parameter i, so the two lists must have the same length.
  if (names.size() != count)
    throw core::EError(core::Format("RETURNING ... INTO: переменных INTO %s, а выражений RETURNING %s",
                                    {std::to_string(names.size()), std::to_string(count)}));
  std::vector<TParamWithValue*> into;
  TQueryParams* params = nullptr;
  for (const std::string& variable : names) {
    std::string name = variable;
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    TQueryParam* declared = nullptr;
    if (!tree->TryGetParams(params) || !params->TryFindParam(name, declared))
      throw core::EError(core::Format("Параметр %s не объявлен в запросе", {name}));
    auto* param = dynamic_cast<TParamWithValue*>(declared);
    core::Contract(param != nullptr, "TSqliteTreeRunner: у параметра " + name + " нет значения");
    // Checked before the statement runs, so a refusal here leaves the data unchanged.
    if (param->get_ParamType() == ptInput)
      throw core::EError(
          core::Format("RETURNING ... INTO: параметр %s входной, в него нельзя записать значение", {name}));
    into.push_back(param);
  }
  return into;
}

}  // namespace

// A type of its own lets a caller tell an exceeded limit from other failures; a handler for
// core::EError catches it too.
ESqliteTimeLimit::ESqliteTimeLimit(std::uint64_t limitMs, const std::string& sql)
    : core::EError(core::Format("Выполнение запроса прервано: превышен предел времени (%s мс) [%s]",
                                {std::to_string(limitMs), sql})) {}

TSqliteRows TSqliteTreeRunner::Run(TSqlQuery* tree, const TQueryParams* values) {
  core::Contract(tree != nullptr, "TSqliteTreeRunner.Run: не задан запрос");
  // The given values are written into the tree's own parameters, so the tree is changed and keeps
  // them after the run.
  if (values) SetupParameters(values, tree->NewParams());
  std::string sql = SqliteConvertorClass()->Convert(tree, false);
  std::vector<TParamWithValue*> into = IntoParameters(tree);
  if (!into.empty()) return RunReturningInto(sql, tree, into);
  return RunText(sql, tree);
}

TSqliteRows TSqliteTreeRunner::RunReturningInto(const std::string& sql, TSqlQuery* tree,
                                                const std::vector<TParamWithValue*>& into) {
  // SQLite makes all the changes at the first step: the savepoint takes them back when
  // the statement may not stand.
  dataschema::ExecSql(db_, "SAVEPOINT nax_returning_into");
  TSqliteRows rows;
  // Results are collected here first and reach the parameters only after the savepoint is
  // released, so a failed statement leaves them as they were. If no row was changed, every INTO
  // parameter receives Null.
  std::vector<core::Variant> values(into.size(), core::Variant::Null());
  try {
    rows = RunText(sql, tree);
    if (rows.Rows.size() > 1)
      throw core::EError(core::Format("RETURNING ... INTO: запрос изменил строк: %s, а переменные принимают одну [%s]",
                                      {std::to_string(rows.Rows.size()), sql}));
    // The conversion stays inside the try: a value that does not fit its parameter's type also
    // takes the data change back.
    if (!rows.Rows.empty())
      for (size_t i = 0; i < into.size(); ++i)
        values[i] = dataschema::VariantToFieldType(rows.Rows[0].at(i), into[i]->get_ValueType());
  } catch (...) {
    // An interrupted statement may have ended the transaction, and the savepoint with it.
    if (!sqlite3_get_autocommit(db_)) {
      // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after it.
      // Their result codes are ignored so that the caller gets the original exception.
      sqlite3_exec(db_, "ROLLBACK TO nax_returning_into", nullptr, nullptr, nullptr);
      sqlite3_exec(db_, "RELEASE nax_returning_into", nullptr, nullptr, nullptr);
    }
    throw;
  }
  dataschema::ExecSql(db_, "RELEASE nax_returning_into");
  for (size_t i = 0; i < into.size(); ++i) into[i]->set_Value(values[i]);
  return rows;
}

// With no tree to look parameters up in, a node whose text holds a bind parameter is refused in
// RunText.
void TSqliteTreeRunner::Execute(TSqlObject* node) { RunText(SqliteConvertorClass()->Convert(node, false), nullptr); }

TSqliteRows TSqliteTreeRunner::RunText(const std::string& sql, TSqlQuery* tree) {
  // Stored before the prepare, so the text is also available when SQLite rejects it.
  lastSql_ = sql;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    RaiseSqlite(db_, sql);
  std::unique_ptr<sqlite3_stmt, StmtCloser> stmt(raw);

  const TStmtreeDBSupport& hooks = *SqliteDBSupportClass();
  TQueryParams* params = nullptr;
  // SQLite numbers parameters from 1 and gives a repeated name one index, so ":id" used twice is
  // bound once.
  for (int i = 1; i <= sqlite3_bind_parameter_count(raw); ++i) {
    const char* bindName = sqlite3_bind_parameter_name(raw, i);
    core::Contract(bindName != nullptr && bindName[0] == ':', "TSqliteTreeRunner: безымянный параметр");
    std::string name = bindName + 1;
    TQueryParam* declared = nullptr;
    if (!tree || !tree->TryGetParams(params) || !params->TryFindParam(name, declared))
      throw core::EError(core::Format("Параметр %s не объявлен в запросе", {name}));
    auto* param = dynamic_cast<TParamWithValue*>(declared);
    core::Contract(param != nullptr, "TSqliteTreeRunner: у параметра " + name + " нет значения");
    // Must come before the type and value are read, since it can replace both.
    RefreshClockParameter(param);
    std::string type = param->get_ValueType();
    core::Variant value = param->get_Value();
    if (useStandartNulls_ && value.IsEmpty()) value = core::Variant::Null();
    const bool emptyText = value.Type() == core::VarType::String && value.AsString().empty();
    // With useStandartNulls_ an empty string skips CheckValue and is bound as '', distinct from
    // NULL; otherwise the dialect's hook decides what it becomes.
    if (!(useStandartNulls_ && emptyText)) value = hooks.CheckValue(value, type);
    // A non-text value for a text parameter is bound as text, because SQLite finds the integer 5
    // and the text '5' unequal where no column affinity converts one of them.
    if (!value.IsEmptyOrNull() && value.Type() != core::VarType::String &&
        dataschema::IsTextDataType(hooks.CheckValueTypeForParam(type)))
      value = core::Variant(value.Type() == core::VarType::DateTime ? core::FormatStorageDateTime(value.AsDateTime())
                                                                    : value.AsString());
    BindVariant(db_, raw, i, value, sql);
  }

  TSqliteRows result;
  int columns = sqlite3_column_count(raw);
  for (int c = 0; c < columns; ++c) result.Columns.emplace_back(sqlite3_column_name(raw, c));
  // Time counts from here, after preparing and binding. Being declared after stmt, the deadline is
  // destroyed first, also when the loop throws.
  TStatementDeadline deadline(db_, timeLimitMs_);
  for (;;) {
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    // An interrupt from another source fails the Expired test and is reported by the next line as
    // an ordinary SQLite error.
    if (rc == SQLITE_INTERRUPT && deadline.Expired()) throw ESqliteTimeLimit(timeLimitMs_, sql);
    if (rc != SQLITE_ROW) RaiseSqlite(db_, sql);
    std::vector<core::Variant> row;
    for (int c = 0; c < columns; ++c) {
      // The type is asked for each cell, since SQLite columns do not fix it: one column may give
      // an integer in one row and text in the next. Stored dates come back as text.
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER: row.emplace_back(static_cast<long long>(sqlite3_column_int64(raw, c))); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(raw, c)); break;
        case SQLITE_TEXT:
          row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(raw, c)),
                                       static_cast<size_t>(sqlite3_column_bytes(raw, c))));
          break;
        case SQLITE_BLOB: {
          auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(raw, c));
          // For a zero-length blob SQLite returns a null pointer; the range is then empty and the
          // cell becomes empty Bytes, not Null.
          row.emplace_back(core::Bytes(p, p + sqlite3_column_bytes(raw, c)));
          break;
        }
        default: row.push_back(core::Variant::Null());
      }
    }
    result.Rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace stmtree
