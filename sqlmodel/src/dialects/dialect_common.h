// What the "ora" and "sqlite" dialects write alike; each dialect supplies only its texts.
// Private to the dialect units.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/datetime.h"
#include "core/variant.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/writer.h"
#include "sqlmodel/writer_dbsupport.h"

namespace stmtree {

class TPredicate_RegExpMatch;
class TSqlTransactionCommand;

// REGEXP_LIKE(left,right,'flags'): c or i for the letter case, n when "." matches a line
// break, m for multi-line anchors.
std::string RegExpLikeText(const std::string& left, const std::string& right, const TPredicate_RegExpMatch& p);

// The commit, rollback and savepoint commands both dialects write the same way; false for
// the others (SET TRANSACTION, removing a savepoint).
bool TryWriteCommonTransactionCommand(const TSqlTransactionCommand& node, std::string& text);

// An expression of the given text whose one argument place is the field alias.name.
std::unique_ptr<TExpression> FieldExpression(const char* text, const std::string& alias, const std::string& name);
// The stored bytes of a field as text: the field (its native name when known) inside text.
std::unique_ptr<TExpression> BinDataToTextExpression(const char* text, const std::string& alias,
                                                     const TColumnExprTechInfo& info);
// lengthText (with the field in its argument place) = 0: the null test of BLOB and MEMO.
std::unique_ptr<TPredicateComparison> LengthIsZero(const dataschema::TQualifiedName& name, const char* lengthText);

// The literal forms of one dialect; WriteValueLiteral picks the form for a value.
class TValueLiterals {
 public:
  virtual ~TValueLiterals() = default;
  virtual std::string Code(const std::string& storageHex) const = 0;
  // A value of a DATE, TIME or DATETIME column; exactType is one of those three names.
  virtual std::string TypedDateTime(const TStmtreeDBSupport& hooks, const core::Variant& value,
                                    const char* exactType) const = 0;
  // A form chosen by the column type before the value's own kind decides.
  virtual bool TryTyped(const std::string& type, const core::Variant& value, std::string& text) const { return false; }
  virtual std::string Boolean(bool value) const = 0;
  virtual std::string Float(double value) const = 0;
  virtual std::string DateTime(core::TDateTime value) const = 0;
  virtual std::string Bytes(const std::string& hex) const = 0;
};

// A value as a literal: NULL, the empty value of its type, or the dialect's form; integers
// as decimal digits and strings quoted. Other kinds go to the generic hooks.
std::string WriteValueLiteral(const TStmtreeDBSupport& hooks, TValue* value, const TValueLiterals& literals);

// An offset argument as a term: a plain integer as it stands, anything else in brackets.
std::string RelativeDateOffsetTerm(const std::string& offset);

// The texts of a dialect's relative dates: a period tag becomes Before + argument + After,
// an offset tag Before + date + Between + offset term + After.
struct TRelativeDateTexts {
  struct TPeriod {
    const char* Before;
    const char* After;
  };
  struct TOffset {
    const char* Before;
    const char* Between;
    const char* After;
  };
  const char* ClassName;
  bool UseLocalCurrentDate;
  const char* Today;        // nullptr: the dialect writes none
  const char* CurrentTime;  // likewise
  TPeriod YearStart, YearEnd, MonthStart, MonthEnd, WeekStart, WeekEnd, QuartStart, QuartEnd, NextDay;
  TOffset Years, Months, Days, Quarts, Weeks;
};

// Relative dates written from a dialect's texts.
class TTextRelativeDate : public TStmtreeDBSupport_RelativeDate {
 public:
  explicit TTextRelativeDate(const TRelativeDateTexts& texts) : texts_(texts) {}
  const char* ClassName() const override { return texts_.ClassName; }
  bool UseLocalCurrentDate() const override { return texts_.UseLocalCurrentDate; }
  // Abstract when the texts have none.
  std::string DBToday() const override;
  std::string DBCurrentTime() const override;
  std::string DBYearStart(TExpression*, const std::string& args) const override;
  std::string DBYearEnd(TExpression*, const std::string& args) const override;
  std::string DBMonthStart(TExpression*, const std::string& args) const override;
  std::string DBMonthEnd(TExpression*, const std::string& args) const override;
  std::string DBWeekStart(TExpression*, const std::string& args) const override;
  std::string DBWeekEnd(TExpression*, const std::string& args) const override;
  std::string DBQuartStart(TExpression*, const std::string& args) const override;
  std::string DBQuartEnd(TExpression*, const std::string& args) const override;
  std::string DBNextDay(TExpression*, const std::string& args) const override;
  std::string DBOffsetYears(TExpression*, const std::string& args) const override;
  std::string DBOffsetMonths(TExpression*, const std::string& args) const override;
  std::string DBOffsetDays(TExpression*, const std::string& args) const override;
  std::string DBOffsetQuarts(TExpression*, const std::string& args) const override;
  std::string DBOffsetWeeks(TExpression*, const std::string& args) const override;

 private:
  const TRelativeDateTexts& texts_;
};

// Relative dates of a dialect whose SQL never reads the database's clock: today and now
// travel as parameters, so asking for their text is refused.
class TClockParameterRelativeDate : public TTextRelativeDate {
 public:
  using TTextRelativeDate::TTextRelativeDate;
  std::string DBToday() const override;
  std::string DBCurrentTime() const override;
};

// The counted registration of a dialect's writer under its driver id: the first install
// registers, the last removal unregisters.
class TDialectRegistration {
 public:
  TDialectRegistration(const char* driverId, TStmtreeConvertorClass writer) : driverId_(driverId), writer_(writer) {}
  void Setup(bool install);

 private:
  const char* driverId_;
  TStmtreeConvertorClass writer_;
  std::mutex mutex_;
  int count_ = 0;
};

}  // namespace stmtree
