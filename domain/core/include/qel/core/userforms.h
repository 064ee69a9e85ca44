// Card forms of user-defined tables, taken from USER_FORMS. A table that comes from a
// user-defined data description (its table spec carries kUserDefinedTableAttr) gets its
// card's control from the row of USER_FORMS whose "ИмяТаблицы" is the table: "Карточка"
// holds the form as XML whose element "Container" is the component tree:
//
//   <Form>
//     <Container class="TCaptionedPanel" name="Panel_User">
//       <Property name="Caption">Сведения</Property>
//       <Component class="TDBEditFrame" name="DBEditFrame_Note">
//         <Property name="FieldName">Примечание</Property>
//       </Component>
//     </Container>
//   </Form>
//
// The XML is read without a DTD, entities or network access (a document that declares
// any is refused), and the tree is built by the frame reader, so only known component
// kinds and properties pass; anything else is a clear error and nothing is loaded.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/variant.h"
#include "dataschema/schemaspec.h"

namespace ui {
class TComponent;
class TDataSet;
}  // namespace ui

namespace qel {

// Application event: the card control of a dataset's table; payload TGetUserFormForTableEvent*.
extern const char* const evGetUserFormForTable;  // "7IT4JRO3L"
// The table attribute marking a table of a user-defined data description.
inline constexpr const char* kUserDefinedTableAttr = "{6F1C2B7E-0D4A-4E5B-9C3F-5A8E2D1B7C40}";

struct TGetUserFormForTableEvent {
  ui::TDataSet* DataSet = nullptr;
  std::unique_ptr<ui::TComponent> Control;  // out
};

// Installs (true) or removes (false) the handler of "7IT4JRO3L".
void InstallUserForms(bool install);

// Which tables come from a user-defined description; the default tests the attribute.
using TUserDefinedTableTest = std::function<bool(const dataschema::ITableSpec& table)>;
TUserDefinedTableTest SetUserDefinedTableTest(TUserDefinedTableTest test);

// The stored form's XML as the component text the frame reader builds (the element
// "Container" and what it holds). ui::EFormError naming what is wrong.
core::Bytes UserFormXmlToComponentText(const core::Bytes& xml);

}  // namespace qel
