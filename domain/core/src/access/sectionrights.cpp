/*
 * Answers whether the current user holds a right to a section table of a main table. The answers
 * live in a TDbcHSectionRights object attached to the connection, created after login or at the
 * first question on a connected session, and detached after logout. UserHasRightToSection finds
 * that object and calls HasRight, which tests the user's access level, then the cache, and queries
 * the grants last. Because the object belongs to one session, a new login starts with an empty
 * cache and reads the level setting again.
 */
#include "qel/core/sectionrights.h"

#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "core/events.h"
#include "dataschema/codevalue.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/selectfirst.h"
#include "qel/core/useraccesslevel.h"
#include "sqlmodel/fluent.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/settings.h"

namespace qel {

const char* const kSectionRightsAttr = "2K15HR6S8";
const char* const kSectionRightsLevelKey = "nax.level_user_for_access_card_section";

namespace {

// The whole setting text must be a decimal number: "5" gives 5, while "5x", " 5", an empty text or
// a number too large for int gives the default. A missing setting gives the default too.
int ReadMinLevel(ui::TDravoConnection& connection) {
  std::string text;
  if (!ui::TryReadSettingText(connection, kSectionRightsLevelKey, text)) return kDefaultSectionRightsLevel;
  int level = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, level);
  if (error != std::errc() || rest != end || text.empty()) return kDefaultSectionRightsLevel;
  return level;
}

// The codes above the user's own: its owner code, the owner's owner code, up to the root.
std::vector<dataschema::TCodeValue> AncestorCodes(const dataschema::TCodeValue& code) {
  std::vector<dataschema::TCodeValue> ancestors;
  // Each step takes a shorter prefix of the raw code, one byte per level. A code of level 4 yields
  // its first 3, 2 and 1 bytes, nearest owner first; a code of level 1 has nobody above it and
  // yields an empty list.
  for (int level = code.Level() - 1; level >= 1; --level) {
    core::Bytes raw(code.Raw().begin(), code.Raw().begin() + level);
    ancestors.push_back(dataschema::TCodeValue::FromBytes(raw));
  }
  return ancestors;
}

void OnSessionStarted(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || !data->Connection) return;
  ui::TDravoConnection& connection = *data->Connection;
  // An object already attached is kept along with the answers it has cached.
  if (connection.get_AttrObject(kSectionRightsAttr)) return;
  connection.set_Attr(kSectionRightsAttr, new TDbcHSectionRights(connection), true);
}

void OnSessionClosing(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (data && data->Connection) data->Connection->DeleteAttr(kSectionRightsAttr);
}

// Installing and removing must pass the same handler, so it is built once and kept.
const core::TEventHandler& StartedHandler() {
  static const core::TEventHandler handler(OnSessionStarted);
  return handler;
}
const core::TEventHandler& ClosingHandler() {
  static const core::TEventHandler handler(OnSessionClosing);
  return handler;
}

}  // namespace

// The minimum level is read once, so a changed setting has no effect until the object is created
// anew.
TDbcHSectionRights::TDbcHSectionRights(ui::TDravoConnection& connection)
    : connection_(connection), minLevel_(ReadMinLevel(connection)) {}

// Users below the minimum level are not restricted. With a minimum of 3, a user of level 2 gets
// true without a query, and a user of level 3 needs a grant. The level is tested before the cache
// at each call.
bool TDbcHSectionRights::HasRight(const std::string& mainTable, const std::string& sectionTable) {
  if (GetUserAccessLevel(connection_) < minLevel_) return true;
  auto& sections = cache_[mainTable];
  if (auto found = sections.find(sectionTable); found != sections.end()) return found->second;
  const bool answer = AskDatabase(mainTable, sectionTable);
  // Refusals are cached as well as permissions, so a grant changed during the session goes
  // unnoticed for a pair already asked about.
  sections[sectionTable] = answer;
  return answer;
}

bool TDbcHSectionRights::AskDatabase(const std::string& mainTable, const std::string& sectionTable) {
  using namespace stmtree;
  const std::optional<std::int64_t> personal = CurrentUserPersonalCode(connection_);
  // A user without a personal code can hold no grant, so the answer is no without a query.
  if (!personal) return false;
  const dataschema::TFieldValue userCode =
      detail::SelectFirstValue(connection_, snUSERS, ui::kUserCodeField, "ЛичныйКод", core::Variant(*personal));
  // A grant counts if it is made to the user personally or to a user whose code stands above
  // theirs. A user code of level 3 therefore adds two alternatives, and without a user code the
  // personal one remains alone.
  TPredicateArray grantee = {Compare(QRName("g", "ЛичныйКод"), coEqual, Parameter("PERSONAL"))};
  if (userCode.HasData())
    for (const dataschema::TCodeValue& ancestor :
         AncestorCodes(dataschema::TCodeValue::FromVariant(userCode.AsVariant())))
      grantee.push_back(Compare(QRName("u", ui::kUserCodeField), coEqual, Value(ancestor)));
  // The grant row stores table codes while the caller passes table names, so S_TABLES is joined
  // twice, once for the main table and once for the section. USERS supplies the grantee's own code
  // for the ancestor comparison. As the joins are inner, a grant with an unknown user or table
  // code does not count.
  ISelectPtr select = QuerySelect();
  select->Column(Expression("1"), "X");
  select->From(std::string(snUSER_TABSECTION), "g");
  select->InnerJoin(std::string(snUSERS), "u")
      ->On(Compare(QRName("u", "ЛичныйКод"), coEqual, QRName("g", "ЛичныйКод")));
  select->InnerJoin(std::string(snS_TABLES), "MainTab")
      ->On(Compare(QRName("MainTab", "КодТаблицы"), coEqual, QRName("g", "КодТаблицы")));
  select->InnerJoin(std::string(snS_TABLES), "SectTab")
      ->On(Compare(QRName("SectTab", "КодТаблицы"), coEqual, QRName("g", "КодРаздела")));
  select->Params(ParamIn("PERSONAL", core::Variant(*personal), "LARGEINT")
                     ->ParamIn("MAINTABLE", core::Variant(mainTable), "STRING")
                     ->ParamIn("SECTIONTABLE", core::Variant(sectionTable), "STRING"));
  select->Where(And({Or(grantee), Compare(QRName("MainTab", "Таблица"), coEqual, Parameter("MAINTABLE")),
                     Compare(QRName("SectTab", "Таблица"), coEqual, Parameter("SECTIONTABLE"))}));
  std::unique_ptr<ui::TDataSet> rows = connection_.CreateDataSet();
  // Just the existence of a grant matters, so one row is enough.
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

bool UserHasRightToSection(ui::TDravoConnection& connection, const std::string& mainTable,
                           const std::string& sectionTable) {
  auto* rights = dynamic_cast<TDbcHSectionRights*>(connection.get_AttrObject(kSectionRightsAttr));
  // A connection logged in without the authorization's after-login event (a session opened
  // by the program itself) is checked as well; one not logged in holds no right.
  if (!rights && connection.Connected()) {
    rights = new TDbcHSectionRights(connection);
    connection.set_Attr(kSectionRightsAttr, rights, true);
  }
  return rights && rights->HasRight(mainTable, sectionTable);
}

void InstallSectionRights(bool install) {
  if (install) {
    core::InstallAppEventHandler(ui::evAfterLogIn, StartedHandler());
    core::InstallAppEventHandler(ui::evAfterLogOut, ClosingHandler());
  } else {
    // Handlers come off in the reverse of the order they went on.
    core::RemoveAppEventHandler(ui::evAfterLogOut, ClosingHandler());
    core::RemoveAppEventHandler(ui::evAfterLogIn, StartedHandler());
  }
}

}  // namespace qel
