// Audit archives: older audit events live in numbered archive tables, one set per archive.
// A dataset that carries the context kAuditArchiveContext (its value the archive number)
// has its requests redirected on their way to the server: every table of the main audit
// group (the table attribute kMainAuditGroupAttr) becomes "AUDIT$%.3d%s" (archive number,
// table name), and the text functions over audit binary data become the archive's own.
// The archive number is checked before it goes into a name: decimal digits only, 1 to
// kMaxAuditArchiveNumber. The context is attached, just before a dataset opens, to the
// datasets of the group's tables on a desktop whose attribute kAuditArchiveDesktopAttr holds
// an archive number.
//
//   qel::InstallAuditArchiveTranslators(true);   // InstallAudit does both
//   qel::InstallAuditArchiveContext(true);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/saferef.h"
#include "core/wbase.h"
#include "ui/tablebrowser.h"
#include "ui/translators.h"

namespace dataschema {
class ITableSpec;
}

namespace qel {

extern const char* const kMainAuditGroupAttr;   // "{66E4D5BC-F5B9-40C6-880A-45B053E256D0}"
extern const char* const kAuditArchiveContext;  // "G12M3W4TCBVN2GP55S"
inline constexpr int kMaxAuditArchiveNumber = 999999;
extern const char* const kAuditArchivesTable;  // "ARCH_AUD": ID_АрхАуд, "Дата по"

bool IsTableInMainAuditGroup(const dataschema::ITableSpec& table);
// The archive number of a context value; core::EError for anything else.
int ParseAuditArchiveNumber(const std::string& contextValue);
// "%.3d": the archive number as names carry it ("007", "1234").
std::string AuditArchiveNumberText(int archive);
// "AUDIT$%.3d%s": 7 and AUDIT_EV give "AUDIT$007AUDIT_EV".
std::string AuditArchiveTableName(int archive, const std::string& table);

class TAuditArchiveSqlQueryTableNameTranslator : public ui::TSqlQueryTableNameTranslator {
 protected:
  std::string TranslateTableName(const std::string& tableName, const std::string& contextValue,
                                 const dataschema::IDBSchemaSpec* schema) override;
};

// "GetTextFromBinDataAudit$PROC" and "GetTextFromBinDataAudit$FUNC" in free SQL text become
// "GetTxtFromBinAud$PROC%.3d" and "GetTxtFromBinAud$FUNC%.3d" (without regard to case).
class TAuditBindataFunctionNameTranslator : public ui::TSqlObjectTranslator {
 public:
  bool Translate(stmtree::TSqlObject& query, const std::string& contextValue,
                 const dataschema::IDBSchemaSpec* schema) override;
};

// The text functions over audit binary data (one argument, the BLOB; its bytes as UTF-8
// text, NULL for NULL): the working tables' pair, and each archive's pair with the archive
// number as the translator writes it.
extern const char* const kAuditBinDataTextProc;         // "GetTextFromBinDataAudit$PROC"
extern const char* const kAuditBinDataTextFunc;         // "GetTextFromBinDataAudit$FUNC"
extern const char* const kAuditArchiveBinDataTextProc;  // "GetTxtFromBinAud$PROC" + number
extern const char* const kAuditArchiveBinDataTextFunc;  // "GetTxtFromBinAud$FUNC" + number
// Whether a name (any Latin letter case) is one of those functions.
bool IsAuditBinDataTextFunction(std::string_view name);
// Provides (true) or withdraws the functions on the server: SQLite registers the working
// pair on every connection it opens and an archive's pair when a statement first names it,
// and the server's check of expression texts accepts their names. PostgreSQL has them from
// the database's functions (an archive's pair from nax_make_audit_archive_text_functions,
// called where the archive's tables are made).
void InstallAuditBinDataTextFunctions(bool install);

// Registers (true) or removes both translators under kAuditArchiveContext, in that order,
// the dataset-context handler (InstallAuditArchiveContext), and the server's reading of an
// archive table: a name the translator writes, for a table of the group and an archive
// ARCH_AUD lists, is read under that table's rules; any other such name stays unknown; and
// the text functions (InstallAuditBinDataTextFunctions).
void InstallAuditArchiveTranslators(bool install);

}  // namespace qel

namespace ui {
class TDataSet;
class TDravoConnection;
class TForm;
}  // namespace ui

namespace qel {

// A desktop: a window that holds forms and keeps attributes of its own (the framework has
// none; this one is headless). A form belongs to at most the desktops it was added to; a
// form destroyed leaves its desktop.
class TDesktop : public core::TWBaseClass {
 public:
  TDesktop();
  ~TDesktop() override;
  const char* ClassName() const override { return "TDesktop"; }
  void AddForm(ui::TForm& form);
  std::vector<ui::TForm*> Forms() const;

 private:
  std::vector<core::TSafeRef<ui::TForm>> forms_;
};

// The desktop attribute holding the chosen archive number; absent for the working tables.
extern const char* const kAuditArchiveDesktopAttr;  // "JCI9GEKGW"

// The desktop a dataset belongs to: the dataset of a table-browser form or card on a
// desktop, or the dataset of a card opened from such a dataset; nullptr when none.
TDesktop* DesktopOfDataSet(ui::TDataSet& dataSet);

// Installs (true) or removes the handler of "CYJZLO0TC" that marks the datasets of the main
// audit group's tables opened on a desktop with that desktop's archive (kAuditArchiveContext),
// and takes the mark off when the desktop shows the working tables.
void InstallAuditArchiveContext(bool install);

// The choice of an archive period on a desktop: the browsers of the main audit group's
// tables get the menu item kSelectAuditPeriodCaption, enabled where the browser lies on a
// desktop; the chosen period redirects every audit dataset of that desktop.
extern const char* const kSelectAuditPeriodCaption;  // "Выбрать период аудита"
extern const char* const kSelectAuditPeriodAction;   // the browser's action of the item
extern const char* const kAuditPeriodChoiceCaption;  // "Выберите период архива аудита"
extern const char* const kNoAuditArchivesText;       // "Отсутствуют архивные данные аудита"
extern const char* const kAuditPeriodCaptionAttr;    // "K7S5C7K0W": a form's caption before any period
extern const char* const kAuditPeriodToday;          // "сегодня"
extern const char* const kAuditPeriodsData;          // the choice form's dataset component

// One period: an archive (Id its number) or the working tables (Id 0, up to "сегодня").
struct TAuditPeriod {
  int Id = 0;
  std::string From;
  std::string To;
};

// The archives of ARCH_AUD by their last date, then the working tables; the first archive
// begins at its earliest event, each other the day after the one before it. core::EError
// kNoAuditArchivesText when ARCH_AUD is empty.
std::vector<TAuditPeriod> ReadAuditPeriods(ui::TDravoConnection& connection);

// Sets (or, for Id 0, deletes) the desktop's archive, reads every browser of the desktop
// again and gives the audit browsers' forms their period in the caption.
void ApplyAuditPeriod(TDesktop& desktop, const TAuditPeriod& period);

class TSelectAuditPeriodPlubIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TSelectAuditPeriodPlubIn(ui::TTableBrowserPlugInHost& host);
  const char* ClassName() const override { return "TSelectAuditPeriodPlubIn"; }

 private:
  TDesktop* Desktop() const;
  void Choose();
};

// Installs (true) or removes the browser-created handler that gives the plug-in to every
// browser of a main-audit-group table.
void InstallSelectAuditPeriod(bool install);

}  // namespace qel
