/*
 * Keeps the zone and the site on a zone card consistent by department. One handler narrows the
 * site choice to the department of the current zone and holds back the site list while the zone is
 * empty; the other remembers the department of the current site and refuses a zone whose
 * department is neither the same nor above it. Change notifiers on the two card fields drive them,
 * and each also applies its rule once in its constructor, so a card opened on a filled record is
 * covered before any edit. The installers at the end tie the handlers to the form.
 */
#include <memory>
#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/saferef.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "dataschema/schemaspec.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/admsitecutcard.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/requeststring.h"

namespace qel {

const char* const SZoneBeforeSite =
    "Прежде чем выбрать адм.участок, укажите зону, в которую адм.участок входит!";
// The first %s takes the site's department and the second the zone's; OnZoneChosen passes the
// names in this order.
const char* const SSiteOutsideZone = "Адм. участок из %s не может входить в состав зоны из %s.";

namespace {

const char* const kZoneZone = "КодЗоны";
const char* const kZoneSite = "АдмУчасток";
const char* const kZoneDepart = "КодОМ";
const char* const kZoneSiteFrame = "DBEditFrame_AdmSite";
const char* const kZoneFrame = "DBEditFrame_ZoneCode";
// Key of the zone condition among the site choice's requests. Setting and removing must use the
// same key, or the condition of an earlier zone would stay in force.
const char* const kSitesOfZoneRequest = "3E07WNE3G";

ui::TDravoConnection& ZoneConnection(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The zone dataset has no connection");
  return *connection;
}

// A form without the named frame fails here, while the handlers are being constructed, so callers
// can use the reference without a check.
ui::TDBObjectChoice& RequiredZoneChoice(ui::tCommonViewEditForm& form, const char* name) {
  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(name);
  core::Contract(choice != nullptr, std::string("The zone card has no choice ") + name);
  return *choice;
}

// The department of a zone or of a site (Null when the row or its department is missing).
core::Variant ZoneOrSiteDepart(ui::TDravoConnection& connection, std::string_view table, const char* keyField,
                       const ui::TField& key) {
  // An empty key is answered without a query.
  if (key.IsNull()) return core::Variant::Null();
  const dataschema::TFieldValue depart = detail::SelectFirstValue(connection, table, kZoneDepart, keyField, key.get_Value());
  return depart.HasData() ? depart.AsVariant() : core::Variant::Null();
}

// The site choice offers the sites of the zone's department and of the departments below.
class TFHLimitAdmSite : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHLimitAdmSite(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form),
        siteChoice_(&RequiredZoneChoice(form, kZoneSiteFrame)),
        zoneChoice_(&RequiredZoneChoice(form, kZoneFrame)) {
    // Both kinds of change matter: an edit changes the zone of this record, while a replaced
    // record brings another zone without any edit. The callback captures this handler, so the
    // notifier must not outlive it.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kZoneZone, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { LimitSites(); });
    core::InstallEventHandler(siteChoice_.Get(), ui::evChoiceEllipsisClick,
                              core::EventMethod(this, &TFHLimitAdmSite::OnSiteEllipsis));
    // The notifier reports only later changes, so the zone already on the card is applied here.
    LimitSites();
  }
  const char* ClassName() const override { return "TFHLimitAdmSite"; }

 private:
  void LimitSites() {
    ui::TDataSet* card = GetDataSet();
    ui::TDBObjectChoice* choice = siteChoice_.Get();
    if (!card || !choice) return;
    const ui::TField& zone = card->FieldByName(kZoneZone);
    if (zone.IsNull()) {
      // With no zone the site choice is left unrestricted; it is OnSiteEllipsis that then keeps
      // the person from opening the list.
      choice->RemoveRequest(kSitesOfZoneRequest);
      return;
    }
    // A zone without a department holds no site.
    const core::Variant depart = ZoneOrSiteDepart(ZoneConnection(*card), snS_ZON, kZoneZone, zone);
    if (depart.IsNull()) {
      // The condition 1 = 0 is false for every row, so the choice offers nothing. Removing the
      // request instead would offer the sites of all departments.
      choice->SetRequest(kSitesOfZoneRequest, stmtree::Compare(stmtree::Value(core::Variant(std::int64_t{1})),
                                                               stmtree::coEqual,
                                                               stmtree::Value(core::Variant(std::int64_t{0}))));
      return;
    }
    ui::TDravoConnection& connection = ZoneConnection(*card);
    const dataschema::ITableSpecPtr sites = dataschema::GetTableSpecByName(*connection.GetDBSchemaSpec(), snSO_ADM);
    // The predicate is built for the table alias "t", which must match the alias in the query that
    // receives it, as in IsOneRecordForChoice.
    choice->SetRequest(kSitesOfZoneRequest,
                       ui::RequestStringToPredicate(ui::GetSelectStr(kZoneDepart, ui::rqtCodeAtOrBelow, depart), *sites,
                                                    "t", "ZONEDEP"));
  }

  // No site before the zone: the person is sent to the zone.
  void OnSiteEllipsis(core::TComEvent& event) {
    ui::TDataSet* card = GetDataSet();
    // With a zone filled in, or no dataset to ask, the click goes on to its usual handling.
    if (!card || !card->FieldByName(kZoneZone).IsNull()) {
      core::PassEvent(event);
      return;
    }
    // The event is marked handled and not passed on, so the handlers behind this one do not get
    // the click from here.
    event.Handled = true;
    ui::MessageDlg(ui::mtWarning, SZoneBeforeSite, {ui::mrOk});
    if (ui::TDBObjectChoice* zone = zoneChoice_.Get()) {
      // Sending the person to the zone is no field work: the controller's field event of
      // that move is kept from its handlers.
      TZoneFieldEventHold hold(GetRecordController());
      // The focus must move inside this block, because the hold ends with it and field events are
      // then handled as before.
      Form().SetFocus(zone);
    }
  }

  // Marks the record controller's field event handled while it lives.
  class TZoneFieldEventHold {
   public:
    explicit TZoneFieldEventHold(ui::TDataSetRecordController* controller)
        : controller_(controller), handler_([](core::TComEvent& event) { event.Handled = true; }) {
      // Without a controller nothing is installed, and the destructor finds nothing to remove.
      if (controller) core::InstallEventHandler(controller, ui::evRecordControllerField, handler_);
    }
    // Removal needs the very handler that was installed, hence the member. The controller is asked
    // for again because it may have gone in the meantime.
    ~TZoneFieldEventHold() {
      if (ui::TDataSetRecordController* controller = controller_.Get())
        core::RemoveEventHandler(controller, ui::evRecordControllerField, handler_);
    }
    // A copy would remove the handler in its own destructor while the first hold still relies on
    // it.
    TZoneFieldEventHold(const TZoneFieldEventHold&) = delete;
    TZoneFieldEventHold& operator=(const TZoneFieldEventHold&) = delete;

   private:
    core::TSafeRef<ui::TDataSetRecordController> controller_;
    core::TEventHandler handler_;
  };

  core::TSafeRef<ui::TDBObjectChoice> siteChoice_;
  core::TSafeRef<ui::TDBObjectChoice> zoneChoice_;
};

// A zone whose department does not hold the chosen site's department is refused.
class TFHZoneSelection : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHZoneSelection(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kZoneSite, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& site, const core::Variant&, ui::TFieldValueChangeKind) { FollowSite(site); });
    core::InstallEventHandler(&RequiredZoneChoice(form, kZoneFrame), ui::evChoiceValidateField,
                              core::EventMethod(this, &TFHZoneSelection::OnZoneChosen));
    // Sets the department for the site already on the card, so that the first zone choice is
    // checked too.
    FollowSite(form.DataSet()->FieldByName(kZoneSite));
  }
  const char* ClassName() const override { return "TFHZoneSelection"; }

 private:
  // The department is looked up when the site changes, not when a zone is chosen; an emptied site
  // resets it to Null.
  void FollowSite(const ui::TField& site) { siteDepart_ = ZoneOrSiteDepart(ZoneConnection(site.DataSet()), snSO_ADM, kZoneSite, site); }

  void OnZoneChosen(core::TComEvent& event) {
    // The other handlers run first, so the check below judges the event data as they leave it.
    core::PassEvent(event);
    auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
    // Without a site department there is nothing to compare with, and any zone is accepted.
    if (siteDepart_.IsNull() || !data || !data->Chosen) return;
    const ui::TField* zoneDepartField = data->Chosen->FindField(kZoneDepart);
    const core::Variant zoneDepart = zoneDepartField ? zoneDepartField->get_Value() : core::Variant::Null();
    // The order of arguments carries the meaning: the zone is first, the site second. A site in a
    // subdepartment of the zone's department gives child or descendant and passes; a zone in a
    // subdepartment of the site's department gives neither and is refused.
    const int relation = dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(zoneDepart),
                                                       dataschema::TCodeValue::FromVariant(siteDepart_));
    if (relation == dataschema::kSecondIsChild || relation == dataschema::kSecondIsDescendant ||
        relation == dataschema::kCodesEqual)
      return;
    ui::TDravoConnection& connection = ZoneConnection(*GetDataSet());
    throw ui::EAbortValidation(core::Format(
        SSiteOutsideZone, {GetDepartNameByCode(connection, siteDepart_), GetDepartNameByCode(connection, zoneDepart)}));
  }

  // Null means that the current site sets no limit on the zone.
  core::Variant siteDepart_;
};

}  // namespace

void InstallFormHandlers_Zones(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  form.AddHandler(std::make_unique<TFHLimitAdmSite>(form));
  form.AddHandler(std::make_unique<TFHZoneSelection>(form));
}

void InstallAdmSiteCards() {
  // Only the installers are registered here; the handlers themselves are created when an installer
  // is run for a form.
  SetFormHandlersInstaller(snRIFLING, &InstallFormHandlers_AdmSiteCut);
  SetFormHandlersInstaller(snZONES, &InstallFormHandlers_Zones);
}

}  // namespace qel
