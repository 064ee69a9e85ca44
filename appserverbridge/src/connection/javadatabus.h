// TJavaServerDBusDriver: the value driver of the bridge's connection. Values of a cursor
// row come in the application server's form and are stored into the dataset's fields:
//
//   string, memo                    the text (ConvStrFromAppServer)
//   date, time, date-time,
//   timestamp                       Java milliseconds as a local date-time (no zone change)
//   blob                            the bytes, byte for byte
//   FMT BCD given as a double       the fixed-point text of 15 significant digits, 18 decimals
//   any other                       the field's own conversion
//
// Values going to the server keep their form, except that an FMT BCD field cannot be
// changed through the bridge (contract "Изменение записи с полем типа FMTBCD не
// поддерживается.").
#pragma once

#include <string>
#include <vector>

#include "mwhost/databus.h"
#include "sqlmodel/enums.h"

namespace apsbridge {

extern const char* const SFmtBcdChangeNotSupported;  // "Изменение записи с полем типа FMTBCD не поддерживается."

// FloatToStrF(value, fixed, 15, 18): rounded to 15 significant digits, 18 decimals.
std::string FmtBcdFixedText(double value);

class TJavaServerDBusDriver : public mwhost::TSimpleServerDBusDriver {
 public:
  core::Variant MakeServerInnerFormValue(const ui::TField& field, core::Variant&& value) override;
  core::Variant MakeServerOuterFormValue(const ui::TField& field, const core::Variant& value) override;

  // The field type of the server's column behind the field (its dataset's description).
  static stmtree::TFieldType JavaDataTypeOf(const ui::TField& field);
  // What ServerValue asks of a field: its server type (JavaDataTypeOf), whether it
  // stores reals, and whether it is a field of the framework's own kind, which converts a
  // value exactly as its value type does (so ServerValue may keep a value of that kind, or
  // make a whole number the real it stores, without the call). A dataset loading many rows
  // finds them once per field, not per value.
  struct TServerValueType {
    stmtree::TFieldType JavaType = stmtree::ftUnknown;
    bool RealField = false;
    bool PlainField = false;
    // The rows leave whole for a field of their receiver (a dataset that takes its fetched
    // records): a whole number of a plain real field stays the integer it came as, and the
    // receiving field makes of it what it stores (record ids stay integers all the way).
    bool WholeNumbersPass = false;
    // A plain field that keeps every date-time, or every real, as it is (its value type's
    // kind): ServerValue answers the date-time or the rounded real it makes at once.
    bool KeepsDateTimes = false;
    bool KeepsReals = false;
    // Every real of the column is already what ServerValue makes of it (MakeValuesInPlace).
    bool RealsMade = false;
  };
  static TServerValueType ServerValueTypeOf(const ui::TField& field);
  // MakeServerInnerFormValue for a field whose ServerValueTypeOf is known.
  static core::Variant ServerValue(const ui::TField& field, core::Variant&& value, const TServerValueType& type);
  // Makes in place what ServerValue makes of a value without asking its field, column by
  // column over a batch instead of one call per value (types: each column's
  // ServerValueTypeOf): a date-time column's whole numbers of milliseconds become their
  // date-times, and a NUMBER column's reals into a field that keeps reals their rounding
  // (or, where there is none, the fixed text the field then converts); such a column is
  // marked RealsMade. A row that is not an array of types' width is left for the load to
  // refuse.
  static void MakeValuesInPlace(core::VariantArray& rows, std::vector<TServerValueType>& types);
};

}  // namespace apsbridge
