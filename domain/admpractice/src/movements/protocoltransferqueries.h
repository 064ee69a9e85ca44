// What acceptance, link and return of sent protocols read: the protocol's last
// registration, the open movements to a department, the transfer ruling's date, and the
// query trees of the duplicate warning and of the link's candidates (values bound, typed
// as their fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/variant.h"
#include "dataschema/codevalue.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel::transfer {

inline constexpr const char* fProtocolKey = "КодАдмНар.";
inline constexpr const char* fLastReg = "ПослРегист";
inline constexpr const char* fNumber = "N протокол";
inline constexpr const char* fRegDate = "ДатаРегист";
inline constexpr const char* fDepart = "КодОМ";
inline constexpr const char* fOffender = "КодОбъекта";
inline constexpr const char* fOffenceKind = "ВидНаруш.";
inline constexpr const char* fRegKey = "id_ADMREG";
inline constexpr const char* fMovementKey = "id_ADMTRANS";
inline constexpr const char* fFromReg = "КодАдмОт";
inline constexpr const char* fToReg = "КодАдмКуда";
inline constexpr const char* fToDepart = "КодОМКуда";
inline constexpr const char* fGroup = "ГруппаДвиж";
inline constexpr const char* fRuling = "id_ADMDIR";
inline constexpr const char* fReturnDate = "ДатаВозвр";
inline constexpr const char* fOutgoingNumber = "Исход. N";
inline constexpr const char* fReason = "Причина";
inline constexpr const char* fRulingDate = "ДатаОпред.";

struct TRegistration {
  std::int64_t Key = 0;
  core::Variant Protocol;
  core::TDateTime Date = 0;
};

struct TMovement {
  std::int64_t Key = 0;
  core::Variant Ruling;
  std::optional<std::int64_t> Group;  // none when the movement has no group
};

// The protocol's registration its "ПослРегист" names; none unless exactly one row.
std::optional<TRegistration> LastRegistration(ui::TDravoConnection& connection, const core::Variant& protocol);
// The session user's territorial department.
dataschema::TCodeValue UserDepartment(ui::TDravoConnection& connection);
// "ОтдМилиции" of the department's S_OVD row; "" when none.
std::string DepartName(ui::TDravoConnection& connection, const dataschema::TCodeValue& department);
// The movement the dataset stands on.
TMovement MovementOf(ui::TDataSet& dataSet);
// "ДатаОпред." of the ruling; the empty date when the ruling or its date is missing.
core::TDateTime PlacementDate(ui::TDravoConnection& connection, const core::Variant& ruling);
// Whether the movement is accepted or returned (a missing movement counts as completed).
bool IsMovementCompleted(ui::TDravoConnection& connection, std::int64_t movement);

// alias."КодАдмКуда" and alias."ДатаВозвр" are empty.
stmtree::IPredicatePtr OpenMovement(const std::string& alias);
// Every field of the open movements sent from the registration to the department.
stmtree::ICursorSpecificationPtr OpenMovementsQuery(std::int64_t registration,
                                                    const dataschema::TCodeValue& department);
// "id_ADMREG" of the department's registrations since the placement date of other
// protocols with the same values of the kept fields (offender, kind) as the sent one,
// that are neither accepted movements nor sent in the movement's group.
stmtree::ISelectPtr DuplicateRegistrationsQuery(ui::TDravoConnection& connection, const std::vector<std::string>& kept,
                                                const TRegistration& registration, const TMovement& movement,
                                                core::TDateTime placement, const core::Variant& browserProtocol);
// Every field of the protocols whose last registration the select gives.
stmtree::ICursorSpecificationPtr ProtocolsWithLastRegistrationIn(stmtree::ISelectPtr registrations);
// Every field of the department's protocols registered after the placement date that may
// take the movement (see the link).
stmtree::ICursorSpecificationPtr LinkCandidatesQuery(ui::TDravoConnection& connection,
                                                     const dataschema::TCodeValue& department,
                                                     core::TDateTime placement, const TMovement& movement,
                                                     const core::Variant& browserProtocol);

}  // namespace qel::transfer
