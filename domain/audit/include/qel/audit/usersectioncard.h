// The card of a USER_SECTIONS row and the tuner that shapes a section: the card (frame
// kUserSectionCardFrame) shows BASE_TABLE, TITLE and the display-only Section_Table (the
// section table's name and title, from LAYOUT) with the buttons "&Настроить..."
// (Action_TuneSection: the tuner writes a new LAYOUT) and "&Очистить..."
// (Action_ClearSection: LAYOUT emptied). Both need a record that may be changed; tuning
// needs BASE_TABLE, clearing a LAYOUT.
//
// The tuner: with LAYOUT empty the administrator first chooses the section's table
// (kSectionTableChoiceCaption; cancel ends the tuning with nothing written); then the
// dialog kSectionTunerCaption shows a browser of that table with the stored layout and
// linking request. The browser's request command ("9NDJ3N0TC") opens the request designer
// (ui::ShowDataSetRequestsDesigner, or SetUserSectionRequestDesigner's) with the card table's data source
// kUserSectionDataSourceName, whose fields the request may use as "поле из связи"
// parameters. OK captures the browser's layout and the request as the new LAYOUT.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/audit/usersections.h"
#include "ui/requestdesigner.h"

namespace ui {
class TDataSet;
class TDataSourceComponent;
class TDravoConnection;
class TField;
class TTableBrowserForm;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

extern const char* const kUserSectionCardFrame;           // "{35C134E9-A02C-47A7-ABCF-CEA885A4FD3E}"
extern const char* const kTuneSectionAction;              // "Action_TuneSection"
extern const char* const kClearSectionAction;             // "Action_ClearSection"
extern const char* const kSectionTableField;              // "Section_Table"
extern const char* const kSectionLayoutInfoLink;          // "vfLink_SectionLayoutInfo"
extern const char* const kSectionTunerCaption;            // "Настройка раздела карточки"
extern const char* const kSectionTunerHintLabel;          // component name of the hint
extern const char* const kSectionTableChoiceCaption;      // the table choice dialog
extern const char* const kSectionTableChoiceData;         // its dataset component ("Таблица", "Название")
extern const char* const kUserSectionDataSourceName;      // "UserSectionDataSource_8B9M6Z7J4"
extern const char* const kUserSectionDataSourceExternal;  // "EXTERNAL.UserSectionDataSource_8B9M6Z7J4"
// Object events (ui/requestdesigner.h): a browser's request command, and a data source asked
// for its external name (payload std::string*).
using ui::evBrowserRequestCommand;   // "9NDJ3N0TC"
using ui::evDataSourceExternalName;  // "18OKRSRXJ"

// A designer of the linking request alone (tests set one); none set, the request command
// opens the framework's dataset-requests designer (ui::ShowDataSetRequestsDesigner) on the
// one request, its text the stored-request XML and its card-field parameters.
// What it gets: the browser's dataset, the data sources whose fields it may offer, the one
// request name it edits and the request as it stands (none: new). It answers true with
// Request set to the new request (none: removed), false when cancelled.
struct TUserSectionDesignRequest {
  ui::TDataSet* DataSet = nullptr;
  std::vector<ui::TDataSourceComponent*> DataSources;
  std::string RequestName;
  std::unique_ptr<TUserSectionRequestFactory> Request;
};
using TUserSectionRequestDesigner = std::function<bool(TUserSectionDesignRequest& request)>;
// The designer the tuner opens; none: the framework's.
void SetUserSectionRequestDesigner(TUserSectionRequestDesigner designer);

// Shapes one section for cards of cardTable from the layout stored in layoutField.
class TSectionBrwTuner {
 public:
  TSectionBrwTuner(ui::TDravoConnection& connection, const ui::TField& layoutField, std::string cardTable);
  ~TSectionBrwTuner();
  // The new layout; nullptr when the administrator cancelled.
  std::unique_ptr<TUserSectionTableBrowserLayout> Run();

 private:
  std::string ChooseTable();
  void OnRequestCommand(ui::TTableBrowser& browser);
  std::string Hint(const std::string& sectionTable) const;

  ui::TDravoConnection& connection_;
  const ui::TField& layoutField_;
  std::string cardTable_;
  std::unique_ptr<ui::TDataSet> cardRows_;
  std::unique_ptr<ui::TDataSet> cardViewRows_;  // the view command's own dataset, when it made one
  std::unique_ptr<ui::TDataSourceComponent> cardSource_;
  std::unique_ptr<TUserSectionRequestFactory> request_;
};

// Installs (true) or removes the handler that builds the USER_SECTIONS card, and the title
// the request designer shows for kUserSectionRequestName (kUserSectionRequestTitle).
void InstallUserSectionCard(bool install);

}  // namespace qel
