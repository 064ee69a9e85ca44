// Copies of an accounting object's property rows (one table, keyed by the object's id) to
// another object, as an event accepted by territoriality takes the sent event's properties.
//
//   qel::TPropertyWithBinDataCopier(connection, "КодСобытия", "SB_EXAMN").Copy(sentId, newId);
//
// Copied: every field but "Binary" and "Text" (the blob copier adds them), the key field,
// the single-field record id (the engine gives the copy its own), fields without a schema
// spec and the change stamps; КодОМ takes the receiving user's department preset. A table
// whose record id has several fields keeps its other parts (they name the row beside the
// key field).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

class TPropertyCopier : public core::TWBaseClass {
 public:
  TPropertyCopier(ui::TDravoConnection& connection, std::string keyField, std::string table);
  ~TPropertyCopier() override;
  const char* ClassName() const override { return "TPropertyCopier"; }

  // Copies every source row of the source object to the target object.
  void Copy(const core::Variant& sourceId, const core::Variant& targetId);

 protected:
  // The source rows (alias "t").
  virtual std::unique_ptr<ui::TDataSet> OpenSourceRows(const core::Variant& sourceId, const core::Variant& targetId);
  // The fields of the current source row written into the inserted target row.
  virtual void CopyFields(ui::TDataSet& source, ui::TDataSet& target);
  // After the target row was posted.
  virtual void AfterCopy(ui::TDataSet& source, ui::TDataSet& target) {}

  ui::TDravoConnection& Connection() const { return connection_; }
  const std::string& Table() const { return table_; }
  const std::string& KeyField() const { return keyField_; }

 private:
  void MakePlan(ui::TDataSet& target);

  ui::TDravoConnection& connection_;
  std::string keyField_;
  std::string table_;
  bool planned_ = false;
  std::vector<std::string> fields_;
  std::map<std::string, core::Variant> presets_;
};

// Also copies the blob fields "Binary" and "Text" the table has.
class TPropertyWithBinDataCopier : public TPropertyCopier {
 public:
  using TPropertyCopier::TPropertyCopier;
  const char* ClassName() const override { return "TPropertyWithBinDataCopier"; }

 protected:
  void CopyFields(ui::TDataSet& source, ui::TDataSet& target) override;
};

// OB_P_OKR: only the colourings the target does not have yet.
class TColoringCopier : public TPropertyCopier {
 public:
  using TPropertyCopier::TPropertyCopier;
  const char* ClassName() const override { return "TColoringCopier"; }

 protected:
  std::unique_ptr<ui::TDataSet> OpenSourceRows(const core::Variant& sourceId, const core::Variant& targetId) override;
};

// OB_P_VN: each copied exterior takes its VN_PRIM and VN_OSOB rows along.
class TExteriorCopier : public TPropertyCopier {
 public:
  TExteriorCopier(ui::TDravoConnection& connection, std::string keyField, std::string table);
  ~TExteriorCopier() override;
  const char* ClassName() const override { return "TExteriorCopier"; }

 protected:
  void CopyFields(ui::TDataSet& source, ui::TDataSet& target) override;
  void AfterCopy(ui::TDataSet& source, ui::TDataSet& target) override;

 private:
  std::unique_ptr<TPropertyCopier> signs_;
  std::unique_ptr<TPropertyCopier> features_;
};

// The property tables of an event in the order an acceptance copies them.
void CopyEventProperties(ui::TDravoConnection& connection, const core::Variant& sentEvent,
                         const core::Variant& newEvent);
// Deletes the event's rows of those tables (an abandoned new event's copies).
void DeleteEventProperties(ui::TDravoConnection& connection, const core::Variant& event);

}  // namespace qel
