/*
 * Adds two commands to a table browser whose rows carry a stored file: one writes the file to a
 * path the person picks, the other writes it to a temporary folder and opens it on the desktop.
 * Both are enabled by the same test for a file name, repeat that test when they run, and fetch the
 * bytes through CurrentBinary. Viewing builds the file name with ObFileSafeName and asks
 * ObFileMayRun before anything is opened; saving leaves the path to the person.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <optional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "os/opener.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/objects/accobjplugins.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

constexpr const char* kObfTable = "OB_FILE";
constexpr const char* kObfKey = "КодФайла";
constexpr const char* kObfName = "ИмяФайла";
constexpr const char* kObfExtension = "Расширение";
constexpr const char* kObfBinary = "Binary";
constexpr const char* kObfFileNameField = "FileName";
constexpr const char* kObfFallbackName = "file";

// The folders of the copies shown, removed when the program ends.
void RemoveAtExit(const std::string& folder) {
  static std::mutex mutex;
  static std::vector<std::string>* folders = nullptr;
  std::lock_guard lock(mutex);
  // The exit handler is registered with the first folder and reads the list as it stands at exit.
  // The vector is not deleted, so it still exists then, whatever the order in which statics are
  // destroyed.
  if (!folders) {
    folders = new std::vector<std::string>;
    std::atexit([] {
      std::error_code ignored;
      for (const std::string& f : *folders) std::filesystem::remove_all(f, ignored);
    });
  }
  folders->push_back(folder);
}

// No dataset, a closed or empty one, a missing column, a null and an empty name all count as no
// file.
bool HasFileName(ui::TDataSet* rows) {
  if (!rows || !rows->Active() || rows->IsEmpty()) return false;
  ui::TField* name = rows->FindField(kObfName);
  return name && !name->IsNull() && !name->AsString().empty();
}

std::string ObFilePluginText(ui::TDataSet& rows, const char* field) {
  ui::TField* found = rows.FindField(field);
  return found && !found->IsNull() ? found->AsString() : std::string();
}

// The current row's binary data, read again by its key; nullopt when it has none.
std::optional<core::Bytes> CurrentBinary(ui::TDravoConnection& connection, ui::TDataSet& rows) {
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, kObfTable, {kObfBinary}, {{kObfKey, rows.FieldByName(kObfKey).get_Value()}});
  // The row may have been deleted since the browser read it, so emptiness is tested before the
  // field is touched.
  if (row->IsEmpty() || row->FieldByName(kObfBinary).IsNull()) return std::nullopt;
  return row->FieldByName(kObfBinary).AsBytes();
}

// Takes over fd and closes it whether it returns or throws, so callers must not close it again.
void WriteAll(int fd, const core::Bytes& bytes, const std::string& path) {
  // write may take fewer bytes than asked: with 10 bytes and a first result of 4, the next call
  // sends the remaining 6. Empty data skips the loop and leaves an empty file.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is copied before close, which may itself change errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      throw core::EError(core::Format("Не удалось записать файл %s: %s", {path, reason}));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (::close(fd) != 0)
    throw core::EError(core::Format("Не удалось записать файл %s: %s", {path, std::string(std::strerror(errno))}));
}

class TObFileSavePlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TObFileSavePlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        kObFileSaveAction, kObFileSaveCaption, [this] { return HasFileName(GetDataSet()); }, [this] { Save(); });
  }
  const char* ClassName() const override { return "TObFileSavePlugIn"; }

 private:
  void Save() {
    ui::TDataSet* rows = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!connection || !HasFileName(rows)) return;
    const std::string extension = ObFilePluginText(*rows, kObfExtension);
    ui::TForm form("ObFileSaveForm");
    form.Caption = kObFileSaveDialogCaption;
    form.set_Attr(kObFileSaveFilterAttr, core::Variant(core::Format("*.%s|*.%s", {extension, extension})));
    ui::TFieldInfo field;
    field.Name = kObfFileNameField;
    field.TypeId = "STRING";
    field.Size = 4096;
    auto* data = form.Root().Add(std::make_unique<ui::TDataSetComponent>(kObFileSaveDialogData));
    data->SetDataSet(ui::MakeMemoryDataSet({field}));
    ui::TDataSet& entry = *data->DataSet();
    entry.SetDBConnection(connection);
    entry.Open();
    // The dialog edits one row of a memory dataset, inserted here so that the path can start as
    // name and extension, for example report.pdf.
    entry.Insert();
    entry.FieldByName(kObfFileNameField)
        .set_Value(core::Variant(core::Format("%s.%s", {ObFilePluginText(*rows, kObfName), extension})));
    if (form.ShowModal() != ui::mrOk) return;
    if (entry.State() == ui::dsInsert || entry.State() == ui::dsEdit) entry.Post();
    const std::string path = entry.FieldByName(kObfFileNameField).AsString();
    if (path.empty()) return;
    // The bytes are read before the file is opened: O_TRUNC would already have emptied an existing
    // file if the row then proved to have no data.
    std::optional<core::Bytes> bytes = CurrentBinary(*connection, *rows);
    if (!bytes) return;
    // The person chose this path and may replace a file of theirs there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
      throw core::EError(core::Format("Не удалось создать файл %s: %s", {path, std::string(std::strerror(errno))}));
    WriteAll(fd, *bytes, path);
  }
};

class TObFileViewPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TObFileViewPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        kObFileViewAction, kObFileViewCaption, [this] { return HasFileName(GetDataSet()); }, [this] { View(); });
  }
  const char* ClassName() const override { return "TObFileViewPlugIn"; }

 private:
  void View() {
    ui::TDataSet* rows = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!connection || !HasFileName(rows)) return;
    std::optional<core::Bytes> bytes = CurrentBinary(*connection, *rows);
    if (!bytes) return;
    const std::string name = ObFileSafeName(ObFilePluginText(*rows, kObfName), ObFilePluginText(*rows, kObfExtension));
    // A folder of its own, so that the name cannot meet a file already there.
    std::string folder = core::GetPrivateTempDir() + "/view-XXXXXX";
    // mkdtemp replaces the six X in place, so folder holds the real name afterwards.
    if (!::mkdtemp(folder.data()))
      throw core::EError(core::Format("Не удалось создать папку для файла: %s", {std::string(std::strerror(errno))}));
    // Registered before the file is created, so that a failure further down still leaves the
    // folder to be removed at exit.
    RemoveAtExit(folder);
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      throw core::EError(core::Format("Не удалось создать файл %s: %s", {path, std::string(std::strerror(errno))}));
    WriteAll(fd, *bytes, path);
    // The copy is already written here, so a file that is not opened still lies in its folder
    // until the program ends.
    if (ObFileMayRun(name)) {
      ui::MessageDlg(ui::mtWarning, core::Format(kObFileNotOpenedText, {name}));
      return;
    }
    if (!os::OpenWithDesktop(path)) throw core::EError(core::Format("Не удалось открыть файл %s", {path}));
  }
};

}  // namespace

// Keeps what follows the last slash or backslash, so that the result is one file name and not a
// path. For example C:\docs\..a:b.txt with extension pdf gives ab.txt.pdf, and a name of dots
// alone becomes file.
std::string ObFileSafeName(const std::string& name, const std::string& extension) {
  std::string base = name;
  const std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  // Leading dots are stripped after the filter, because a dropped character may have stood before
  // one: :.x first becomes .x, then x.
  std::string clean;
  for (char c : base)
    if (static_cast<unsigned char>(c) >= 0x20 && c != ':') clean += c;
  while (!clean.empty() && clean.front() == '.') clean.erase(clean.begin());
  if (clean.empty()) clean = kObfFallbackName;
  std::string ext;
  // Dots and slashes are dropped, so .pdf becomes pdf. Bytes from 0x80 up stay, which keeps UTF-8
  // letters outside ASCII whole.
  for (char c : extension)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || static_cast<unsigned char>(c) >= 0x80)
      ext += c;
  return ext.empty() ? clean : clean + "." + ext;
}

bool ObFileMayRun(const std::string& fileName) {
  static const char* const kRunnable[] = {"sh",  "bash", "csh", "zsh", "ksh",  "run",     "bin", "exe", "com",
                                          "bat", "cmd",  "msi", "scr", "pif",  "ps1",     "vbs", "vbe", "js",
                                          "jse", "wsf",  "wsh", "jar", "py",   "pl",      "rb",  "php", "elf",
                                          "so",  "appimage", "desktop", "lnk", "reg", "hta", "cpl", "deb", "rpm"};
  // Only the text after the last dot counts: a.pdf.sh gives sh and may run, sh.pdf gives pdf and
  // is not in the list.
  const std::size_t dot = fileName.find_last_of('.');
  // A name without an extension may be a program file as well.
  if (dot == std::string::npos) return true;
  const std::string ext = fileName.substr(dot + 1);
  for (const char* runnable : kRunnable)
    if (core::SameTextLatin(ext, runnable)) return true;
  return false;
}

void InstallObFilePlugIns(bool install) {
  RegisterTableBrowserPlugInClass<TObFileSavePlugIn>("TObFileSavePlugIn", install);
  RegisterTableBrowserPlugInClass<TObFileViewPlugIn>("TObFileViewPlugIn", install);
}

}  // namespace qel
