// The table browser: a grid over a dataset of one table, a component of frames (the
// table, its label (Caption), read-only state, the columns of its layout and their widths
// ("FIELD=width" lines) are published properties).
//
// Creation: whoever makes a browser binds its dataset, then calls Announce, which sends
// the application event "GFQK08AMF" with the browser's plug-in host as payload
// (TTableBrowserPlugInHost*). Handlers create plug-ins on the host; the host owns them
// and frees them, last made first, with the browser. A plug-in loads a frame of actions
// and menus into the browser or adds items to its pop-up menu; the menus of the frames
// loaded into a browser join its pop-up menu after the browser's own items (MenuItems).
//
// The browser's object events:
//   "GUNZWWEUG"  a row command on the browser (PerformRowCommand; payload
//                TPerformRowCommandEvent). A handler that marks it handled replaces the
//                default, which refuses every command but view on a read-only browser
//                and otherwise performs the command on the dataset (ui/rowcommand.h);
//   "IU4VA9DXP"  the browser computes its height (CalcHeight); handlers add the room
//                their controls take;
//   "H27BFXEKS"  the browser asks whether to count the rows of its table (TotalCount);
//                a handler clears the first boolean where counting a large table costs
//                too much.
//   "9NDJ3N0TC"  the request command (the pop-up action "Action_BrowserRequest",
//                Shift+F9; ui/requestdesigner.h): a handler edits the browser's requests.
// The grid's "IHDFXRTEW" confirms the choice of its current row (ConfirmChoice) when the
// grid chooses by itself (ConfirmsChoice); a handler refuses with a silent abort.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"
#include "ui/components.h"

namespace ui {

class TAHBrwAlgField;
class TDataSet;
class TDravoConnection;
class TTableBrowser;
class TTableBrowserPlugInHost;

extern const char* const evTableBrowserCreated;  // "GFQK08AMF"
extern const char* const evPerformRowCommand;    // "GUNZWWEUG"
// Object event of the dataset of a browser on a card, asked once the card's record was
// posted: whether the browser's rows must be read again (payload TDetailUpdateQuestion,
// NeedUpdate true on entry); the card requeries the dataset of every active browser whose
// answer stays true.
extern const char* const evDetailNeedUpdate;  // "73D4BEI4N"

struct TDetailUpdateQuestion {
  bool NeedUpdate = true;
};
extern const char* const evCalcBrowserHeight;    // "IU4VA9DXP"
extern const char* const evBrowserCountRecords;  // "H27BFXEKS"
extern const char* const evGridChoice;           // "IHDFXRTEW"

// The browser attribute naming the layout kind of the section that owns the browser.
inline constexpr const char* kLayoutKindAttr = "LayoutKind";

// Payload of "GUNZWWEUG": the command (0-4) and the card's frame; Result is the modal
// result the default or a handler answers (mrNone when nothing was done).
struct TPerformRowCommandEvent {
  TTableBrowser* Browser = nullptr;
  int RowCommand = 0;
  std::string FrameGuid;
  int Result = 0;
};

// Payload of "IU4VA9DXP".
struct TCalcBrowserHeightEvent {
  TTableBrowser* Browser = nullptr;
  int Height = 0;
};

// Payload of "H27BFXEKS".
struct TBrowserCountRecordsEvent {
  bool CountRecords = true;
  TTableBrowser* Browser = nullptr;
};

class TBrowserGrid : public core::TWBaseClass {
 public:
  explicit TBrowserGrid(std::string name) : name_(std::move(name)) {}
  const char* ClassName() const override { return "TBrowserGrid"; }
  const std::string& Name() const { return name_; }
  bool Visible = true;
  // The field of the grid's code-view handler; "" when the grid has none.
  std::string CodeViewField;
  // The grid confirms a choice itself (Enter or a double click in a choice list), so the
  // checks of a choice run on its "IHDFXRTEW" rather than on its form's close query.
  bool ConfirmsChoice = false;
  // A hint over the grid, through the interaction port.
  void ShowHint(const std::string& text, int kind, bool flag, std::uint32_t milliseconds);
  // Sends "IHDFXRTEW" on the grid; false when a handler refused with a silent abort.
  bool ConfirmChoice();

 private:
  std::string name_;
};

// Payload of "IHDFXRTEW".
struct TGridChoiceEvent {
  TBrowserGrid* Grid = nullptr;
};

// A plug-in: extra commands of one browser, made on its host by a "GFQK08AMF" handler and
// freed with the browser. Its action handlers stop running once it is freed.
class TTableBrowserPlugIn : public core::TWBaseClass {
 public:
  explicit TTableBrowserPlugIn(TTableBrowserPlugInHost& host);
  ~TTableBrowserPlugIn() override;
  const char* ClassName() const override { return "TTableBrowserPlugIn"; }
  TTableBrowser& get_Browser() const;
  TDataSet* GetDataSet() const;
  TDravoConnection* GetConnection() const;

 protected:
  // Loads a stored frame (an action list and its menus) into the browser.
  void LoadFrame(const std::string& guid);
  // Binds the browser's action (by name, or "Action_" + name): update answers its enabled
  // state, execute runs it. EFormError when the browser has no such action.
  TActionComponent& BindAction(const std::string& name, std::function<bool()> update, std::function<void()> execute);
  // A menu-only command: a new action with an item at the end of the browser's pop-up
  // menu, bound as BindAction does.
  TActionComponent& AddMenuItem(const std::string& name, const std::string& caption, std::function<bool()> update,
                                std::function<void()> execute, int shortCut = 0);
  // A sub-menu at the end of the pop-up menu (an item without an action), for the items
  // AddSubMenuItem puts into it.
  TMenuItemComponent& AddSubMenu(const std::string& name, const std::string& caption);
  // AddMenuItem with the item at the end of a sub-menu of this browser.
  TActionComponent& AddSubMenuItem(TMenuItemComponent& subMenu, const std::string& name, const std::string& caption,
                                   std::function<bool()> update, std::function<void()> execute);

 private:
  TTableBrowserPlugInHost& host_;
};

// What "GFQK08AMF" hands to its handlers: the browser, its dataset and connection, and
// the plug-ins made on it.
class TTableBrowserPlugInHost {
 public:
  explicit TTableBrowserPlugInHost(TTableBrowser& browser) : browser_(browser) {}
  ~TTableBrowserPlugInHost();
  TTableBrowserPlugInHost(const TTableBrowserPlugInHost&) = delete;
  TTableBrowserPlugInHost& operator=(const TTableBrowserPlugInHost&) = delete;

  TTableBrowser& Browser() const { return browser_; }
  TDataSet* DataSet() const;
  TDravoConnection* Connection() const;

  // Makes a plug-in P(host, args...) owned by the host; answers it.
  template <class P, class... A>
  P* AddPlugIn(A&&... args) {
    auto plugIn = std::make_unique<P>(*this, std::forward<A>(args)...);
    P* raw = plugIn.get();
    plugIns_.push_back(std::move(plugIn));
    return raw;
  }
  std::vector<TTableBrowserPlugIn*> PlugIns() const;

 private:
  TTableBrowser& browser_;
  std::vector<std::unique_ptr<TTableBrowserPlugIn>> plugIns_;
};

class TTableBrowser : public TComponent {
 public:
  explicit TTableBrowser(std::string name = {});
  // Takes the dataset; a browser without a grid has grid == nullptr.
  TTableBrowser(std::unique_ptr<TDataSet> dataSet, std::unique_ptr<TBrowserGrid> grid);
  ~TTableBrowser() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  std::string TableName;
  std::string Caption;
  bool ReadOnly = false;
  // The fields shown, in order, and their widths, as the applied layout gives them.
  std::vector<std::string> Columns;
  std::vector<std::string> ColumnWidths;
  // The name of the layout applied ("View", "Choice"); "" before any.
  std::string LayoutName;
  // A request-limited browser (MasterFields set) lists the rows of its table whose
  // DetailFields equal the MasterFields of its card's current record (";" between names).
  std::string MasterFields;
  std::string DetailFields;
  bool IsRequestLimited() const { return !MasterFields.empty(); }
  // Tables joined to the rows, one "SOURCE=TABLE.FIELD" line each: TABLE is joined under
  // its own name where its FIELD equals SOURCE, a field of the browser's table or
  // "ALIAS.FIELD" of a join named before. A column "ALIAS.FIELD" of such a join shows the
  // joined table's field (read only).
  std::vector<std::string> Joins;
  // The columns' headings ("FIELD=caption" lines); a column without one has none.
  std::vector<std::string> ColumnCaptions;
  // A browser that shows a list of records collected from another browser (the list
  // window of a record list), not a table of its own.
  bool IsRecordList = false;

  TDataSet* DataSet() const { return dataSet_.get(); }
  TDataSet* GetDataSet() const { return dataSet_.get(); }
  void SetDataSet(std::unique_ptr<TDataSet> dataSet);
  TDravoConnection* GetConnection() const;
  TBrowserGrid* Grid() const { return grid_.get(); }
  void SetGrid(std::unique_ptr<TBrowserGrid> grid) { grid_ = std::move(grid); }
  // The "LayoutKind" attribute as text; "" when absent.
  std::string LayoutKind() const;

  // The selection form its last layout got (ui/selectform.h); nullptr when none.
  TForm* SelectForm() const { return selectForm_.get(); }
  void SetSelectForm(std::unique_ptr<TForm> form);

  TTableBrowserPlugInHost& PlugInHost() { return *host_; }
  // Sends "GFQK08AMF" (once the browser is whole; the creator calls it).
  void Announce();

  // The browser's own pop-up menu (not a component of the frame tree).
  TMenuComponent& PopupMenu() { return *popup_; }
  // The pop-up menu as shown: the browser's own items, then the items of every menu of
  // the frames loaded into the browser, in tree order. Items with children are sub-menus.
  std::vector<TMenuItemComponent*> MenuItems() const;
  // The action a menu item runs (looked up in the pop-up menu, then in the browser's
  // components); nullptr when the item names none or it is missing.
  TActionComponent* ActionOf(const TMenuItemComponent& item);

  // ---- computed columns (browseralgfield.h)
  // Takes the column and shows it after the layout's columns; a computed column of the
  // same name is replaced in its place.
  TAHBrwAlgField& AddAlgField(std::unique_ptr<TAHBrwAlgField> field);
  TAHBrwAlgField* FindAlgField(std::string_view name) const;
  const std::vector<std::unique_ptr<TAHBrwAlgField>>& AlgFields() const { return algFields_; }
  // The value the grid shows in a column for the dataset's current row: a computed
  // column's value, else the dataset field's. EFormError for a column that is neither,
  // or a browser without an open dataset.
  core::Variant ColumnValue(std::string_view column) const;

  // Sends "GUNZWWEUG" (see the header's note); answers the modal result.
  int PerformRowCommand(int command, const std::string& frameGuid = {});
  // The browser's Height plus what "IU4VA9DXP" handlers add.
  int CalcHeight();
  // The number of rows of the table (the dataset's total count), or none when a
  // "H27BFXEKS" handler says not to count them or the browser has no dataset.
  std::optional<std::uint32_t> TotalCount();

 private:
  std::unique_ptr<TDataSet> dataSet_;
  std::unique_ptr<TBrowserGrid> grid_;
  std::unique_ptr<TMenuComponent> popup_;
  std::unique_ptr<TTableBrowserPlugInHost> host_;
  std::vector<std::unique_ptr<TAHBrwAlgField>> algFields_;
  std::unique_ptr<TForm> selectForm_;
};

// The framework's list-browser test: true for a browser opened as a record list.
bool IsListBrowser(const TTableBrowser* browser);

// A browser of one section of a card (Section names it). A request-limited section
// links to the card's record as any card browser does (MasterFields, DetailFields);
// opening it is ui::OpenSection (ui/section.h).
class TSection_Browser : public TTableBrowser {
 public:
  using TTableBrowser::TTableBrowser;
  ~TSection_Browser() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Section;
  // The name the section's rows are read under instead of its table's ("" none).
  std::string AlternativeSourceName;
  // The first setting of a request-limited section: a new record of the card is posted
  // before the section opens, so that the rows it lists and adds refer to a stored
  // record. A section whose link does not need the record's own key turns it off.
  bool PostNewMaster = true;
  // The stored frame (GUID) the section shows as its form, a card layout of its own, in
  // place of a list of rows ("" a list). Its edit frames edit the section's dataset, or the
  // card's own record when the section names no table.
  std::string CardLayout;
  bool HasCardLayout() const { return !CardLayout.empty(); }

  // The form the section opened (ui::OpenSection); nullptr before.
  TForm* SectionForm() const { return form_.get(); }
  void SetSectionForm(std::unique_ptr<TForm> form);

 private:
  std::unique_ptr<TForm> form_;
};

}  // namespace ui
