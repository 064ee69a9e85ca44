/*
 * Ties the rows of a card's browser to the card's current record. LinkBrowserRowsToCard splits the
 * browser's two field lists, attaches the master-detail link, and then installs a handler on the
 * rows that adds the master's values when presets for a new row are asked for. The values are read
 * at that moment, so they follow the card's current record.
 */
#include "cards/browserlink.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/events.h"
#include "core/saferef.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/masterdetail.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "cards/tabledatasource.h"

namespace ui {

namespace {

// Lives on the rows and reads the card's dataset through a safe reference: either may go first.
void PresetNewRowsFromCard(TDataSet& rows, TDataSet& master, std::vector<std::string> masterFields,
                           std::vector<std::string> detailFields) {
  core::TSafeRef<TDataSet> card(&master);
  core::InstallEventHandler(
      &rows, evDataSetGetFieldPresets,
      core::TEventHandler([card, masterFields, detailFields, rowsRef = core::TSafeRef<TDataSet>(&rows)](
                              core::TComEvent& event) {
        // The other handlers answer first, so the linked fields' presets are added after theirs.
        core::PassEvent(event);
        auto* asked = event.DataAs<TNewObjectDefaultsData>();
        TDataSet* from = card.Get();
        TDataSet* rows = rowsRef.Get();
        if (!asked || !asked->Presets || !from || !rows || !from->Active() || from->IsEmpty()) return;
        // The lists pair by position: detailFields[1] takes the value of masterFields[1]. The
        // master list must therefore be at least as long as the detail list.
        for (std::size_t k = 0; k < detailFields.size(); ++k) {
          TField* field = rows->FindField(detailFields[k]);
          const TField* value = from->FindField(masterFields[k]);
          if (!field || !value) continue;
          // The answer starts as true, so a field is preset unless a handler objects.
          TFieldQuestion question{field, true};
          core::SendEvent(rows, evSectionFieldFromMaster, &question);
          if (question.Answer) asked->Presets->push_back({field->FieldName(), value->get_Value(), fpkFixed, false, true});
        }
      }));
}

}  // namespace

void LinkBrowserRowsToCard(const TTableBrowser& browser, TDataSet& rows, TDataSet& master) {
  std::vector<std::string> masterFields = FieldList(browser.MasterFields);
  std::vector<std::string> detailFields = FieldList(browser.DetailFields);
  // Comes before the handler is installed, so lists refused here leave no preset handler on the
  // rows.
  AttachMasterDetail(rows, master, masterFields, detailFields);
  PresetNewRowsFromCard(rows, master, std::move(masterFields), std::move(detailFields));
}

}  // namespace ui
