/*
 * Keeps the extra rights of a logged-in user as attributes of the connection and answers questions
 * about them from there. After a login the right numbers stored in DOP_RTS for the user's personal
 * code are mapped through kExtraRights to attributes; after a logout the attributes are deleted.
 * HeldExtraRight looks a right up by name, and InstallQelAuthorization plugs it and the two
 * getters into the domain core, counting its calls so that nested installs work.
 */
#include "qel/objects/extrauserrights.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/events.h"
#include "qel/core/checkerrights.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/frameworkqueries.h"
#include "qel/core/tablebrowserplugins.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/selector.h"

namespace qel {

const char* const kRightAttrDepartCodeEdit = "9E6HOYOA5";
const char* const kRightAttrFIASMapping = "I9GUHOJCD";
const char* const kRightAttrChangePrjOptions = "D467YB0ZX";
const char* const kRightAttrDeleteRelations = "WFJY38ZH";
const char* const kRightAttrRemoveReliable = "68C76XC9X";
const char* const kRightAttrInputFormat = "DTP3L5QD3";
const char* const kRightAttrNotFillReqReason = "AT842H28N";
const char* const kRightAttrOSK = "1Y2UTRSDK";

namespace {

constexpr const char* kExtraRightsTable = "DOP_RTS";

// Holds the addresses of the name constants instead of their text, so a name is read only when it
// is needed and the table does not depend on when those constants are initialized.
struct TExtraRight {
  const char* const* Name;  // the domain core's name of the right
  const char* const* Attr;  // the connection attribute
};

// Index i holds right number i + 1.
const std::array<TExtraRight, 8> kExtraRights = {{
    {&kRightDepartCodeEdit, &kRightAttrDepartCodeEdit},
    {&kRightFIASMapping, &kRightAttrFIASMapping},
    {&kRightChangePrjOptions, &kRightAttrChangePrjOptions},
    {&kRightDeleteRelations, &kRightAttrDeleteRelations},
    {&kRightRemoveReliable, &kRightAttrRemoveReliable},
    {&kRightInputFormat, &kRightAttrInputFormat},
    {&kRightNotFillReqReason, &kRightAttrNotFillReqReason},
    {&kRightOSK, &kRightAttrOSK},
}};

// Number of installs not yet undone; the handlers are in place while it is above zero.
int g_extraRightsInstalls = 0;

void ClearExtraRightAttrs(ui::TDravoConnection& connection) {
  for (const TExtraRight& right : kExtraRights) connection.DeleteAttr(*right.Attr);
}

void ReadExtraRights(ui::TDravoConnection& connection) {
  // Rights of an earlier session of the connection never carry over.
  ClearExtraRightAttrs(connection);
  const std::optional<std::int64_t> user = CurrentUserPersonalCode(connection);
  // The old attributes are already gone at this point, so a user without a personal code ends up
  // with no extra rights.
  if (!user) return;
  std::unique_ptr<ui::TDataSet> rows =
      ui::CreateDataSetSelector(connection, kExtraRightsTable, {"КодПрав"}, {{"ЛичныйКод", core::Variant(*user)}});
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const ui::TField& number = rows->Fields(0);
    if (number.IsNull()) continue;
    const std::int64_t n = number.AsInteger();
    // The range is checked before the index is formed, since 0 would otherwise wrap to a huge
    // unsigned index. Number 3, for example, goes to index 2, kRightChangePrjOptions; numbers
    // outside 1 to 8 are ignored, and a repeated number just sets the same attribute again.
    if (n < 1 || n > static_cast<std::int64_t>(kExtraRights.size())) continue;
    connection.set_Attr(*kExtraRights[static_cast<std::size_t>(n - 1)].Attr, core::Variant(true));
  }
}

void OnExtraRightsAfterLogIn(void*, core::TComEvent& event) {
  // The event is passed on first, so the rights are read after the handlers further along the
  // chain have run.
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (data && data->Connection) ReadExtraRights(*data->Connection);
}

void OnExtraRightsAfterLogOut(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (data && data->Connection) ClearExtraRightAttrs(*data->Connection);
}

// One static handler serves both installing and removing, so the removal is given the very handler
// that was installed.
const core::TEventHandler& AfterLogInHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnExtraRightsAfterLogIn);
  return handler;
}
const core::TEventHandler& AfterLogOutHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnExtraRightsAfterLogOut);
  return handler;
}

// A right is held only on a connection a person is logged in on through its authorization.
bool HeldExtraRight(ui::TDravoConnection& connection, const std::string& name) {
  if (!ui::TryGetAuthorization(connection)) return false;
  for (const TExtraRight& right : kExtraRights) {
    if (name != *right.Name) continue;
    const core::Variant value = connection.get_Attr(*right.Attr);
    // A right that was not granted has no attribute, and an absent value counts as not held; a
    // name missing from the table also gives false.
    return !value.IsEmptyOrNull() && value.AsBool();
  }
  return false;
}

}  // namespace

bool GetDepartCodeEditRight(ui::TDravoConnection& connection) {
  return HoldsUserExtraRight(connection, kRightDepartCodeEdit);
}

bool GetChangePrjOptionsRight(ui::TDravoConnection& connection) {
  return HoldsUserExtraRight(connection, kRightChangePrjOptions);
}

void InstallQelAuthorization(bool install) {
  if (install) {
    // Only the first install does the work: after two installs the first removal merely lowers the
    // count to 1, and the second takes the handlers out.
    if (g_extraRightsInstalls++ > 0) return;
    core::InstallAppEventHandler(ui::evAfterLogIn, AfterLogInHandler());
    core::InstallAppEventHandler(ui::evAfterLogOut, AfterLogOutHandler());
    SetUserExtraRightSource(HeldExtraRight);
    SetChangePrjOptionsRight(GetChangePrjOptionsRight);
    TableBrowserPlugInSlots().DepartCodeEditRight = GetDepartCodeEditRight;
    return;
  }
  // A removal without a matching install does nothing and keeps the count from going negative. The
  // last one undoes the steps in the reverse order of the install.
  if (g_extraRightsInstalls == 0 || --g_extraRightsInstalls > 0) return;
  TableBrowserPlugInSlots().DepartCodeEditRight = nullptr;
  SetChangePrjOptionsRight(nullptr);
  SetUserExtraRightSource(nullptr);
  core::RemoveAppEventHandler(ui::evAfterLogOut, AfterLogOutHandler());
  core::RemoveAppEventHandler(ui::evAfterLogIn, AfterLogInHandler());
}

}  // namespace qel
