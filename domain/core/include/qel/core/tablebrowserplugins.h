// The table-browser plug-ins of the library: when the framework announces a browser
// ("GFQK08AMF"), OnTableBrowserCreated attaches the plug-ins of its table in a fixed order
// (accounting-object handlers and summary, the event, person, file, relation, bringing-in
// and protocol plug-ins, the department-editing plug-in, ...) and narrows OB_OWNER browsers
// of users at level 6 or below to the user's own rows (request "4MF6Z9PV7").
//
// The plug-ins belong to the units that build them: each registers a factory under the
// plug-in's class name (or its installer's name), and the handler asks for it by that name.
// A name nobody registered adds nothing.
//
//   qel::RegisterTableBrowserPlugIn("TObFileSavePlugIn", [](ui::TTableBrowserPlugInHost& host,
//                                                           const qel::TPlugInProperties&) {
//     host.AddPlugIn<TObFileSavePlugIn>();
//   });
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/events.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TTableBrowserPlugInHost;
}  // namespace ui

namespace qel {

// Settings a factory is handed ("FieldName" for the department-editing plug-in).
using TPlugInProperties = std::map<std::string, std::string>;
using TTableBrowserPlugInFactory =
    std::function<void(ui::TTableBrowserPlugInHost& host, const TPlugInProperties& properties)>;

// A name registered again replaces its factory; an empty factory removes the name.
void RegisterTableBrowserPlugIn(const std::string& className, TTableBrowserPlugInFactory factory);
// Runs the factory of that name; false (nothing added) when none is registered.
bool AddTableBrowserPlugIn(ui::TTableBrowserPlugInHost& host, const std::string& className,
                           const TPlugInProperties& properties = {});
void ClearTableBrowserPlugIns();
// Registers (install true) the plug-in class P under its name, made on the browser's host;
// false removes the name. The caller includes ui/tablebrowser.h.
template <class P>
void RegisterTableBrowserPlugInClass(const std::string& className, bool install) {
  if (!install) {
    RegisterTableBrowserPlugIn(className, {});
    return;
  }
  RegisterTableBrowserPlugIn(className, [](auto& host, const TPlugInProperties&) { host.template AddPlugIn<P>(); });
}

// The OB_OWNER browser's request of a user's own rows.
inline constexpr const char* kOwnObOwnerRowsRequest = "4MF6Z9PV7";
// Dataset attribute of the inner browsers of the unification dialog: they get no
// unification menu of their own.
inline constexpr const char* kIdentityInnerBrowserMark = "6W7PUJFTO";
// Dataset attribute of PRW_PRES browsers.
inline constexpr const char* kPrwPresBrowserAttr = "EPGUOU9CH";
// The table attribute that lets a table's rows change department through the browser.
inline constexpr const char* kDepartEditingTableMark = "{3D2A41C7-5E80-4B6F-9C13-8A7F0E26B5D4}";

// What the handler asks of units built elsewhere; an empty slot answers false.
struct TTableBrowserPlugInSlots {
  // The user holds the right to edit records' department codes.
  std::function<bool(ui::TDravoConnection& connection)> DepartCodeEditRight;
  // Relations of the A_RELAT dataset may be changed.
  std::function<bool(ui::TDataSet& dataSet)> RelationsDataSetIsChangeAllowed;
};
TTableBrowserPlugInSlots& TableBrowserPlugInSlots();
void ClearTableBrowserPlugInSlots();

// The handler of "GFQK08AMF" (row 4 of the library's start-up).
void OnTableBrowserCreated(core::TComEvent& event);

}  // namespace qel
