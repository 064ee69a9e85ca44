// A session for the object cards' tests: the card of a dataset of one table, opened through
// CreateFormByCommand (so the prepare-form dispatcher installs the card's handlers), and
// what a record choice of the card offers (its browser opened through the scripted port).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace qel_test {

class ObjectCardSession : public QelSession {
 protected:
  void TearDown() override {
    card_.reset();
    rows_.reset();
    QelSession::TearDown();
  }
  // The card of a new row of table.
  void OpenNewCard(const char* table) {
    rows_ = ui::CreateDataSet(Connection(), table);
    rows_->Open();
    rows_->Insert();
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", ui::rcInsert);
    ASSERT_NE(card_, nullptr);
  }
  // What the record's final check refuses with; "" when it passes.
  std::string RecordRefusal() {
    try {
      ui::GetRecordController(rows_.get())->ValidateRecord();
    } catch (const core::EError& refused) {
      return refused.what();
    }
    return {};
  }
  // The keys the choice of the card's frame lists, sorted.
  std::vector<std::int64_t> Offered(const char* frame) {
    std::vector<std::int64_t> keys;
    auto* choice = card_ ? card_->FindComponentAs<ui::TDBObjectChoice>(frame) : nullptr;
    EXPECT_NE(choice, nullptr) << frame;
    if (!choice) return keys;
    port_->Expect(ui::TPromptKind::ModalForm, choice->Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&keys, choice](ui::TForm& form) {
                    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    if (!browser || !browser->DataSet()) return;
                    ui::TDataSet& rows = *browser->DataSet();
                    for (rows.First(); !rows.Eof(); rows.Next())
                      keys.push_back(rows.FieldByName(choice->KeyField).AsInteger());
                  }));
    choice->EllipsisClick();
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::unique_ptr<ui::TDataSet> rows_;
  std::unique_ptr<ui::tCommonViewEditForm> card_;
};

}  // namespace qel_test
