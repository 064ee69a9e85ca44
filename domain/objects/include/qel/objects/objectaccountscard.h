// The account-link card of accounting objects (OB_P_SCH): the relation types offered
// (DBEditFrame_Relate, request "6KZHPLLXT") are those of the linked object's category: the
// category of the accounting-object card the link card was opened from, else that of the
// object already linked while the object is locked. A single possible type is preset and
// locked ("ACN16WT3L"). The object choice offers the table of the chosen type's category;
// picking an object before a type is refused. The handler lives as long as the card.
//
//   qel::InstallFormHandlers_OB_P_SCH(card);
#pragma once

#include <cstdint>
#include <string>

#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDBObjectChoice;
}

namespace qel {

extern const char* const SAccountRelationTypeFirst;  // "Перед тем, как выбрать связанный объект, ..."
inline constexpr const char* kAccountRelationRequest = "6KZHPLLXT";
inline constexpr const char* kAccountRelationLock = "ACN16WT3L";

class TFHObjectAccountsPrepareChoice : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHObjectAccountsPrepareChoice(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHObjectAccountsPrepareChoice"; }

 private:
  // The category of the card the link card was opened from, or 0; its table in table.
  std::uint8_t ContextCategory(std::string& table) const;
  std::uint8_t LinkedCategory() const;
  void PrepareRelationChoice();
  void PrepareObjectTable();
  void OnEllipsis(core::TComEvent& event);
  bool Enabled(const char* field) const;
  ui::TDBObjectChoice* object_;
  ui::TDBObjectChoice* relate_;
};

void InstallFormHandlers_OB_P_SCH(ui::tCommonViewEditForm& form);

}  // namespace qel
