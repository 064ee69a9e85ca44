// What a test reads and does in a record-choice dialog the scripted port hands it: the
// dialog's browser, its header text, the keys it lists, the row to stand on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"

namespace qel_test {

struct TRecordDialogProbe {
  static ui::TTableBrowser& DialogBrowser(ui::TForm& form) {
    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
    EXPECT_NE(browser, nullptr);
    return *browser;
  }
  static std::string Header(ui::TForm& form) {
    auto* label = form.FindComponentAs<ui::TLabel>("Label_HeaderText");
    return label ? label->Caption : std::string("<no header>");
  }
  static std::set<std::int64_t> Listed(ui::TForm& form, const char* key) {
    std::set<std::int64_t> keys;
    ui::TDataSet& data = *DialogBrowser(form).DataSet();
    for (data.First(); !data.Eof(); data.Next()) keys.insert(data.FieldByName(key).AsInteger());
    return keys;
  }
  static void StandOn(ui::TForm& form, const char* field, std::int64_t key) {
    ui::TDataSet& data = *DialogBrowser(form).DataSet();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName(field).AsInteger() == key) return;
    ADD_FAILURE() << "no row " << key;
  }
};

}  // namespace qel_test
