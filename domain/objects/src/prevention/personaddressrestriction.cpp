/*
 * Limits the person or address choice of a measure card opened from a link record, so that the
 * object picked is related to the object of the other measure in that link.
 * AddPersonRestrictionByAddressOrViceVersa finds the link card, reads the other measure's object,
 * and attaches a restriction object to the choice. That object works twice with one A_RELAT query:
 * as a filter on what is offered and as a check on what is picked. A table of names per card kind
 * lets the same code serve both directions. Cards opened in any other way are left unrestricted.
 */
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/fieldvalue.h"
#include "prevention/preventionutils.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/preventioncards.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/objectchoice.h"

namespace qel {

const char* const SPersonNotLinkedToAddress = "Данное Лицо не связано с адресом, по которому проводилась профилактика.";
const char* const SAddressNotLinkedToPerson = "Данный Адрес не связан с лицом, с которым проводилась профилактика.";

namespace {

using namespace stmtree;

const char* const kPrevLinkedRequest = "6IFJ75VB3";

// What the restriction of one card's table needs (every member set).
struct TPrevention_PersonAddressRestrictionDBConst {
  std::string RestrictedTable;
  std::string OtherTable;
  // Names the reference in the link row and also the key of OtherTable, so it is used both to read
  // the id and to look the measure up.
  std::string OtherIdField;
  std::string OtherKeyField;
  std::string RestrictedKeyField;
  // A_RELAT column for the other measure's object; the next field is the column for the object
  // being chosen. Exchanging them would search the relation backwards.
  std::string RelFieldOtherSide;
  std::string RelFieldRestrictedSide;
  std::string Message;
};

TPrevention_PersonAddressRestrictionDBConst PrevRestrictionConstFor(ui::TDravoConnection& connection,
                                                                const std::string& table) {
  TPrevention_PersonAddressRestrictionDBConst c;
  if (core::SameText(table, snPROFWORK)) {
    // The values follow the order in which the members are declared. All are strings, so the
    // compiler would not notice two of them exchanged.
    c = {std::string(snO_LICO), std::string(snPROFADR), "id_PRFADR", "КодАдреса", "КодЛица",
         GetRelFieldTo(connection, snO_LICO, snO_ADRESS), GetRelFieldFrom(connection, snO_LICO, snO_ADRESS),
         SPersonNotLinkedToAddress};
  } else {
    core::Contract(core::SameText(table, snPROFADR), "The person-address restriction serves PROFWORK and PROFADR cards");
    c = {std::string(snO_ADRESS), std::string(snPROFWORK), "id_PRFWORK", "КодЛица", "КодАдреса",
         GetRelFieldTo(connection, snO_ADRESS, snO_LICO), GetRelFieldFrom(connection, snO_ADRESS, snO_LICO),
         SAddressNotLinkedToPerson};
  }
  // Checked before any query is built, so that an empty name, such as a relation column that was
  // not found, stops here and not inside a request.
  for (const std::string* member : {&c.RestrictedTable, &c.OtherTable, &c.OtherIdField, &c.OtherKeyField,
                                    &c.RestrictedKeyField, &c.RelFieldOtherSide, &c.RelFieldRestrictedSide, &c.Message})
    core::Contract(!member->empty(), "The person-address restriction lacks a name");
  return c;
}

// The choice offers only the objects linked to the other measure's object, and refuses others.
class TPrevention_PersonAddressRestriction : public core::TWBaseClass {
 public:
  TPrevention_PersonAddressRestriction(ui::TDravoConnection& connection, ui::TDBObjectChoice& choice,
                                       TPrevention_PersonAddressRestrictionDBConst names, core::Variant otherKey)
      : connection_(connection), names_(std::move(names)), otherKey_(std::move(otherKey)) {
    // The creator keeps no pointer to this object, so its life is tied to the choice it serves.
    core::CloseSelf(this, &choice);
    // Uses names_ because the parameter has been moved from by now. The key passed here is a
    // column of the offered row, which makes the query a filter; OnChosen passes a value instead.
    choice.SetRequest(kPrevLinkedRequest, Exists(Linked(QRName("t", names_.RestrictedKeyField))));
    core::InstallEventHandler(&choice, ui::evChoiceValidateField,
                              core::EventMethod(this, &TPrevention_PersonAddressRestriction::OnChosen));
  }
  const char* ClassName() const override { return "TPrevention_PersonAddressRestriction"; }

 private:
  // The A_RELAT rows linking the restricted object named by key with the other measure's object.
  ISelectPtr Linked(IColumnExpressionPtr key) const {
    return QuerySelect()
        ->Column(Expression("1"), "Found")
        ->From(std::string(snA_RELAT), "r")
        ->Where(And({Compare(QRName("r", names_.RelFieldRestrictedSide), coEqual, key),
                     Compare(QRName("r", names_.RelFieldOtherSide), coEqual, Value(otherKey_))}));
  }

  void OnChosen(core::TComEvent& event) {
    core::PassEvent(event);
    auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
    if (!data || !data->Chosen) return;
    const ui::TField* key = data->Chosen->FindField(names_.RestrictedKeyField);
    // A missing field, an empty key and an unrelated object are all refused with the same message.
    // The first two tests also keep the key from being read when it is not there.
    if (!key || key->IsNull() || prevention::OpenRows(connection_, Linked(Value(key->get_Value())))->IsEmpty())
      throw ui::EAbortValidation(names_.Message);
  }

  ui::TDravoConnection& connection_;
  TPrevention_PersonAddressRestrictionDBConst names_;
  // Taken once when the card opens; a later change in the link card does not reach it.
  core::Variant otherKey_;
};

}  // namespace

void AddPersonRestrictionByAddressOrViceVersa(ui::tCommonViewEditForm& card, const std::string& frameName) {
  std::string table;
  // The table is checked even if no restriction will follow, so a call from the wrong card fails
  // at once and not only when opened from a link.
  core::Contract(ui::TryGetTableName(card.DataSet(), table) &&
                     (core::SameText(table, snPROFWORK) || core::SameText(table, snPROFADR)),
                 "The person-address restriction serves PROFWORK and PROFADR cards");
  ui::tCommonViewEditForm* link = prevention::ContextCard(card, snPRA_L_A);
  if (!link || !link->DataSet()) return;
  ui::TDravoConnection& connection = prevention::CardConnection(card);
  TPrevention_PersonAddressRestrictionDBConst names = PrevRestrictionConstFor(connection, table);
  const ui::TField* otherId = link->DataSet()->FindField(names.OtherIdField);
  // The link does not name its other measure yet, so there is nothing to restrict by.
  if (!otherId || otherId->IsNull()) return;
  bool found = false;
  // For a PROFWORK card whose link has id_PRFADR 5, this reads КодАдреса of address measure 5. If
  // that is 8, only persons related to address 8 can be chosen.
  const std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(connection, names.OtherTable, {names.OtherKeyField}, names.OtherIdField,
                             otherId->get_Value(), &found);
  // An id without its record is treated as an error, as going on would leave the choice without
  // its limit.
  core::Contract(found, "The other prevention measure of the link is missing");
  new TPrevention_PersonAddressRestriction(connection, prevention::RequiredChoice(card, frameName), std::move(names),
                                           row[0].AsVariant());
}

}  // namespace qel
