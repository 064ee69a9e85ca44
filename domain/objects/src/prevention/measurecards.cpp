// The prevention measure card (PROFWORK), the attendance card (PRW_PRES) and the card that
// links a person measure with an address measure (PRA_L_A).
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "dataschema/fieldvalue.h"
#include "prevention/preventionutils.h"
#include "qel/core/addressdescription.h"
#include "qel/core/dependentchoicefield.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/relations.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/preventioncards.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dependentfields.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"

namespace qel {

// Used when both the date and the address description of the other measure can be had; the shorter
// message below covers the remaining cases.
const char* const SPersonMeasureLinkedAtAddress =
    "Профилактика лица не может быть выбрана, поскольку уже указано, что она проведена %s по адресу %s.";
const char* const SPersonMeasureLinked =
    "Профилактика лица не может быть выбрана, поскольку уже указано, что она проведена по адресу.";

namespace {

using namespace stmtree;

const char* const kMeasureKindField = "КодПрофМер";
const char* const kViolationField = "НарушВыявл";
const char* const kMeasurePersonField = "КодЛица";
const char* const kMeasureAccounting = "id_PRF";
// Conditions are kept on a choice by name. Setting and removing must use the same name, and two
// conditions on one choice need different ones.
const char* const kPersonOfAccountingRequest = "PersonOfPrevAccounting";
const char* const kMeasureCheckDate = "ДатаПровер";
// One name serves both as the key of PROFWORK and as the reference to it in PRA_L_A and PRW_PRES,
// so the same constant is used on either side of a comparison. id_PRFADR works likewise for
// PROFADR and PRA_L_A.
const char* const kMeasureId = "id_PRFWORK";
const char* const kAddressMeasureId = "id_PRFADR";
const char* const kMeasureLinkId = "id_PRW_LA";
const char* const kRelativeFrom = "Родство от";
// The relative's key in its own table has a different name from the attendance card's reference to
// it, id_RODST; the two constants are not interchangeable.
const char* const kRelativeKey = "id_LC_RODST";
const char* const kAttendeeRelative = "id_RODST";
const char* const kRelativesOfPersonRequest = "KKJ7Y9KGE";
const char* const kMeasuresOfRelativeRequest = "8ZVYYHS69";
const char* const kRelativesOfMeasureRequest = "H0O04O0RL";
const char* const kRelativeLinkParam = "LINK_TD7HRZU9";
const char* const kMeasureLinkParam = "LINK_3NGCV820H";
const char* const kOtherMeasureRequest = "HS3YU8WAN";
constexpr int kMeasureWithoutViolation = 3;

// ---- PROFWORK

// Attendees chosen among relatives are the relatives of the measure's person.
class TFHProfWork : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHProfWork(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    // The event is application-wide, so this handler hears every object choice being prepared, not
    // just those of its own card, and OnChoicePrepare has to sort them out.
    core::InstallAppEventHandler(ui::evDBObjectChoicePrepare, Handler());
  }
  ~TFHProfWork() override { core::RemoveAppEventHandler(ui::evDBObjectChoicePrepare, Handler()); }
  const char* ClassName() const override { return "TFHProfWork"; }

 private:
  // Builds the handler value for both installing and removing, so that the removal names exactly
  // what was installed. Without the removal the application would go on calling a destroyed
  // object.
  core::TEventHandler Handler() { return core::EventMethod(this, &TFHProfWork::OnChoicePrepare); }

  void OnChoicePrepare(core::TComEvent& event) {
    core::PassEvent(event);
    auto* choice = static_cast<ui::TDBObjectChoice*>(event.Data);
    auto* attendees = Form().FindComponentAs<ui::TTableBrowser>("TableBrowser_PRW_PRES");
    if (!choice || !attendees || !attendees->DataSet() || !core::SameText(choice->TableName, snLC_RODST)) return;
    // Matching the table is not enough, since another open card may also choose relatives. Only a
    // choice that edits this card's attendee rows is narrowed.
    if (ui::EditFrameDataSet(*choice) != attendees->DataSet()) return;
    // The person is read at the moment the choice is prepared, so a change of person made while
    // the card is open is taken into account without a notifier.
    choice->SetRequest(kRelativesOfPersonRequest, Compare(QRName("t", kRelativeFrom), coEqual,
                                                          Value(GetDataSet()->FieldByName(kMeasurePersonField).get_Value())));
  }
};

// While a preventive-accounting record is chosen, the person choice offers its person only,
// so that the person can follow the record.
class TFHPersonOfPrevAccounting : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPersonOfPrevAccounting(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form), person_(&prevention::RequiredChoice(form, "DBEditFrame_Person")) {
    // Listens for replaced records as well as edits, because the card can move to another record
    // whose accounting reference differs though nobody edited the field.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.MainDataSource(), kMeasureAccounting, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& accounting, const core::Variant&, ui::TFieldValueChangeKind) { Restrict(accounting); });
    // The notifier reports later changes only, so the value already in the record is applied here.
    Restrict(form.DataSet()->FieldByName(kMeasureAccounting));
  }
  const char* ClassName() const override { return "TFHPersonOfPrevAccounting"; }

 private:
  void Restrict(const ui::TField& accounting) {
    ui::TDBObjectChoice* person = person_.Get();
    if (!person) return;
    // With no accounting record the condition is removed rather than compared with null, which
    // leaves all persons on offer.
    if (accounting.IsNull()) {
      person->RemoveRequest(kPersonOfAccountingRequest);
      return;
    }
    // Here t is the row offered by the choice and a is the accounting record. If record 7 belongs
    // to person 42, the subquery finds a row only for the offered person whose code is 42. The
    // person is looked up by the database, so this card need not read the accounting row itself.
    person->SetRequest(kPersonOfAccountingRequest,
                       Exists(QuerySelect()
                                  ->Column(Expression("1"), "Found")
                                  ->From(std::string(snLC_D_PRF), "a")
                                  ->Where(And({Compare(QRName("a", kMeasurePersonField), coEqual,
                                                       QRName("t", kMeasurePersonField)),
                                               Compare(QRName("a", kMeasureAccounting), coEqual,
                                                       Value(accounting.get_Value()))}))));
  }

  core::TSafeRef<ui::TDBObjectChoice> person_;
};

// ---- PRA_L_A

// The measure table a link's id field names a record of. The dictionary holds no foreign
// keys (its tables are made in no order they would need), so the link's two are named here.
std::string PrevMeasureTableOfLinkField(const std::string& field) {
  // Any field other than the two link fields breaks the contract instead of falling through to
  // PROFADR.
  if (core::SameText(field, kMeasureId)) return std::string(snPROFWORK);
  core::Contract(core::SameText(field, kAddressMeasureId), "A link field is id_PRFWORK or id_PRFADR");
  return std::string(snPROFADR);
}

// The object each measure table is about, and its field in the measure.
struct TPrevMeasureObject {
  std::string Table;
  std::string Field;
};
// Gives a person for PROFWORK and an address for PROFADR. The field is the column of the measure
// table that holds the object's code, so it can be used on both the leading and the restricted
// side.
TPrevMeasureObject PrevMeasureObject(const std::string& measureTable) {
  if (core::SameText(measureTable, snPROFWORK)) return {std::string(snO_LICO), "КодЛица"};
  core::Contract(core::SameText(measureTable, snPROFADR), "A link measure is a PROFWORK or PROFADR record");
  return {std::string(snO_ADRESS), "КодАдреса"};
}

// The choice of one measure offers those of the leading measure's check date whose object
// is linked to the leading measure's object.
class TFHOnePreventionRestrictionByAnother : public ui::TCommonViewEditFormHandler {
 public:
  TFHOnePreventionRestrictionByAnother(ui::tCommonViewEditForm& form, const std::string& leadingField,
                                       const std::string& restrictedField, const std::string& restrictedFrame)
      : ui::TCommonViewEditFormHandler(form),
        leadingField_(leadingField),
        choice_(&prevention::RequiredChoice(form, restrictedFrame)),
        recheck_(new prevention::TChoiceRecheck(form, *choice_.Get())) {
    ui::TDravoConnection& connection = prevention::CardConnection(form);
    // The order matters: tables come from the link fields, objects from the tables, and the
    // relation columns from the objects. Restrict needs all of them and is therefore called last.
    leadingTable_ = PrevMeasureTableOfLinkField(leadingField);
    restrictedTable_ = PrevMeasureTableOfLinkField(restrictedField);
    leadingObject_ = PrevMeasureObject(leadingTable_);
    restrictedObject_ = PrevMeasureObject(restrictedTable_);
    // The restricted object is passed first in both calls, so relFrom_ is the A_RELAT column for
    // the restricted object and relTo_ the one for the leading object. Swapping the arguments in
    // one call would make both names point at the wrong side.
    relFrom_ = GetRelFieldFrom(connection, restrictedObject_.Table, leadingObject_.Table);
    relTo_ = GetRelFieldTo(connection, restrictedObject_.Table, leadingObject_.Table);
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), leadingField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& leading, const core::Variant&, ui::TFieldValueChangeKind kind) {
          // The condition is renewed before the recheck is marked, so that the earlier choice is
          // judged against the new leading measure. A replaced record renews the condition but
          // marks nothing.
          Restrict(leading);
          // The measure chosen before may not fit the new leading one.
          if (kind == ui::fvcEdited)
            if (prevention::TChoiceRecheck* recheck = recheck_.Get()) recheck->Mark();
        });
    Restrict(form.DataSet()->FieldByName(leadingField));
  }
  const char* ClassName() const override { return "TFHOnePreventionRestrictionByAnother"; }

 private:
  // Rebuilds the condition from the leading measure. For example, if address measure 5 was made on
  // 10 March at address 8, the person choice offers measures dated 10 March whose person has an
  // A_RELAT row to address 8.
  void Restrict(const ui::TField& leading) {
    ui::TDBObjectChoice* choice = choice_.Get();
    if (!choice) return;
    // While the leading measure is empty the other choice is free, so the user may begin with
    // either of the two.
    if (leading.IsNull()) {
      choice->RemoveRequest(kOtherMeasureRequest);
      return;
    }
    bool found = false;
    // The values come back in the order the columns are asked for: row[0] is the check date and
    // row[1] the object's code.
    const std::vector<dataschema::TFieldValue> row =
        detail::SelectFirstRow(prevention::CardConnection(Form()), leadingTable_,
                               {kMeasureCheckDate, leadingObject_.Field}, leadingField_, leading.get_Value(), &found);
    // If the leading measure cannot be found, the row is not touched and nulls go into the
    // comparisons. The condition is still set, so the choice does not quietly become unrestricted.
    const core::Variant date = found ? row[0].AsVariant() : core::Variant::Null();
    const core::Variant object = found ? row[1].AsVariant() : core::Variant::Null();
    ISelectPtr linked = QuerySelect()
                            ->Column(Expression("1"), "Found")
                            ->From(std::string(snA_RELAT), "r")
                            ->Where(And({Compare(QRName("r", relFrom_), coEqual, QRName("t", restrictedObject_.Field)),
                                         Compare(QRName("r", relTo_), coEqual, Value(object))}));
    // Both parts must hold: the same check date and a relation between the two objects.
    choice->SetRequest(kOtherMeasureRequest,
                       And({Compare(QRName("t", kMeasureCheckDate), coEqual, Value(date)), Exists(linked)}));
  }

  std::string leadingField_;
  // Must stay declared before recheck_, whose initializer reads it: members are initialized in
  // order of declaration, not in the order of the constructor's list.
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  core::TSafeRef<prevention::TChoiceRecheck> recheck_;
  std::string leadingTable_, restrictedTable_;
  TPrevMeasureObject leadingObject_, restrictedObject_;
  std::string relFrom_, relTo_;
};

// A person measure is linked with one address measure at most (the record itself aside).
class TFHPersonPreventionUniqueness : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPersonPreventionUniqueness(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    // Only the person measure's choice is watched. The rule runs one way, so several person
    // measures may share one address measure.
    core::InstallEventHandler(&prevention::RequiredChoice(form, "DBEditFrame_id_PRFWORK"), ui::evChoiceValidateField,
                              core::EventMethod(this, &TFHPersonPreventionUniqueness::OnChosen));
  }
  const char* ClassName() const override { return "TFHPersonPreventionUniqueness"; }

 private:
  void OnChosen(core::TComEvent& event) {
    core::PassEvent(event);
    auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
    const ui::TField* chosen = data && data->Chosen ? data->Chosen->FindField(kMeasureId) : nullptr;
    // Clearing the choice or picking a row without a key breaks no rule and is let through.
    if (!chosen || chosen->IsNull()) return;
    ui::TDravoConnection& connection = prevention::CardConnection(Form());
    std::vector<IPredicatePtr> conditions{Compare(QRName("l", kMeasureId), coEqual, Value(chosen->get_Value()))};
    const ui::TField& self = GetDataSet()->FieldByName(kMeasureLinkId);
    // Leaves the edited link out of the search. Link 12 may choose again the measure it already
    // holds, while link 15 choosing that measure is refused. A link that has no id yet has nothing
    // to leave out.
    if (!self.IsNull()) conditions.push_back(Compare(QRName("l", kMeasureLinkId), coNotEqual, Value(self.get_Value())));
    std::unique_ptr<ui::TDataSet> others = prevention::OpenRows(
        connection, QuerySelect()->Column(QRName("l", kAddressMeasureId), "Other")->From(std::string(snPRA_L_A), "l")
                        ->Where(And(conditions)));
    if (others->IsEmpty()) return;
    bool found = false;
    // The refusal is already decided here; this lookup only serves to name the date and address of
    // the first conflicting link.
    const std::vector<dataschema::TFieldValue> measure = detail::SelectFirstRow(
        connection, snPROFADR, {kMeasureCheckDate, "КодАдреса"}, kAddressMeasureId,
        others->FieldByName("Other").get_Value(), &found);
    std::string address;
    if (found && measure[0].HasData() && measure[1].HasData() &&
        TryGetAddressDescription(connection, measure[1].AsVariant(), address))
      throw ui::EAbortValidation(
          core::Format(SPersonMeasureLinkedAtAddress, {core::DateToStr(measure[0].AsVariant().AsDateTime()), address}));
    // Reached when the address measure is not found, lacks its date or address, or the address
    // cannot be described; the choice is refused all the same.
    throw ui::EAbortValidation(SPersonMeasureLinked);
  }
};

// ---- PRW_PRES

// A request condition of the attendance card bound to a field of the card's record.
void PrevBindCardFieldParam(ui::TCommonViewEditFormHandler& owner, ui::TDBObjectChoice& choice, const std::string& request,
                        const std::string& param, const std::string& field) {
  // The notifier belongs to the handler and may fire after the choice is gone, hence the weak
  // reference. The lambda also takes its own copies of the two names, because the callers' strings
  // are temporaries that end with this call.
  core::TSafeRef<ui::TDBObjectChoice> target(&choice);
  const auto bind = [target, request, param](ui::TField& value, const core::Variant&, ui::TFieldValueChangeKind) {
    if (ui::TDBObjectChoice* c = target.Get()) c->SetRequestParam(request, param, value.get_Value());
  };
  ui::TDataSet& card = *owner.GetDataSet();
  new ui::TFHDataSetFieldValueChangeNotifier(owner, card, field,
                                             ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}), bind);
  // Supplies the value present now, as the notifier speaks only of later changes. The request must
  // already be set on the choice, so callers call SetRequest first.
  choice.SetRequestParam(request, param, card.FieldByName(field).get_Value());
}

// A request condition: a row of table (alias "r") whose linkField is the choice row's
// choiceField and whose keyField is the parameter param.
IPredicatePtr PrevLinkedByParam(std::string_view table, const char* linkField, const char* choiceField,
                            const char* keyField, const char* param) {
  // The parameter starts as null and is given its type explicitly, since a null value carries
  // none. The condition is thus built once, and later only the parameter changes.
  return Exists(QuerySelect()
                    ->Column(Expression("1"), "Found")
                    ->From(std::string(table), "r")
                    ->Where(And({Compare(QRName("r", linkField), coEqual, QRName("t", choiceField)),
                                 Compare(QRName("r", keyField), coEqual,
                                         Parameter(param, Value(core::Variant::Null(), "LARGEINT")))})));
}

class TFHAttendance : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAttendance(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    // The card it was opened from decides which side is fixed: coming from a relative, the
    // measures are narrowed; in every other case the relatives are. Just one of the two choices is
    // restricted.
    if (prevention::ContextCard(form, snLC_RODST)) {
      // Opened from a relative: the measures of the person whose relative this is.
      ui::TDBObjectChoice& measures = prevention::RequiredChoice(form, "DBEditFrame_id_PRFWORK");
      measures.SetRequest(kMeasuresOfRelativeRequest,
                          PrevLinkedByParam(snLC_RODST, kRelativeFrom, kMeasurePersonField, kRelativeKey, kRelativeLinkParam));
      // The value comes from this card's own id_RODST field, not from the card it was opened from,
      // so a change of the relative here moves the condition along.
      PrevBindCardFieldParam(*this, measures, kMeasuresOfRelativeRequest, kRelativeLinkParam, kAttendeeRelative);
    } else {
      // Otherwise the relatives of the measure's person.
      ui::TDBObjectChoice& relatives = prevention::RequiredChoice(form, "DBEditFrame_id_RODST");
      // With measure 30 as the parameter, a relative is offered if the PROFWORK row 30 has as its
      // person the one named in the relative's "Родство от".
      relatives.SetRequest(kRelativesOfMeasureRequest,
                           PrevLinkedByParam(snPROFWORK, kMeasurePersonField, kRelativeFrom, kMeasureId, kMeasureLinkParam));
      PrevBindCardFieldParam(*this, relatives, kRelativesOfMeasureRequest, kMeasureLinkParam, kMeasureId);
    }
  }
  const char* ClassName() const override { return "TFHAttendance"; }
};

}  // namespace

void InstallFormHandlers_ProfWork(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  // The violation field is disabled for kind 3 only; it stays enabled for other kinds and while no
  // kind is chosen.
  form.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(
      form, kMeasureKindField, std::vector<std::string>{kViolationField},
      [](const ui::TField& kind) { return kind.IsNull() || kind.AsInteger() != kMeasureWithoutViolation; }));
  // The request first: its notifier runs before the assignment's and so narrows the
  // choice the assignment reads.
  form.AddHandler(std::make_unique<TFHPersonOfPrevAccounting>(form));
  SetupDependentChoiceFieldAssignment(form, kMeasureAccounting, "DBEditFrame_Person");
  form.AddHandler(std::make_unique<TFHProfWork>(form));
  // Takes effect only if the card was opened from a link record that already names an address
  // measure.
  AddPersonRestrictionByAddressOrViceVersa(form, "DBEditFrame_Person");
}

void InstallFormHandlers_PRW_PRES(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  form.AddHandler(std::make_unique<TFHAttendance>(form));
}

void InstallFormHandlers_PersonsPreventionByAddress(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  // The pair is mirrored: each handler follows the field that the other one restricts. Whichever
  // measure is chosen first, the other choice is narrowed by it, and changing it later marks the
  // other for a recheck.
  form.AddHandler(std::make_unique<TFHOnePreventionRestrictionByAnother>(form, kAddressMeasureId, kMeasureId,
                                                                          "DBEditFrame_id_PRFWORK"));
  form.AddHandler(std::make_unique<TFHOnePreventionRestrictionByAnother>(form, kMeasureId, kAddressMeasureId,
                                                                          "DBEditFrame_id_PRFADR"));
  form.AddHandler(std::make_unique<TFHPersonPreventionUniqueness>(form));
}

void InstallPreventionCards(bool install) {
  // The prepare-form list is emptied as a whole when the library unloads.
  if (!install) return;
  // Installers are registered by table name, so a card receives its handlers according to the
  // table of its record.
  SetFormHandlersInstaller(snLC_D_PRF, &InstallFormHandlers_ProfAcc);
  SetFormHandlersInstaller(snPROFWORK, &InstallFormHandlers_ProfWork);
  SetFormHandlersInstaller(snPRW_PRES, &InstallFormHandlers_PRW_PRES);
  SetFormHandlersInstaller(snPRA_L_A, &InstallFormHandlers_PersonsPreventionByAddress);
}

}  // namespace qel
