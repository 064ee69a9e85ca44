/*
 * Reads what the transfer of a protocol between departments depends on and builds the conditions
 * that pick the protocols concerned. The readers run a small select at once and return plain
 * values, with a missing row or an empty field turned into an agreed result instead of an error.
 * The query builders return trees for the caller to run; TMovement and the placement date, read
 * beforehand, are their input. Both the duplicate and the candidate query rest on OtherGroup, and
 * the correlated subselects rely on the alias names of the select around them.
 */
#include "movements/protocoltransferqueries.h"

#include <memory>

#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel::transfer {

using namespace stmtree;

namespace {

IValueConstPtr Key(std::int64_t value) { return Value(core::Variant(value), "LARGEINT"); }
IValueConstPtr Key(const core::Variant& value) { return Value(value, "LARGEINT"); }
IValueConstPtr Date(core::TDateTime value) { return Value(core::Variant::FromDateTime(value), "DATE"); }

// A select of the constant 1 from table alias where condition, for EXISTS.
ISelectPtr Any(std::string_view table, const std::string& alias, IPredicatePtr condition) {
  // The condition may name aliases of the enclosing select, so alias has to differ from those in
  // use there.
  return QuerySelect()->Column(Expression("1"))->From(std::string(table), alias)->Where(condition);
}

// alias."ГруппаДвиж" is a group other than the movement's (an empty group is none).
IPredicatePtr OtherGroup(const std::string& alias, const TMovement& movement) {
  // With movement group 7, a row of group 9 passes, while rows of group 7 or with no group fail.
  // When the movement itself has no group, any filled group counts as another one.
  IPredicatePtr filled = Not(IsNull(QRName(alias, fGroup)));
  if (!movement.Group) return filled;
  return And({filled, Compare(QRName(alias, fGroup), coNotEqual, Key(*movement.Group))});
}

}  // namespace

std::optional<TRegistration> LastRegistration(ui::TDravoConnection& connection, const core::Variant& protocol) {
  // The join goes through "ПослРегист" and not through the registration's own protocol key, so
  // earlier registrations of the same protocol stay out, and an empty "ПослРегист" yields no row.
  ISelectPtr select = QuerySelect()
                          ->Column(SAsterisk("r"))
                          ->From(std::string(snADM_REG), "r")
                          ->InnerJoin(std::string(snSU_ADM), "s")
                          ->On(Compare(QRName("s", fLastReg), coEqual, QRName("r", fRegKey)))
                          ->Where(Compare(QRName("s", fProtocolKey), coEqual, Key(protocol)));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  if (rows->IsEmpty()) return std::nullopt;
  TRegistration registration;
  registration.Key = rows->FieldByName(fRegKey).AsInteger();
  registration.Protocol = rows->FieldByName(fProtocolKey).get_Value();
  const ui::TField& date = rows->FieldByName(fRegDate);
  registration.Date = detail::HasData(date) ? date.AsDateTime() : core::SDateNulInDate;
  // The fields are read before this step because Next moves the cursor off the row. A second row
  // makes the answer ambiguous and is refused like a missing one.
  rows->Next();
  if (!rows->Eof()) return std::nullopt;
  return registration;
}

dataschema::TCodeValue UserDepartment(ui::TDravoConnection& connection) {
  return dataschema::TCodeValue::FromVariant(GetCurrentUserTerritorialDepartCode(connection).AsVariant());
}

std::string DepartName(ui::TDravoConnection& connection, const dataschema::TCodeValue& department) {
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snS_OVD), {"ОтдМилиции"},
                                                                {{fDepart, department.AsVariant()}});
  if (row->IsEmpty() || !detail::HasData(row->Fields(0))) return {};
  return row->Fields(0).AsString();
}

// Does not test for an empty dataset, so the caller must have it on a row. An empty ruling is
// passed on as it is, and PlacementDate copes with it.
TMovement MovementOf(ui::TDataSet& dataSet) {
  TMovement movement;
  movement.Key = dataSet.FieldByName(fMovementKey).AsInteger();
  movement.Ruling = dataSet.FieldByName(fRuling).get_Value();
  const ui::TField& group = dataSet.FieldByName(fGroup);
  if (detail::HasData(group)) movement.Group = group.AsInteger();
  return movement;
}

core::TDateTime PlacementDate(ui::TDravoConnection& connection, const core::Variant& ruling) {
  if (ruling.IsEmptyOrNull()) return core::SDateNulInDate;
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snADM_DIR), {fRulingDate}, {{fRuling, ruling}});
  // No ruling, no such row and a row without a date give the same result, so a caller can't tell
  // them apart.
  if (row->IsEmpty() || !detail::HasData(row->Fields(0))) return core::SDateNulInDate;
  return row->Fields(0).AsDateTime();
}

bool IsMovementCompleted(ui::TDravoConnection& connection, std::int64_t movement) {
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snADM_TRANS),
                                                                {fToReg, fReturnDate}, {{fMovementKey, movement}});
  if (row->IsEmpty()) return true;
  // Tests the same two fields as OpenMovement, from the opposite side: one filled field is enough
  // to close a movement. A change to one of the two functions has to be made in the other as well.
  return detail::HasData(row->FieldByName(fToReg)) || detail::HasData(row->FieldByName(fReturnDate));
}

IPredicatePtr OpenMovement(const std::string& alias) {
  return And({IsNull(QRName(alias, fToReg)), IsNull(QRName(alias, fReturnDate))});
}

ICursorSpecificationPtr OpenMovementsQuery(std::int64_t registration, const dataschema::TCodeValue& department) {
  return Cursor()->SetSelect(QuerySelect()
                                 ->Column(SAsterisk("t"))
                                 ->From(std::string(snADM_TRANS), "t")
                                 ->Where(And({OpenMovement("t"),
                                              Compare(QRName("t", fFromReg), coEqual, Key(registration)),
                                              Compare(QRName("t", fToDepart), coEqual, Value(department))})));
}

// Compares protocols in the database instead of fetching the sent one's values first: SU_ADM1 is
// the sent protocol, SU_ADM0 a possible duplicate and r its registration. The list kept must name
// at least one field.
ISelectPtr DuplicateRegistrationsQuery(ui::TDravoConnection& connection, const std::vector<std::string>& kept,
                                       const TRegistration& registration, const TMovement& movement,
                                       core::TDateTime placement, const core::Variant& browserProtocol) {
  TColumnExpressionArray same;
  ISelectPtr sent = QuerySelect();
  // Both lists are filled in one pass because IN pairs the columns by position.
  for (const std::string& name : kept) {
    same.push_back(QRName("SU_ADM0", name));
    sent->Column(QRName("SU_ADM1", name));
  }
  sent->From(std::string(snSU_ADM), "SU_ADM1")
      ->Where(Compare(QRName("SU_ADM1", fProtocolKey), coEqual, Key(registration.Protocol)));
  // One field gives a plain IN, several give a tuple: for "КодОбъекта" and "ВидНаруш." the pair
  // from SU_ADM0 must equal the pair from SU_ADM1. Under SQL rules an empty value in a compared
  // field matches nothing, not even another empty one.
  IPredicatePtr sameCase = same.size() == 1 ? same.front()->In(sent) : Tuple(same)->In(sent);
  ISelectPtr sentInOtherGroups =
      QuerySelect()->Column(QRName("t", fFromReg))->From(std::string(snADM_TRANS), "t")->Where(OtherGroup("t", movement));
  return QuerySelect()
      ->Column(QRName("r", fRegKey))
      ->From(std::string(snADM_REG), "r")
      ->InnerJoin(std::string(snSU_ADM), "SU_ADM0")
      ->On(Compare(QRName("r", fProtocolKey), coEqual, QRName("SU_ADM0", fProtocolKey)))
      ->Where(And({
          // The department is that of the registration, and the placement day itself counts,
          // unlike in LinkCandidatesQuery. The Or keeps a protocol whose last registration was not
          // sent at all or was sent in another group; one sent just in this movement's group, or
          // without a group, drops out. The last condition drops protocols whose last registration
          // came from accepting a movement.
          Compare(QRName("r", fDepart), coEqual, Value(UserDepartment(connection))),
          Compare(QRName("r", fRegDate), coGreatEqual, Date(placement)),
          sameCase,
          Compare(QRName("r", fProtocolKey), coNotEqual, Key(browserProtocol)),
          Or({QRName("SU_ADM0", fLastReg)->In(sentInOtherGroups),
              Not(Exists(Any(snADM_TRANS, "t2",
                             Compare(QRName("t2", fFromReg), coEqual, QRName("SU_ADM0", fLastReg)))))}),
          Not(Exists(Any(snADM_TRANS, "t3", Compare(QRName("t3", fToReg), coEqual, QRName("SU_ADM0", fLastReg))))),
      }));
}

// The select must yield a single column of registration keys. Given the result of
// DuplicateRegistrationsQuery, this drops matches on a registration that is no longer the
// protocol's last.
ICursorSpecificationPtr ProtocolsWithLastRegistrationIn(ISelectPtr registrations) {
  return Cursor()->SetSelect(QuerySelect()
                                 ->Column(SAsterisk("s"))
                                 ->From(std::string(snSU_ADM), "s")
                                 ->Where(QRName("s", fLastReg)->In(registrations)));
}

ICursorSpecificationPtr LinkCandidatesQuery(ui::TDravoConnection&, const dataschema::TCodeValue& department,
                                            core::TDateTime placement, const TMovement& movement,
                                            const core::Variant& browserProtocol) {
  // These predicates name the alias s of the select built below and have no meaning outside it.
  IPredicatePtr sentFromLast = Compare(QRName("t", fFromReg), coEqual, QRName("s", fLastReg));
  IPredicatePtr sentInOtherGroup =
      And({Compare(QRName("t1", fFromReg), coEqual, QRName("s", fLastReg)), OtherGroup("t1", movement)});
  // Looks at all registrations of the protocol, not just the last: if registration 5 accepted a
  // movement and 8 is now the last, the protocol is still no candidate.
  ISelectPtr acceptedRegistration =
      QuerySelect()
          ->Column(Expression("1"))
          ->From(std::string(snADM_REG), "r")
          ->InnerJoin(std::string(snADM_TRANS), "t2")
          ->On(Compare(QRName("t2", fToReg), coEqual, QRName("r", fRegKey)))
          ->Where(Compare(QRName("r", fProtocolKey), coEqual, QRName("s", fProtocolKey)));
  return Cursor()->SetSelect(
      QuerySelect()
          ->Column(SAsterisk("s"))
          ->From(std::string(snSU_ADM), "s")
          ->Where(And({
              // Department and date are taken from the protocol row itself, and the date must be
              // later than the placement date, so an equal one does not qualify.
              Compare(QRName("s", fDepart), coEqual, Value(department)),
              Compare(QRName("s", fRegDate), coGreat, Date(placement)),
              Or({Not(Exists(Any(snADM_TRANS, "t", sentFromLast))), Exists(Any(snADM_TRANS, "t1", sentInOtherGroup))}),
              Not(Exists(acceptedRegistration)),
              Compare(QRName("s", fProtocolKey), coNotEqual, Key(browserProtocol)),
          })));
}

}  // namespace qel::transfer
