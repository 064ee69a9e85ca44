// The session of the card-validator tests: datasets of the system's database whose record
// controllers the field-validator chain has filled (fixed clock 10.03.2026 10:00,
// scripted dialogs), and the refusal a validator of the controller gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "validation_refusal.h"

namespace qel_test {

inline core::Variant DateValue(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}
inline core::Variant TimeValue(int hour, int minute) {
  return core::Variant::FromDateTime(core::EncodeTime(hour, minute, 0));
}

class ValidatorCards : public QelSession {
 protected:
  // A dataset of the table or object with its controller, opened.
  ui::TDataSet& Open(const std::string& table) {
    datasets_.push_back(ui::CreateDataSet(Connection(), table));
    datasets_.back()->Open();
    ui::CreateRecordController(*datasets_.back());
    return *datasets_.back();
  }
  ui::TDataSet& NewRecord(const std::string& table) {
    ui::TDataSet& data = Open(table);
    data.Insert();
    return data;
  }
  // The first validator of the dataset's controller that has the class.
  static ui::TFieldValidator& ValidatorOf(ui::TDataSet& data, const std::string& className) {
    for (const auto& validator : ui::GetRecordController(&data)->Validators())
      if (validator->ClassName() == className) return *validator;
    throw std::runtime_error("no " + className);
  }
  static std::vector<std::string> ClassesOf(ui::TDataSet& data) {
    std::vector<std::string> names;
    for (const auto& validator : ui::GetRecordController(&data)->Validators()) names.push_back(validator->ClassName());
    return names;
  }
  // The first refusal of the controller's validators for the field (onLeave false: the
  // final check), "" when all pass.
  static std::string FieldRefusal(ui::TField& field, bool onLeave = false) {
    return Refusal([&] {
      for (const auto& validator : ui::GetRecordController(&field.DataSet())->Validators())
        validator->DoValidateField(field, field.DataSet().State() == ui::dsInsert, onLeave);
    });
  }
  static std::string RecordRefusal(ui::TDataSet& data) {
    return Refusal([&] {
      for (const auto& validator : ui::GetRecordController(&data)->Validators()) validator->DoValidateRecord(data);
    });
  }
  // The refusal of one validator for a field of a new record, or for the record.
  static std::string FieldRefusal(ui::TFieldValidator& validator, ui::TField& field, bool onLeave = false) {
    return Refusal([&] { validator.DoValidateField(field, true, onLeave); });
  }
  static std::string RecordRefusal(ui::TFieldValidator& validator, ui::TDataSet& data) {
    return Refusal([&] { validator.DoValidateRecord(data); });
  }
  void SyncTo(ui::TDataSet& data, const char* key, std::int64_t value) {
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName(key).AsInteger() == value) return;
    ADD_FAILURE() << key << " " << value;
  }

  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
};

}  // namespace qel_test
