// The browser's request command and the dataset-requests designer.
//
// Every table browser has the action kBrowserRequestAction (Shift+F9) in its pop-up menu's
// actions (no menu item of its own): it sends the browser's object event "9NDJ3N0TC"
// (RequestCommand). Whoever edits a browser's requests answers it and marks it handled;
// unanswered, the command does nothing.
//
// The designer edits named requests of a dataset as texts, each with its parameters that
// take a field of one of the data sources offered ("поле из связи", "PARAM=FIELD" lines).
// ShowDataSetRequestsDesigner asks each data source for its external name (object event
// "18OKRSRXJ", payload std::string*; unanswered: the source's own name) and gives each
// request its registered title (RegisterRequestTitle). The designer itself is the
// framework's platform product; this headless one shows the form kRequestsDesignerCaption
// through the interaction port: the dataset kRequestsDesignerSources lists each source's
// fields, kRequestsDesignerRequests one row per request (its name, title, text and
// parameters) for the answerer to edit; OK takes the rows back.
//
//   ui::TDataSetRequestsDesign design{&dataSet, {&cardSource}, {{"R1", "", text, params}}};
//   if (ui::ShowDataSetRequestsDesigner(design)) use(design.Requests[0]);
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

class TDataSet;
class TDataSourceComponent;
class TTableBrowser;

extern const char* const evBrowserRequestCommand;   // "9NDJ3N0TC", object event of a browser
extern const char* const evDataSourceExternalName;  // "18OKRSRXJ", object event of a data source
extern const char* const kBrowserRequestAction;     // "Action_BrowserRequest"
extern const char* const kBrowserRequestCaption;    // "Запрос..."
inline constexpr int kBrowserRequestShortCut = 0x2078;  // Shift+F9

extern const char* const kRequestsDesignerCaption;   // "Запросы набора данных"
extern const char* const kRequestsDesignerSources;   // dataset component: "Источник", "Поле"
extern const char* const kRequestsDesignerRequests;  // dataset component: "Имя", "Заголовок", "Текст", "Параметры"

// Sends "9NDJ3N0TC" on the browser; answers whether a handler took it.
bool SendBrowserRequestCommand(TTableBrowser& browser);
// The name a data source goes by in request texts ("18OKRSRXJ"; its own name unanswered).
std::string DataSourceExternalName(TDataSourceComponent& source);

// The title the designer shows for a request name ("" none); registering "" removes it.
void RegisterRequestTitle(const std::string& requestName, const std::string& title);
std::string RequestTitle(const std::string& requestName);

struct TDesignedRequest {
  std::string Name;
  std::string Title;                     // filled by ShowDataSetRequestsDesigner
  std::string Text;                      // "" : no request
  std::vector<std::string> FieldParams;  // "PARAM=FIELD"
};

struct TDataSetRequestsDesign {
  TDataSet* DataSet = nullptr;
  std::vector<TDataSourceComponent*> DataSources;
  std::vector<TDesignedRequest> Requests;
  std::vector<std::string> ExternalNames;  // filled: one per data source
};

// The designer; answers true with the requests edited, false when cancelled.
using TDataSetRequestsDesigner = std::function<bool(TDataSetRequestsDesign& design)>;
// Replaces the designer (an empty one restores the headless form); answers the one before.
TDataSetRequestsDesigner SetDataSetRequestsDesigner(TDataSetRequestsDesigner designer);
// Fills the external names and titles, then runs the designer.
bool ShowDataSetRequestsDesigner(TDataSetRequestsDesign& design);

}  // namespace ui
