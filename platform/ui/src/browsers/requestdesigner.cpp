/*
 * Lets the requests of a data set be edited. The entry point fills a design record with the
 * external names of its sources and the registered request titles, then passes it to the installed
 * designer or, without one, to a built-in modal form. That form shows sources and requests as rows
 * of memory data sets and copies edited texts and parameters back only on mrOk. Titles and the
 * designer share one registry and its mutex.
 */
#include "ui/requestdesigner.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/events.h"
#include "core/strutils.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/tablebrowser.h"

namespace ui {

const char* const evBrowserRequestCommand = "9NDJ3N0TC";
const char* const evDataSourceExternalName = "18OKRSRXJ";
const char* const kBrowserRequestAction = "Action_BrowserRequest";
const char* const kBrowserRequestCaption = "Запрос...";
const char* const kRequestsDesignerCaption = "Запросы набора данных";
const char* const kRequestsDesignerSources = "DataSet_RequestSources";
const char* const kRequestsDesignerRequests = "DataSet_Requests";

namespace {

constexpr const char* kRdSource = "Источник";
constexpr const char* kRdField = "Поле";
constexpr const char* kRdName = "Имя";
constexpr const char* kRdTitle = "Заголовок";
constexpr const char* kRdText = "Текст";
constexpr const char* kRdParams = "Параметры";

struct TRdRegistry {
  std::mutex mutex;
  std::map<std::string, std::string> titles;
  TDataSetRequestsDesigner designer;
};

// A local static is built on first use, so registration works even from other static initializers,
// whatever order they run in.
TRdRegistry& RdRegistry() {
  static TRdRegistry registry;
  return registry;
}

TFieldInfo RdField(const char* name, const char* type, int size = 0) {
  TFieldInfo field;
  field.Name = name;
  field.TypeId = type;
  field.Size = size;
  return field;
}

// The form owns the new component, so the returned reference must not be used after the form is
// gone. The connection of the data set passed as like is set before the rows are opened.
TDataSet& RdAddDataSet(TForm& form, const char* name, const TFieldInfoList& fields, TDataSet* like) {
  auto* component = form.Root().Add(std::make_unique<TDataSetComponent>(name));
  component->SetDataSet(MakeMemoryDataSet(fields));
  TDataSet& rows = *component->DataSet();
  if (like) rows.SetDBConnection(like->GetDBConnection());
  rows.Open();
  return rows;
}

void RdAppend(TDataSet& rows, const std::vector<std::pair<const char*, std::string>>& values) {
  rows.Append();
  for (const auto& [field, value] : values) rows.FieldByName(field).set_Value(core::Variant(value));
  rows.Post();
}

// The headless designer: the requests as rows of a form the interaction port's answerer edits.
bool RdHeadlessDesigner(TDataSetRequestsDesign& design) {
  TForm form("DataSetRequestsDesigner");
  form.Caption = kRequestsDesignerCaption;
  TDataSet& sources = RdAddDataSet(form, kRequestsDesignerSources,
                                   {RdField(kRdSource, "STRING", 250), RdField(kRdField, "STRING", 250)}, design.DataSet);
  // ExternalNames is read with the index of DataSources, so both lists must match in length and
  // order. Each field of a source gives one row; a source without a data set gives none.
  for (std::size_t i = 0; i < design.DataSources.size(); ++i)
    if (TDataSet* fields = design.DataSources[i]->DataSet())
      for (int f = 0; f < fields->FieldCount(); ++f)
        RdAppend(sources, {{kRdSource, design.ExternalNames[i]}, {kRdField, fields->Fields(f).FieldName()}});
  TDataSet& requests = RdAddDataSet(form, kRequestsDesignerRequests,
                                    {RdField(kRdName, "STRING", 250), RdField(kRdTitle, "STRING", 250),
                                     RdField(kRdText, "MEMO"), RdField(kRdParams, "MEMO")},
                                    design.DataSet);
  // The parameters share one memo, one per line, and are split again on the way back. A parameter
  // must therefore not contain a line break, or it would return as two.
  for (const TDesignedRequest& request : design.Requests)
    RdAppend(requests, {{kRdName, request.Name},
                        {kRdTitle, request.Title},
                        {kRdText, request.Text},
                        {kRdParams, core::Join(request.FieldParams, "\n")}});
  // Appending has left the cursors on the last rows; both go back to the start before the form is
  // shown.
  sources.First();
  requests.First();
  // Any other result leaves the design's texts and parameters untouched.
  if (form.ShowModal() != mrOk) return false;
  // A row still being edited is posted before the loops below move the cursor, so that its last
  // changes are read too.
  if (requests.State() == dsEdit || requests.State() == dsInsert) requests.Post();
  // The rows come back by name: the answerer edits texts, not which requests there are.
  for (TDesignedRequest& request : design.Requests)
    for (requests.First(); !requests.Eof(); requests.Next()) {
      // Each request scans from the first row and takes the first one with its name. A request
      // whose row was deleted or renamed keeps its old text and parameters, and added rows are
      // ignored.
      if (requests.FieldByName(kRdName).AsString() != request.Name) continue;
      request.Text = requests.FieldByName(kRdText).AsString();
      request.FieldParams.clear();
      // Blank lines are dropped: a memo with "A", an empty line and "B" gives two parameters, and
      // an empty memo gives none.
      for (const std::string& line : core::Split(requests.FieldByName(kRdParams).AsString(), "\n"))
        if (!line.empty()) request.FieldParams.push_back(line);
      break;
    }
  return true;
}

}  // namespace

bool SendBrowserRequestCommand(TTableBrowser& browser) { return core::SendEvent(&browser, evBrowserRequestCommand); }

// A handler supplies the name by writing into the string sent as payload. If it stays empty, the
// component's own name is used.
std::string DataSourceExternalName(TDataSourceComponent& source) {
  std::string name;
  core::SendEvent(&source, evDataSourceExternalName, &name);
  return name.empty() ? source.Name() : name;
}

void RegisterRequestTitle(const std::string& requestName, const std::string& title) {
  TRdRegistry& r = RdRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // An empty title removes the entry, and RequestTitle then returns an empty string for that
  // request.
  if (title.empty())
    r.titles.erase(requestName);
  else
    r.titles[requestName] = title;
}

std::string RequestTitle(const std::string& requestName) {
  TRdRegistry& r = RdRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.titles.find(requestName);
  return it == r.titles.end() ? std::string() : it->second;
}

// Returns the designer that was installed before. Setting an empty one brings the built-in form
// back into use.
TDataSetRequestsDesigner SetDataSetRequestsDesigner(TDataSetRequestsDesigner designer) {
  TRdRegistry& r = RdRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::exchange(r.designer, std::move(designer));
}

// The entries of DataSources must not be null. Names are rebuilt and titles overwritten on each
// call, so the same design can be shown again without doubled entries.
bool ShowDataSetRequestsDesigner(TDataSetRequestsDesign& design) {
  design.ExternalNames.clear();
  for (TDataSourceComponent* source : design.DataSources) design.ExternalNames.push_back(DataSourceExternalName(*source));
  for (TDesignedRequest& request : design.Requests) request.Title = RequestTitle(request.Name);
  // Copied under the lock and called after its release: a designer that calls RequestTitle takes
  // the same mutex and would otherwise deadlock.
  TDataSetRequestsDesigner designer;
  {
    TRdRegistry& r = RdRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    designer = r.designer;
  }
  return designer ? designer(design) : RdHeadlessDesigner(design);
}

}  // namespace ui
