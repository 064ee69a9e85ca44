/*
 * Fits a weapon control card to its kind and its owner. One handler shows and hides panels by the
 * card's kind and by the flag that tells an organisation from a person; the other looks up the
 * chosen person's relations and fills in the owner's organisation or address. They work
 * independently and meet only in the card's dataset, where both read the same flag. Both act
 * through field change notifiers, but the panels also follow a replaced record, while the lookup
 * follows edits alone.
 */
#include "weaponcards/controlcardpanels.h"

#include <memory>
#include <string>
#include <vector>

#include "cardutils/editifbrowsing.h"
#include "weaponcards/controlcardfields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"

namespace qel::controlcard {

using namespace stmtree;

namespace {

constexpr const char* kOwnedByOrganization = "Ведомств.";
constexpr const char* kOwnerPerson = "КодЛица";
constexpr const char* kOwnerAddress = "КодАдреса";
constexpr const char* kOwnerOrganization = "КодОрганиз";
constexpr const char* kRelationType = "ТипСвязи";

// Relation types through which a person names the organisation he heads (in this order of
// preference) and his residence.
constexpr int kHeadOfOrganizationTypes[] = {5306, 5374};
constexpr int kResidenceType = 501;

struct TPanelRule {
  const char* Component;
  bool (*Shown)(int kind);
};
// Each rule is applied on every change, so a panel is hidden as well as shown here. Kind 3 shows
// Panel3 and the last three entries and hides the rest; a kind outside 1 to 4 hides them all.
const TPanelRule kPanelsByKind[] = {
    {"Panel1", [](int k) { return k == 1; }},
    {"DBEditFrame_WeaponDescr_OB_D_FAB", [](int k) { return k == 1; }},
    {"Panel2", [](int k) { return k == 2; }},
    {"Panel3", [](int k) { return k == 3 || k == 4; }},
    {"DBEditFrame_AmmunState", [](int k) { return k >= 2 && k <= 4; }},
    {"TableBrowser_Dye", [](int k) { return k >= 2 && k <= 4; }},
    {"DBEditFrame_WeaponDescr_AMM_TXT", [](int k) { return k >= 2 && k <= 4; }},
};

class TFHWeaponControlCard_VisibleByKind : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHWeaponControlCard_VisibleByKind(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* card = GetDataSet();
    if (!card) return;
    // A replaced record has to count as well as an edit, or the panels would keep the layout of
    // the previous record.
    const ui::TFieldValueChangeKinds both = ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced});
    if (card->FindField(kKind))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *card, kKind, both, [this](ui::TField& kind, const core::Variant&, ui::TFieldValueChangeKind) {
            ShowByKind(kind);
          });
    if (card->FindField(kOwnedByOrganization))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *card, kOwnedByOrganization, both,
          [this](ui::TField& owned, const core::Variant&, ui::TFieldValueChangeKind) { ShowByOwner(owned); });
    // The notifiers report later changes only, so the first layout is set here, provided the
    // dataset is open and has values to read.
    if (!card->Active()) return;
    if (ui::TField* kind = card->FindField(kKind)) ShowByKind(*kind);
    if (ui::TField* owned = card->FindField(kOwnedByOrganization)) ShowByOwner(*owned);
  }
  const char* ClassName() const override { return "TFHWeaponControlCard_VisibleByKind"; }

 private:
  // A component the form lacks is passed over, so the rules may name panels that a given form does
  // not have.
  void Show(const char* name, bool shown) {
    if (ui::TComponent* component = Form().FindComponent(name)) component->Visible = shown;
  }
  void ShowByKind(const ui::TField& kind) {
    // An empty kind counts as 1, in agreement with HasAmmunition, which then finds no ammunition.
    const int k = ui::SFieldIsNull(kind) ? 1 : static_cast<int>(kind.AsInteger());
    for (const TPanelRule& rule : kPanelsByKind) Show(rule.Component, rule.Shown(k));
  }
  // Exactly one of the two panels is meant to show; an empty flag counts as false and gives
  // Panel4.
  void ShowByOwner(const ui::TField& owned) {
    const bool organization = !ui::SFieldIsNull(owned) && owned.AsBoolean();
    Show("Panel5", organization);
    Show("Panel4", !organization);
  }
};

// The object a relation of the given type from the person leads to; Null when none.
core::Variant RelatedToPerson(ui::TDravoConnection& connection, const core::Variant& person, std::string_view other,
                              int type) {
  // The relation's column names depend on the table at the other end, so they are asked for on
  // each call.
  const std::string personSide = GetRelFieldFrom(connection, snO_LICO, other);
  const std::string otherSide = GetRelFieldTo(connection, snO_LICO, other);
  ISelectPtr select = QuerySelect()
                          ->Column(QRName("r", otherSide), "V")
                          ->From(std::string(snA_RELAT), "r")
                          ->Where(And({Compare(QRName("r", personSide), coEqual, Value(person, "LARGEINT")),
                                       Compare(QRName("r", kRelationType), coEqual,
                                               Value(core::Variant(type), "INTEGER"))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  // The first row decides. Its value may itself be null, which the caller treats like no row.
  return rows->IsEmpty() ? core::Variant() : rows->Fields(0).get_Value();
}

class TFHPersonSelect : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPersonSelect(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* card = GetDataSet();
    if (!card || !card->FindField(kOwnerPerson)) return;
    // Edits only: merely loading another record must not overwrite the owner stored in it.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *card, kOwnerPerson, ui::FieldChangeKinds({ui::fvcEdited}),
        [](ui::TField& person, const core::Variant&, ui::TFieldValueChangeKind) { OnPerson(person); });
  }
  const char* ClassName() const override { return "TFHPersonSelect"; }

 private:
  static void OnPerson(ui::TField& person) {
    ui::TDataSet& card = person.DataSet();
    ui::TDravoConnection* connection = card.GetDBConnection();
    // Clearing the person leaves the organisation or address already on the card as it is.
    if (!connection || ui::SFieldIsNull(person)) return;
    const ui::TField* owned = card.FindField(kOwnedByOrganization);
    const bool organization = owned && !ui::SFieldIsNull(*owned) && owned->AsBoolean();
    core::Variant found;
    if (organization) {
      // The second type is queried only when the first gives nothing. If 5306 leads to 17, the
      // search ends with 17; if it finds none and 5374 leads to 42, the result is 42.
      for (int type : kHeadOfOrganizationTypes)
        if (found = RelatedToPerson(*connection, person.get_Value(), snO_ORGANZ, type); !found.IsEmptyOrNull()) break;
    } else {
      found = RelatedToPerson(*connection, person.get_Value(), snO_ADRESS, kResidenceType);
    }
    // The target is picked by the same flag as the search, so an organisation's key cannot land in
    // the address field.
    ui::TField* target = card.FindField(organization ? kOwnerOrganization : kOwnerAddress);
    // Checked before the card is put into editing, so a search without a result neither starts an
    // edit nor clears the field.
    if (found.IsEmptyOrNull() || !target) return;
    EditIfBrowsing(card);
    target->set_Value(found);
  }
};

}  // namespace

void InstallPanelsByKindAndOwner(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHWeaponControlCard_VisibleByKind>(form));
}

// On a card without the person field the handler is still added but watches nothing.
void InstallOwnerFinder(ui::tCommonViewEditForm& form) { form.AddHandler(std::make_unique<TFHPersonSelect>(form)); }

}  // namespace qel::controlcard
