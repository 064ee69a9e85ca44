// The library's answers to the card events of the visual framework. The heart is the
// prepare-form dispatcher ("AAUJ6K6D5"): every card gets the department lock, accounting-
// object cards their relation, search and colour-mark handlers, and then the one installer
// of the card's table runs (a registry keyed by table, filled by the unit that owns each
// card). Beside it: the card's creation around its frame ("KBLJZL3XK"), the late preparation
// ("EQHSE45L7"), the dataset behind a card ("16W9E8GST", ui/rowcommand.h), the technical-data
// frame ("DASWT14AI", ui/card.h), edit frames ("860UMJB6K") and field controls ("C6CS3ZR5M").
// The wanted-case dataset a card is given answers the framework's pair question
// ("3LJG4H6ST", ui/rowcommand.h).
//
//   qel::SetFormHandlersInstaller(qel::snSU_ADM, [](ui::tCommonViewEditForm& form, ui::TRowCommand command) {
//     InstallFormHandlers_AdmProtocol(form, command);
//   });
//
// What the handlers call in units built later goes through CardPreparationSlots(); an
// empty slot, like an empty registry entry, is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TComponent;
class TDataSet;
class TDBInputController;
class TTableBrowser;
}  // namespace ui

namespace qel {


// Attribute of a dataset made for a card without a search context (true).
inline constexpr const char* kNoSearchContextAttr = "VERDYQFY";
// Reason of the read-only mark of cards opened for view.
inline constexpr const char* kViewReadOnlyReason = "JIRCZUHW8";
// Edit mask of SNILS numbers.
inline constexpr const char* kSnilsEditMask = "999-999-999 99";


void OnPrepareForm(core::TComEvent& event);
void OnCreateDataChangeForm(core::TComEvent& event);
void OnDataChangeFormPrepared(core::TComEvent& event);
void OnPrepareObjectSearchSection(core::TComEvent& event);
void OnPrepareTechDataFrame(core::TComEvent& event);
void OnEditFramePrepared(core::TComEvent& event);
void OnFieldControlPrepared(core::TComEvent& event);

// Fills the start-up rows of these handlers (2, 5, 10, 12, 14, 15 and 16).
void RegisterCardPreparation();

// ---- the per-table installers

using TFormHandlersInstaller = std::function<void(ui::tCommonViewEditForm& form, ui::TRowCommand command)>;
// The tables that have an installer entry, in the dispatcher's order: the first-match list,
// then the fixed tail list.
const std::vector<std::string>& FormHandlersInstallerTables();
// Fills a table's entry; a table without an entry, or an entry filled twice, fails the core
// framework's contract.
void SetFormHandlersInstaller(std::string_view table, TFormHandlersInstaller installer);
void ClearFormHandlersInstallers();

// ---- what the handlers call in other units
struct TCardPreparationSlots {
  // Every card: the department lock of record changes.
  std::function<void(ui::tCommonViewEditForm& form)> InstallDepartAccessCheck;
  // OBJECT_THING cards: the thing-kind panels and the weapon model.
  std::function<void(ui::tCommonViewEditForm& form, ui::TRowCommand command)> ThingKind;
  std::function<void(ui::tCommonViewEditForm& form)> ThingWeaponModel;
  // Accounting-object cards: the relation-section handler (the sorter of event relations
  // goes on it for persons), the refresh of relation sections, the search section.
  std::function<core::TWBaseClass*(ui::tCommonViewEditForm& form)> RelateSectionHandler;
  std::function<void(core::TWBaseClass& relateSectionHandler)> EventRelationControlSorter;
  std::function<void(ui::tCommonViewEditForm& form, ui::TRowCommand command)> RelateSectionRefreshHandler;
  // A card of another table with relation sections of an accounting object: the relation
  // subsystem's TFHRelateSectionCustomHandler on the card's section list, for the object's
  // table. Empty until that subsystem is built: the sections stay as the frame makes them.
  std::function<void(ui::tCommonViewEditForm& form, const std::string& sectionListName, const std::string& objectTable)>
      RelateSectionCustomHandler;
  std::function<void(ui::tCommonViewEditForm& form, ui::TRowCommand command)> ObjectSearchSection;
  // The colour-mark section "Okraska" over the query of the object's colour marks.
  std::function<void(ui::tCommonViewEditForm& form, const std::string& sectionName,
                     const stmtree::ICursorSpecificationPtr& query)>
      DyeingSection;
  // Installers the table list calls with fixed arguments.
  std::function<void(ui::tCommonViewEditForm& form, const std::string& browserName, const std::string& keyField)>
      TableBrowserRequery;
  std::function<void(ui::tCommonViewEditForm& form, const std::string& dataSourceName, const std::string& keyField)>
      TableDataSourceRequery;
  std::function<void(ui::tCommonViewEditForm& form, ui::TDataSet* memoryData)> NewCodePrepare;
  std::function<void(ui::tCommonViewEditForm& form, const std::string& nameField, const std::string& codeField,
                     const std::string& modelTable)>
      NameWithModel;
  std::function<void(ui::tCommonViewEditForm& form, const std::string& employeeFrame)> EnsureOperPostSet;
  // The wanted-object check.
  std::function<bool(ui::TDataSet& dataSet, const std::string& tableName)> NeedCheckInSearch;
  std::function<void(ui::tCommonViewEditForm& form)> CheckInSearch;
  std::function<void(ui::TDBInputController& controller)> CheckInSearchOnSelect;
  std::function<void(ui::TDBInputController& controller)> NotDischargedEmployee;
  // SO_OPER cards: the employee's link to a person ("DataSource_LC_SOTR"), for the staff
  // card's installer to call.
  std::function<void(ui::tCommonViewEditForm& form)> EmployeePersonHandler;
  // The object-category pair of a card: the object's frame chooses on the table of the
  // category frame's value (the accounting-object subsystem fills it).
  std::function<void(ui::tCommonViewEditForm& form, const std::string& objectFrame, const std::string& categoryFrame)>
      ObjectCategoryPair;
  // The object-description column ("AlgObjDescrField_BCD5CVLI8": the description of the
  // object whose "КодОбъекта" a row holds, else the code as text), put on the browser of the
  // card's named section each time that section prepares its form; a card without that
  // section is left as it is. Callers pass size 255 and width 400. The accounting-object
  // subsystem fills it; other areas reach it here.
  std::function<void(ui::tCommonViewEditForm& card, const std::string& sectionName, const std::string& label, int size,
                     int width)>
      AddSHAlgKeyDescrField;
  // The same column on one browser at once (nothing for a null browser).
  std::function<void(ui::TTableBrowser* browser, const std::string& label, int size, int width)>
      AddBrwHAlgObjDescrField;
  // The BANK_SCH card's late preparation and the technical-data frame.
  std::function<void(ui::tCommonViewEditForm& form)> PrepareFormBankSch;
  std::function<void(ui::tCommonViewEditForm& card, ui::TComponent* frame)> PrepareTechDataFrame;
  // The wanted case a dataset is shown for ("" none), and the synchroniser of a wanted-case
  // dataset with the search object's.
  std::function<std::string(ui::TDataSet& dataSet)> ObjectSearchContext;
  std::function<std::unique_ptr<core::TWBaseClass>(ui::TDataSet& source, ui::TDataSet& search)>
      SearchScrollingSynchronizer;
};
TCardPreparationSlots& CardPreparationSlots();
void ClearCardPreparationSlots();

}  // namespace qel
