// The signed-in user's access level and the extra rights the row-command checkers ask
// about. Where they come from is filled in when the library starts: the access level by
// the connection kind that knows it, the extra rights by the authorization unit. A source
// left empty answers the safe way: no level known (treated as not level 0) and no extra
// right held.
//
//   qel::SetUserAccessLevelSource([](ui::TDravoConnection& c) { return LevelOf(c); });
//   if (qel::GetDeleteRelationsRight(connection)) ...
//
// Table rights (a right id on a table, asked of the user logged in on the connection) are
// asked only of a connection a person logged in on through its authorization: one without
// is not restricted by them. The framework keeps no table-rights store, so while no source
// is set every table right counts as held and the engine's table-access rules alone
// decide; a source that a rights store fills answers from then on.
//
//   if (!qel::HoldsUserTableRight(connection, "A_RELAT", "{9D0B7260-...}")) ... view only
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui {
class TDravoConnection;
}

namespace qel {

// The extra rights by name.
extern const char* const kRightDepartCodeEdit;    // "DepartCodeEdit"
extern const char* const kRightFIASMapping;       // "FIASMapping"
extern const char* const kRightChangePrjOptions;  // "ChangePrjOptions"
extern const char* const kRightDeleteRelations;   // "DeleteRelations"
extern const char* const kRightRemoveReliable;    // "RemoveReliable"
extern const char* const kRightInputFormat;       // "InputFormat"
extern const char* const kRightNotFillReqReason;  // "NotFillReqReason"
extern const char* const kRightOSK;               // "OSK"

using TUserAccessLevelSource = std::function<std::optional<int>(ui::TDravoConnection&)>;
using TUserExtraRightSource = std::function<bool(ui::TDravoConnection&, const std::string& right)>;
using TUserTableRightSource =
    std::function<bool(ui::TDravoConnection&, const std::string& table, const std::string& right)>;

void SetUserAccessLevelSource(TUserAccessLevelSource source);
void SetUserExtraRightSource(TUserExtraRightSource source);
void SetUserTableRightSource(TUserTableRightSource source);

// The access level (0 the highest); nothing when unknown.
std::optional<int> TryGetUserAccessLevel(ui::TDravoConnection& connection);
// Level 0 is known for the user.
bool IsUserOfAccessLevelZero(ui::TDravoConnection& connection);
// The extra right of that name, as the source answers it (false while it is empty).
bool HoldsUserExtraRight(ui::TDravoConnection& connection, const std::string& right);
// The table right (see the header's note).
bool HoldsUserTableRight(ui::TDravoConnection& connection, const std::string& table, const std::string& right);
// Level 0, or the extra right to delete relations.
bool GetDeleteRelationsRight(ui::TDravoConnection& connection);
// Level 0, or the extra right for input-format (XML upload) jobs.
bool GetInputFormatRight(ui::TDravoConnection& connection);
// Map address dictionaries to the federal address system.
bool GetFIASMappingRight(ui::TDravoConnection& connection);
// Remove the reliability mark of a record.
bool GetRemoveReliableRight(ui::TDravoConnection& connection);
// Not asked for the reason of a request.
bool GetNotFillReqReasonRight(ui::TDravoConnection& connection);
// The card index of persons.
bool GetOSKRight(ui::TDravoConnection& connection);

}  // namespace qel
