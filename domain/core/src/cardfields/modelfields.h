// Fields of accounting-object cards that follow a chosen model:
// - TFHThing_WeaponModel (thing cards): a new colouring drops the weapon model whose weapon
//   kind does not go with it (OK_VD_OR lists the colourings of each kind), and a chosen
//   model writes its make ("Марка" of S_MOD_OR) into "Примечание";
// - TFHNameWithModel: the name field keeps the model's name in front (GetNameWithModel);
// - TFHNewCodePrepare: the flag "НовКодекс" of a target dataset follows the article
//   ("КодСтатьи") of the card: true for a new record, else the article's own flag in S_STAT.
//
//   card.AddHandler(std::make_unique<qel::TFHNameWithModel>(card, "Марка", "КодМодели", "SPR057"));
#pragma once

#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"

namespace ui {
class TField;
}

namespace qel {

class TFHThing_WeaponModel : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHThing_WeaponModel(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHThing_WeaponModel"; }

 private:
  void OnColouringEdited(ui::TField& colouring);
  void OnModelEdited(ui::TField& model);
};

class TFHNameWithModel : public ui::TCommonViewEditFormHandler {
 public:
  TFHNameWithModel(ui::tCommonViewEditForm& form, const std::string& nameFieldName,
                   const std::string& modelCodeFieldName, const std::string& dictionaryTable);
  const char* ClassName() const override { return "TFHNameWithModel"; }

 private:
  void OnModelEdited(ui::TField& model, const core::Variant& oldCode);
  std::string nameFieldName_;
  std::string modelCodeFieldName_;
  std::string dictionaryTable_;
};

class TFHNewCodePrepare : public ui::TCommonViewEditFormHandler {
 public:
  // target may be null: the handler then writes nothing.
  TFHNewCodePrepare(ui::tCommonViewEditForm& form, ui::TDataSet* target);
  ~TFHNewCodePrepare() override;
  const char* ClassName() const override { return "TFHNewCodePrepare"; }

 private:
  void OnArticleReplaced(ui::TField& article);
  void OnInsert(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> target_;
  core::TSafeRef<ui::TDataSet> data_;
};

}  // namespace qel
