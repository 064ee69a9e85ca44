// The decision part of the protocol card: punishments and the fields their terms open, the
// entry into force, the fine collection lock, the decision maker and the resolution number.
#include <array>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "dataschema/configdefaults.h"
#include "dataschema/projparams.h"
#include "protocolcard/protocolcardparts.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/core/objectnames.h"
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

namespace qel::protocolcard {

namespace {

// Keeps the decision fields of the protocol card consistent by reacting to changes of single
// dataset fields. The category and the article narrow the two punishment choices, and the
// algorithm codes of the chosen punishments decide which term fields are enabled and which panels
// are shown. Dates and the deciding official fill in dependent fields. The handlers are
// independent, each added by its own install function, and share state only through the card's
// dataset and record controller. Two of them disable the same collection fields, which is why each
// passes its own reason to the controller.
const char* const fCategory = "Категория";
const char* const fPunishmentArticle = "ВидНаруш.";
const char* const fPunishment = "Наказание";
const char* const fAdditional = "ДопНаказан";
const char* const fAlgorithm = "КодАлг.";

// The category and article conditions go to the same two choices, so each is set under its own
// key.
const char* const kLegalEntityRequest = "2J9EVBV8B";
const char* const kArticleRequest = "SZNLNE9R";
const char* const kTermReason = "8C5HZPAH8";
const char* const kCollectionLockReason = "B4U5UQVQ4";
constexpr std::int64_t kLegalEntityCategory = 2;

// A punishment's kind of term: the fields it opens.
struct TTermKind {
  std::int64_t Algorithm;
  std::array<const char*, 3> Fields;  // nullptr ends the list
};
// Code 7 opens three fields and each other code opens one; nullptr fills the unused places and
// stops the reading of a row. A code that is not listed opens none of these fields. OnPunishment
// repeats the codes when it sets the visibility of the panels, so a new kind of term has to be
// added in both places.
constexpr std::array<TTermKind, 5> kTermKinds = {{{7, {"СуммаШтраф", "ШтрафВзыск", "ДатаВзыск."}},
                                                  {9, {"Срок(мес)", nullptr, nullptr}},
                                                  {10, {"Арест(сут)", nullptr, nullptr}},
                                                  {36, {"Срок(час)", nullptr, nullptr}},
                                                  {41, {"СрокЗапрет", nullptr, nullptr}}}};

// Handlers that set choices, enabling and visibility also need to run when another record is
// shown. Those that write values into the record listen to edits only, so that moving to another
// record does not overwrite what is stored there.
const ui::TFieldValueChangeKinds kBothKinds = ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced});
const ui::TFieldValueChangeKinds kPunishmentEdits = ui::FieldChangeKinds({ui::fvcEdited});

class TFHPunishment : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPunishment(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card),
        punishment_(Require<ui::TDBObjectChoice>(card, "DBEditFrame_Punishment")),
        additional_(Require<ui::TDBObjectChoice>(card, "DBEditFrame_AdditionalPunishment")),
        months_(Require<ui::TComponent>(card, "DBEditFrame_PeriodInMonths")),
        additionalMonths_(Require<ui::TComponent>(card, "DBEditFrame_PeriodInMonths_")),
        arrest_(Require<ui::TComponent>(card, "DBEditFrame_ArrestTime")),
        fine_(Require<ui::TComponent>(card, "DBEditFrame_Fine")),
        hours_(Require<ui::TComponent>(card, "DBEditFrame_PeriodInHours")),
        ban_(Require<ui::TComponent>(card, "Panel_BanTerm")),
        additionalBan_(Require<ui::TComponent>(card, "Panel_BanTerm_")) {
    ui::TDataSet& data = *GetDataSet();
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, fCategory, kBothKinds,
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnCategory(field); });
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, fPunishmentArticle, kBothKinds,
        [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind kind) {
          // The condition is built from the article, so a replaced record with the same article
          // keeps the current one and saves the queries. The articleSeen_ flag lets the first
          // notification through even if both values are equal, for instance both null, so that
          // the condition is set at least once.
          if (kind == ui::fvcRecordReplaced && field.get_Value() == old && articleSeen_) return;
          articleSeen_ = true;
          OnArticle(field);
        });
    // Both punishments lead to the same method, because a term field stays open while either of
    // them needs it.
    for (const char* name : {fPunishment, fAdditional})
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, data, name, kBothKinds,
          [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind kind) { OnPunishment(kind); });
    // A dataset that is already open gets its state at once instead of waiting for the next
    // change. Passing the record-replaced kind sets enabling and visibility without clearing
    // stored terms.
    if (data.Active()) OnPunishment(ui::fvcRecordReplaced);
  }
  const char* ClassName() const override { return "TFHPunishment"; }

 private:
  void OnCategory(ui::TField& category) {
    using namespace stmtree;
    // Stays null for an empty category or one other than 2, and the null is still passed to both
    // choices, replacing the condition left by an earlier category. With category 2 the choices
    // are limited to rows whose "ЮридичЛицо" is 1.
    IPredicatePtr legalOnly;
    if (!category.IsNull() && category.AsInteger() == kLegalEntityCategory)
      legalOnly = Compare(QRName("t", "ЮридичЛицо"), coEqual, Value(core::Variant(std::int64_t{1}), "INTEGER"));
    for (ui::TDBObjectChoice* choice : {&punishment_, &additional_}) choice->SetRequest(kLegalEntityRequest, legalOnly);
  }

  void OnArticle(ui::TField& article) {
    using namespace stmtree;
    ui::TDravoConnection& connection = *GetConnection();
    IPredicatePtr allowed;
    // The list is applied only if STAT_043 has at least one row for the article. An empty article,
    // or one without rows, sets a null condition instead of one that no listed punishment could
    // meet.
    if (!article.IsNull() && !ui::CreateDataSetSelector(connection, std::string(snSTAT_043), {fPunishment},
                                                        {{fPunishmentArticle, article.get_Value()}})
                                  ->IsEmpty()) {
      // The subquery is tied to the outer row "t", the punishment being offered, so it asks
      // whether this very punishment is listed for the article.
      ISelectPtr ofArticle =
          QuerySelect()
              ->Column(QRName("s", fPunishment))
              ->From(std::string(snSTAT_043), "s")
              ->Where(And({detail::FieldEquals(connection, snSTAT_043, "s", fPunishmentArticle, article.get_Value()),
                           Compare(QRName("s", fPunishment), coEqual, QRName("t", fPunishment))}));
      // A punishment passes when it is listed for the article, when its "ИерархРеш" is null, or
      // when that code does not match 002.000.000. The article's list therefore restricts only the
      // punishments that match this code.
      allowed =
          Or({Exists(ofArticle), IsNull(QRName("t", "ИерархРеш")),
              Not(CompareCode(QRName("t", "ИерархРеш"), ccoCodeAll, Value(CodeFromDecimalLevels("002.000.000"))))});
    }
    for (ui::TDBObjectChoice* choice : {&punishment_, &additional_}) choice->SetRequest(kArticleRequest, allowed);
  }

  // Returns 0 for an empty punishment, a punishment without a row in SPR043 and a row without a
  // code. As 0 is not in kTermKinds, all three cases open no term field. Each call with a filled
  // punishment runs a query.
  std::int64_t AlgorithmOf(const ui::TField& punishment) {
    if (punishment.IsNull()) return 0;
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(*GetConnection(), std::string(snSPR043), {fAlgorithm},
                                                                  {{fPunishment, punishment.get_Value()}});
    return row->IsEmpty() || row->Fields(0).IsNull() ? 0 : row->Fields(0).AsInteger();
  }

  void OnPunishment(ui::TFieldValueChangeKind kind) {
    ui::TDataSet& data = *GetDataSet();
    if (!data.Active()) return;
    const std::int64_t main = AlgorithmOf(data.FieldByName(fPunishment));
    const std::int64_t extra = AlgorithmOf(data.FieldByName(fAdditional));
    ui::TDataSetRecordController* controller = GetRecordController();
    const bool editing = data.State() == ui::dsEdit || data.State() == ui::dsInsert;
    for (const TTermKind& term : kTermKinds) {
      // One punishment is enough to open a field. With main 7 and additional 9 the three fine
      // fields and "Срок(мес)" are enabled, and the fields of 10, 36 and 41 are disabled.
      const bool enabled = main == term.Algorithm || extra == term.Algorithm;
      for (const char* name : term.Fields) {
        if (!name) break;
        // Has to be read before SetFieldEnabled changes the answer. Without a controller the field
        // counts as enabled.
        const bool wasEnabled = !controller || controller->IsFieldEnabled(name);
        if (controller) controller->SetFieldEnabled(this, kTermReason, name, enabled);
        ui::TField& field = data.FieldByName(name);
        // A value is dropped only when a user's edit has just closed its field on a record being
        // edited. Showing another record never clears anything here, and a field that was already
        // closed before the change keeps its value.
        if (kind == ui::fvcEdited && editing && wasEnabled && !enabled && !field.IsNull()) field.Clear();
      }
    }
    // Months and ban have a separate control for each punishment, while arrest, fine and hours
    // share one control that appears if either punishment needs it.
    months_.Visible = main == 9;
    ban_.Visible = main == 41;
    arrest_.Visible = main == 10 || extra == 10;
    fine_.Visible = main == 7 || extra == 7;
    hours_.Visible = main == 36 || extra == 36;
    // The additional control appears only if the main punishment does not already show the same
    // term. With 9 in both, only months_ is visible; with main 7 and additional 9, fine_ and
    // additionalMonths_ are.
    additionalMonths_.Visible = extra == 9 && main != 9;
    additionalBan_.Visible = extra == 41 && main != 41;
  }

  ui::TDBObjectChoice& punishment_;
  ui::TDBObjectChoice& additional_;
  ui::TComponent& months_;
  ui::TComponent& additionalMonths_;
  ui::TComponent& arrest_;
  ui::TComponent& fine_;
  ui::TComponent& hours_;
  ui::TComponent& ban_;
  ui::TComponent& additionalBan_;
  // Becomes true with the first article notification that is handled and is not reset afterwards.
  bool articleSeen_ = false;
};

// The resolution comes into force eleven days after it was handed over.
class TFHComingIntoEffectByHandingDate : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHComingIntoEffectByHandingDate(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *GetDataSet(), "ДатаВручен", kPunishmentEdits,
        [](ui::TField& handed, const core::Variant&, ui::TFieldValueChangeKind) {
          // Clearing the handing date leaves an effective date that was already set.
          if (handed.IsNull()) return;
          // The time of day is cut off before the days are added: handed over on 10 March at 15:40
          // gives 21 March at 00:00.
          handed.DataSet()
              .FieldByName("ДатаВступл")
              .set_Value(core::Variant::FromDateTime(core::DateOf(handed.AsDateTime()) + 11));
        });
  }
  const char* ClassName() const override { return "TFHComingIntoEffectByHandingDate"; }
};

// The installation may forbid entering the collected fine on the card.
class TFHPenaltyAllowing : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPenaltyAllowing(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card), locked_(dataschema::ReadBooleanDefault("ЗапрКонтрШтраф", false)) {
    // The lock is applied again for each record the controller prepares, in addition to the call
    // below for the current state.
    if (ui::TDataSetRecordController* controller = GetRecordController())
      core::InstallEventHandler(controller, ui::evPrepareRecord,
                                core::EventMethod(this, &TFHPenaltyAllowing::OnPrepare));
    Apply();
  }
  const char* ClassName() const override { return "TFHPenaltyAllowing"; }

 private:
  void OnPrepare(core::TComEvent& event) {
    core::PassEvent(event);
    Apply();
  }
  void Apply() {
    ui::TDataSetRecordController* controller = GetRecordController();
    // The lock works only through the record controller; on a card without one nothing is
    // disabled.
    if (!controller) return;
    for (const char* name : {"ШтрафВзыск", "ДатаВзыск."})
      controller->SetFieldEnabled(this, kCollectionLockReason, name, !locked_);
  }
  // Read once when the card is built, so a changed setting takes effect on the next card.
  bool locked_;
};

// The project parameter takes precedence, even when its value is null; the defaults are asked only
// if no such parameter exists. With neither, the result stays empty, which the caller has to
// check.
core::Variant ChiefEmployee() {
  if (auto param = dataschema::FindPublicProjParam("СотрНачРОВД")) return param->get_Value();
  core::Variant value;
  dataschema::TryGetDefaults("СотрНачРОВД", value);
  return value;
}

// Who decided: the abbreviated name follows the deciding official; a decision date entered
// without a deciding official takes the department's chief.
class TFHMadeDecision : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHMadeDecision(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    ui::TDataSet& data = *GetDataSet();
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, "ПринялРеш", kPunishmentEdits,
        [this](ui::TField& official, const core::Variant&, ui::TFieldValueChangeKind) { OnOfficial(official); });
    new ui::TFHDataSetFieldValueChangeNotifier(*this, data, "ДатаРешен", kPunishmentEdits,
                                               [](ui::TField& date, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 ui::TDataSet& protocol = date.DataSet();
                                                 // The test looks at the official's name, not at
                                                 // "ПринялРеш", so a name already present keeps the
                                                 // chief from being put in. Clearing the date changes
                                                 // nothing.
                                                 if (date.IsNull() || !protocol.FieldByName("КемНаказан").IsNull())
                                                   return;
                                                 const core::Variant chief = ChiefEmployee();
                                                 // Without a configured chief the official is left as
                                                 // it was.
                                                 if (!chief.IsEmptyOrNull())
                                                   protocol.FieldByName("ПринялРеш").set_Value(chief);
                                               });
  }
  const char* ClassName() const override { return "TFHMadeDecision"; }

 private:
  void OnOfficial(ui::TField& official) {
    // Stays empty when the slot has no lookup, the official is cleared or the lookup finds no
    // name. The name is then cleared, so the previous official's name does not remain beside the
    // new value.
    std::string fullName;
    const auto& lookup = AdmProtocolCardSlots().GetFIOByOper;
    if (lookup && !official.IsNull()) lookup(*GetConnection(), official.get_Value(), fullName);
    ui::TField& name = official.DataSet().FieldByName("КемНаказан");
    if (fullName.empty())
      name.Clear();
    else
      name.set_Value(core::Variant(AbbreviateFIO(fullName)));
  }
};

// A resolution dated without a number takes the protocol's journal number.
class TFHResolutionNumberPreset : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHResolutionNumberPreset(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *GetDataSet(), "ДатаРешен", kPunishmentEdits,
        [](ui::TField& date, const core::Variant&, ui::TFieldValueChangeKind) {
          ui::TDataSet& protocol = date.DataSet();
          ui::TField& resolution = protocol.FieldByName("N постановления");
          // A number that is already there is kept when the date changes, and clearing the date
          // does not remove the number.
          if (date.IsNull() || !resolution.IsNull()) return;
          // The journal number is copied as text at this moment; a later change of "N протокол" is
          // not carried over by this handler.
          resolution.set_Value(core::Variant(protocol.FieldByName("N протокол").AsString()));
        });
  }
  const char* ClassName() const override { return "TFHResolutionNumberPreset"; }
};

}  // namespace

// The card takes ownership of the handler. Each call adds another one, so a card should get each
// install call once.
void InstallPunishment(ui::tCommonViewEditForm& card) { card.AddHandler(std::make_unique<TFHPunishment>(card)); }
void InstallComingIntoEffectByHandingDate(ui::tCommonViewEditForm& card) {
  card.AddHandler(std::make_unique<TFHComingIntoEffectByHandingDate>(card));
}
void InstallPenaltyAllowing(ui::tCommonViewEditForm& card) {
  card.AddHandler(std::make_unique<TFHPenaltyAllowing>(card));
}
void InstallMadeDecision(ui::tCommonViewEditForm& card) { card.AddHandler(std::make_unique<TFHMadeDecision>(card)); }
void InstallResolutionNumberPreset(ui::tCommonViewEditForm& card) {
  card.AddHandler(std::make_unique<TFHResolutionNumberPreset>(card));
}

}  // namespace qel::protocolcard
