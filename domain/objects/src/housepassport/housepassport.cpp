#include "qel/objects/housepassport.h"

#include <memory>
#include <string>
#include <utility>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/saferef.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/layoutevent.h"
#include "ui/rowcommand.h"
#include "ui/selectform.h"
#include "ui/storedrequests.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

const char* const kHouseAddressRequestGuid = "{0677295B-6CB0-4263-88D7-CC654C1C2B1F}";
const char* const SHouseAddressNeedsSiteAndRegion =
    "Прежде чем выбрать адрес жилого дома из картотеки, укажите адм. участок и субъект РФ, к которым этот дом "
    "относится!";

namespace {

using namespace stmtree;

const char* const kHouseSite = "АдмУчасток";
const char* const kHouseDepart = "КодОМ";
const char* const kHouseRegion = "КодОбласти";
const char* const kHouseSiteFrame = "DBEditFrame_AdmSite";
const char* const kHouseAddressButton = "SpeedButton_SetAddress";
const char* const kHouseAddressFields[] = {"КодРайона", "КодНасПунк", "ПунктВ_Гор", "КодУлицы",
                                           "N дома",    "ЛитераДома", "Корп."};
const char* const kHouseViewSwitchAction = "Action_commands_ChangeView";
const char* const kHouseAddressSelectFrame = "{C85B33F6-BAC8-433A-9713-215ED132B038}";
constexpr std::int64_t kHouseAnyRegion = 0;
const char* const kHouseSiteParam = "SITE";
const char* const kHouseRegionParam = "REGION";

void HouseEditIfBrowsing(ui::TDataSet& dataSet) {
  if (dataSet.State() == ui::dsBrowse) dataSet.Edit();
}

// The distinct address parts of the addresses of the site parameter, in the region of the
// region parameter (left unset or 0, it stands for any region), whose settlement the
// classifier knows.
ICursorSpecificationPtr HouseAddressRequest() {
  ISelectPtr select = QuerySelect()->Distinct(true);
  for (const char* field : kHouseAddressFields) select->Column(QRName("a", field));
  const auto region = [] { return Parameter(kHouseRegionParam); };
  const IPredicatePtr anyRegion = Or({IsNull(region()), Compare(region(), coEqual, Value(core::Variant(kHouseAnyRegion)))});
  select->From(std::string(snO_ADRESS), "a")
      ->Where(And({Compare(QRName("a", kHouseSite), coEqual, Parameter(kHouseSiteParam)),
                   Or({anyRegion, Compare(QRName("a", kHouseRegion), coEqual, region())}),
                   Not(IsNull(QRName("a", "НаселПункт"))),
                   Compare(QRName("a", "НаселПункт"), coNotEqual, Value(core::Variant(std::string()))),
                   Exists(QuerySelect()
                              ->Column(Expression("1"), "Found")
                              ->From(std::string(snSO_NASPN), "n")
                              ->Where(And({Compare(QRName("n", "КодНасПунк"), coEqual, QRName("a", "КодНасПунк")),
                                           Not(IsNull(QRName("n", "AOID"))),
                                           Compare(QRName("n", "AOID"), coNotEqual, Value(core::Variant(std::string())))})))}));
  return Cursor()->SetSelect(select);
}

// The address list of a site: the card fills only the site; the region keeps its default.
std::unique_ptr<ui::TDataSet> HouseAddressesOfSite(ui::TDravoConnection& connection, const core::Variant& site) {
  std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(connection, kHouseAddressRequestGuid);
  request->SetParam(kHouseSite, site);
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(request->TakeQuery());
  rows->Open();
  return rows;
}

// The department follows the site; another site drops the address chosen for the old one.
class TFH_AdmSiteChange : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFH_AdmSiteChange(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kHouseSite, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField& site, const core::Variant& old, ui::TFieldValueChangeKind) { SiteChanged(site, old); });
  }
  const char* ClassName() const override { return "TFH_AdmSiteChange"; }

 private:
  void SiteChanged(ui::TField& site, const core::Variant& old) {
    ui::TDataSet& card = site.DataSet();
    ui::TDravoConnection* connection = card.GetDBConnection();
    if (!connection) return;
    const dataschema::TFieldValue depart =
        site.IsNull() ? dataschema::TFieldValue() : detail::SelectFirstValue(*connection, snSO_ADM, kHouseDepart, kHouseSite, site.get_Value());
    HouseEditIfBrowsing(card);
    if (depart.HasData())
      card.FieldByName(kHouseDepart).set_Value(depart.AsVariant());
    else
      card.FieldByName(kHouseDepart).Clear();
    if (old.IsEmptyOrNull()) return;
    card.FieldByName(kHouseRegion).Clear();
    for (const char* field : kHouseAddressFields) card.FieldByName(field).Clear();
  }
};

// Drops from a menu's items the view switches, and the items without an action that hold
// nothing (so a sub-menu left empty goes too); answers whether any item remains.
bool HouseTidyMenuItems(ui::TComponent& menu) {
  bool remains = false;
  for (ui::TComponent* child : menu.Children()) {
    auto* item = dynamic_cast<ui::TMenuItemComponent*>(child);
    if (!item) continue;
    const bool holdsItems = HouseTidyMenuItems(*item);
    if (item->Action == kHouseViewSwitchAction || (item->Action.empty() && !holdsItems))
      menu.ExtractComponent(item);
    else
      remains = true;
  }
  return remains;
}

// The address list offers no other view of its rows: the menu bars of its form (menus
// outside the browser, whose own pop-up is left as it is) lose the view switches and the
// empty items, and a bar left with nothing goes.
void HouseTidyMenuBars(ui::TComponent& component) {
  for (ui::TComponent* child : component.Children()) {
    if (dynamic_cast<ui::TTableBrowser*>(child)) continue;
    if (dynamic_cast<ui::TMenuComponent*>(child)) {
      if (!HouseTidyMenuItems(*child)) component.ExtractComponent(child);
      continue;
    }
    HouseTidyMenuBars(*child);
  }
}

// Refuses every row command on the dataset of the address list.
class TTotalForbider : public ui::TRowCommandAccessChecker {
 public:
  const char* ClassName() const override { return "TTotalForbider"; }
  void CheckAccess(ui::TDataSet&, ui::TRowCommand, bool) override { RaiseCheckerAccessDenied({}); }
};

// An application-event handler installed for the life of this object.
class THouseAppHandler {
 public:
  THouseAppHandler(const char* event, core::TEventHandler handler) : event_(event), handler_(std::move(handler)) {
    core::InstallAppEventHandler(event_, handler_);
  }
  ~THouseAppHandler() { core::RemoveAppEventHandler(event_, handler_); }
  THouseAppHandler(const THouseAppHandler&) = delete;
  THouseAppHandler& operator=(const THouseAppHandler&) = delete;

 private:
  const char* event_;
  core::TEventHandler handler_;
};

// While it lives, the dataset's row commands are refused.
class THouseAddressListGuard {
 public:
  explicit THouseAddressListGuard(ui::TDataSet& rows) : rows_(&rows) {}

 private:
  void AddForbider(core::TComEvent& event) {
    core::PassEvent(event);
    auto* asked = event.DataAs<ui::TGetRowCommandAccessCheckersEvent>();
    if (asked && asked->Checkers && asked->DataSet == rows_.Get()) asked->Checkers->push_back(std::make_unique<TTotalForbider>());
  }
  core::TSafeRef<ui::TDataSet> rows_;
  THouseAppHandler checkers_{ui::evGetRowCommandAccessCheckers,
                             core::TEventHandler([this](core::TComEvent& event) { AddForbider(event); })};
};

// While the address list is being made and shown, its browser's layouts get the address
// selection form: the first O_ADRESS browser laid out meanwhile is the list's.
class THouseAddressSelectForm {
 private:
  void OnApplyLayout(core::TComEvent& event) {
    auto* apply = event.DataAs<ui::TApplyLayoutEvent>();
    ui::TTableBrowser* browser = apply ? apply->Browser : nullptr;
    if (browser && !list_.Get() && core::SameText(browser->TableName, snO_ADRESS)) list_ = core::TSafeRef<ui::TTableBrowser>(browser);
    if (!browser || browser != list_.Get()) return core::PassEvent(event);
    // The answer stands only for this layout.
    const THouseAppHandler answer(ui::evCreateSelectForm, core::ProcToEventHandler(&OnCreateSelectForm));
    core::PassEvent(event);
  }
  static void OnCreateSelectForm(void*, core::TComEvent& event) {
    auto* ask = event.DataAs<ui::TCreateSelectFormEvent>();
    if (!ask || !core::SameText(ask->TableName, snO_ADRESS)) return core::PassEvent(event);
    auto form = std::make_unique<ui::TForm>("SelectForm_Address");
    ui::LoadFrameInto(kHouseAddressSelectFrame, form->Root());
    ask->Form = std::move(form);
    event.Handled = true;
  }

  core::TSafeRef<ui::TTableBrowser> list_{};
  THouseAppHandler layout_{ui::evTableBrowserApplyLayout,
                           core::TEventHandler([this](core::TComEvent& event) { OnApplyLayout(event); })};
};

// The address is one of those the card index holds for the site.
class TFH_SelectAddress : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFH_SelectAddress(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form), button_(form.FindComponentAs<ui::TWActionsButton>(kHouseAddressButton)) {
    if (ui::TWActionsButton* button = button_.Get())
      core::InstallEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFH_SelectAddress::OnClick));
  }
  ~TFH_SelectAddress() override {
    if (ui::TWActionsButton* button = button_.Get())
      core::RemoveEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFH_SelectAddress::OnClick));
  }
  const char* ClassName() const override { return "TFH_SelectAddress"; }

 private:
  void OnClick(core::TComEvent&) {
    ui::TDataSet* card = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!card || !connection) return;
    const ui::TField& site = card->FieldByName(kHouseSite);
    if (site.IsNull() || card->FieldByName(kHouseRegion).IsNull()) {
      ui::MessageDlg(ui::mtWarning, SHouseAddressNeedsSiteAndRegion, {ui::mrOk});
      if (auto* frame = Form().FindComponentAs<ui::TComponent>(kHouseSiteFrame)) Form().SetFocus(frame);
      return;
    }
    const THouseAddressSelectForm selectForm;
    std::unique_ptr<ui::TTableBrowserForm> form =
        ui::CreateTableBrowserForm(*connection, std::string(snO_ADRESS), ui::kChoiceMode, &Form().Root());
    ui::TTableBrowser* browser = form->Browser();
    core::Contract(browser != nullptr, "The address list has no browser");
    browser->SetDataSet(HouseAddressesOfSite(*connection, site.get_Value()));
    browser->ReadOnly = true;
    HouseTidyMenuBars(form->Root());
    ui::TDataSet& rows = *browser->DataSet();
    const THouseAddressListGuard guard(rows);
    if (form->ShowModal() != ui::mrOk || !rows.Active() || rows.IsEmpty()) return;
    HouseEditIfBrowsing(*card);
    for (const char* field : kHouseAddressFields) card->FieldByName(field).set_Value(rows.FieldByName(field).get_Value());
  }

  core::TSafeRef<ui::TWActionsButton> button_;
};

}  // namespace

void InstallFormHandlers_House_Passport(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  form.AddHandler(std::make_unique<TFH_AdmSiteChange>(form));
  form.AddHandler(std::make_unique<TFH_SelectAddress>(form));
}

void InstallHousePassportCard(bool install) {
  // The prepare-form list is emptied as a whole when the library unloads.
  if (!install) {
    ui::UnregisterStoredRequest(kHouseAddressRequestGuid);
    return;
  }
  SetFormHandlersInstaller(snBUILDPAS, &InstallFormHandlers_House_Passport);
  if (!ui::IsStoredRequestRegistered(kHouseAddressRequestGuid))
    ui::RegisterStoredRequest(kHouseAddressRequestGuid, std::string(snO_ADRESS),
                              {{kHouseSite, "INTEGER", kHouseSiteParam}, {kHouseRegion, "INTEGER", kHouseRegionParam}},
                              HouseAddressRequest);
}

}  // namespace qel
