// The protocol card's links to other cards and reports: the non-execution choice, the
// criminal-responsibility check of the punishment, the receipt button and the
// dependent-field switches.
#include <memory>
#include <string>

#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "protocolcard/protocolcardparts.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/core/buttonspanel.h"
#include "qel/core/deskmenustorageid.h"
#include "qel/core/editframewatch.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

// The Install functions attach handlers to a protocol card, and the handlers listen to the card's
// data set and pass its values on to choices, field switches or a report. What belongs to other
// modules is reached through AdmProtocolCardSlots, whose functions may be unset; the part
// depending on an unset one is then not attached or stays disabled. Handlers that need a starting
// state apply it in their constructor, because a notifier reports only later changes.
const char* const SCriminalRespPunishmentPrefix =
    "Данный протокол использован в качестве основания для обращения в суд с целью привлечения поднадзорного к "
    "уголовной ответственности. ";
// The reason is put between the prefix and this text with nothing added: the prefix ends in a
// space, and this one starts with a line break.
const char* const SCriminalRespPunishmentSuffix = "\rВсё равно выбрать это наказание?";

namespace protocolcard {

namespace {

// Leaves out fvcRecordReplaced: merely moving to another record triggers nothing. Handlers that
// must follow the record as well name both kinds themselves.
const ui::TFieldValueChangeKinds kEdits = ui::FieldChangeKinds({ui::fvcEdited});

// The non-execution choice of the card keeps the protocol's offender, punishment and date.
class TFHAdmProtocolForNonExecution : public ui::TCommonViewEditFormHandler {
 public:
  // The calls are stored before the notifiers are made, since the notifiers' lambdas read calls_
  // through this handler. Each call may be empty and is tested before use.
  TFHAdmProtocolForNonExecution(ui::tCommonViewEditForm& card, TNonExecutionChoiceCalls calls)
      : ui::TCommonViewEditFormHandler(card), calls_(std::move(calls)) {
    ui::TDataSet& data = *GetDataSet();
    // An edit of either field hands over the whole data set, so the receiver can read both parts
    // of the offender's key together.
    for (const char* name : {"Категория", "КодОбъекта"})
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, data, name, kEdits, [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
            if (calls_.UpdateRequest) calls_.UpdateRequest(&field.DataSet());
          });
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, "Наказание", kEdits, [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
          if (calls_.UpdatePunishment) calls_.UpdatePunishment(field.get_Value());
        });
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, "ДатаСоверш", kEdits, [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
          if (calls_.UpdateCommitDate) calls_.UpdateCommitDate(field.get_Value());
        });
  }
  const char* ClassName() const override { return "TFHAdmProtocolForNonExecution"; }

 private:
  TNonExecutionChoiceCalls calls_;
};

// The protocols whose ruling was not executed and for which the protocol given as the
// parameter was drawn up (ADM_ADM rows naming it as the new protocol).
stmtree::IPredicatePtr NotExecutedProtocols(ui::TDravoConnection& connection) {
  using namespace stmtree;
  // The schema supplies the parameter's type, which a Null value cannot convey by itself. Until a
  // protocol is set, the comparison with Null holds for no row and the choice offers nothing.
  const dataschema::ITableSpecPtr spec = dataschema::GetTableSpecByName(*connection.GetDBSchemaSpec(), snADM_ADM);
  // The subquery refers to the choice's own rows by the alias "t", so the request it is added to
  // must use that alias. Example: an ADM_ADM row with "КодАдмНар." 10 and "НовАдмпрот" 25 makes
  // protocol 10 selectable when the parameter is 25.
  return Exists(
      QuerySelect()
          ->Column(QRName("a", "КодАдмНар."))
          ->From(std::string(snADM_ADM), "a")
          ->Where(And({Compare(QRName("a", "КодАдмНар."), coEqual, QRName("t", "КодАдмНар.")),
                       Compare(QRName("a", "НовАдмпрот"), coEqual,
                               Parameter(kNotExecutedProtocolParam,
                                         Value(core::Variant::Null(), spec->FieldByName("НовАдмпрот")->TypeId())))})));
}

// Keeps the parameter of the not-executed protocol's choice on the card's protocol, also
// for each control the frame gets anew.
class TFHNotExecutedResolutionAdmProtocolRequest : public ui::TCommonViewEditFormHandler {
 public:
  TFHNotExecutedResolutionAdmProtocolRequest(ui::tCommonViewEditForm& card, ui::TDBObjectChoice& frame)
      : ui::TCommonViewEditFormHandler(card) {
    // A replaced record counts as well as an edit: the card may move to another protocol without
    // anyone editing the key, and the old parameter would then select for the wrong one.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *GetDataSet(), "КодАдмНар.", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Apply(); });
    watcher_ = new THDBEditFrameControlWatcher(*this, frame, [this](ui::TComponent* control, ui::TComponent*) {
      // Skips the watcher's closing report, which would otherwise overwrite choice_ and call
      // Apply() during destruction.
      if (ending_) return;
      // A control of another type gives null here, and Apply() then does nothing until a suitable
      // one is reported.
      choice_ = dynamic_cast<ui::TDBObjectChoice*>(control);
      Apply();
    });
    // Covers the case where the watcher has reported no control while being constructed. If it
    // has, the Apply() below merely sets the same parameter again.
    if (!choice_.Get()) choice_ = &frame;
    Apply();
  }
  ~TFHNotExecutedResolutionAdmProtocolRequest() override {
    // The watcher reports no control a last time as it ends: let it end while this handler
    // is still whole.
    ending_ = true;
    delete watcher_.Get();
  }
  const char* ClassName() const override { return "TFHNotExecutedResolutionAdmProtocolRequest"; }

 private:
  // May be called repeatedly: the predicate is added once per control, the parameter is renewed at
  // each call.
  void Apply() {
    ui::TDBObjectChoice* choice = choice_.Get();
    ui::TDataSet* data = GetDataSet();
    if (!choice || !data || !data->Active()) return;
    // A control newly made by the frame has no such request yet. It must be added before the
    // parameter that belongs to it is set.
    if (!choice->GetRequest(kNotExecutedRequest))
      choice->SetRequest(kNotExecutedRequest, NotExecutedProtocols(*GetConnection()));
    choice->SetRequestParam(kNotExecutedRequest, kNotExecutedProtocolParam,
                            data->FieldByName("КодАдмНар.").get_Value());
  }
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  core::TSafeRef<THDBEditFrameControlWatcher> watcher_;
  bool ending_ = false;
};

// The receipt's desk-menu element.
class TQuittanceDeskMenuStorageIdHolder : public TAbstractDeskMenuStorageIdHolder {
 public:
  static constexpr const char* kClassName = "TQuittanceDeskMenuStorageIdHolder";
  using TAbstractDeskMenuStorageIdHolder::TAbstractDeskMenuStorageIdHolder;
  const char* ClassName() const override { return kClassName; }
  std::string GetElementName() const override { return "27E59096-2DEF-40A1-845F-6ABDA6C41D3B"; }
};

// "Квитанция": the receipt for the fine, ordered as a background report.
class TFHPrintQuittanceButton : public TFHBottomButton {
 public:
  explicit TFHPrintQuittanceButton(ui::tCommonViewEditForm& card) : TFHBottomButton(card, "Квитанция") {}
  const char* ClassName() const override { return "TFHPrintQuittanceButton"; }

  // The button is off while the record is being entered or edited, because DoClick reads the
  // protocol from the table by key and unsaved input would be missing from the receipt.
  void UpdateButtonState() override {
    ui::TDataSet* data = GetDataSet();
    Button().Enabled = AdmProtocolCardSlots().BkgRWFReportExecution && data && data->Active() && !data->IsEmpty() &&
                       !detail::IsDataSetInInputMode(*data) && !StorageId().IsEmptyOrNull();
  }
  void DoClick() override {
    const auto& run = AdmProtocolCardSlots().BkgRWFReportExecution;
    ui::TDataSet* data = GetDataSet();
    const core::Variant storage = StorageId();
    // Repeats the essential conditions, since the state may have changed after the button was last
    // updated.
    if (!run || !data || storage.IsEmptyOrNull()) return;
    ui::TDravoConnection& connection = *GetConnection();
    // The report gets a separate selection holding this one protocol, not the card's data set with
    // its position and state. It is released when run returns.
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(
        connection, std::string(snSU_ADM), {}, {{"КодАдмНар.", data->FieldByName("КодАдмНар.").get_Value()}});
    // The table name serves when the schema gives no caption. The title is then the caption, a
    // colon, the receipt's name, a backslash and the last word.
    std::string caption = data->GetTableName();
    if (auto spec = data->GetTableSpec(); spec && !spec->Caption().empty()) caption = spec->Caption();
    run(connection, *row, storage.AsString(), caption + ": Квитанция на уплату адм. штрафа\\Отчеты");
  }

 private:
  // Null stands for "no receipt available": no connection, no report function, or no stored
  // element. Both callers treat these alike.
  core::Variant StorageId() {
    ui::TDravoConnection* connection = GetConnection();
    if (!connection || !AdmProtocolCardSlots().BkgRWFReportExecution) return core::Variant::Null();
    return TAbstractDeskMenuStorageIdHolder::GetStorageId<TQuittanceDeskMenuStorageIdHolder>(*connection);
  }
};

// A field editable only while its leading field holds a value.
class TFHDependentFieldsEnable : public ui::TCommonViewEditFormHandler {
 public:
  TFHDependentFieldsEnable(ui::tCommonViewEditForm& card, std::string leading, std::string dependent)
      : ui::TCommonViewEditFormHandler(card), dependent_(std::move(dependent)) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *GetDataSet(), leading, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { Apply(field); });
    // Sets the switch for the record already open; without this the dependent field would keep its
    // default state until the leading one changed.
    if (GetDataSet()->Active()) Apply(GetDataSet()->FieldByName(leading));
  }
  const char* ClassName() const override { return "TFHDependentFieldsEnable"; }

 private:
  void Apply(const ui::TField& leading) {
    // The reason's name contains the leading field, so switches by different leading fields stay
    // distinct: "Наказание" gives "DEPENDENT_ON_Наказание". Without a record controller nothing is
    // switched.
    if (ui::TDataSetRecordController* controller = GetRecordController())
      controller->SetFieldEnabled(this, "DEPENDENT_ON_" + leading.FieldName(), dependent_, !leading.IsNull());
  }
  std::string dependent_;
};

}  // namespace

void InstallNonExecution(ui::tCommonViewEditForm& card) {
  const auto& make = AdmProtocolCardSlots().NonExecutionChoice;
  // Tested before Require, so a card need not have the frame when the choice is not provided.
  if (!make) return;
  Require<ui::TDBObjectChoice>(card, "DBEditFrame_AdmProtocolForNonExecuttion");
  card.AddHandler(
      std::make_unique<TFHAdmProtocolForNonExecution>(card, make(card, "DBEditFrame_AdmProtocolForNonExecuttion")));
}

void InstallNotExecutedResolutionRequest(ui::tCommonViewEditForm& card) {
  auto& frame = Require<ui::TDBObjectChoice>(card, kNotExecutedFrame);
  card.AddHandler(std::make_unique<TFHNotExecutedResolutionAdmProtocolRequest>(card, frame));
}

void InstallPunishmentForCriminalResp(ui::tCommonViewEditForm& card) {
  TAdmProtocolCardSlots& slots = AdmProtocolCardSlots();
  // Here the component is demanded before the slot is tested: a card without it raises the error
  // even if no choice function is set.
  auto& choice = Require<ui::TDBObjectChoice>(card, "DBEditFrame_Punishment");
  if (!slots.PunishmentForCriminalRespChoice) return;
  ui::TDataSet* data = card.DataSet();
  slots.PunishmentForCriminalRespChoice(
      choice,
      [data] {
        // The slot is looked up at each question, not at installation, so a function set later is
        // still used. Without one the answer is false and the protocol counts as not used.
        const auto& used = AdmProtocolCardSlots().IsAdmProtocolUsedForCriminalResp;
        return data && used && used(*data);
      },
      [](const std::string& reason) { return SCriminalRespPunishmentPrefix + reason + SCriminalRespPunishmentSuffix; });
}

void InstallPrintQuittanceButton(ui::tCommonViewEditForm& card) {
  TFHBottomButton::Create<TFHPrintQuittanceButton>(card);
}

// One handler serves one pair of fields; a second dependent field needs a second call.
void InstallDependentFieldEnable(ui::tCommonViewEditForm& card, const std::string& leading,
                                 const std::string& dependent) {
  card.AddHandler(std::make_unique<TFHDependentFieldsEnable>(card, leading, dependent));
}

}  // namespace protocolcard

}  // namespace qel
