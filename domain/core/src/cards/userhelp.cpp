#include "qel/core/userhelp.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/casefold.h"
#include "core/files.h"
#include "core/format.h"
#include "core/strutils.h"
#include "qel/core/frameworkqueries.h"
#include "qel/core/qeldbc_extra.h"
#include "ui/actions.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/displaycontrols.h"
#include "ui/field.h"
#include "ui/filefield.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/screen.h"
#include "ui/selector.h"

extern char** environ;

namespace qel {

const char* const SHelpCaption = "Подсказка";
const char* const SNoHelpForTable = "Для данной таблицы отсутствует подсказка. Обратитесь к администратору.";
const char* const SNoTableName = "Не удалось получить имя таблицы.";
const char* const SUnsupportedHelpExt = "Неподдерживаемое расширение файла подсказки: %s.";
const char* const SHelpFileFormatsOnly = "Возможна загрузка только файлов формата %s или %s.";

namespace {

const char* const kRtf = "RTF";
const char* const kPdf = "PDF";
const char* const kBinDataFrame = "DBEditFrame_BinData";

std::mutex g_openerMutex;
THelpFileOpener g_opener;

// The desktop's "open": xdg-open with the path as its only argument, no shell.
void SystemOpen(const std::string& path) {
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) throw core::EError(std::strerror(rc));
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw core::EError("Не удалось открыть файл \"" + path + "\"");
}

void OpenHelpFile(const std::string& path) {
  THelpFileOpener opener;
  {
    std::lock_guard lock(g_openerMutex);
    opener = g_opener;
  }
  if (opener)
    opener(path);
  else
    SystemOpen(path);
}

// Writes data to a new file named name in folder; false when a file of that name exists.
bool WriteNewFile(const std::string& path, const core::Bytes& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw core::EError("Не удалось создать файл \"" + path + "\": " + std::strerror(errno));
  }
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw core::EError("Не удалось записать файл \"" + path + "\": " + std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

bool UserHelpIsTable(const std::string& name, std::string_view table) {
  return core::SameText(name, std::string(table));
}

std::string DataSetTable(ui::TDataSet* dataSet) {
  std::string table;
  if (!dataSet || !ui::TryGetTableName(dataSet, table)) return {};
  return table;
}

// "KBLJZL3XK": the card of TAB_HELP is built around its own frame.
void OnCreateDataChangeForm(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCreateDataChangeFormEvent>();
  if (!data->DataSet || !UserHelpIsTable(DataSetTable(data->DataSet), snTAB_HELP)) return;
  data->Form = ui::BuildDataChangeForm(*data->DataSet, data->Source, kTabHelpFrameId, data->RowCommand);
  event.Handled = data->Form != nullptr;
}

// "EQHSE45L7": the help button on every card of a database with help texts.
void OnDataChangeFormPrepared(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TDataChangeFormPreparedEvent>();
  ui::tCommonViewEditForm* form = data->Form;
  if (!form) return;
  const std::string table = DataSetTable(form->DataSet());
  if (table.empty()) return;
  ui::TDravoConnection* connection = form->DataSet()->GetDBConnection();
  dataschema::IDBSchemaSpecPtr schema = connection ? connection->GetDBSchemaSpec() : nullptr;
  dataschema::ITableSpecPtr help;
  if (schema && schema->TryGetTableSpec(snTAB_HELP, help)) form->set_Attr("TFHUserHelp", new TFHUserHelp(*form), true);
  if (UserHelpIsTable(table, snTAB_HELP)) form->set_Attr("TFHTabHelp", new TFHTabHelp(*form), true);
}

const core::TEventHandler& CreateHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnCreateDataChangeForm);
  return handler;
}
const core::TEventHandler& PreparedHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnDataChangeFormPrepared);
  return handler;
}

}  // namespace

THelpFileOpener SetHelpFileOpener(THelpFileOpener opener) {
  std::lock_guard lock(g_openerMutex);
  std::swap(g_opener, opener);
  return opener;
}

void InstallFormUserHelp(bool install) {
  core::SetupAppEventHandler(ui::evCreateDataChangeForm, CreateHandler(), install);
  core::SetupAppEventHandler(ui::evDataChangeFormPrepared, PreparedHandler(), install);
}

std::string SafeFileBaseName(const std::string& text) {
  std::string name;
  for (unsigned char c : text) name += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
  return name;
}

// ---- TFHUserHelp

TFHUserHelp::TFHUserHelp(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  action_ = form.Root().Add(std::make_unique<ui::TActionComponent>("Action_UserHelp"));
  action_->Caption = SHelpCaption;
  auto* button = form.Root().Add(std::make_unique<ui::TWActionsButton>("Button_UserHelp"));
  button->Action = action_->Name();
  button->set_Attr("ImageName", std::string(kHelpImage));
  core::InstallEventHandler(action_, ui::evActionExecute, core::TEventHandler([this](core::TComEvent& event) {
                              event.Handled = true;
                              ShowHelp();
                            }));
}

TFHUserHelp::~TFHUserHelp() {
  if (!pdf_.empty()) ::unlink(pdf_.c_str());
}

std::string TFHUserHelp::HelpTitle(const std::string& tableName) {
  ui::TDravoConnection* connection = GetConnection();
  dataschema::IDBSchemaSpecPtr schema = connection ? connection->GetDBSchemaSpec() : nullptr;
  dataschema::ITableSpecPtr spec;
  if (schema && schema->TryGetTableSpec(tableName, spec))
    return core::Format("%s (%s)", {SHelpCaption, spec->Caption()});
  return SHelpCaption;
}

void TFHUserHelp::ShowHelp() {
  if (window_) {
    ui::Screen().BringToFront(window_.get());
    return;
  }
  const std::string table = DataSetTable(GetDataSet());
  if (table.empty()) throw core::EError(SNoTableName);
  TEvent_GetTableNameForFormHelp ask{table, table};
  core::SendEvent(nullptr, evGetTableNameForFormHelp, &ask);
  ui::TDravoConnection& connection = *GetConnection();
  // TAB_HELP joined with S_TABLES on the table code, for the help table's name.
  core::Variant code;
  {
    auto tables =
        ui::CreateDataSetSelector(connection, std::string(snS_TABLES), {"КодТаблицы"}, {{"Таблица", ask.TableName}});
    if (!tables->IsEmpty()) code = tables->Fields(0).get_Value();
  }
  std::unique_ptr<ui::TDataSet> help;
  if (!code.IsNull() && !code.IsEmpty())
    help = ui::CreateDataSetSelector(connection, std::string(snTAB_HELP), {"Binary", "Расширение"},
                                     {{"КодТаблицы", code}});
  if (!help || help->IsEmpty()) {
    ui::MessageDlg(ui::mtInformation, SNoHelpForTable, {ui::mrOk});
    return;
  }
  const core::Bytes data = help->Fields(0).AsBytes();
  const std::string extension = core::Trim(help->Fields(1).AsString());
  const std::string title = HelpTitle(table);
  if (core::SameText(extension, kRtf)) {
    auto window = std::make_unique<ui::TForm>("HelpWindow");
    window->Caption = title;
    auto* view = window->Root().Add(std::make_unique<ui::TRichView>("RichView_Help"));
    view->Align = ui::alClient;
    view->Text.assign(data.begin(), data.end());
    ui::Screen().AddForm(window.get());
    window_ = std::move(window);
  } else if (core::SameText(extension, kPdf)) {
    OpenPdf(title, data);
  } else {
    throw core::EError(core::Format(SUnsupportedHelpExt, {extension}));
  }
}

void TFHUserHelp::OpenPdf(const std::string& title, const core::Bytes& data) {
  if (pdf_.empty() || !core::FileExists(pdf_)) {
    const std::string folder = core::GetPrivateTempDir() + "/";
    const std::string base = SafeFileBaseName(title);
    std::string path = folder + base + ".PDF";
    for (int counter = 1; !WriteNewFile(path, data); ++counter)
      path = folder + core::Format("%s (%d)", {base, counter}) + ".PDF";
    pdf_ = path;
  }
  OpenHelpFile(pdf_);
}

// ---- TFHTabHelp

TFHTabHelp::TFHTabHelp(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  frame_ = form.FindComponentAs<ui::TDBEditFrame>(kBinDataFrame);
  if (ui::TDBEditFrame* frame = frame_.Get()) {
    core::InstallEventHandler(frame, ui::evEditFrameResetControl,
                              core::EventMethod(this, &TFHTabHelp::AttachController));
    Attach();
  }
}

TFHTabHelp::~TFHTabHelp() = default;

void TFHTabHelp::AttachController(core::TComEvent& event) {
  core::PassEvent(event);
  Attach();
}

void TFHTabHelp::Attach() {
  ui::TDBEditFrame* frame = frame_.Get();
  core::TWBaseClass* controller = frame ? frame->InputController() : nullptr;
  if (!controller || controller == controller_.Get()) return;
  controller_ = controller;
  core::InstallEventHandler(controller, ui::evFileDialogFilter, core::EventMethod(this, &TFHTabHelp::OnFilter));
  core::InstallEventHandler(controller, ui::evFileChosen, core::EventMethod(this, &TFHTabHelp::OnFileChosen));
}

void TFHTabHelp::OnFilter(core::TComEvent& event) {
  event.DataAs<ui::TFileDialogFilterEvent>()->Filter =
      core::Format("*.%0:s;*.%1:s|*.%0:s;*.%1:s|*.%0:s|*.%0:s|*.%1:s|*.%1:s", {kRtf, kPdf});
  event.Handled = true;
}

void TFHTabHelp::OnFileChosen(core::TComEvent& event) {
  const std::string& name = event.DataAs<ui::TFileChosenEvent>()->FileName;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  const std::string extension =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? std::string() : name.substr(dot + 1);
  if (!core::SameText(extension, kRtf) && !core::SameText(extension, kPdf))
    throw core::EError(core::Format(SHelpFileFormatsOnly, {kRtf, kPdf}));
}

}  // namespace qel
