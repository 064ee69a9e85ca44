// The relation control of a card's link sections: each time a section of its section list
// prepares its browser form, a browser of A_RELAT rows whose "LayoutKind" names an
// accounting-object table gets a TBrwHRelations, which marks the browser's dataset with
// the owner table ("750U3JEGR") and the related table ("I4V86MJNF"), so that a relation
// made or opened from the section is in object context (relationcard.h).
//
//   new qel::TFHRelateSectionHandler(card);                                   // accounting-object cards
//   new qel::TFHRelateSectionCustomHandler(card, "SectionList", "O_LICO");    // other cards
//
// Modify and view of a relation row open the card of the related object instead, with
// the relation frame ("Frame1" of kRelationFrameResource, bound to "DataSource_A_RELAT")
// on top of its main panel: the frame edits the relation row (view, or a user without the
// table right kRelationEditTableRight on A_RELAT: shows it only; a type whose "Выбирать"
// is false keeps the row read-only), and the row is posted when the card closes with OK. Insert and delete stay with the relation rows themselves.
//
// All of them free themselves with their host (card, browser).
#pragma once

#include <memory>
#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "ui/scrollsync.h"

namespace core {
struct TComEvent;
}

namespace ui {
struct TBrowserLayout;
class TCustomDataSetLayout;
class TDravoConnection;
class TDataSet;
class TDBObjectChoice;
class TTableBrowser;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

// Object event of a relation control while a relation browser is laid out: the layout of
// the related objects is being prepared (payload TEvent_PrepareRelationsLayout). The default
// puts the relation type's name first (200 wide), the related table's choice columns under
// the alias behind it, and joins the relation type and the related object to the rows.
inline constexpr const char* evPrepareRelationsLayout = "7V6QDLAEE";

inline constexpr const char* kRelationFrameResource = "{2D968249-2230-4635-9801-E353764CC0E4}";
// The table right on A_RELAT without which the embedded relation frame only shows the row.
inline constexpr const char* kRelationEditTableRight = "{9D0B7260-B826-413B-81ED-33ECF08E5550}";
inline constexpr const char* kRelationFrameDataSource = "DataSource_A_RELAT";

struct TEvent_PrepareRelationsLayout {
  ui::TDravoConnection* Connection = nullptr;
  ui::TBrowserLayout* Layout = nullptr;              // the browser's columns
  ui::TCustomDataSetLayout* DataSetLayout = nullptr;  // its rows' joins and sort; null for other datasets
  std::string RelatedTable;
  std::string Alias;  // under which the related table is joined
};

// While it lives, a relation browser that applies a layout shows the relation type's name
// first ("SPR045.НазвСвязи", 200 wide) and then the related table's choice columns under
// the related table's alias (its name and 1).
class THRelationControl : public core::TWBaseClass {
 public:
  THRelationControl(core::TWBaseClass& host, std::string ownerTable);
  ~THRelationControl() override;
  const char* ClassName() const override { return "THRelationControl"; }
  const std::string& OwnerTable() const { return ownerTable_; }
  // Gives a relation browser its TBrwHRelations (see the header's note); other browsers
  // are left alone.
  void PrepareBrowser(ui::TTableBrowser* browser);
  // Sends "7V6QDLAEE" on the control (its default: see the event's note).
  void PrepareRelationsLayout(TEvent_PrepareRelationsLayout& prepare);

 private:
  void OnApplyLayout(core::TComEvent& event);
  void DefaultPrepareRelationsLayout(TEvent_PrepareRelationsLayout& prepare) const;
  // The rows read every grid column that names a joined table ("SPR045.НазвСвязи",
  // "<alias>.<field>") as a field of their own.
  static void SelectJoinedColumns(const TEvent_PrepareRelationsLayout& prepare);
  std::string ownerTable_;
  core::TEventHandler layoutHandler_;
};

class TFHRelateSectionCustomHandler : public THRelationControl {
 public:
  TFHRelateSectionCustomHandler(ui::tCommonViewEditForm& form, std::string ownerTable,
                                const std::string& sectionListName);
  const char* ClassName() const override { return "TFHRelateSectionCustomHandler"; }

 private:
  void OnSectionPrepareForm(core::TComEvent& event);
};

// On the card's "SectionListLinks", for the table behind the card's database object.
class TFHRelateSectionHandler : public TFHRelateSectionCustomHandler {
 public:
  explicit TFHRelateSectionHandler(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHRelateSectionHandler"; }
};

// On a record choice: a choice browser of relation rows is prepared as a section's is, so
// the relation picked or made there is in object context (owner table may be empty).
class TObjChoiceH_Relations : public THRelationControl {
 public:
  TObjChoiceH_Relations(ui::TDBObjectChoice& choice, std::string ownerTable);
  const char* ClassName() const override { return "TObjChoiceH_Relations"; }

 private:
  void OnPrepareChoiceBrowser(core::TComEvent& event);
};

// Bound to one browser of relations of the owner table with the related table.
class TBrwHRelations : public core::TWBaseClass {
 public:
  TBrwHRelations(ui::TTableBrowser& browser, std::string ownerTable, std::string relatedTable);
  const char* ClassName() const override { return "TBrwHRelations"; }
  const std::string& RelatedTable() const { return relatedTable_; }

 private:
  // "HUJ62ZM6L" of the browser's dataset: modify and view get the related object's dataset.
  void OnCreateRowCommandDataSet(core::TComEvent& event);
  core::TSafeRef<ui::TTableBrowser> browser_;
  std::string ownerTable_;
  std::string relatedTable_;
};

// On a person's relation control: the related events are listed newest registration first,
// ahead of any other order. Frees itself with the control.
class THEventRelationControlSorter : public core::TWBaseClass {
 public:
  explicit THEventRelationControlSorter(THRelationControl& control);
  const char* ClassName() const override { return "THEventRelationControlSorter"; }

 private:
  void OnPrepareRelationsLayout(core::TComEvent& event);
};

// The relation rows a modify or view came from (master) and the related object's dataset
// the card shows (slave): the card stands on the object of the current row and its frame's
// relation dataset (owned here) on that row. Before the rows move on, what the frame
// changed is posted (nothing changed: dropped).
class TObjectRelationSynchronizer : public ui::TScrollingSynchronizer {
 public:
  TObjectRelationSynchronizer(ui::TDataSet& rows, ui::TDataSet& object, std::unique_ptr<ui::TDataSet> relation,
                              std::string otherObjectField, std::string relatedTable);
  ~TObjectRelationSynchronizer() override;
  const char* ClassName() const override { return "TObjectRelationSynchronizer"; }
  ui::TDataSet& Relation() const { return *relation_; }
  // The card's dataset stands on the object of the current row / the relation on its row.
  bool SlaveOnRelatedObject() const;
  bool RelationOnRow() const;

 protected:
  void DoBeforeScroll() override;
  void DoDirectSynchronization() override;

 private:
  std::unique_ptr<ui::TDataSet> relation_;
  std::unique_ptr<ui::TDataSet> related_;  // on the related table, made on first use
  std::string otherObjectField_;
  std::string relatedTable_;
};

}  // namespace qel
