// The federal address-object choice handlers: the base request follows the name filters,
// the incremental search turns a typed text into name patterns, and a handler goes with
// its choice.
#include "qel/objects/addrobjchoice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/exceptions.h"
#include "core/saferef.h"
#include "ui/components.h"

namespace {

using qel::kFIASObjectsRequestName;

// Attaches the town and street handlers to bare choice components, with no database, and checks
// what they do to the choice and to typed text. The base request is looked up by name, so its
// presence shows whether a name filter has displaced it. The search tests compare the patterns a
// handler derives from a column and a text, and the last test covers the handler's lifetime and
// the frames that get none.
bool FIASChoiceHasBaseRequest(const ui::TDBObjectChoice& choice) {
  return choice.GetRequest(kFIASObjectsRequestName) != nullptr;
}

TEST(FIASChoiceHandler, AFilterOnANameColumnReplacesTheBaseRequest) {
  ui::TDBObjectChoice choice("Choice_Town");
  qel::TChHFIAS_SelectObject& town = qel::TChHFIAS_SelectTown::Attach(choice);
  EXPECT_TRUE(FIASChoiceHasBaseRequest(choice));
  struct Step { const char* title; const char* column; bool hasValue; bool clearAll; bool request; };
  // The steps act on one handler and build on each other. Each name column is remembered
  // separately: after both filter, clearing FORMALNAME alone does not bring the request back, and
  // clearing ПолнНазвОб as well does. FiltersCleared resets the whole state at once.
  const Step steps[] = {
      {"another column filters", "REGIONCODE", true, false, true},
      {"the short name filters", "FORMALNAME", true, false, false},
      {"the full name filters too", "ПолнНазвОб", true, false, false},
      {"the short name is cleared, the full name still filters", "FORMALNAME", false, false, false},
      {"the full name is cleared", "ПолнНазвОб", false, false, true},
      {"the full name filters again", "ПолнНазвОб", true, false, false},
      {"every filter cleared", "", false, true, true},
  };
  for (const Step& s : steps) {
    if (s.clearAll)
      town.FiltersCleared();
    else
      town.ColumnFilterChanged(s.column, s.hasValue);
    EXPECT_EQ(FIASChoiceHasBaseRequest(choice), s.request) << s.title;
  }
}

TEST(FIASChoiceHandler, TheIncrementalSearchLooksForTheTypedWordsInTheNameFields) {
  ui::TDBObjectChoice townChoice("Choice_Town");
  ui::TDBObjectChoice streetChoice("Choice_Street");
  const qel::TChHFIAS_SelectObject& town = qel::TChHFIAS_SelectTown::Attach(townChoice);
  const qel::TChHFIAS_SelectObject& street = qel::TChHFIAS_SelectStreet::Attach(streetChoice);
  struct Case { const qel::TChHFIAS_SelectObject* handler; const char* column; const char* text; qel::TFIASSearchPatterns expected; };
  // Text is upper-cased and each run of blanks between words becomes one "*". On FORMALNAME the
  // first word goes to the short-name field and the rest to the full-name field with a leading
  // "*": "каз   г ор" gives КАЗ and *Г*ОР. Streets also get a "*" before the first word, towns do
  // not. On ПолнНазвОб the whole text forms one pattern without a leading "*". A column that is no
  // name column gives no patterns.
  const Case cases[] = {
      {&town, "ПолнНазвОб", "г казань", {{"ПолнНазвНасП", "Г*КАЗАНЬ"}}},
      {&town, "FORMALNAME", "казань", {{"НасПункт", "КАЗАНЬ"}}},
      {&town, "FORMALNAME", "каз   г ор", {{"НасПункт", "КАЗ"}, {"ПолнНазвНасП", "*Г*ОР"}}},
      {&town, "FORMALNAME", " ул", {{"ПолнНазвНасП", "*УЛ"}}},  // no head: the tail alone
      {&town, "FORMALNAME", "каз ", {{"НасПункт", "КАЗ"}}},    // a trailing blank is no tail
      {&street, "FORMALNAME", "ленина", {{"Улица", "*ЛЕНИНА"}}},
      {&street, "FORMALNAME", "ленина ул", {{"Улица", "*ЛЕНИНА"}, {"ПолнНазвУл", "*УЛ"}}},
      {&street, "ПолнНазвОб", "ул ленина", {{"ПолнНазвУл", "УЛ*ЛЕНИНА"}}},
      {&street, "REGIONCODE", "16", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.handler->IncrementalSearchPatterns(c.column, c.text), c.expected) << c.column << " '" << c.text << "'";
}

TEST(FIASChoiceHandler, ANameFieldOfAnotherKindFailsTheContract) {
  ui::TDBObjectChoice choice("Choice_Street");
  const qel::TChHFIAS_SelectObject& street = qel::TChHFIAS_SelectStreet::Attach(choice);
  EXPECT_EQ(street.FieldName(2), "ПолнНазвУл");
  // A kind outside the permitted ones raises; it does not return an empty name that could end up
  // in a request.
  EXPECT_THROW(street.FieldName(0), core::EContractFailed);
  EXPECT_THROW(street.FieldName(3), core::EContractFailed);
}

TEST(FIASChoiceHandler, TheHandlerGoesWithItsChoice) {
  // The safe reference is declared outside the block so that it outlives the choice. It must read
  // null once the choice, and the handler with it, is destroyed.
  core::TSafeRef<qel::TChHFIAS_SelectObject> handler;
  {
    auto choice = std::make_unique<ui::TDBObjectChoice>("Choice_Town");
    handler = core::TSafeRef<qel::TChHFIAS_SelectObject>(&qel::TChHFIAS_SelectTown::Attach(*choice));
    EXPECT_NE(handler.Get(), nullptr);
  }
  EXPECT_EQ(handler.Get(), nullptr);
  // A frame that is no record choice gets no handler.
  ui::TComponent root("Root");
  root.Add(std::make_unique<ui::TDBEditFrame>("DBEditFrame_Plain"));
  // A frame of the wrong type and a name that is not found are both answered with null, so a
  // caller has to test the result before using it.
  EXPECT_EQ(qel::InstallChoiceHandler_FIASTown(root, "DBEditFrame_Plain"), nullptr);
  EXPECT_EQ(qel::InstallChoiceHandler_FIASStreet(root, "Absent"), nullptr);
}

}  // namespace
