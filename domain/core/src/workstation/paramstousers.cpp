#include "qel/core/paramstousers.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "qel/core/programparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/application.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/idleblocker.h"
#include "ui/selector.h"
#include "workstation/localsql.h"

namespace qel {

const char* const kUserSettingsField = "Настройки";
const char* const kCurrentUserParamsOwnerKey = "CU_OWNER";

namespace {

const char* const kPersonalCodeField = "ЛичныйКод";
const char* const kParamsToUsersHandlerAttr = "ParamsToUsers";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The roaming templates: the prefix test binds its pattern, since a double-quoted text is
// an identifier on these connections.
std::string LocalSql(const char* templ) {
  std::string sql = templ;
  sql = ReplaceAll(sql, "$PARAMS$", kParamsTable);
  sql = ReplaceAll(sql, "$KEY$", kParamsKey);
  sql = ReplaceAll(sql, "$STRVALUE$", kParamsStrValue);
  sql = ReplaceAll(sql, "$MODIFIED$", kParamsModified);
  return sql;
}
const char* const kAnyModifiedSql = "SELECT 1\r\nFROM $PARAMS$\r\nWHERE $KEY$ LIKE ? AND $MODIFIED$ = 1";
const char* const kUserRowsSql = "SELECT $KEY$, $STRVALUE$, $MODIFIED$\r\nFROM $PARAMS$\r\nWHERE $KEY$ LIKE ?";
const char* const kClearModifiedSql = "UPDATE $PARAMS$ SET $MODIFIED$ = 0 WHERE $KEY$ LIKE ? AND $MODIFIED$ = 1";
const char* const kDeleteUserRowsSql = "DELETE FROM $PARAMS$ WHERE $KEY$ LIKE ?";

std::string UserRowsPattern() { return std::string(kCurrentUserParamPrefix) + "%"; }

void WriteLocal(sqlite3* db, const std::string& key, const std::string& value) {
  detail::TLocalStatement insert(db, core::Format("INSERT OR REPLACE INTO %s(%s, %s, %s) VALUES (:key, :val, 0)",
                                                  {kParamsTable, kParamsKey, kParamsStrValue, kParamsModified}));
  insert.Bind(":key", key);
  insert.Bind(":val", value);
  insert.Step();
}

// The user whose "CU." rows the local store holds; 0 when none is recorded.
std::int64_t LocalOwner(TProgramParamProvider& local) {
  core::Variant owner;
  if (!local.TryGetParam(kCurrentUserParamsOwnerKey, owner)) return 0;
  try {
    return std::stoll(owner.AsString());
  } catch (const std::exception&) {
    return 0;
  }
}

// A local transaction, rolled back unless committed.
class TLocalTransaction {
 public:
  explicit TLocalTransaction(sqlite3* db) : db_(db) { dataschema::ExecSql(db_, "BEGIN IMMEDIATE"); }
  ~TLocalTransaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    dataschema::ExecSql(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

std::string BlobText(const core::Variant& value) {
  if (value.Type() == core::VarType::Bytes) {
    const core::Bytes& bytes = value.AsBytes();
    return std::string(bytes.begin(), bytes.end());
  }
  return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

// The members of the stored object, or the reason it cannot be read.
bool ParseSettings(const std::string& text, std::vector<std::pair<std::string, std::string>>& members,
                   std::string& error) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return true;  // nothing stored: "{}"
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error = "Настройки пользователя не являются объектом JSON";
    return false;
  }
  for (const auto& [name, value] : parsed.items()) {
    if (!value.is_string()) {
      error = core::Format("Настройка пользователя \"%s\" не является строкой JSON", {name});
      return false;
    }
    members.emplace_back(name, value.get<std::string>());
  }
  return true;
}

std::string JsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

TParamsToUsersHandler::TParamsToUsersHandler(ui::TDBFeature& feature, int periodSeconds)
    : local_(GetProgramParamProvider()), connection_(feature.Connection()), feature_(&feature) {
  idle_ = std::make_unique<core::tIdleClient>([this] { OnTimer(); });
  new core::thIdleClient_TimeOut(idle_.get(), static_cast<std::uint32_t>(periodSeconds) * 1000u);
  ui::BlockWhileAsyncRequest(*idle_, connection_);
  sessionOpened_ = core::EventMethod(this, &TParamsToUsersHandler::OnSessionOpened);
  afterLogIn_ = core::EventMethod(this, &TParamsToUsersHandler::OnAfterLogIn);
  core::InstallAppEventHandler(ui::evDBSessionOpened, sessionOpened_);
  core::InstallAppEventHandler(ui::evAfterLogIn, afterLogIn_);
  core::InstallEventHandler(&feature, core::evObjectDestroying,
                            core::EventMethod(this, &TParamsToUsersHandler::OnFeatureDestroying));
  if (ui::TDBSession* session = connection_.DBSession()) SessionOpened(*session);
}

TParamsToUsersHandler::~TParamsToUsersHandler() {
  core::RemoveAppEventHandler(ui::evDBSessionOpened, sessionOpened_);
  core::RemoveAppEventHandler(ui::evAfterLogIn, afterLogIn_);
  if (ui::TDBSession* session = session_.Get())
    core::RemoveEventHandler(session, core::evObjectDestroying,
                             core::EventMethod(this, &TParamsToUsersHandler::OnSessionDestroying));
  if (ui::TDBFeature* feature = feature_.Get())
    core::RemoveEventHandler(feature, core::evObjectDestroying,
                             core::EventMethod(this, &TParamsToUsersHandler::OnFeatureDestroying));
  idle_.reset();
}

template <class F>
void TParamsToUsersHandler::Report(F&& work) {
  try {
    work();
  } catch (std::exception& e) {
    ui::Application().HandleException(e);
  }
}

void TParamsToUsersHandler::OnSessionOpened(core::TComEvent& event) {
  auto* session = event.DataAs<ui::TDBSession>();
  if (session && &session->Connection() == &connection_) SessionOpened(*session);
}

void TParamsToUsersHandler::SessionOpened(ui::TDBSession& session) {
  Report([this] { Download(); });
  if (session_.Get() == &session) return;
  session_ = &session;
  core::InstallEventHandler(&session, core::evObjectDestroying,
                            core::EventMethod(this, &TParamsToUsersHandler::OnSessionDestroying));
}

void TParamsToUsersHandler::OnAfterLogIn(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || data->Connection != &connection_) return;
  userCode_ = 0;
  if (ui::TDBSession* session = connection_.DBSession()) {
    ui::TDataSet* user = session->UserRecord();
    ui::TField* code = user && user->Active() && !user->IsEmpty() ? user->FindField(kPersonalCodeField) : nullptr;
    if (code && !code->IsNull()) userCode_ = code->AsInteger();
  }
  Report([this] { Download(); });
}

void TParamsToUsersHandler::OnSessionDestroying(core::TComEvent&) { SessionEnds(); }

// The connection frees its features before its session: the session's end is then now.
void TParamsToUsersHandler::OnFeatureDestroying(core::TComEvent&) {
  if (session_.Get()) SessionEnds();
}

void TParamsToUsersHandler::SessionEnds() {
  if (ui::TDBSession* session = session_.Get())
    core::RemoveEventHandler(session, core::evObjectDestroying,
                             core::EventMethod(this, &TParamsToUsersHandler::OnSessionDestroying));
  session_.Clear();
  Report([this] { Upload(); });
  userCode_ = 0;
}

void TParamsToUsersHandler::OnTimer() {
  if (connection_.Connected()) Upload();
}

void TParamsToUsersHandler::Download() {
  if (userCode_ <= 0) return;
  const dataschema::TFieldValue stored =
      detail::SelectFirstValue(connection_, snUSERS, kUserSettingsField, kPersonalCodeField, core::Variant(userCode_));
  std::vector<std::pair<std::string, std::string>> members;
  std::string error;
  const bool readable = ParseSettings(BlobText(stored.AsVariant()), members, error);

  sqlite3* db = local_->Connection();
  TLocalTransaction transaction(db);
  if (LocalOwner(*local_) != userCode_) {
    // Another user's preferences (or nobody's) never stay for this one.
    detail::TLocalStatement clear(db, LocalSql(kDeleteUserRowsSql));
    clear.Bind(1, UserRowsPattern());
    clear.Step();
    WriteLocal(db, kCurrentUserParamsOwnerKey, std::to_string(userCode_));
  }
  if (readable)
    for (const auto& [name, value] : members) WriteLocal(db, kCurrentUserParamPrefix + name, value);
  transaction.Commit();
  if (!readable) throw core::EError(error);
}

void TParamsToUsersHandler::Upload() {
  if (userCode_ <= 0 || LocalOwner(*local_) != userCode_) return;
  sqlite3* db = local_->Connection();
  {
    detail::TLocalStatement modified(db, LocalSql(kAnyModifiedSql));
    modified.Bind(1, UserRowsPattern());
    if (!modified.Step()) return;
  }
  std::vector<std::string> lines;
  {
    detail::TLocalStatement rows(db, LocalSql(kUserRowsSql));
    rows.Bind(1, UserRowsPattern());
    const std::size_t prefix = std::string(kCurrentUserParamPrefix).size();
    while (rows.Step()) {
      if (rows.IsNull(1)) continue;  // a deleted preference leaves the server copy
      lines.push_back(JsonString(rows.Text(0).substr(prefix)) + ":" + JsonString(rows.Text(1)));
    }
  }
  std::string text;
  if (!lines.empty()) {
    text = "{\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? ",\r\n" : "\r\n");
    text += "}";
  }

  std::unique_ptr<ui::TDataSet> user = ui::CreateDataSetSelector(connection_, std::string(snUSERS), {},
                                                                 {{kPersonalCodeField, core::Variant(userCode_)}});
  if (user->IsEmpty()) return;  // no record to write to: the rows stay modified
  user->Edit();
  user->FieldByName(kUserSettingsField).set_Value(core::Variant(core::Bytes(text.begin(), text.end())));
  user->Post();

  detail::TLocalStatement clear(db, LocalSql(kClearModifiedSql));
  clear.Bind(1, UserRowsPattern());
  clear.Step();
}

TParamsToUsersHandler* InstallParamsToUsersHandler(ui::TDBFeature& feature, int periodSeconds) {
  auto* handler = new TParamsToUsersHandler(feature, periodSeconds);
  feature.set_Attr(kParamsToUsersHandlerAttr, handler, true);
  return handler;
}

}  // namespace qel
