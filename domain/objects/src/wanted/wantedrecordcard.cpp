#include "qel/objects/wantedrecordcard.h"

#include <cstdint>
#include <memory>
#include <utility>

#include <string>
#include <vector>

#include "cardutils/editifbrowsing.h"
#include "cardutils/preparedrecordfollower.h"
#include "wanted/wantedweaponpart.h"
#include "core/events.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/cardsavechecks.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const kWantedPlotFrame = "DBEditFrame_SearchPlot";
const char* const kWantedCategoryFrame = "DBEditFrame_MatterCategory";
const char* const kWantedCategoryRequest = "58VBNWT8";
const char* const SWantedPlotRequired = "Необходимо заполнить фабулу розыска.";
const char* const kWantedBelongsFrame = "DBEditFrame_WeaponBelongs";
const char* const kWantedBelongsRequest = "BTUFLZ2RV";
const char* const kWantedTriadLock = "3ZBOXURA4";
const char* const evWantedObjectChanged = "4C32Y0SC9";

using namespace stmtree;

namespace {

// The accounting-object categories of documents and of things.
constexpr std::uint8_t kDocumentCategory = 10;
constexpr std::uint8_t kThingCategory = 11;

// The registration categories offered fit the kind of the wanted object.
class TFHMatterCategoryRequest : public TFHPreparedRecordFollower {
 public:
  explicit TFHMatterCategoryRequest(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) {
    Apply();
    Follow(false);
  }
  const char* ClassName() const override { return "TFHMatterCategoryRequest"; }

 protected:
  void Apply() override {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    ui::TField* object = data ? data->FindField("КодОбъекта") : nullptr;
    if (!object || !connection) return;
    const std::uint8_t category =
        ui::SFieldIsNull(*object) ? 0 : AccObjectCategoryByObjectCode(*connection, object->get_Value());
    if (category == lastCategory_) return;
    lastCategory_ = category;
    auto* choice = Form().FindComponentAs<ui::TDBObjectChoice>(kWantedCategoryFrame);
    if (!choice) return;
    const char* mark = category == kDocumentCategory ? "РозДокум" : category == kThingCategory ? "РозВещи" : nullptr;
    if (!mark) {
      choice->RemoveRequest(kWantedCategoryRequest);
      return;
    }
    choice->SetRequest(kWantedCategoryRequest,
                       Compare(QRName("t", mark), coEqual, Value(core::Variant(true), "BOOLEAN")));
  }

 private:
  std::uint8_t lastCategory_ = 0;
};

constexpr const char* kObjectField = "КодОбъекта";
constexpr const char* kBelongsField = "КодПринадл";

// The part's object key stays the wanted record's object.
class TFHSearchObjectSynchronize : public ui::TCommonViewEditFormHandler {
 public:
  TFHSearchObjectSynchronize(ui::tCommonViewEditForm& form, const std::string& fieldName, const std::string& partName)
      : TCommonViewEditFormHandler(form), target_(ui::JoinFieldName(partName, fieldName)) {
    ui::TDataSet* data = GetDataSet();
    if (!data || !data->FindField(kObjectField) || !data->FindField(target_)) return;
    new ui::TFHDataSetFieldValueChangeNotifier(*this, *data, kObjectField, ui::FieldChangeKinds({ui::fvcEdited}),
                                               [this](ui::TField& object, const core::Variant&,
                                                      ui::TFieldValueChangeKind) { Copy(object.DataSet()); });
    core::InstallEventHandler(data, evWantedObjectChanged,
                              core::EventMethod(this, &TFHSearchObjectSynchronize::OnObjectEvent));
    if (data->Active() && data->State() == ui::dsInsert) Copy(*data);
  }
  const char* ClassName() const override { return "TFHSearchObjectSynchronize"; }

 private:
  void OnObjectEvent(core::TComEvent& event) {
    core::PassEvent(event);
    if (ui::TDataSet* data = GetDataSet()) Copy(*data);
  }
  void Copy(ui::TDataSet& data) {
    ui::TField& target = data.FieldByName(target_);
    const ui::TField& object = data.FieldByName(kObjectField);
    if (ui::SFieldIsNull(object) ? ui::SFieldIsNull(target)
                                 : !ui::SFieldIsNull(target) && target.get_Value() == object.get_Value())
      return;
    EditIfBrowsing(data);
    if (ui::SFieldIsNull(object))
      target.Clear();
    else
      target.set_Value(object.get_Value());
  }

  std::string target_;
};

// Who lost the weapon decides whom it belongs to when only one belonging fits.
class TFHWeaponBelongsByWhoLose : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHWeaponBelongsByWhoLose(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* data = GetDataSet();
    const std::string lostBy = ui::JoinFieldName(kWantedWeaponPart, "КемУтрачен");
    if (!data || !data->FindField(lostBy) || !data->FindField(ui::JoinFieldName(kWantedWeaponPart, kBelongsField))) return;
    new ui::TFHDataSetFieldValueChangeNotifier(*this, *data, lostBy, ui::FieldChangeKinds({ui::fvcEdited}),
                                               [this](ui::TField& field, const core::Variant&,
                                                      ui::TFieldValueChangeKind) { Apply(field.DataSet()); });
  }
  const char* ClassName() const override { return "TFHWeaponBelongsByWhoLose"; }

 private:
  void Apply(ui::TDataSet& data) {
    auto* choice = Form().FindComponentAs<ui::TDBObjectChoice>(kWantedBelongsFrame);
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (!choice || !connection) return;
    // The rows the choice offers now: its requests, with the values bound to them.
    ISelectPtr select = QuerySelect()->Column(QRName("t", kBelongsField))->From(std::string(snS_ORBLNG), "t");
    if (IPredicatePtr request = choice->CompositeRequest()) select->Where(request);
    std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->Open();
    if (rows->IsEmpty()) return;
    const core::Variant only = rows->Fields(0).get_Value();
    rows->Next();
    // Several rows: the choice builds its list afresh at every opening, so nothing is
    // left to mark.
    if (!rows->Eof()) return;
    EditIfBrowsing(data);
    data.FieldByName(ui::JoinFieldName(kWantedWeaponPart, kBelongsField)).set_Value(only);
  }
};

// A triad known to S_TRIAD fills the wanted weapon's kind, calibre and country and locks
// those it filled.
class TFHWeaponModelFields : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHWeaponModelFields(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* data = GetDataSet();
    const std::string triad = ui::JoinFieldName(kWantedWeaponPart, kWantedTriadField);
    if (!data || !data->FindField(triad)) return;
    for (const char* field : kWantedTriadParts)
      if (!data->FindField(ui::JoinFieldName(kWantedWeaponPart, field))) return;
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, triad, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) { Apply(field, kind); });
    if (data->Active()) Apply(data->FieldByName(triad), ui::fvcRecordReplaced);
  }
  const char* ClassName() const override { return "TFHWeaponModelFields"; }

 private:
  void Apply(ui::TField& triad, ui::TFieldValueChangeKind kind) {
    ui::TDataSet& data = triad.DataSet();
    ui::TDataSetRecordController& controller = ui::CreateRecordController(data);
    const bool none = ui::SFieldIsNull(triad) || triad.AsInteger() == 0;
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (!none && kind == ui::fvcEdited && connection) {
      const std::vector<std::string> names(std::begin(kWantedTriadParts), std::end(kWantedTriadParts));
      bool found = false;
      const std::vector<dataschema::TFieldValue> row =
          detail::SelectFirstRow(*connection, kWantedTriadTable, names, kWantedTriadField, triad.get_Value(), &found);
      if (!found) {
        SetAll(controller, true);
        return;
      }
      EditIfBrowsing(data);
      for (std::size_t i = 0; i < names.size(); ++i) {
        ui::TField& target = data.FieldByName(ui::JoinFieldName(kWantedWeaponPart, names[i]));
        if (row[i].HasData())
          target.set_Value(row[i].AsVariant());
        else
          target.Clear();
      }
    }
    if (none) {
      SetAll(controller, true);
      return;
    }
    for (const char* field : kWantedTriadParts) {
      const std::string name = ui::JoinFieldName(kWantedWeaponPart, field);
      controller.SetFieldEnabled(this, kWantedTriadLock, name, ui::SFieldIsNull(data.FieldByName(name)));
    }
  }
  void SetAll(ui::TDataSetRecordController& controller, bool enabled) {
    for (const char* field : kWantedTriadParts)
      controller.SetFieldEnabled(this, kWantedTriadLock, ui::JoinFieldName(kWantedWeaponPart, field), enabled);
  }
};

}  // namespace

void InstallFormHandlers_Search(ui::tCommonViewEditForm& form) {
  ui::TDataSet* data = form.DataSet();
  if (!data) return;
  for (const auto& [employee, subdivision] :
       {std::pair{"КодСотрудн", "КодПодразд"}, std::pair{"СотрСнятУч", "ПодрСнятУч"}})
    if (data->FindField(employee) && data->FindField(subdivision)) new TFHSubdivByEmployee(form, employee, subdivision);
  if (auto* plot = form.FindComponentAs<ui::TEditFrame>(kWantedPlotFrame))
    form.AddHandler(std::make_unique<TFH_CheckIsExternalFieldEmptyOnSave>(form, *plot, SWantedPlotRequired));
}

void InstallFormHandlers_Search_Thing(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHMatterCategoryRequest>(form));
}

void InstallFormHandlers_Search_Document(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHMatterCategoryRequest>(form));
}

void InstallFormHandlers_Search_Person(ui::tCommonViewEditForm& form) {
  InstallFormHandlers_Search(form);
  form.AddHandler(std::make_unique<TFHSearchObjectSynchronize>(form, "КодЛица", "part_LC_P_ROZ"));
}

void InstallFormHandlers_Search_Transport(ui::tCommonViewEditForm& form) {
  InstallFormHandlers_Search(form);
  form.AddHandler(std::make_unique<TFHSearchObjectSynchronize>(form, "КодАвтомоб", "part_TR_P_ROZ"));
}

void InstallFormHandlers_Search_Weapon(ui::tCommonViewEditForm& form) {
  InstallFormHandlers_Search(form);
  form.AddHandler(std::make_unique<TFHSearchObjectSynchronize>(form, "КодОружия", kWantedWeaponPart));
  form.AddHandler(std::make_unique<TFHWeaponBelongsByWhoLose>(form));
  form.AddHandler(std::make_unique<TFHWeaponModelFields>(form));
}

void InstallWantedRecordCard() {
  SetFormHandlersInstaller(snOB_P_ROZ, [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    InstallFormHandlers_Search(form);
    InstallFormHandlers_Search_Thing(form);
    InstallFormHandlers_Search_Document(form);
  });
  SetFormHandlersInstaller("OBJECT_SEARCH_PERSON",
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_Search_Person(form); });
  SetFormHandlersInstaller("OBJECT_SEARCH_TRANSPORT", [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    InstallFormHandlers_Search_Transport(form);
  });
  SetFormHandlersInstaller("OBJECT_SEARCH_WEAPON",
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_Search_Weapon(form); });
}

}  // namespace qel
