/*
 * Opens and runs the windows in which a person browses photos page by page. Creating a desktop
 * builds the audit handler, then the photo set that reports every fetched chunk to it, and then a
 * window owning both. The window binds the frame's actions to the image model, which does the
 * paging and selection, while the window itself handles dialogs, viewing and export. Open desktops
 * live in one static list that owns them, so a pointer handed out is valid until its desktop is
 * closed.
 */
#include "qel/audit/identdesktop.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"
#include "qel/audit/photoexport.h"
#include "ui/shellsurface.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/formclosers.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/table.h"

namespace qel {

const char* const SIdentNoImages = "Нет изображений для просмотра.";
const char* const SIdentDesktopName = "Опознание";
const char* const SIdentRunMenu = "Режим опознания...";

namespace {

using namespace stmtree;

// Created on first use. Removing an entry from this list is what destroys a window and ends its
// run.
std::vector<std::unique_ptr<TIdentDesktop>>& Desktops() {
  static std::vector<std::unique_ptr<TIdentDesktop>> desktops;
  return desktops;
}

}  // namespace

// The frame must be loaded first, because the grid, the label and the actions are all looked up in
// it.
TIdentImageWindow::TIdentImageWindow(std::unique_ptr<TIdentificationAuditHandler> audit,
                                     std::unique_ptr<THPhotoDataSet> photos)
    : ui::TForm("IdentImageForm"), audit_(std::move(audit)) {
  Caption = SIdentDesktopName;
  if (!ui::LoadFrameResource(kIdentImageFrame, Root()))
    throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {kIdentImageFrame}));
  model_ = std::make_unique<THIdentImageForm>(std::move(photos));
  if (ui::TComponent* grid = FindComponent("DrawGrid_Images")) model_->Resize(grid->Width, grid->Height);
  model_->SetOnChanged([this] { NaviInfoLabel(); });
  // The change handler was installed after the first resize, so the label is filled once by hand
  // here.
  NaviInfoLabel();
  Bind("IIF_PrevPage", [this] { return model_->PrevPageEnabled(); }, [this] { model_->PrevPage(); });
  Bind("IIF_NextPage", [this] { return model_->NextPageEnabled(); }, [this] { model_->NextPage(); });
  Bind("IIF_SetupPage", [] { return true; }, [this] {
    ui::TActionComponent* action = ui::FindAction(Root(), "IIF_SetupPage");
    bool grew = false;
    // Cancelling the dialog or confirming an unchanged size gives false, and the model is then
    // left alone.
    if (TrySetupPageForIdentForm(action ? action->Caption : std::string(), grew)) model_->PageSetupChanged();
  });
  Bind("IIF_ExportToMSWord", [this] { return model_->PhotoCellSelected(); }, [this] { ExportSelected(); });
  Bind("IIF_ViewImage", [this] { return model_->PhotoCellSelected(); }, [this] { ViewSelected(); });
  if (ui::TComponent* grid = FindComponent("DrawGrid_Images"))
    core::InstallEventHandler(grid, ui::evGridDoubleClick, core::TEventHandler([this](core::TComEvent& event) {
                                if (ui::TActionComponent* view = ui::FindAction(Root(), "IIF_ViewImage"))
                                  ui::ExecuteAction(*view);
                                event.Handled = true;
                              }));
  Bind("IIF_ShowDescription", [] { return true; }, [this] {
    model_->ToggleShowDescription();
    if (ui::TActionComponent* action = ui::FindAction(Root(), "IIF_ShowDescription"))
      action->set_Attr("Checked", core::Variant(model_->ShowDescription()));
  });
}

TIdentImageWindow::~TIdentImageWindow() {
  // The photo set (and its idle client) goes before the audit it reports to.
  model_.reset();
  audit_.reset();
}

namespace {

// The selected photo decoded; a photo that does not decode raises the decoder's error,
// which reaches the person.
bool SelectedPicture(THIdentImageForm& model, image::TRasterImage& picture) {
  const TIdentCell cell = model.Selected();
  std::unique_ptr<core::TStream> stream;
  if (!model.Photos().GetPhotoStream(cell.Row, cell.Col, stream)) return false;
  core::Bytes bytes(static_cast<std::size_t>(stream->Size()));
  // Cut to the number of bytes really read, so the decoder gets no padding after a short read.
  bytes.resize(stream->Read(bytes.data(), bytes.size()));
  // For a picture with several pages, the first is the one shown or exported.
  picture = image::DecodePages(bytes).front();
  return true;
}

}  // namespace

void TIdentImageWindow::ExportSelected() {
  image::TRasterImage picture;
  if (!SelectedPicture(*model_, picture)) return;
  const TIdentCell cell = model_->Selected();
  // The description is empty while descriptions are switched off, so the export then carries no
  // text.
  ExportImageToExternalEditor(picture, model_->CellDescription(cell.Row, cell.Col));
}

void TIdentImageWindow::ViewSelected() {
  image::TRasterImage picture;
  if (!SelectedPicture(*model_, picture)) return;
  ui::TActionComponent* action = ui::FindAction(Root(), "IIF_ViewImage");
  // The picture is moved into the viewer, which lives on the stack until the modal dialog ends.
  TIdentImageViewerForm viewer(action ? action->Caption : std::string(), std::move(picture));
  viewer.ShowModal();
}

TIdentImageViewerForm::TIdentImageViewerForm(const std::string& caption, image::TRasterImage picture)
    : ui::TForm("IdentImageViewerForm"), picture_(std::move(picture)) {
  Caption = caption;
  if (!ui::LoadFrameResource(kIdentImageViewFrame, Root()))
    throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {kIdentImageViewFrame}));
  Root().Align = ui::alClient;
  Sizeable = true;
  ui::InstallFormKeyboardCloser(*this);
}

// Gives an empty size when the frame has no image component.
image::TImageSize TIdentImageViewerForm::ShownSize() {
  const ui::TComponent* view = FindComponent("ImageView");
  if (!view) return {};
  // Stretched or shrunk to fit, keeping the proportions.
  return image::FitIntoBox({picture_.Width, picture_.Height}, {view->Width, view->Height});
}

// Sets the label and also returns the text, which is empty when there is no model. A frame without
// the label is accepted.
std::string TIdentImageWindow::NaviInfoLabel() {
  const std::string text = model_ ? model_->NaviInfo() : std::string();
  if (auto* label = FindComponentAs<ui::TLabel>("NaviInfo_Label")) label->Caption = text;
  return text;
}

// Connects a named action to a pair of functions: one says whether it is enabled, the other does
// the work. A missing action raises at once, so an incomplete frame stops the window from opening.
void TIdentImageWindow::Bind(const char* name, std::function<bool()> update, std::function<void()> execute) {
  ui::TActionComponent* action = ui::FindAction(Root(), name);
  if (!action) throw ui::EFormError(core::Format("В форме \"%s\" нет действия \"%s\"", {Caption, name}));
  core::InstallEventHandler(action, ui::evActionUpdate, core::TEventHandler([update](core::TComEvent& event) {
                              event.DataAs<ui::TActionEvent>()->Action->Enabled = update();
                              event.Handled = true;
                            }));
  core::InstallEventHandler(action, ui::evActionExecute, core::TEventHandler([execute](core::TComEvent& event) {
                              execute();
                              event.Handled = true;
                            }));
}

namespace {
constexpr int kPageSideMin = 1;
constexpr int kPageSideMax = 20;
// Brings a value into the range that SetIdentFormPageSetup accepts, which raises outside it: 0
// becomes 1 and 25 becomes 20.
int PageSide(int value) { return std::clamp(value, kPageSideMin, kPageSideMax); }
}  // namespace

// Starts from the size now in force, so confirming without edits changes nothing.
TIdentPageSetupForm::TIdentPageSetupForm(const std::string& caption)
    : ui::TForm("IdentPageSetupForm"), cols_(GetIdentFormColsCount()), rows_(GetIdentFormRowsCount()) {
  Caption = caption;
  if (!ui::LoadFrameResource(kIdentPageSetupFrame, Root()))
    throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {kIdentPageSetupFrame}));
}

void TIdentPageSetupForm::SetCols(int cols) { cols_ = PageSide(cols); }
void TIdentPageSetupForm::SetRows(int rows) { rows_ = PageSide(rows); }

// True means the size was really changed. The grew flag is written in that case alone, so callers
// should set it beforehand.
bool TrySetupPageForIdentForm(const std::string& caption, bool& grew) {
  TIdentPageSetupForm form(caption);
  if (form.ShowModal() != ui::mrOk) return false;
  return SetIdentFormPageSetup(form.Rows(), form.Cols(), grew);
}

std::vector<TIdentDesktop*> IdentDesktops() {
  std::vector<TIdentDesktop*> out;
  for (const auto& desktop : Desktops()) out.push_back(desktop.get());
  return out;
}

// Matches by address without reading through the pointer, so null or an already closed desktop is
// ignored.
void CloseIdentDesktop(TIdentDesktop* desktop) {
  auto& all = Desktops();
  auto it = std::find_if(all.begin(), all.end(), [desktop](const auto& d) { return d.get() == desktop; });
  if (it == all.end()) return;
  // The desktop is taken out of the list before it is destroyed at the end of the function, so
  // code run by its destructor no longer finds it there.
  std::unique_ptr<TIdentDesktop> closing = std::move(*it);
  all.erase(it);
}

void CloseAllIdentDesktops() {
  while (!Desktops().empty()) CloseIdentDesktop(Desktops().back().get());
}

// Turns the browser's current request into a SELECT of object codes alone, fit for use inside an
// IN condition. The rest of the request is kept, so the photos belong to the objects that the
// request selects.
std::shared_ptr<const TSelect> DataSetObjectCodesSelect(ui::TDataSet& records) {
  ui::TCustomDataSetLayout* layout = ui::DataSetLayout(records);
  const dataschema::ITableSpecPtr table = records.GetTableSpec();
  core::Contract(layout != nullptr && table != nullptr, "the identification runs over a table dataset");
  std::unique_ptr<TSelect> select = ToSelect(ui::BuildTotalRequest(*table, *layout, 0));
  std::unique_ptr<TSqlObject> columnsOwner =
      QuerySelect()->Column(QRName(ui::kLayoutTableAlias, "КодОбъекта"), "КодОбъекта")->Build();
  auto* columnsSelect = SqlCast<TSelect>(columnsOwner.get());
  // The new column list is detached from its helper SELECT first, because it can have one owner
  // only.
  std::unique_ptr<TSqlObject> columns = columnsSelect->RemoveItem(columnsSelect->GetColumns());
  select->SetColumns(std::unique_ptr<TSelectedColumnsContainer>(SqlCast<TSelectedColumnsContainer>(columns.release())));
  return std::shared_ptr<const TSelect>(std::move(select));
}

TIdentDesktop* CreateImageFormDesktop(ui::TDravoConnection& connection, ui::TDataSet& records,
                                      TPhotoCondition photoCondition) {
  auto audit = std::make_unique<TIdentificationAuditHandler>(connection, records.GetTableName());
  // The callback keeps a plain pointer. Moving the unique_ptr into the window does not move the
  // handler, so the pointer stays good while the window lives.
  TIdentificationAuditHandler* auditing = audit.get();
  // The first chunk is fetched and audited inside this constructor, so an audit failure surfaces
  // here, before any window exists.
  auto photos = std::make_unique<THPhotoDataSet>(
      connection, std::move(photoCondition),
      [auditing](const TPhotoCodesArray& codes) { auditing->OnPageFetched(codes); }, DataSetObjectCodesSelect(records));
  // An empty selection gives no chunk and therefore no audit rows. The count is kept in the set,
  // so the window can ask for it again without another query.
  if (photos->GetTotalCount() == 0) {
    // The set and its temporary file are released before the message waits for an answer.
    photos.reset();
    ui::MessageDlg(ui::mtInformation, SIdentNoImages, {ui::mrOk}, ui::mrOk);
    return nullptr;
  }
  auto window = std::make_unique<TIdentImageWindow>(std::move(audit), std::move(photos));
  window->Root().Align = ui::alClient;
  Desktops().push_back(std::make_unique<TIdentDesktop>(SIdentDesktopName, std::move(window)));
  return Desktops().back().get();
}

}  // namespace qel
