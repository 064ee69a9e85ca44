// The keys a record choice of a card offers now: the rows of its table under every
// named request it holds.
//
//   EXPECT_EQ(qel_test::OfferedKeys(Connection(), card, "DBEditFrame_Patrol"), (std::set<std::int64_t>{31, 33}));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>

#include "dataschema/schemaspec.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel_test {

inline std::set<std::int64_t> OfferedKeys(ui::TDravoConnection& connection, ui::tCommonViewEditForm& card,
                                          const char* choiceName) {
  auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(choiceName);
  EXPECT_NE(choice, nullptr) << choiceName;
  std::set<std::int64_t> keys;
  if (!choice) return keys;
  dataschema::ITableSpecPtr spec;
  stmtree::ISelectPtr select = ui::SelectTableFields(connection, choice->TableName, {}, "t", spec);
  if (stmtree::IPredicatePtr where = choice->CompositeRequest()) select->Where(where);
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, choice->TableName);
  rows->SetRequest(stmtree::Cursor()->SetSelect(select));
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next()) keys.insert(rows->FieldByName(choice->KeyField).AsInteger());
  return keys;
}

}  // namespace qel_test
