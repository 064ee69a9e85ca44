// What the protocol's article decides on the card: the article panels, the offender's
// photo for sports-fan articles and the sports-fan file; and the category preset.
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/datetime.h"
#include "protocolcard/protocolcardparts.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/onnewrecordhandler.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const SViolatorPhotoMissing =
    "В базе данных отсутствует фотография нарушителя или его удостоверения личности, сделанная не более одного года "
    "назад (необходима при составлении протоколов по ст.20.31 КоАП РФ). Внесите её в раздел \"Фото нарушителя\". "
    "Продолжить сохранение?";
const char* const SFanWillBeDeleted =
    "Нарушитель будет удален из картотеки лиц, в отношении которых установлен запрет на посещение мест проведения "
    "спортивных соревнований, поскольку протокол составлен по статье, не предполагающей хранение таких сведений.";

namespace protocolcard {

namespace {

// The same column name serves in the protocol's dataset and in STAT_ALG, so it is used both to
// read the article and to select by it.
const char* const fArticle = "ВидНаруш.";
constexpr std::int64_t kNonPaymentAlgorithm = 43;
constexpr std::int64_t kSportsFanAlgorithm = 53;

// Whether the article has the algorithm among its STAT_ALG rows.
bool ArticleHasAlgorithm(ui::TDravoConnection& connection, const core::Variant& article, std::int64_t algorithm) {
  if (article.IsEmptyOrNull()) return false;
  return !ui::CreateDataSetSelector(connection, std::string(snSTAT_ALG), {"КодАлг."},
                                    {{fArticle, article}, {"КодАлг.", core::Variant(algorithm)}})
              ->IsEmpty();
}

// The article's panel: 0 non-payment, 1 sports fan, 2 any other (by its first STAT_ALG row).
int ArticlePanel(ui::TDravoConnection& connection, const core::Variant& article) {
  // No article, no STAT_ALG rows or a null algorithm all lead to the usual panel. Only the first
  // row decides, whereas ArticleHasAlgorithm accepts a match in any row.
  if (article.IsEmptyOrNull()) return 2;
  std::unique_ptr<ui::TDataSet> rows =
      ui::CreateDataSetSelector(connection, std::string(snSTAT_ALG), {"КодАлг."}, {{fArticle, article}});
  if (rows->IsEmpty() || rows->Fields(0).IsNull()) return 2;
  switch (rows->Fields(0).AsInteger()) {
    case kNonPaymentAlgorithm: return 0;
    case kSportsFanAlgorithm: return 1;
    default: return 2;
  }
}

// Keeps one of three article panels visible, following the article of the current record. The
// order of panels_ must match the numbers ArticlePanel returns, because that number is used as the
// index.
class TFHViolationType : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHViolationType(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card),
        panels_{&Require<ui::TComponent>(card, "Crime2025"), &Require<ui::TComponent>(card, "FanCrime"),
                &Require<ui::TComponent>(card, "UsualCrime")},
        fanButton_(Require<ui::TComponent>(card, "Button_AdmFan")) {
    // Record replacement is listened to along with edits, since moving to another protocol changes
    // the article without anyone editing it.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *GetDataSet(), fArticle, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& article, const core::Variant&, ui::TFieldValueChangeKind) { Show(article.get_Value()); });
    // A dataset that is already open has its article in place before the notifier exists, so the
    // first display is made here.
    if (GetDataSet()->Active()) Show(GetDataSet()->FieldByName(fArticle).get_Value());
  }
  const char* ClassName() const override { return "TFHViolationType"; }

 private:
  void Show(const core::Variant& article) {
    // An article whose first row holds algorithm 53 gives 1: "FanCrime" and the fan button are
    // shown, the other two panels are hidden.
    const int shown = ArticlePanel(*GetConnection(), article);
    for (int i = 0; i < 3; ++i) panels_[i]->Visible = i == shown;
    fanButton_.Visible = shown == 1;
  }
  ui::TComponent* panels_[3];
  ui::TComponent& fanButton_;
};

// A new protocol without an offender category takes the first category (of the section's
// object kind when the card was opened from a person's or an organisation's section).
class TFHPresets : public TAFHOnNewRecord {
 public:
  using TAFHOnNewRecord::TAFHOnNewRecord;
  const char* ClassName() const override { return "TFHPresets"; }

 protected:
  void DoOnNewRecord() override {
    ui::TDataSet& data = *GetDataSet();
    ui::TField& category = data.FieldByName("Категория");
    // A category that is already set on the new record is kept.
    if (!category.IsNull()) return;
    std::vector<ui::TSelectorCondition> conditions;
    int objectCategory = 0;
    const auto& sectionCategory = AdmProtocolCardSlots().SectionObjectCategory;
    // The slot may be unset, or may answer false when it has no category to give. The selection
    // then has no condition and takes the first category of the whole table.
    if (sectionCategory && sectionCategory(data, objectCategory))
      conditions.push_back({"КатгОбъект", core::Variant(static_cast<std::int64_t>(objectCategory))});
    std::unique_ptr<ui::TDataSet> first =
        ui::CreateDataSetSelector(*GetConnection(), std::string(snS_NARADM), {"Категория"}, conditions);
    // With no matching category the field stays null.
    if (!first->IsEmpty()) category.set_Value(first->Fields(0).get_Value());
  }
};

// Before a save, asks for confirmation when a person is charged under a sports-fan article and no
// recent photo is on file. The conditions are tested in turn and the first that rules the question
// out ends the check, so the dialog appears only when all of them hold.
class TFHCheckViolatorPhoto : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHCheckViolatorPhoto(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    core::InstallEventHandler(GetDataSet(), ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHCheckViolatorPhoto::OnBeforePost));
  }
  const char* ClassName() const override { return "TFHCheckViolatorPhoto"; }

 private:
  void OnBeforePost(core::TComEvent& event) {
    ui::TDataSetRecordController* controller = GetRecordController();
    // Skips the check when the controller reports that it is already in its posting stage.
    if (controller && controller->PrePostState() == ui::ppsPosting) return;
    ui::TDataSet& data = *GetDataSet();
    ui::TDravoConnection& connection = *GetConnection();
    const ui::TField& offender = data.FieldByName("КодОбъекта");
    if (offender.IsNull()) return;
    int personCategory = 0;
    // The photo concerns persons only: an offender of another category, or a failed lookup of the
    // person category, ends the check.
    if (!TryGetAccObjectCategory(connection, snO_LICO, personCategory) ||
        AccObjectCategoryByObjectCode(connection, offender.get_Value()) != personCategory)
      return;
    if (!ArticleHasAlgorithm(connection, data.FieldByName(fArticle).get_Value(), kSportsFanAlgorithm)) return;
    if (HasRecentPhoto(connection, offender.get_Value(), data.FieldByName("ДатаСостав"))) return;
    // Any answer but OK raises EAbort, which leaves the handler before the post goes on.
    if (ui::MessageDlg(ui::mtConfirmation, SViolatorPhotoMissing, {ui::mrOk, ui::mrCancel}) != ui::mrOk)
      throw ui::EAbort();
  }

  // A photo of the object taken on or after a year before the drawing-up date, or, without
  // a date taken, entered on or after it.
  static bool HasRecentPhoto(ui::TDravoConnection& connection, const core::Variant& object, const ui::TField& drawnUp) {
    using namespace stmtree;
    // The time of day is cut off, so a photo dated on the boundary day still counts. A protocol
    // drawn up on 10 May 2024 at 14:30 gives 10 May 2023; without a drawing-up date, today is the
    // base.
    core::TDateTime since = core::DateOf(drawnUp.IsNull() ? core::Now() : drawnUp.AsDateTime());
    core::DateParts parts = core::DecodeDateTime(since);
    parts.year -= 1;
    // The year before a leap year has no 29 February, so 29 February 2024 becomes 28 February 2023
    // instead of a date that cannot be encoded.
    if (parts.month == 2 && parts.day == 29) parts.day = 28;
    const core::Variant from = core::Variant::FromDateTime(core::EncodeDateTime(parts));
    // The entry date counts only when the date taken is null: an old photo entered recently does
    // not satisfy the check.
    ISelectPtr select =
        QuerySelect()
            ->Column(QRName("p", "КодОбъекта"))
            ->From(std::string(snOB_PHOTO), "p")
            ->Where(And({detail::FieldEquals(connection, snOB_PHOTO, "p", "КодОбъекта", object),
                         Or({Compare(QRName("p", "ДатаФото"), coGreatEqual, Value(from, "DATE")),
                             And({IsNull(QRName("p", "ДатаФото")),
                                  Compare(QRName("p", "ДатаПост."), coGreatEqual, Value(from, "DATE"))})})}));
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->Open();
    return !rows->IsEmpty();
  }
};

// A protocol whose article keeps no sports-fan records loses its fan records on the save:
// the protocol's trigger deletes them in the save's own transaction, so a save that fails
// keeps them.
class TFHDeleteFan : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDeleteFan(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    core::InstallEventHandler(GetDataSet(), ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHDeleteFan::OnBeforePost));
  }
  const char* ClassName() const override { return "TFHDeleteFan"; }

 private:
  void OnBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet& data = *GetDataSet();
    // The mark is removed at the start of each attempt, so one left by an earlier save cannot
    // carry over after the article has changed.
    data.DeleteAttr(kAttrDeleteFanRecords);
    ui::TDravoConnection& connection = *GetConnection();
    const ui::TField& key = data.FieldByName("КодАдмНар.");
    // Without a key there are no fan records to look up, so nothing is asked.
    if (key.IsNull()) return;
    // The article still keeps fan records, so they stay and the mark remains off.
    if (ArticleHasAlgorithm(connection, data.FieldByName(fArticle).get_Value(), kSportsFanAlgorithm)) return;
    if (ui::CreateDataSetSelector(connection, std::string(snADM_FAN), {"КодАдмНар."}, {{"КодАдмНар.", key.get_Value()}})
            ->IsEmpty())
      return;
    // Refusing aborts the save before the mark is set, so the fan records are not marked for
    // deletion.
    if (ui::MessageDlg(ui::mtConfirmation, SFanWillBeDeleted, {ui::mrOk, ui::mrCancel}) != ui::mrOk) throw ui::EAbort();
    data.AddAttr(kAttrDeleteFanRecords, core::Variant(true));
  }
};

// "Карточка учёта болельщика": saves the card and opens the protocol's fan records.
class TFHFanButton : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHFanButton(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card), section_(&Require<ui::TSection_Browser>(card, "Section_AdmFan")) {
    auto& button = Require<ui::TWActionsButton>(card, "Button_AdmFan");
    core::InstallEventHandler(&button, ui::evControlClick, core::EventMethod(this, &TFHFanButton::OnClick));
  }
  const char* ClassName() const override { return "TFHFanButton"; }

 private:
  void OnClick(core::TComEvent&) {
    ui::TDataSet& data = *GetDataSet();
    // In other states there is nothing to save, and the records are opened straight away.
    if (data.State() == ui::dsEdit || data.State() == ui::dsInsert) {
      ui::TDataSetRecordController* controller = GetRecordController();
      // A controller whose Post answers false stops the opening. Without a controller the dataset
      // is posted directly, and the comma expression yields false so that the method goes on.
      if (controller ? !controller->Post() : (data.Post(), false)) return;
    }
    // The section is held through a safe reference and checked at each click, after the save has
    // run.
    ui::TSection_Browser* section = section_.Get();
    if (!section) return;
    // The key is read after the save, so the selection uses the value the record holds by then.
    // The section takes over the new dataset.
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
        *GetConnection(), std::string(snADM_FAN), {}, {{"КодАдмНар.", data.FieldByName("КодАдмНар.").get_Value()}});
    section->SetDataSet(std::move(rows));
  }
  core::TSafeRef<ui::TSection_Browser> section_;
};

}  // namespace

// The card receives ownership of the handler, whose constructor does all the hooking. It needs the
// card's dataset and the named components to exist by then.
void InstallViolationType(ui::tCommonViewEditForm& card) { card.AddHandler(std::make_unique<TFHViolationType>(card)); }
void InstallPresets(ui::tCommonViewEditForm& card) { TAFHOnNewRecord::Create<TFHPresets>(card); }
void InstallCheckViolatorPhoto(ui::tCommonViewEditForm& card) {
  card.AddHandler(std::make_unique<TFHCheckViolatorPhoto>(card));
}
void InstallDeleteFan(ui::tCommonViewEditForm& card) { card.AddHandler(std::make_unique<TFHDeleteFan>(card)); }
void InstallFanButton(ui::tCommonViewEditForm& card) { card.AddHandler(std::make_unique<TFHFanButton>(card)); }

}  // namespace protocolcard

}  // namespace qel
