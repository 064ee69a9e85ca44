// The parameters of a person identification request as the operator enters them: the
// data module's three memory datasets (one parameter row, the peculiarities, the special
// signs), the dialog "Запрос на опознание" over them and the photo-kind choice.
//
//   std::unique_ptr<qel::TIdentParamsModule> module = qel::LoadIdentParamsDataModule(connection);
//   ui::TDataSet& params = qel::GetParamsMDS(*module);
//   if (qel::TryGetReqParams(params, qel::GetOsobMDS(*module), qel::GetPrimMDS(*module)))
//     qel::ApplyIdentRequest(persons, qel::IdentRequestParamsOf(params, osob, prim));
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/events.h"
#include "qel/audit/identrequest.h"
#include "sqlmodel/fluent.h"
#include "ui/fieldvalidator.h"
#include "ui/tablebrowserform.h"

namespace ui {
class TComponent;
class TDataModule;
class TDataSet;
class TDravoConnection;
class TForm;
}  // namespace ui

namespace qel {

inline constexpr const char* kIdentParamsDataModule = "{97EB6ED2-0189-4C19-8995-F2D7B994AB1F}";
inline constexpr const char* kIdentParamsFrame = "{B640CC6B-7344-40FE-8F36-AC37463FA7CE}";
inline constexpr const char* kIdentSignCardFrame = "{E8C93EA5-A5D5-42E6-B662-8D2572DAC55D}";
inline constexpr const char* kIdentParamsDataSetName = "SingleRequestParamsDataSet";
inline constexpr const char* kIdentOsobDataSetName = "VN_OSOB_DataSet";
inline constexpr const char* kIdentPrimDataSetName = "VN_PRIM_DataSet";
// The age-to editor of the dialog, whose leaving runs the looks-like rule.
inline constexpr const char* kIdentAgeToEditor = "AgeToYears_EditFrame";

extern const char* const SIdentRequestCaption;     // "Запрос на опознание"
extern const char* const SIdentPhotoKindsCaption;  // "Типы просматриваемых фотографий"

// The data module with its three memory datasets, open and bound to the connection.
class TIdentParamsModule {
 public:
  explicit TIdentParamsModule(std::unique_ptr<ui::TDataModule> module);
  ~TIdentParamsModule();
  TIdentParamsModule(const TIdentParamsModule&) = delete;
  TIdentParamsModule& operator=(const TIdentParamsModule&) = delete;
  ui::TDataSet& DataSet(const std::string& name) const;
  ui::TDataModule& Module() const { return *module_; }

 private:
  std::unique_ptr<ui::TDataModule> module_;
};

// Loads the data module with the connection published as "DBC" for the time of the load.
std::unique_ptr<TIdentParamsModule> LoadIdentParamsDataModule(ui::TDravoConnection& connection);
// The parameter row, inserted and posted with ИскатьТолькоСФото true and МаксКолво 250 on
// first call (with the age validator on its record controller).
ui::TDataSet& GetParamsMDS(TIdentParamsModule& module);
// The peculiarities and special signs, with their name filling before each post.
ui::TDataSet& GetOsobMDS(TIdentParamsModule& module);
ui::TDataSet& GetPrimMDS(TIdentParamsModule& module);

// The request parameters the three datasets hold.
TIdentRequestParams IdentRequestParamsOf(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim);
// The identification query over the three datasets (nullptr with no condition).
stmtree::ICursorSpecificationPtr CreateLicoIdentRequest(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim);

// The age validation of the parameter row (SIdentAgeBoundsCrossed).
class TSingleReqParamsFieldValidator : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TSingleReqParamsFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// The looks-like rule armed on a dialog: once "Похож на" takes kLooksOlderType, the first of
// leaving the age-to editor and posting the parameter row asks the question (ApplyLooksOlderRule)
// and disarms both. Everything it installs goes with it.
class TIdentLooksOlderRule {
 public:
  TIdentLooksOlderRule(ui::TDataSet& params, ui::TComponent* ageToEditor);
  ~TIdentLooksOlderRule();
  TIdentLooksOlderRule(const TIdentLooksOlderRule&) = delete;
  TIdentLooksOlderRule& operator=(const TIdentLooksOlderRule&) = delete;
  bool Armed() const { return armed_; }

 private:
  void OnLooksLikeChange(core::TComEvent& event);
  void Fire(core::TComEvent& event);
  void Arm(bool on);

  ui::TDataSet& params_;
  ui::TComponent* ageToEditor_;
  core::TEventHandler changed_;
  core::TEventHandler fire_;
  bool armed_ = false;
};

// The dialog "Запрос на опознание" over the three datasets; true when confirmed with OK
// (the parameter row is then posted).
bool TryGetReqParams(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim);

// A table-browser form whose rows are chosen by hand, several at once, keyed by one field.
class TIdentKeyChoiceForm : public ui::TTableBrowserForm {
 public:
  // chooseAll: every row is chosen at the start.
  TIdentKeyChoiceForm(ui::TDravoConnection& connection, const std::string& table, std::string keyField,
                      const std::string& caption, bool chooseAll);
  const char* ClassName() const override { return "TIdentKeyChoiceForm"; }
  const std::set<std::int64_t>& Chosen() const { return chosen_; }
  // The person marks (on) or unmarks a row by its key.
  void Choose(std::int64_t key, bool on);

 private:
  std::string keyField_;
  std::set<std::int64_t> chosen_;
};

// The photo-kind choice: S_LCPHTP titled SIdentPhotoKindsCaption, keyed by "Вид фото",
// every kind chosen at the start.
class TFHPhotoTypes : public TIdentKeyChoiceForm {
 public:
  explicit TFHPhotoTypes(ui::TDravoConnection& connection);
  const char* ClassName() const override { return "TFHPhotoTypes"; }
};

// Object event of a memory dataset: the adapter that adds several rows at once, one per
// value chosen for a field (payload TGetMultiChoiceAdapterEvent; a handler sets Adapter).
extern const char* const evGetMultiChoiceAdapter;  // "1L6YOHNM9"

// Adds a row per chosen value of its field not yet in the dataset, each posted on its own.
class TMemDataSetMultiChoiceAdapter {
 public:
  TMemDataSetMultiChoiceAdapter(ui::TDataSet& data, std::string fieldName)
      : data_(data), fieldName_(std::move(fieldName)) {}
  const std::string& FieldName() const { return fieldName_; }
  // The values already entered.
  std::set<std::int64_t> Present() const;
  void Add(const std::set<std::int64_t>& values);

 private:
  ui::TDataSet& data_;
  std::string fieldName_;
};

struct TGetMultiChoiceAdapterEvent {
  std::string FieldName;
  std::unique_ptr<TMemDataSetMultiChoiceAdapter> Adapter;
};

// The peculiarity choice of the dialog's insert: S_TP_OSB, several at once.
extern const char* const SIdentPeculiaritiesCaption;  // "Особенности внешности"

// Shows the photo-kind choice; true with the chosen kinds (PhotoKindsCondition makes the
// condition on OB_PHOTO) when confirmed with at least one kind.
bool TryGetPhotoTypesCond(ui::TDravoConnection& connection, std::vector<std::int64_t>& kinds);

// Installs (true) or removes the answer of the special-sign card frame for "VN_PRIM_DataSet".
void InstallIdentSignCardFrame(bool install);

}  // namespace qel
