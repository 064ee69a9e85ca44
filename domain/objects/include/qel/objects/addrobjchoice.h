// Record choices of federal address objects (ADDROBJ): a settlement or a street.
//
// A handler hangs on its record choice and is freed with it. It gives the choice the base
// request "L35ZD9NGG" (the ADDROBJ rows that have a name of the handler's kind: the
// settlement name "НасПункт" or the street name "Улица"), and keeps the choice browser
// while it is prepared. A filter typed into the browser's name columns ("FORMALNAME",
// "ПолнНазвОб") replaces the base request: it is present exactly while neither column
// filters. The incremental search turns a typed text into patterns of the handler's name
// fields (IncrementalSearchPatterns).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/saferef.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TComponent;
class TDBObjectChoice;
class TTableBrowser;
}  // namespace ui

namespace qel {

extern const char* const kFIASObjectsRequestName;  // "L35ZD9NGG"
extern const char* const kFIASObjectsRequestParam;  // "P1"

// A field and the pattern searched in it ("*" stands for any text).
using TFIASSearchPatterns = std::vector<std::pair<std::string, std::string>>;

class TChHFIAS_SelectObject : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TChHFIAS_SelectObject"; }
  // The name field of kind 1 (the short name) or 2 (the full name); any other kind fails
  // the contract.
  virtual std::string FieldName(int kind) const = 0;
  // The pattern the incremental search looks for in the short name field.
  virtual std::string NamePattern(const std::string& text) const { return text; }

  // A column filter of the browser changed (hasValue: the filter holds a value).
  void ColumnFilterChanged(const std::string& column, bool hasValue);
  // Every filter of the browser was cleared.
  void FiltersCleared();
  // What the incremental search on column looks for when text is typed; empty for a column
  // other than the two name columns.
  TFIASSearchPatterns IncrementalSearchPatterns(const std::string& column, const std::string& text) const;

  ui::TTableBrowser* Browser() const { return browser_.Get(); }

 protected:
  explicit TChHFIAS_SelectObject(ui::TDBObjectChoice& choice);
  // Hangs the handler on the choice and sets the base request (after construction, since
  // the field names are virtual).
  void Start();

 private:
  void OnPrepareBrowser(core::TComEvent& event);
  void ApplyBaseRequest();

  core::TSafeRef<ui::TDBObjectChoice> choice_;
  core::TSafeRef<ui::TTableBrowser> browser_;
  bool formalNameFiltered_ = false;
  bool fullNameFiltered_ = false;
};

class TChHFIAS_SelectTown : public TChHFIAS_SelectObject {
 public:
  // The handler belongs to the choice from now on.
  static TChHFIAS_SelectTown& Attach(ui::TDBObjectChoice& choice);
  const char* ClassName() const override { return "TChHFIAS_SelectTown"; }
  std::string FieldName(int kind) const override;

 private:
  using TChHFIAS_SelectObject::TChHFIAS_SelectObject;
};

class TChHFIAS_SelectStreet : public TChHFIAS_SelectObject {
 public:
  static TChHFIAS_SelectStreet& Attach(ui::TDBObjectChoice& choice);
  const char* ClassName() const override { return "TChHFIAS_SelectStreet"; }
  std::string FieldName(int kind) const override;
  // A street's name is looked for anywhere in it.
  std::string NamePattern(const std::string& text) const override { return "*" + text; }

 private:
  using TChHFIAS_SelectObject::TChHFIAS_SelectObject;
};

// Finds the edit frame of that name under owner (at any depth) and hangs a settlement or
// street choice handler on it when it is a record choice; answers the handler, nullptr
// when there is no such record choice.
TChHFIAS_SelectObject* InstallChoiceHandler_FIASTown(ui::TComponent& owner, const std::string& editFrameName);
TChHFIAS_SelectObject* InstallChoiceHandler_FIASStreet(ui::TComponent& owner, const std::string& editFrameName);

}  // namespace qel
