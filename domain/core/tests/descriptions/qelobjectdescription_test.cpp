// Descriptions of abstract objects (A_OBJEKT) by their concrete table and of addresses by
// the address reader, asked through "8Y3NRH0Z0" on a logged-in connection.
#include "qel/core/addressdescription.h"
#include "qel/core/qelobjectdescription.h"

#include <gtest/gtest.h>

#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/objectdescription.h"

namespace {

using qel_test::SqlInt;

// Sends description requests as events and checks three results: whether a handler took the
// request, whether the object was found, and the text. SeedDatabase provides abstract objects with
// and without a concrete row, and SetUp adds a rule for O_LICO, so a description of A_OBJEKT has a
// concrete text to arrive at. Addresses go through a replaceable reader function instead, which
// each call of SetAddressDescriptionReader swaps and TearDown clears.
class QelObjectDescription : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // 1001 a person (category 1), 1002 a person without a row of O_LICO, 1009 a category
    // no table has.
    for (auto [object, category] : {std::pair{1001, 1}, std::pair{1002, 1}, std::pair{1009, 9}})
      Exec(qel_test::InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(object)}, {"КатгОбъект", SqlInt(category)}}));
    // The person's own code 77 differs from the object code 1001, so the text "лицо 77" can only
    // come from the concrete row and not from the key that was asked.
    Exec(qel_test::InsertSql("O_LICO", {{"КодЛица", SqlInt(77)}, {"КодОбъекта", SqlInt(1001)}}));
  }
  void SetUp() override {
    QelSession::SetUp();
    // Persons are described by their code.
    OnApp(ui::evGetObjDescrRule, [](core::TComEvent& event) {
      auto* data = event.DataAs<ui::TGetObjDescrRuleData>();
      if (!core::SameText(data->TableName, "O_LICO")) return;
      data->Rule = ui::CreateObjectDescriptionRule("O_LICO");
      data->Rule->FormattedField("лицо %s", "O_LICO", "КодЛица");
      event.Handled = true;
    });
  }
  void TearDown() override {
    // The reader is set without naming a connection, so it is not tied to this test's session and
    // has to be cleared by hand, or a later test would start with it.
    qel::SetAddressDescriptionReader({});
    QelSession::TearDown();
  }
};

TEST_F(QelObjectDescription, AbstractObjectIsDescribedByItsConcreteTable) {
  struct Case {
    const char* Name;
    const char* Table;
    core::Variant Key;
    bool Handled;
    bool Found;
    const char* Description;
  };
  // Handled and Found vary independently. A key without a row of A_OBJEKT is a final answer:
  // handled, not found. An object whose concrete row is missing is the reverse: found, but left
  // unhandled with an empty text.
  const Case cases[] = {
      {"a person", "A_OBJEKT", 1001, true, true, "лицо 77"},
      {"letter case of the table", "a_objekt", 1001, true, true, "лицо 77"},
      {"no row", "A_OBJEKT", 4040, true, false, ""},
      {"Null key", "A_OBJEKT", core::Variant::Null(), true, false, ""},
      {"no concrete row", "A_OBJEKT", 1002, false, true, ""},
      {"category without a table", "A_OBJEKT", 1009, false, true, ""},
      {"another table", "O_SOBIT", 1001, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ui::TEvent_GetObjectDescription data;
    data.Connection = &Connection();
    data.TableName = c.Table;
    data.KeyFieldName = "КодОбъекта";
    data.KeyValue = c.Key;
    EXPECT_EQ(core::SendEvent(nullptr, ui::evGetObjectDescription, &data), c.Handled);
    EXPECT_EQ(data.Found, c.Found);
    EXPECT_EQ(data.Description, c.Description);
  }
  std::string text;
  EXPECT_TRUE(ui::TryGetObjectDescription(Connection(), "A_OBJEKT", "КодОбъекта", 1001, text));
  EXPECT_EQ(text, "лицо 77");
}

TEST_F(QelObjectDescription, AddressIsDescribedByTheAddressReader) {
  auto ask = [&](const char* keyField, bool& found, std::string& text) {
    ui::TEvent_GetObjectDescription data;
    data.Connection = &Connection();
    data.TableName = "O_ADRESS";
    data.KeyFieldName = keyField;
    data.KeyValue = 5;
    const bool handled = core::SendEvent(nullptr, ui::evGetObjectDescription, &data);
    found = data.Found;
    text = data.Description;
    return handled;
  };
  bool found = false;
  std::string text;
  qel::SetAddressDescriptionReader(nullptr);
  EXPECT_FALSE(ask("КодАдреса", found, text));  // no reader
  // This reader answers by the key alone and never touches the connection, so the expected text
  // does not depend on any address row.
  qel::SetAddressDescriptionReader([](ui::TDravoConnection&, const core::Variant& key, std::string& description) {
    if (key.AsInt64() != 5) return false;
    description = "ул. Ленина, 5";
    return true;
  });
  for (const char* keyField : {"КодАдреса", "КодОбъекта"}) {
    SCOPED_TRACE(keyField);
    EXPECT_TRUE(ask(keyField, found, text));
    EXPECT_TRUE(found);
    EXPECT_EQ(text, "ул. Ленина, 5");
  }
  EXPECT_FALSE(ask("КодДома", found, text));  // another key field
  qel::SetAddressDescriptionReader(qel::TryGetAddressDescription);
}

}  // namespace
