// The budget code (KBK) and the payment identifier (UIN) of a protocol on its card: worked
// out inside every save, and on request by the card's button (FillSU_ADMKbkAndUin).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/advice.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/log.h"
#include "protocolcard/protocolcardparts.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/core/buttonspanel.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggers/relationtriggers.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "uin/uin.h"

namespace qel {

// The calculation is tied to the data set's save: before it the handler prepares the identifier
// and fills the budget code, after it the handler reports a duplicate or a mismatch. Attributes on
// the data set carry decisions between the button's fill, the handler and the save itself.
// FillSU_ADMKbkAndUin sets them in advance, so the handler accepts the outcome instead of working
// it out or asking again. They must be removed once the fill ends, or a later save would follow an
// old decision.
const char* const SUINNotUnique =
    "Невозможно сформировать значение УИН: вычисленное значение УИН не уникально. Обратитесь к администратору.";
const char* const SUINMismatch =
    "Редактирование записи привело к несоответствию УИН реквизитам адмпротокола. Рассчитанный по номеру и дате "
    "регистрации УИН не соответствует значению УИН редактируемой записи.";
const char* const SKbkNoFiasLink =
    "Значение КБК не может быть рассчитано, поскольку для тер.органа не заполнена ссылка на ФИАС в таблице \"%s\"! "
    "Обратитесь к администратору!";
const char* const SKbkNoRegistrationDate =
    "Значение КБК не может быть рассчитано, поскольку не указана дата регистрации адмпротокола.";
const char* const SKbkNoMapping = "Значение КБК не рассчитано, поскольку не настроено соответствие КБК статье %s! ";
const char* const SChooseKbkCaption = "Укажите КБК для зачисления штрафа";
const char* const SFillKbkAndUinQuestion =
    "Перед заполнением КБК и УИН все данные протокола будут автоматически сохранены в базу данных.\r\nВы "
    "действительно хотите запустить заполнение КБК и УИН?";
const char* const SFillKbkAndUinCaption = "Заполнить КБК и УИН";

namespace {

const char* const fKbk = "КБК";
const char* const fUin = "УИН";
const char* const fArticle = "ВидНаруш.";
const char* const fKbkRegDate = "ДатаРегист";
const char* const fKbkDepart = "КодОМ";

bool KbkIsEditing(const ui::TDataSet& data) { return data.State() == ui::dsEdit || data.State() == ui::dsInsert; }

// The field changed in the edit under way (a new record: it holds a value).
bool Changed(const ui::TField& field) {
  // A new record has no earlier value to compare with, so a filled field counts as changed there
  // and an empty one does not.
  return field.DataSet().State() == ui::dsInsert ? !field.IsNull() : field.FieldChanged();
}

// Stores false and does not delete the request: a present false means "decided, do not calculate",
// while a missing attribute lets the handler before the save decide for itself.
void ResetUINRequest(ui::TDataSet& data) {
  data.AddAttr(kAttrUINRequested, core::Variant(false));
  data.AddAttr(kAttrCalcUIN, core::Variant(false));
  data.DeleteAttr(kAttrUINFirstPart);
}

// Prepares the identifier's first part for the save; a failure is shown, and only an
// identifier that cannot be built for want of the subdivision code lets the save go on.
bool PrepareUINFirstPart(ui::TDataSet& data) {
  try {
    data.AddAttr(kAttrUINRequested, core::Variant(true));
    // CalcUINFirstPart may throw after the request has been set to true; both catch blocks
    // therefore take it back.
    data.AddAttr(kAttrUINFirstPart, core::Variant(CalcUINFirstPart(&data)));
    return true;
  } catch (const ECalcUINWarning& e) {
    // This block must stand before the general one, which would otherwise take the warning too and
    // return false, stopping an ordinary save.
    ResetUINRequest(data);
    core::LogException(e);
    ui::MessageDlg(ui::mtError, e.what());
    return true;
  } catch (const std::exception& e) {
    ResetUINRequest(data);
    core::LogException(e);
    ui::MessageDlg(ui::mtError, e.what());
    // The handler before the save turns this into an abort. FillSU_ADMKbkAndUin ignores the result
    // and goes on to the budget code.
    return false;
  }
}

// The address objects of a department's territorial body: its S_OVD row's "Терр.орган" ->
// REKV_OVD "AOID" -> ADDROBJ.
stmtree::ISelectPtr FiasChain(ui::TDravoConnection& connection, const core::Variant& department) {
  using namespace stmtree;
  // All joins are inner, so a gap at any step (no territorial body, no "AOID", no address object)
  // gives no rows. FillKBK reads an empty result as a missing link.
  return QuerySelect()
      ->Column(QRName("a", "КодАктОбкт"), "ACTIVE")
      ->Column(QRName("a", "КодУровИер"), "LEVEL")
      ->Column(QRName("a", "OKTMO"), "OKTMO")
      ->From(std::string(snS_OVD), "o")
      ->InnerJoin(std::string(snREKV_OVD), "r")
      ->On(Compare(QRName("r", fKbkDepart), coEqual, QRName("o", "Терр.орган")))
      ->InnerJoin(std::string(snADDROBJ), "a")
      ->On(Compare(QRName("a", "AOID"), coEqual, QRName("r", "AOID")))
      ->Where(detail::FieldEquals(connection, snS_OVD, "o", fKbkDepart, department));
}

// The rows come back open and belong to the caller.
std::unique_ptr<ui::TDataSet> KbkOpen(ui::TDravoConnection& connection, const stmtree::ISelectPtr& select) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(stmtree::Cursor()->SetSelect(select));
  rows->Open();
  return rows;
}

// 2 for a department whose territorial body's address object is an active one of level 4
// with an OKTMO ending in three zeros, 1 otherwise.
int GetBudgetLevel(ui::TDravoConnection& connection, const core::Variant& department) {
  std::unique_ptr<ui::TDataSet> rows = KbkOpen(connection, FiasChain(connection, department));
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const std::string oktmo = rows->FieldByName("OKTMO").AsString();
    // Example: active, level 4 and OKTMO "12345000" give 2; "12345001" gives 1. The length is
    // tested first because size() - 3 would wrap around on a shorter string.
    if (!rows->FieldByName("ACTIVE").IsNull() && rows->FieldByName("ACTIVE").AsInteger() == 1 &&
        !rows->FieldByName("LEVEL").IsNull() && rows->FieldByName("LEVEL").AsInteger() == 4 && oktmo.size() >= 3 &&
        oktmo.compare(oktmo.size() - 3, 3, "000") == 0)
      return 2;
  }
  // Also the answer when the chain gives no rows.
  return 1;
}

std::string KbkTableCaption(ui::TDravoConnection& connection, std::string_view table) {
  dataschema::ITableSpecPtr spec;
  if (connection.GetDBSchemaSpec()->TryGetTableSpec(std::string(table), spec) && !spec->Caption().empty())
    return spec->Caption();
  return std::string(table);
}

// A Null value alone would not tell a cancelled choice from a missing mapping. FillKBK lets the
// save go on after the second but not after the first.
struct TKbkChoice {
  core::Variant Value;     // the chosen "КБК"; Null: none (cancelled, or no mapping)
  bool NoMapping = false;  // the article has no ADM_KBK rows for the period
};

// The budget codes of the article for the period (from 2020 or before it), the budget level
// narrowing several rows of a protocol registered before 2020.
TKbkChoice ChooseKBK(ui::TDataSet& data, bool isNewKbk) {
  using namespace stmtree;
  ui::TDravoConnection& connection = detail::ConnectionOf(data);
  const core::Variant article = data.FieldByName(fArticle).get_Value();
  const core::Variant start = core::Variant::FromDateTime(core::EncodeDate(2020, 1, 1));
  // Without a level the article and the period alone decide. With one, rows of level 0 are kept as
  // well: level 2 keeps rows of 0 and 2 and drops those of 1.
  auto codes = [&](std::optional<int> level) {
    std::vector<IPredicatePtr> where = {
        detail::FieldEquals(connection, snADM_KBK, "k", fArticle, article),
        Compare(QRName("k", "ДатаПост."), isNewKbk ? coGreatEqual : coLess, Value(start, "DATE"))};
    if (level)
      where.push_back(Or({detail::FieldEquals(connection, snADM_KBK, "k", "КодБюджУр", core::Variant(std::int64_t{0})),
                          detail::FieldEquals(connection, snADM_KBK, "k", "КодБюджУр",
                                              core::Variant(static_cast<std::int64_t>(*level)))}));
    ISelectPtr select =
        QuerySelect()->Column(QRName("k", "КодКБК"), "CODE")->From(std::string(snADM_KBK), "k")->Where(And(where));
    std::vector<core::Variant> found;
    std::unique_ptr<ui::TDataSet> rows = KbkOpen(connection, select);
    for (rows->First(); !rows->Eof(); rows->Next()) found.push_back(rows->Fields(0).get_Value());
    return found;
  };
  // Mapping rows hold the code's key, while the protocol stores the "КБК" value itself, read here
  // from S_KBK. A key without a row gives Null, which FillKBK treats as no choice.
  auto kbkOf = [&](const core::Variant& code) {
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(connection, std::string(snS_KBK), {fKbk}, {{"КодКБК", code}});
    return row->IsEmpty() ? core::Variant::Null() : row->Fields(0).get_Value();
  };

  std::vector<core::Variant> found = codes(std::nullopt);
  TKbkChoice choice;
  if (found.empty()) {
    std::string name;
    std::unique_ptr<ui::TDataSet> named =
        ui::CreateDataSetSelector(connection, std::string(snSPR039), {"Название"}, {{fArticle, article}});
    // The warning is shown even if the article has no row in the reference table; its name is then
    // blank.
    if (!named->IsEmpty()) name = named->Fields(0).AsString();
    ui::MessageDlg(ui::mtWarning, core::Format(SKbkNoMapping, {name}) + core::stCallToAdm);
    choice.NoMapping = true;
    return choice;
  }
  if (found.size() == 1) {
    choice.Value = kbkOf(found.front());
    return choice;
  }
  // Example: two old codes, one of level 1 and one of level 2, in a department of level 2 leave a
  // single code, which is taken without a dialog. New codes are not narrowed, and several of them
  // go straight to the person.
  if (!isNewKbk) {
    found = codes(GetBudgetLevel(connection, data.FieldByName(fKbkDepart).get_Value()));
    if (found.size() == 1) {
      choice.Value = kbkOf(found.front());
      return choice;
    }
  }
  ISelectPtr offered = QuerySelect()->Column(SAsterisk("s"))->From(std::string(snS_KBK), "s");
  if (!found.empty()) {
    std::vector<IPredicatePtr> any;
    for (const core::Variant& code : found)
      any.push_back(detail::FieldEquals(connection, snS_KBK, "s", "КодКБК", code));
    offered->Where(Or(any));
  } else {
    // The narrowing can leave no code at all. A condition that is never true then keeps the list
    // empty; with no condition the dialog would offer the whole table.
    offered->Where(Compare(Expression("1"), coEqual, Expression("0")));
  }
  std::unique_ptr<ui::TDataSet> chosen;
  if (CreateDialogRecordSelector(&connection, std::string(snS_KBK))
          ->SetCaption(SChooseKbkCaption)
          .SetRequest(Cursor()->SetSelect(offered))
          .Choice(chosen) &&
      chosen)
    choice.Value = chosen->FieldByName(fKbk).get_Value();
  return choice;
}

// Fills "КБК"; the answer is kept in "3LEUOE1AN" whatever it is.
bool FillKBK(ui::TDataSet& data) {
  ui::TDravoConnection& connection = detail::ConnectionOf(data);
  auto answer = [&](bool result) {
    // The handler before the save looks only at whether this attribute exists, so even a false
    // answer keeps it from asking a second time in the same save.
    data.AddAttr(kAttrKbkFilled, core::Variant(result));
    return result;
  };
  const core::Variant department = data.FieldByName(fKbkDepart).get_Value();
  // Required of every protocol, also where the budget level is not needed later.
  if (KbkOpen(connection, FiasChain(connection, department))->IsEmpty()) {
    ui::MessageDlg(ui::mtWarning, core::Format(SKbkNoFiasLink, {KbkTableCaption(connection, snREKV_OVD)}));
    return answer(false);
  }
  const ui::TField& registered = data.FieldByName(fKbkRegDate);
  if (registered.IsNull()) {
    ui::MessageDlg(ui::mtWarning, SKbkNoRegistrationDate);
    return answer(false);
  }
  // The time of day is dropped: 31.12.2019 23:50 is still the old period, 01.01.2020 00:00 already
  // the new one.
  const bool isNewKbk = core::DateOf(registered.AsDateTime()) >= core::EncodeDate(2020, 1, 1);
  const TKbkChoice choice = ChooseKBK(data, isNewKbk);
  // A missing mapping has been reported and is no obstacle: "КБК" stays as it was and the save
  // continues. A cancelled choice, on the next line, counts as a refusal.
  if (choice.NoMapping) return answer(true);
  if (choice.Value.IsEmptyOrNull()) return answer(false);
  data.FieldByName(fKbk).set_Value(choice.Value);
  return answer(true);
}

class TFHCalculateKBKAndUIN : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHCalculateKBKAndUIN(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    core::InstallEventHandler(GetDataSet(), ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHCalculateKBKAndUIN::OnBeforePost));
    core::InstallEventHandler(GetDataSet(), ui::evDataSetAfterPost,
                              core::EventMethod(this, &TFHCalculateKBKAndUIN::OnAfterPost));
  }
  const char* ClassName() const override { return "TFHCalculateKBKAndUIN"; }

 private:
  void OnBeforePost(core::TComEvent& event) {
    ui::TDataSet& data = *GetDataSet();
    // Removes what an earlier failed save may have left, so that OnAfterPost reports only a
    // duplicate found in this one.
    data.DeleteAttr(kAttrUINNotUnique);
    // Passed on first, so the decisions below see the field values as the other handlers leave
    // them.
    core::PassEvent(event);
    // Three cases: no attribute, and ShouldCalculateUIN decides; true, and the first part is
    // already prepared by the fill; false, and nothing is calculated even if the fields would
    // allow it.
    const bool requested = data.HasAttr(kAttrUINRequested);
    const bool fresh = !requested && ShouldCalculateUIN(&data, false);
    const bool compute = fresh || (requested && data.get_Attr(kAttrUINRequested).AsBool());
    data.AddAttr(kAttrCalcUIN, core::Variant(compute));
    if (!compute) {
      data.DeleteAttr(kAttrUINFirstPart);
    } else if (fresh && !PrepareUINFirstPart(data)) {
      // The failed preparation left the request at false. Deleting it lets the next attempt to
      // save decide afresh.
      data.DeleteAttr(kAttrUINRequested);
      throw ui::EAbort();
    }
    // The need for the comparison is settled now, while the data set still knows which fields this
    // edit changed. It concerns only a protocol that already has an identifier.
    checkAfterSave_ = false;
    if (!data.FieldByName(fUin).IsNull())
      for (const std::string& name : GetFieldForCalcUINNames())
        if (Changed(data.FieldByName(name))) {
          checkAfterSave_ = ShouldCalculateUIN(&data, true);
          break;
        }
    bool decisionChanged = false;
    // The budget code follows these four fields; a save that touches none of them leaves it alone,
    // even if it is empty.
    for (const char* name : {"Наказание", "Определен.", "КодОргРеш.", fArticle})
      decisionChanged = decisionChanged || Changed(data.FieldByName(name));
    if (!decisionChanged || data.HasAttr(kAttrKbkFilled)) return;
    // A decision that is not such a fine has no budget code, so an earlier value is removed
    // instead of kept.
    if (!AdmProtocol_IsFineAdministratedByTerrOrganInflicted(data)) {
      data.FieldByName(fKbk).Clear();
    } else if (!FillKBK(data)) {
      // Forgets the refusal together with the aborted save; otherwise the next save would find the
      // attribute and skip the budget code.
      data.DeleteAttr(kAttrKbkFilled);
      throw ui::EAbort();
    }
  }

  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet& data = *GetDataSet();
    if (data.HasAttr(kAttrUINNotUnique)) {
      // Removed before the throw, so the same duplicate is not reported again after a later save.
      data.DeleteAttr(kAttrUINNotUnique);
      throw core::EError(SUINNotUnique);
    }
    if (!checkAfterSave_) return;
    // Lowered before the calculation, so an exception from it leaves no comparison pending.
    checkAfterSave_ = false;
    std::string computed;
    try {
      computed = CalcUIN(&data, CalcUINFirstPart(&data));
    } catch (const ECalcUINError&) {
      // An identifier that cannot be worked out gives nothing to compare with, so no warning
      // follows.
      return;
    }
    // Only a warning: the record is already saved and its identifier stays unchanged.
    if (computed != data.FieldByName(fUin).AsString()) ui::MessageDlg(ui::mtWarning, SUINMismatch);
  }

  bool checkAfterSave_ = false;
};

class TFHKbkAndUinButton : public TFHBottomButton {
 public:
  explicit TFHKbkAndUinButton(ui::tCommonViewEditForm& card) : TFHBottomButton(card, SFillKbkAndUinCaption) {}
  const char* ClassName() const override { return "TFHKbkAndUinButton"; }

  void DoClick() override {
    // Asked first because the fill saves whatever else has been entered on the card.
    if (ui::MessageDlg(ui::mtConfirmation, SFillKbkAndUinQuestion, {ui::mrYes, ui::mrNo}, ui::mrYes) != ui::mrYes)
      return;
    FillSU_ADMKbkAndUin(*GetDataSet());
    // Both fields may hold values now, which disables the button.
    UpdateButtonState();
  }
  void UpdateButtonState() override {
    ui::TDataSet* data = GetDataSet();
    ui::TDataSetRecordController* controller = GetRecordController();
    // The record controller's answer takes precedence; the form's read-only flag counts only where
    // there is no controller.
    const bool canChange = controller ? controller->CanChangeRecord() : !Form().ReadOnly();
    Button().Enabled =
        data && data->Active() && canChange && (data->FieldByName(fKbk).IsNull() || data->FieldByName(fUin).IsNull());
  }
};

}  // namespace

void FillSU_ADMKbkAndUin(ui::TDataSet& data) {
  if (!IsProtocolEditEnabled(data)) throw ui::EAbort(kProtocolTransferredText);
  // Both decisions start unset, so leftovers of an earlier save cannot steer this one.
  data.DeleteAttr(kAttrUINRequested);
  data.DeleteAttr(kAttrKbkFilled);
  ui::TDataSetRecordController* controller = ui::GetRecordController(&data);
  // With a controller a refused save becomes an abort, which also stops the fill. Without one the
  // data set is posted directly and the validate flag has no effect.
  auto post = [&](bool validate) {
    if (controller) {
      if (!controller->Post(validate)) throw ui::EAbort();
    } else {
      data.Post();
    }
  };
  bool posted = false;
  // Changes already entered are saved first, with validation, and apart from the fill: if the fill
  // fails later, its Cancel() does not lose them.
  if (KbkIsEditing(data)) {
    post(true);
    posted = true;
  }
  try {
    data.Edit();
    // An existing identifier is never recalculated here; the request is set to false, so the save
    // leaves it alone as well.
    if (data.FieldByName(fUin).IsNull())
      PrepareUINFirstPart(data);
    else
      ResetUINRequest(data);
    // The preparation sets attributes only and changes no field, so the edit has to be marked as
    // modified explicitly.
    data.ForceModified();
    // The result is not used: if no budget code is chosen, the identifier is still saved. The kept
    // answer stops the handler from opening the choice again during the post.
    FillKBK(data);
    if (!data.HasAttr(kAttrUINRequested) && !data.HasAttr(kAttrKbkFilled)) {
      data.Cancel();
    } else {
      data.ForceModified();
      // Validates only if the first save did not: a card being edited gives post(true) and then
      // post(false), a record merely viewed gives a single post(true).
      post(!posted);
    }
  } catch (...) {
    // Whatever failed, the decisions are withdrawn and the open edit is dropped before the error
    // goes on, so the data set is ready for an ordinary save.
    data.DeleteAttr(kAttrUINRequested);
    data.DeleteAttr(kAttrKbkFilled);
    if (KbkIsEditing(data)) data.Cancel();
    throw;
  }
  // From here on an ordinary save makes its own decisions again.
  data.DeleteAttr(kAttrUINRequested);
  data.DeleteAttr(kAttrKbkFilled);
}

namespace protocolcard {

void InstallKbkAndUin(ui::tCommonViewEditForm& card) {
  // The button depends on this handler: its fill only prepares attributes and "КБК", and the
  // checks around the save are done by the handler on the same data set.
  card.AddHandler(std::make_unique<TFHCalculateKBKAndUIN>(card));
  TFHBottomButton::Create<TFHKbkAndUinButton>(card);
}

}  // namespace protocolcard

}  // namespace qel
