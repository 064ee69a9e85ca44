/*
 * Fills the card of an accounting object with browser sections for its links, one per kind of
 * related object. BuildAccObjectAdditionalSections resolves the card's table and category, finds
 * or makes the section list, and sends evCollectLinkSections with BuildStandardSections as the
 * callback. BuildAccObjectRelationSection makes one section over snA_RELAT and attaches two
 * handlers: TSHRelationsRequest, which builds the query from the card's current object, and
 * TAccObjSectHCheckRight, which stops the opening without the right. The layout handlers are
 * installed last, on whatever sections the list holds by then.
 */
#include "qel/objects/relationsections.h"

#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/relations.h"
#include "qel/core/sectionrights.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

namespace {

struct TLinkSection {
  const char* table;
  const char* caption;
  // Null leaves the section the name BuildAccObjectRelationSection gave it, "Section_" plus the
  // table name.
  const char* name;
};

// The standard link sections, in the order they are shown.
const std::vector<TLinkSection>& StandardLinkSections() {
  static const std::vector<TLinkSection> sections = {
      {"O_LICO", "&Лица", "Section_Persons"},       {"O_SOBIT", "&События", nullptr},
      {"O_ADRESS", "Ад&реса", nullptr},             {"O_ORUJ", "Ор&ужие", nullptr},
      {"O_ORGANZ", "Ор&ганизации", "Section_Organizations"},
      {"O_TEL", "Тел. номера", nullptr},            {"O_AVTO", "Тра&нспорт", nullptr},
      {"O_DOC", "До&кументы", nullptr},             {"O_VESCH", "&Вещи", nullptr},
      {"O_TRUBKA", "Тел. устройства", nullptr},     {"O_IP", "IP-адреса", nullptr},
      {"O_URL", "Адреса сайтов", nullptr},          {"O_EMAIL", "Адреса эл. почты", nullptr},
  };
  return sections;
}

// A null source, a source without a data set and a data set without a connection all end in the
// same contract failure, so callers can use the reference unchecked.
ui::TDravoConnection& RelationSectionConnectionOf(ui::TDataSourceComponent* dataSource) {
  ui::TDataSet* data = dataSource ? dataSource->DataSet() : nullptr;
  ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
  core::Contract(connection != nullptr, "Раздел связей: источник данных карточки без соединения");
  return *connection;
}

// A kind the database's S_KT_OBJ does not list gets no section.
void BuildStandardSections(TEvent_CollectLinkSections& data) {
  ui::TDravoConnection& connection = RelationSectionConnectionOf(data.Form->MainDataSource());
  for (const TLinkSection& s : StandardLinkSections()) {
    std::uint8_t related = 0;
    // This probe has to come first: BuildAccObjectRelationSection treats an unlisted table as a
    // contract failure, which would stop the whole card instead of skipping one section.
    if (!TryGetAccObjectCategory(connection, s.table, related)) continue;
    ui::TSection_Browser* section =
        BuildAccObjectRelationSection(*data.List, data.Form->MainDataSource(), data.Category, s.table, s.caption);
    // For example, O_LICO ends up as Section_Persons instead of Section_O_LICO, while O_SOBIT
    // keeps Section_O_SOBIT.
    if (s.name) section->SetName(s.name);
  }
}

void OnLinkSectionLayoutKind(void*, core::TComEvent& event) {
  auto* ask = event.DataAs<ui::TSectionLayoutKindEvent>();
  // An event without a section is left unhandled; Handled is set only once a layout kind has been
  // given.
  if (!ask || !ask->Section) return;
  ask->LayoutKind = ask->Section->LayoutKind();
  core::Contract(!ask->LayoutKind.empty(),
                 core::Format("Раздел связей %s без вида раскладки", {ask->Section->Name()}));
  event.Handled = true;
}

}  // namespace

// ---- one section

ui::TSection_Browser* BuildAccObjectRelationSection(ui::TComponent& owner, ui::TDataSourceComponent* dataSource,
                                                    std::uint8_t category, const std::string& relatedTable,
                                                    const std::string& caption) {
  ui::TDravoConnection& connection = RelationSectionConnectionOf(dataSource);
  std::uint8_t related = 0;
  core::Contract(TryGetAccObjectCategory(connection, relatedTable, related),
                 core::Format("Таблица %s не является таблицей объектов учёта", {relatedTable}));
  // The request handler works with category numbers but the right check works with table names, so
  // the card's category is turned back into its table here.
  const std::string cardTable = AccObjectTableNameByCategory(connection, category);
  auto made = std::make_unique<ui::TSection_Browser>("Section_" + relatedTable);
  ui::TSection_Browser& section = *made;
  section.Caption = caption;
  // The sections built here all browse the same link table; the related table's name, kept in
  // Section and in the layout attribute, tells them apart.
  section.TableName = std::string(snA_RELAT);
  section.Section = relatedTable;
  section.set_Attr(ui::kLayoutKindAttr, core::Variant(relatedTable));
  section.set_Attr(kSectionCategoryAttr, core::Variant(int(related)));
  // Add takes over the ownership, so from here on the section is reached through placed and made
  // is empty.
  ui::TSection_Browser* placed = owner.Add(std::move(made));
  try {
    // The pointers are not kept: both handlers attach themselves to the section in their
    // constructors.
    new TSHRelationsRequest(*placed, dataSource, category, related);
    new TAccObjSectHCheckRight(connection, *placed, cardTable, relatedTable);
  } catch (...) {
    // If either handler cannot be made, the section is taken out of its owner again, so the card
    // does not keep a section without its link filter or its right check.
    owner.ExtractComponent(placed);
    throw;
  }
  return placed;
}

// ---- the card's sections

void BuildAccObjectAdditionalSections(ui::tCommonViewEditForm& form) {
  ui::TDataSet* data = form.DataSet();
  core::Contract(data != nullptr, "Карточка объекта учёта без набора данных");
  std::string table;
  const std::string object = ui::GetTableName(*data);
  ui::TDravoConnection* connection = data->GetDBConnection();
  // The check also fills table, which the category lookup below needs; the connection is tested
  // first because that lookup dereferences it.
  core::Contract(connection && TryGetTableNameByDBObjectName(object, table),
                 core::Format("Карточка %s не является карточкой объекта учёта", {object}));
  // A database whose S_KT_OBJ does not list the card's kind shows the card without links.
  std::uint8_t category = 0;
  // Returning here also skips the property sections collected at the end of the method.
  if (!TryGetAccObjectCategory(*connection, table, category)) return;
  ui::TComponent* list = form.FindComponent(kRelationSectionList);
  if (!list) {
    // The object cards made from the dictionary hold no section list of their own.
    auto panel = std::make_unique<ui::TPanel>(kRelationSectionList);
    panel->Align = ui::alBottom;
    list = form.Root().Add(std::move(panel));
  }
  // The event data lives on this stack frame and is shared by the event's handlers and the
  // callback, so it may be used only while the send is running.
  TEvent_CollectLinkSections links{&form, category, list};
  core::SendEventEx(nullptr, evCollectLinkSections, &links,
                    [&links](core::TComEvent&) { BuildStandardSections(links); });
  // Each link section answers its layout kind, which it must have.
  for (ui::TComponent* child : list->Children())
    if (auto* section = dynamic_cast<ui::TSection_Browser*>(child))
      core::InstallEventHandler(section, ui::evSectionLayoutKind, core::ProcToEventHandler(&OnLinkSectionLayoutKind));
  // Property sections are optional: a form without that component sends no event for them.
  if (ui::TComponent* properties = form.FindComponent(kPropertySectionList)) {
    TEvent_CollectPropertySections collect{&form, properties};
    core::SendEvent(nullptr, evCollectPropertySections, &collect);
  }
}

// ---- the section's request

TSHRelationsRequest::TSHRelationsRequest(ui::TSection_Browser& section, ui::TDataSourceComponent* dataSource,
                                         std::uint8_t cardCategory, std::uint8_t relatedCategory)
    : TSectHAddRequest(section, dataSource), cardCategory_(cardCategory), relatedCategory_(relatedCategory) {
  // The order of the pair matters: the card's category is first and the related one second, and
  // swapping them would ask for the columns of the opposite side. The names are found once because
  // the categories stay fixed for the section, while the object code is read anew for each
  // request.
  const core::Variant a{int(cardCategory)}, b{int(relatedCategory)};
  objectField_ = GetRelFieldFrom(a, b);
  cardCategoryColumn_ = GetRelCategoryFieldFrom(a, b);
  relatedCategoryColumn_ = GetRelCategoryFieldTo(a, b);
}

ICursorSpecificationPtr TSHRelationsRequest::GetRequest() {
  ui::TDataSet* card = DataSource() ? DataSource()->DataSet() : nullptr;
  // A missing data source, a closed data set or an absent field gives a null object instead of an
  // error, so the request can still be built.
  ui::TField* code = card && card->Active() ? card->FindField("КодОбъекта") : nullptr;
  const core::Variant object = code ? code->get_Value() : core::Variant::Null();
  ISelectPtr select = QuerySelect()->Column(SAsterisk("r"))->From(std::string(snA_RELAT), "r");
  // A link row is matched to categories through its link type, hence the join; only the columns of
  // "r" are selected, so those of SPR045 stay out of the section.
  select->InnerJoin(std::string(snSPR045), "SPR045")
      ->On(Compare(QRName("SPR045", "ТипСвязи"), coEqual, QRName("r", "ТипСвязи")));
  // With card category 1 and related category 2, this keeps the links of the current object whose
  // type has 1 in the card's category column and 2 in the related one. The object goes in as the
  // named parameter kSectionLinkParam, the categories as plain values.
  select->Where(And({Compare(QRName("r", objectField_), coEqual,
                             Parameter(kSectionLinkParam, Value(object, "LARGEINT"))),
                     Compare(QRName("SPR045", cardCategoryColumn_), coEqual, Value(core::Variant(int(cardCategory_)))),
                     Compare(QRName("SPR045", relatedCategoryColumn_), coEqual,
                             Value(core::Variant(int(relatedCategory_))))}));
  return Cursor()->SetSelect(select);
}

// ---- the section right

TAccObjSectHCheckRight::TAccObjSectHCheckRight(ui::TDravoConnection& connection, ui::TSection_Browser& section,
                                               std::string cardTable, std::string relatedTable)
    : connection_(connection), cardTable_(std::move(cardTable)), relatedTable_(std::move(relatedTable)) {
  // The handler is created with a bare new, so its lifetime is tied to the section here.
  core::CloseSelf(this, &section);
  core::InstallEventHandler(&section, ui::evSectionPrepareDataSet,
                            core::EventMethod(this, &TAccObjSectHCheckRight::OnOpen));
}

// The right is checked at each preparation of the data set, not once when the card is built. The
// check must stay ahead of PassEvent, or the remaining handlers would run before the refusal.
void TAccObjSectHCheckRight::OnOpen(core::TComEvent& event) {
  // The section shows nothing: its dataset is not prepared further.
  if (!UserHasRightToSection(connection_, cardTable_, relatedTable_)) throw core::EError(kNoSectionRight);
  core::PassEvent(event);
}

}  // namespace qel
