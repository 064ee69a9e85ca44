/*
 * Carries data between a bringing-in and an administrative protocol, so that a record created from
 * the other side starts out filled. The two Prepare functions put field presets on the target's
 * record controller and start a THPlotPreset, which later copies the plot text once the card and
 * its plot dataset are open. On the card that links both records, two handlers call these
 * functions when a choice list is being prepared, and a third narrows each list to records that
 * match the one already chosen on the other side.
 */
#include "cards/admprotocolbybring.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/callwhenactive.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

// The fields a bringing-in and a protocol share: the bringing-in's, then the protocol's.
struct TCarriedField {
  const char* Bring;
  const char* Protocol;
};
// The pairs are used in both directions, so a new pair also needs its columns in both selectors of
// the OnPrepareBrowser() methods below. For example, КодЛица of a bringing-in becomes КодОбъекта
// of a protocol, and the other way round.
constexpr TCarriedField kCarriedFields[] = {
    {"КодЛица", "КодОбъекта"}, {"ФИО СоСлов", "Нарушитель"}, {"Доставил", "КодСотрудн"},
    {"Имя", "Имя"},            {"Отчество", "Отчество"},     {"Адр.СоСлов", "Адр.СоСлов"},
    {"ДатаРожден", "ДатаРожден"}, {"КодПодразд", "КодПодразд"}};

// The ground of a bringing-in made from a protocol.
constexpr int kGroundFromProtocol = 2;

ui::TDravoConnection& ByBringConnectionOf(const ui::TDataSet& dataSet) { return detail::ConnectionOf(dataSet); }

// The SPR043 row of a punishment code; nullptr for an empty code or none.
std::unique_ptr<ui::TDataSet> PunishmentRow(ui::TDravoConnection& connection, const ui::TField& code) {
  if (!detail::HasValue(code)) return nullptr;
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snSPR043),
                                                                {"Адм", "Определен", "Дост"}, {{"Наказание", code.get_Value()}});
  if (row->IsEmpty()) return nullptr;
  return row;
}

bool Flag(const ui::TDataSet& row, const char* field) {
  const ui::TField& f = row.FieldByName(field);
  return !f.IsNull() && f.AsBoolean();
}

void Preset(ui::TDataSetRecordController& controller, const char* field, const core::Variant& value) {
  ui::TFieldPreset preset;
  preset.FieldName = field;
  preset.Value = value;
  controller.AddPreset(std::move(preset));
}

// Searches the component tree depth first and stops at the first section browser on this very
// dataset; the comparison is by pointer, so another dataset on the same table does not match.
bool ShowsInSection(ui::TComponent& component, const ui::TDataSet* dataSet) {
  if (auto* section = dynamic_cast<ui::TSection_Browser*>(&component); section && section->DataSet() == dataSet)
    return true;
  for (ui::TComponent* child : component.Children())
    if (ShowsInSection(*child, dataSet)) return true;
  return false;
}

// The card whose section browser shows dataSet; nullptr when none.
ui::tCommonViewEditForm* SectionOwner(ui::TDataSet* dataSet) {
  if (!dataSet) return nullptr;
  for (ui::tCommonViewEditForm* card : ui::OpenCards()) {
    if (ShowsInSection(card->Root(), dataSet)) return card;
  }
  return nullptr;
}

// The SU_ADM card this DOST_ADM card was opened from (as a section card); nullptr otherwise.
ui::tCommonViewEditForm* ProtocolCardOf(ui::tCommonViewEditForm& form) {
  ui::tCommonViewEditForm* owner = SectionOwner(form.SourceDataSet());
  if (!owner || !owner->DataSet() || !core::SameText(owner->DataSet()->GetTableName(), snSU_ADM)) return nullptr;
  return owner;
}

}  // namespace

void PrepareAdmProtocolDataSetForBring(ui::TDataSet& protocol, const ui::TDataSet& bringing) {
  ui::TDataSetRecordController& controller = ui::CreateRecordController(protocol);
  for (const TCarriedField& f : kCarriedFields)
    Preset(controller, f.Protocol, bringing.FieldByName(f.Bring).get_Value());
  const ui::TField& decision = bringing.FieldByName("Наказание");
  // The decision is carried only when its row has the Адм flag, and the Определен flag chooses the
  // target field. Example: a code with Адм = true and Определен = true goes into "Определен.";
  // with Определен = false or null it goes into "Наказание".
  if (std::unique_ptr<ui::TDataSet> row = PunishmentRow(ByBringConnectionOf(bringing), decision);
      row && Flag(*row, "Адм"))
    Preset(controller, Flag(*row, "Определен") ? "Определен." : "Наказание", decision.get_Value());
  // The pointer is not kept here: the constructor ties the object to the dataset through
  // CloseSelf().
  new THPlotPreset(protocol, std::string(snDOST_TXT), "КодДоставл", bringing.FieldByName("КодДоставл").get_Value(),
                   kProtocolPlotSource);
}

void PrepareBringDataSetForAdmProtocol(ui::TDataSet& bringing, const ui::TDataSet& protocol) {
  ui::TDataSetRecordController& controller = ui::CreateRecordController(bringing);
  for (const TCarriedField& f : kCarriedFields)
    if (!core::SameText(f.Bring, "Наказание")) Preset(controller, f.Bring, protocol.FieldByName(f.Protocol).get_Value());
  // The first decision whose row has the Дост flag wins, with "Наказание" tried before
  // "Определен.". If "Наказание" holds a code without the flag and "Определен." one with it, the
  // second is carried; if neither has it, the field gets no preset.
  for (const char* field : {"Наказание", "Определен."}) {
    const ui::TField& decision = protocol.FieldByName(field);
    std::unique_ptr<ui::TDataSet> row = PunishmentRow(ByBringConnectionOf(protocol), decision);
    if (row && Flag(*row, "Дост")) {
      Preset(controller, "Наказание", decision.get_Value());
      break;
    }
  }
  Preset(controller, "КодОсДоств", core::Variant(kGroundFromProtocol));
  new THPlotPreset(bringing, std::string(snADM_TXT), "КодАдмНар.", protocol.FieldByName("КодАдмНар.").get_Value(),
                   kBringPlotSource);
  bringing.AddAttr(kAttrBringMadeFromProtocol, core::Variant(true));
  // An offender left empty (the database's empty value) is no offender for the checker.
  const ui::TField& offender = protocol.FieldByName("КодОбъекта");
  bringing.AddAttr(kAttrBringProtocolOffender, detail::HasValue(offender) ? offender.get_Value() : core::Variant::Null());
}

// ---- THPlotPreset

THPlotPreset::THPlotPreset(ui::TDataSet& dataSet, std::string sourceTable, std::string keyField,
                           core::Variant keyValue, std::string dataSourceName)
    : dataSet_(&dataSet),
      sourceTable_(std::move(sourceTable)),
      keyField_(std::move(keyField)),
      keyValue_(std::move(keyValue)),
      dataSourceName_(std::move(dataSourceName)) {
  core::CloseSelf(this, &dataSet);
  // Three events are needed: the form event finds the plot's data source, the record event serves
  // further new records in the same card, and the row-command event follows the command to another
  // dataset.
  core::InstallAppEventHandler(ui::evPrepareForm, core::EventMethod(this, &THPlotPreset::OnPrepareForm));
  core::InstallEventHandler(&dataSet, ui::evPrepareRowCommandDataSet,
                            core::EventMethod(this, &THPlotPreset::OnPrepareRowCommand));
  controller_ = &ui::CreateRecordController(dataSet);
  core::InstallEventHandler(controller_.Get(), ui::evPrepareRecord, core::EventMethod(this, &THPlotPreset::OnPrepareRecord));
}

THPlotPreset::~THPlotPreset() {
  core::RemoveAppEventHandler(ui::evPrepareForm, core::EventMethod(this, &THPlotPreset::OnPrepareForm));
  if (ui::TDataSet* data = dataSet_.Get())
    core::RemoveEventHandler(data, ui::evPrepareRowCommandDataSet,
                             core::EventMethod(this, &THPlotPreset::OnPrepareRowCommand));
  if (ui::TDataSetRecordController* controller = controller_.Get())
    core::RemoveEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &THPlotPreset::OnPrepareRecord));
}

void THPlotPreset::OnPrepareForm(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
  // The application event can come for other forms as well, so only the one showing this dataset
  // is taken.
  if (!prepared || !prepared->Form || !dataSet_.Get() || prepared->Form->DataSet() != dataSet_.Get()) return;
  form_ = prepared->Form;
  dataSource_ = ui::FindDataSource(prepared->Form->Root(), dataSourceName_);
  if (prepared->RowCommand == ui::rcInsert) CopyWhenOpen();
}

void THPlotPreset::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSet* data = dataSet_.Get();
  // Before a form has been prepared there is no data source, and the copy is then left to
  // OnPrepareForm().
  if (dataSource_.Get() && data && data->State() == ui::dsInsert) CopyWhenOpen();
}

void THPlotPreset::OnPrepareRowCommand(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
  // A row command may work on a dataset of its own; a new THPlotPreset with the same arguments
  // carries the copying over to it. Excluding the own dataset prevents a second preset on the same
  // one.
  if (prepared && prepared->DataSet && prepared->DataSet != dataSet_.Get())
    new THPlotPreset(*prepared->DataSet, sourceTable_, keyField_, keyValue_, dataSourceName_);
}

void THPlotPreset::CopyWhenOpen() {
  ui::TDataSourceComponent* source = dataSource_.Get();
  ui::TDataSet* target = source ? source->DataSet() : nullptr;
  if (!target) return;
  // The plot dataset may still be closed when the card is prepared, so Copy() is deferred until it
  // is active.
  ui::CallWhenActive(*target, this, [this](ui::TDataSet& plot) { Copy(plot); });
}

void THPlotPreset::Copy(ui::TDataSet& target) {
  ui::TDataSet* data = dataSet_.Get();
  if (!data || keyValue_.IsEmptyOrNull()) return;
  std::unique_ptr<ui::TDataSet> plot =
      ui::CreateDataSetSelector(ByBringConnectionOf(*data), sourceTable_, {"Фабула"}, {{keyField_, keyValue_}});
  if (plot->IsEmpty()) return;
  // Insert() is called only outside an editing state: both the form event and the record event can
  // lead here, and a second run must overwrite the row just begun instead of starting another.
  if (target.State() != ui::dsEdit && target.State() != ui::dsInsert) target.Insert();
  target.FieldByName("Фабула").set_Value(plot->FieldByName("Фабула").get_Value());
}

// ---- the DOST_ADM card

namespace bringprotocolcard {

namespace {

// Returns a reference, so that a card lacking the component fails on installation with its name
// and not later on a null pointer.
ui::TDBObjectChoice& Choice(ui::tCommonViewEditForm& form, const char* name) {
  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(name);
  if (!choice) throw ui::EFormError(std::string("В карточке нет компонента \"") + name + "\"");
  return *choice;
}

// A protocol created in the protocol choice's list is filled from the chosen bringing-in.
class TFHSelectAdmProtocol : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSelectAdmProtocol(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(&Choice(form, "DBEditFrame_AdmProtocol"), ui::evChoicePrepareChoiceBrowser,
                              core::EventMethod(this, &TFHSelectAdmProtocol::OnPrepareBrowser));
  }
  const char* ClassName() const override { return "TFHSelectAdmProtocol"; }

 private:
  void OnPrepareBrowser(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
    ui::TDataSet* list = prepared && prepared->Browser ? prepared->Browser->DataSet() : nullptr;
    const ui::TField& bring = GetDataSet()->FieldByName("КодДоставл");
    if (!list || !detail::HasValue(bring)) return;
    // The shared fields are read from the bringing-in's own row by its code. The column list has
    // to cover the bringing-in side of kCarriedFields plus Наказание and КодДоставл, which
    // PrepareAdmProtocolDataSetForBring() reads as well.
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(
        *GetConnection(), std::string(snSU_DOST),
        {"Адр.СоСлов", "ДатаРожден", "КодДоставл", "Доставил", "Имя", "Отчество", "КодЛица", "Наказание", "ФИО СоСлов",
         "КодПодразд"},
        {{"КодДоставл", bring.get_Value()}});
    if (!row->IsEmpty()) PrepareAdmProtocolDataSetForBring(*list, *row);
  }
};

// A bringing-in created in the bringing-in choice's list is filled from the chosen protocol;
// saved there it asks no protocol question when this card belongs to a protocol card.
class TFHSelectBring : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSelectBring(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(&Choice(form, "DBEditFrame_Bring"), ui::evChoicePrepareChoiceBrowser,
                              core::EventMethod(this, &TFHSelectBring::OnPrepareBrowser));
  }
  const char* ClassName() const override { return "TFHSelectBring"; }

 private:
  void OnPrepareBrowser(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
    ui::TDataSet* list = prepared && prepared->Browser ? prepared->Browser->DataSet() : nullptr;
    if (!list) return;
    // Set before the test for a protocol, so the attribute is present even when none has been
    // chosen yet.
    if (ProtocolCardOf(Form())) list->AddAttr("C80L012N0", core::Variant(true));
    const ui::TField& protocol = GetDataSet()->FieldByName("КодАдмНар.");
    if (!detail::HasValue(protocol)) return;
    // The columns cover the protocol side of kCarriedFields, both decision fields and the key for
    // the plot text.
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(
        *GetConnection(), std::string(snSU_ADM),
        {"Адр.СоСлов", "КодАдмНар.", "ДатаРожден", "Нарушитель", "КодСотрудн", "Имя", "КодОбъекта", "Отчество",
         "Наказание", "Определен.", "КодПодразд"},
        {{"КодАдмНар.", protocol.get_Value()}});
    if (!row->IsEmpty()) PrepareBringDataSetForAdmProtocol(*list, *row);
  }
};

// Each choice offers what fits the record chosen on the other side.
class TFHDisturberRequests : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDisturberRequests(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form),
        bringChoice_(&Choice(form, "DBEditFrame_Bring")),
        protocolChoice_(&Choice(form, "DBEditFrame_AdmProtocol")) {
    const auto kinds = ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced});
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.MainDataSource(), "КодДоставл", kinds,
        [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind) {
          if (Changed(field, old)) RestrictProtocols(field);
        });
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.MainDataSource(), "КодАдмНар.", kinds,
        [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind) {
          if (Changed(field, old)) RestrictBringings(field);
        });
    if (ui::tCommonViewEditForm* protocolCard = ProtocolCardOf(form)) {
      protocolData_ = protocolCard->DataSet();
      core::InstallEventHandler(protocolData_.Get(), ui::evDataSetAfterPost,
                                core::EventMethod(this, &TFHDisturberRequests::OnProtocolPosted));
    }
    if (ui::TDataSet* data = GetDataSet(); data && data->Active()) {
      // The notifiers report changes only, so an already loaded record needs its restrictions set
      // once here.
      RestrictProtocols(data->FieldByName("КодДоставл"));
      RestrictBringings(data->FieldByName("КодАдмНар."));
    }
  }
  ~TFHDisturberRequests() override {
    if (ui::TDataSet* data = protocolData_.Get())
      core::RemoveEventHandler(data, ui::evDataSetAfterPost,
                               core::EventMethod(this, &TFHDisturberRequests::OnProtocolPosted));
  }
  const char* ClassName() const override { return "TFHDisturberRequests"; }

 private:
  // Compares by presence first and by value second. Empty to empty and 5 to 5 count as unchanged
  // and spare the queries; empty to 5, 5 to empty and 5 to 6 count as changed.
  static bool Changed(const ui::TField& field, const core::Variant& old) {
    const bool had = detail::HasValue(old, field.DataType());
    const bool has = detail::HasValue(field);
    return had != has || (has && !(old == field.get_Value()));
  }

  // A post in the owning protocol card can change the offender while КодАдмНар. stays the same,
  // which Changed() would not notice, so the list is restricted again here.
  void OnProtocolPosted(core::TComEvent& event) {
    core::PassEvent(event);
    if (ui::TDataSet* data = GetDataSet(); data && data->Active()) RestrictBringings(data->FieldByName("КодАдмНар."));
  }

  void RestrictProtocols(const ui::TField& bring) {
    using namespace stmtree;
    ui::TDravoConnection& connection = *GetConnection();
    ui::TDBObjectChoice* choice = protocolChoice_.Get();
    if (!choice) return;
    // Builds an Exists over the link table, tied to the outer protocol t by its code. Called with
    // nullptr it means linked to any bringing-in; with a condition, linked to that one.
    auto linked = [&](IPredicatePtr extra) {
      ISelectPtr links = QuerySelect()
                             ->Column(QRName("l", "КодАдмНар."))
                             ->From(std::string(snDOST_ADM), "l");
      IPredicatePtr same = Compare(QRName("l", "КодАдмНар."), coEqual, QRName("t", "КодАдмНар."));
      links->Where(extra ? IPredicatePtr(And({same, extra})) : same);
      return Exists(links);
    };
    // The starting point, kept when no bringing-in is chosen or its row is missing: protocols
    // without links.
    IPredicatePtr condition = Not(linked(nullptr));
    // With a bringing-in chosen, the offender must match, and a protocol already linked to this
    // bringing-in stays on offer. Example: for bringing-in 7 of person 12, protocols of person 12
    // qualify if linked to 7 or to none; one linked only to bringing-in 8 does not.
    if (detail::HasValue(bring)) {
      std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snSU_DOST), {"КодЛица"},
                                                                    {{"КодДоставл", bring.get_Value()}});
      if (!row->IsEmpty())
        condition = And({detail::FieldEquals(connection, snSU_ADM, "t", "КодОбъекта",
                                             row->FieldByName("КодЛица").get_Value()),
                         Or({linked(detail::FieldEquals(connection, snDOST_ADM, "l", "КодДоставл", bring.get_Value())),
                             Not(linked(nullptr))})});
    }
    choice->SetRequest(kBringChoiceRequest, condition);
  }

  // Unlike in the protocol list, links are ignored here and the person alone decides. Example: for
  // a protocol whose КодОбъекта is 12, bringings-in with КодЛица 12 are offered.
  void RestrictBringings(const ui::TField& protocol) {
    ui::TDravoConnection& connection = *GetConnection();
    ui::TDBObjectChoice* choice = bringChoice_.Get();
    if (!choice) return;
    if (detail::HasValue(protocol)) {
      std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snSU_ADM), {"КодОбъекта"},
                                                                    {{"КодАдмНар.", protocol.get_Value()}});
      if (!row->IsEmpty()) {
        choice->SetRequest(kBringChoiceRequest, detail::FieldEquals(connection, snSU_DOST, "t", "КодЛица",
                                                                    row->FieldByName("КодОбъекта").get_Value()));
        return;
      }
    }
    // Reached without a protocol or without its row. The earlier restriction has to be removed, or
    // the list would stay narrowed to the former offender.
    choice->RemoveRequest(kBringChoiceRequest);
  }

  core::TSafeRef<ui::TDBObjectChoice> bringChoice_;
  core::TSafeRef<ui::TDBObjectChoice> protocolChoice_;
  core::TSafeRef<ui::TDataSet> protocolData_;
};

}  // namespace

}  // namespace bringprotocolcard

// If either choice component is missing from the card, installation throws EFormError from
// Choice().
void InstallFormHandlers_AdmProtocolByBring(ui::tCommonViewEditForm& form) {
  using namespace bringprotocolcard;
  form.AddHandler(std::make_unique<TFHSelectBring>(form));
  form.AddHandler(std::make_unique<TFHSelectAdmProtocol>(form));
  form.AddHandler(std::make_unique<TFHDisturberRequests>(form));
}

}  // namespace qel
