// The frames of the object-category pair that a test adds to a generated card: the category
// choice on a scratch memory dataset of its own (DataSet_Virtual_ObjectCategory) and the
// object choice on the card's record.
#pragma once

#include <memory>

#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"

namespace qel_test {

// Answers the object frame.
inline ui::TDBObjectChoice* AddObjectCategoryFrames(ui::tCommonViewEditForm& card) {
  auto memory = std::make_unique<ui::TDataSetComponent>("DataSet_Virtual_ObjectCategory");
  ui::TFieldInfo category;
  category.Name = "КатгОбъект";
  category.TypeId = "INTEGER";
  memory->SetDataSet(ui::MakeMemoryDataSet({category}));
  card.Root().Add(std::move(memory));
  auto source = std::make_unique<ui::TDataSourceComponent>("DataSource_Virtual_ObjectCategory");
  source->DataSetName = "DataSet_Virtual_ObjectCategory";
  card.Root().Add(std::move(source));
  auto categoryFrame = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_ObjectCategory");
  categoryFrame->DataSourceName = "DataSource_Virtual_ObjectCategory";
  categoryFrame->FieldName = "КатгОбъект";
  categoryFrame->TableName = "S_KT_OBJ";
  categoryFrame->KeyField = "КатгОбъект";
  card.Root().Add(std::move(categoryFrame));
  auto objectFrame = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_Object");
  objectFrame->DataSourceName = "DataSource_Main";
  objectFrame->FieldName = "КодОбъекта";
  objectFrame->TableName = "A_OBJEKT";
  objectFrame->KeyField = "КодОбъекта";
  return card.Root().Add(std::move(objectFrame));
}

}  // namespace qel_test
