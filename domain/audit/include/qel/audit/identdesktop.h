// The photo identification window over the records a browser lists: the form around the
// frame {9E0226B7-...}, its window model and the run's audit, placed on a desktop named
// "Опознание" of its own. Desktops are kept headless: the process lists them, a window
// closes with its desktop.
//
//   qel::CreateImageFormDesktop(connection, *browser.DataSet(), qel::PhotoKindsCondition(kinds, "p") ...);
//   for (qel::TIdentDesktop* desktop : qel::IdentDesktops()) desktop->Window().Model().NextPage();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qel/audit/auditarchive.h"
#include "qel/audit/identaudit.h"
#include "qel/audit/identimageform.h"
#include "qel/audit/photodataset.h"
#include "ui/form.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

inline constexpr const char* kIdentImageFrame = "{9E0226B7-852A-4438-8648-0A03BD997B98}";
extern const char* const SIdentNoImages;      // "Нет изображений для просмотра."
extern const char* const SIdentDesktopName;  // "Опознание"
extern const char* const SIdentRunMenu;       // "Режим опознания..."

// The identification window. It owns the run's audit handler and the window model (and
// with it the photo set); the model goes first, since the photo set calls the audit.
class TIdentImageWindow : public ui::TForm {
 public:
  TIdentImageWindow(std::unique_ptr<TIdentificationAuditHandler> audit, std::unique_ptr<THPhotoDataSet> photos);
  ~TIdentImageWindow() override;
  const char* ClassName() const override { return "TIdentImageWindow"; }
  THIdentImageForm& Model() { return *model_; }
  TIdentificationAuditHandler& Audit() { return *audit_; }
  // The label's text as shown.
  std::string NaviInfoLabel();

 private:
  void Bind(const char* action, std::function<bool()> update, std::function<void()> execute);
  // The selected photo and, when descriptions are shown, its description into a Word document.
  void ExportSelected();
  // The selected photo in the viewer.
  void ViewSelected();

  std::unique_ptr<TIdentificationAuditHandler> audit_;
  std::unique_ptr<THIdentImageForm> model_;
};

inline constexpr const char* kIdentPageSetupFrame = "{759B449E-455D-4199-A300-E9EB1CD551A5}";

// The page set-up form: columns and rows, each held to 1..20 as its up-down control holds it.
class TIdentPageSetupForm : public ui::TForm {
 public:
  explicit TIdentPageSetupForm(const std::string& caption);
  const char* ClassName() const override { return "TIdentPageSetupForm"; }
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  void SetCols(int cols);
  void SetRows(int rows);

 private:
  int cols_;
  int rows_;
};

// Shows the form titled caption at the current page set-up; true only when it closed with
// OK and a value changed: the new values are then the process's, and grew tells whether
// the page became larger.
bool TrySetupPageForIdentForm(const std::string& caption, bool& grew);

inline constexpr const char* kIdentImageViewFrame = "{C2189691-2902-4384-A395-2FCB3EB3D175}";

// The viewer of one photo: a maximized modal form around the frame whose "ImageView"
// holds the picture, fitted into it; Escape and Enter close it.
class TIdentImageViewerForm : public ui::TForm {
 public:
  TIdentImageViewerForm(const std::string& caption, image::TRasterImage picture);
  const char* ClassName() const override { return "TIdentImageViewerForm"; }
  const image::TRasterImage& Picture() const { return picture_; }
  bool Maximized() const { return true; }
  // The size the picture is shown at in the image view.
  image::TImageSize ShownSize();

 private:
  image::TRasterImage picture_;
};

// A desktop of the main window holding one identification window.
class TIdentDesktop {
 public:
  TIdentDesktop(std::string name, std::unique_ptr<TIdentImageWindow> window)
      : name_(std::move(name)), window_(std::move(window)) {
    desktop_.AddForm(*window_);
  }
  const std::string& Name() const { return name_; }
  TIdentImageWindow& Window() { return *window_; }
  // The desktop the window lies on (its attributes are the desktop's).
  TDesktop& Desktop() { return desktop_; }

 private:
  std::string name_;
  TDesktop desktop_;
  std::unique_ptr<TIdentImageWindow> window_;  // goes first: the desktop only refers to it
};

// The open identification desktops, oldest first.
std::vector<TIdentDesktop*> IdentDesktops();
// Closes a desktop and its window (ending its run).
void CloseIdentDesktop(TIdentDesktop* desktop);
void CloseAllIdentDesktops();

// The object codes (КодОбъекта of the first FROM item) of the records a table dataset's
// request lists, as a SELECT without ordering.
std::shared_ptr<const stmtree::TSelect> DataSetObjectCodesSelect(ui::TDataSet& records);

// Opens the window over the photos of the records of records; photoCondition (may be empty)
// narrows the photos. No photos: the information SIdentNoImages, no window, no audit.
// Answers the new desktop, or nullptr.
TIdentDesktop* CreateImageFormDesktop(ui::TDravoConnection& connection, ui::TDataSet& records,
                                      TPhotoCondition photoCondition);

// Registers (true) or removes the plug-in factories "InstallSobitIdentificationPlugIn" (O_SOBIT)
// and "InstallLicoIdentificationPlugIn" (O_LICO).
void RegisterIdentificationPlugIns(bool install);

}  // namespace qel
