// The byte format of the stored form, pinned by hand-assembled streams.
#include <cstdint>

#include "store/store_factories.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/store_sqlobjecttostring.h"
#include "support/store_test_trees.h"

namespace {

using namespace stmtree;
using store_test::StoreTest;

// Assembles a component stream by hand.
class StreamBytes {
 public:
  // The four signature characters come first, so a test can go straight on to a component header.
  StreamBytes() : bytes_("TPF0") {}
  StreamBytes& B(int byte) {
    bytes_.push_back(static_cast<char>(byte));
    return *this;
  }
  // The length is narrowed to one byte, so this form holds texts of up to 255 bytes.
  StreamBytes& Short(const std::string& s) {  // length byte and bytes
    B(static_cast<int>(s.size()));
    bytes_ += s;
    return *this;
  }
  StreamBytes& Begin(const std::string& cls) { return Short(cls).B(0); }  // class, empty name
  StreamBytes& Text(const std::string& prop, const std::string& value) { return Short(prop).B(0x06).Short(value); }
  StreamBytes& Ident(const std::string& prop, const std::string& value) { return Short(prop).B(0x07).Short(value); }
  // A Boolean has no value byte: the tag itself, 0x09 or 0x08, is the value.
  StreamBytes& Bool(const std::string& prop, bool value) { return Short(prop).B(value ? 0x09 : 0x08); }
  // The same zero byte ends a property list and a child list, so a component without children
  // takes two of these.
  StreamBytes& End() { return B(0); }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

class StoreFormat : public StoreTest {};

// CURSOR(Id "q", FETCH FIRST 100) { SELECT DISTINCT /*ё*/ ; ORDER BY t.F DESC }
std::unique_ptr<TCursorSpecification> PinnedTree() {
  auto cursor = std::make_unique<TCursorSpecification>();
  cursor->set_Id("q");
  cursor->set_FetchFirst(100);
  TSelect* select = cursor->NewSelect();
  select->set_Distinct(true);
  // A letter outside ASCII makes the writer use the long text form that PinnedBytes spells out;
  // the other texts stay in the short one.
  select->set_Hint("ё");
  // The null ordering given here has no counterpart in PinnedBytes: the item stores its direction
  // alone.
  cursor->NewOrderBy()->AddOrder(std::make_unique<TQualifiedField>("t", "F"), odDesc, noNullsLast, false);
  return cursor;
}

std::string PinnedBytes() {
  StreamBytes s;
  s.Begin("TCursorSpecificationFactory").Text("Id", "q").Short("FetchFirst").B(0x02).B(100).End();
  s.Begin("TSelectFactory").Bool("Distinct", true).Bool("IsRawTableAliases", false);
  // The length is stored low byte first: 02 00 00 00 is 2, the number of UTF-8 bytes (D1 91) in
  // the one letter, not the number of letters.
  s.Short("Hint").B(0x14).B(2).B(0).B(0).B(0).B(0xD1).B(0x91);  // UTF-8 text, 32-bit length
  // The first zero ends the properties of the SELECT, the second its empty child list; the
  // cursor's child list stays open for the ORDER BY.
  s.End().End();
  s.Begin("TOrderByFactory").End();
  s.Begin("TOrderByItemFactory").Ident("Direction", "odDesc").End();
  s.Begin("TQualifiedFieldFactory").Text("Alias", "t").Text("FieldName", "F").End().End();
  s.End();  // TOrderByItemFactory's children
  s.End();  // TOrderByFactory's children
  s.End();  // the cursor's children
  return s.str();
}

TEST_F(StoreFormat, SmallTreeHasThePinnedBytes) {
  auto tree = PinnedTree();
  EXPECT_EQ(SqlObjectToString(tree.get()), PinnedBytes());
  const std::string bytes = PinnedBytes();
  EXPECT_EQ(SqlObjectToBytes(tree.get()), core::Bytes(bytes.begin(), bytes.end()));

  // Reading starts from the hand-made bytes, not from the writer's output, so an error made alike
  // by writer and reader cannot cancel itself out.
  auto back = StringToSqlObject(PinnedBytes());
  auto* cursor = dynamic_cast<TCursorSpecification*>(back.get());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->get_Id(), "q");
  EXPECT_EQ(cursor->get_FetchFirst(), 100u);
  EXPECT_TRUE(cursor->GetSelect()->get_Distinct());
  EXPECT_EQ(cursor->GetSelect()->get_Hint(), "ё");
  TOrderByItem* item = *cursor->GetOrderBy()->GetEnumerator().begin();
  EXPECT_EQ(item->get_Direction(), odDesc);
  auto* field = dynamic_cast<TQualifiedField*>(item->get_Expr());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_Alias(), "t");
  EXPECT_EQ(field->get_FieldName(), "F");
}

TEST_F(StoreFormat, FetchFirstZeroIsLeftOut) {
  auto tree = PinnedTree();
  tree->set_FetchFirst(0);
  const std::string stored = SqlObjectToString(tree.get());
  EXPECT_EQ(stored.find("FetchFirst"), std::string::npos);
  // The temporary tree lives until the end of the full expression, so the reference is still valid
  // when the getter runs.
  EXPECT_EQ(static_cast<TCursorSpecification&>(*StringToSqlObject(stored)).get_FetchFirst(), 0u);
  EXPECT_EQ(SerializeToJson(tree.get()).find("FetchFirst"), std::string::npos);

  tree->set_FetchFirst(100);
  // The length byte has a literal of its own because a hex escape takes in all hex digits that
  // follow and would swallow the F. The explicit size is 13: one length byte, ten letters, the tag
  // and the value 0x64, which is 100.
  EXPECT_NE(SqlObjectToString(tree.get())
                .find(std::string("\x0A"
                                  "FetchFirst\x02\x64",
                                  13)),
            std::string::npos);
}

// Every Boolean and ordinal is written even at its default; texts and lists only when set.
TEST_F(StoreFormat, DefaultsOfOrdinalsAreWritten) {
  TSqlQueryDelete del;
  const std::string stored = SqlObjectToString(&del);
  StreamBytes expected;
  // With no list set, the query has nothing to write but its header and the two end bytes.
  expected.Begin("TSqlQueryDeleteFactory").End().End();
  EXPECT_EQ(stored, expected.str());

  del.SetIntoVariablesList({"A", "B"});
  StreamBytes withList;
  // A list property is named with the suffix ".Strings". Tag 0x01 opens it, each entry is a tagged
  // short text, and a zero byte closes it before the zero that ends the properties.
  withList.Begin("TSqlQueryDeleteFactory").Short("IntoVariables.Strings").B(0x01);
  withList.B(0x06).Short("A").B(0x06).Short("B").B(0x00).End().End();
  EXPECT_EQ(SqlObjectToString(&del), withList.str());

  TPredicateIsNull isNull;
  StreamBytes predicate;
  predicate.Begin("TPredicateIsNullFactory").Bool("Not", false).Bool("IsRaw", false).End().End();
  EXPECT_EQ(SqlObjectToString(&isNull), predicate.str());
}

// A parameter stores its value factory as an owned component and refers to it by its
// (empty) name.
TEST_F(StoreFormat, ParameterValueIsAnOwnedComponent) {
  TParamStatic param("P", ptOutput);
  param.set_Value(core::Variant(5LL));
  StreamBytes expected;
  expected.Begin("TParamStaticFactory").Text("ParameterName", "P").Ident("ParamType", "ptOutput");
  // The reference is an identifier of length zero; the End after it closes the parameter's
  // properties, so the value component that follows is its child.
  expected.Short("Value").B(0x07).B(0).End();
  // "I5" is a kind letter followed by the integer in decimal; the type name travels as a separate
  // property.
  expected.Begin("TValueConstFactory").Text("Value", "I5").Text("ValueType", "INTEGER").End().End();
  expected.End();
  EXPECT_EQ(SqlObjectToString(&param), expected.str());
}

}  // namespace
