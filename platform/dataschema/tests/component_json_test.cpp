/*
 * Checks the JSON form of component trees in both directions: trees are written and compared with
 * exact text, read back and compared field by field, and broken documents must raise a descriptive
 * exception. The reader creates components by class name, so the fixture fills the class registry
 * before each test. A process-wide log of loaded components then shows that children finish before
 * their parent and that a failed read finishes nothing. The binary stream acts as a second witness
 * that a tree read from JSON equals the one that was written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "component_testclasses.h"
#include "core/datetime.h"
#include "dataschema/component_json.h"
#include "dataschema/component_stream.h"

using namespace dataschema;
using namespace comptest;

namespace {

class ComponentJson : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // The log outlives a single test, so without this the order and count checks below would also
    // see entries of earlier tests.
    LoadedLog().clear();
  }
};

TEST_F(ComponentJson, PinnedForm) {
  auto root = std::make_unique<TTestItem>();
  root->Id = "R";
  root->Styles = fsItalic;
  root->Big = 9007199254740993LL;  // not exact as a double
  root->Value = core::Variant(core::Bytes{0x0A, 0x1B});
  root->ValueType = "CODE";
  root->Data = {0xFF};
  root->Font->Name = "Mono";
  auto leaf = std::make_unique<TTestLeaf>();
  leaf->SetName("L1");
  leaf->Number = -3;
  root->InsertComponent(std::move(leaf));
  // Empty and zero values split into two groups. Count, Active and Font.Size appear even at 0 or
  // false, while Tag, Ratio, Caption, Lines, FetchFirst and Link drop out. The root has no
  // component name, so it has no "name" key, unlike the leaf. Keys follow the order in which the
  // properties were declared.
  EXPECT_EQ(SerializeToJson(*root),
            R"({"class":"TTestItem","properties":{"Id":"R","Color":"clRed","Styles":["fsItalic"],)"
            R"("Active":false,"Count":0,"Big":9007199254740993,"Value":{"type":"CODE","value":"0A1B"},)"
            R"("ValueType":"CODE","Data":"FF","Font":{"Name":"Mono","Size":0}},)"
            R"("children":[{"class":"TTestLeaf","name":"L1","properties":{"Number":-3},"children":[]}]})");
}

TEST_F(ComponentJson, RichTreeRoundTripsAndMatchesTheBinaryForm) {
  auto tree = MakeRichTree();
  // Component 1 is "second", whose Value is Null in the rich tree. Replacing it adds a date with
  // 250 milliseconds, so the text form has to keep fractions of a second for the comparison to
  // hold.
  static_cast<TTestItem*>(tree->Components(1))->Value =
      core::Variant::FromDateTime(core::EncodeDateTime({2024, 2, 29, 13, 45, 10, 250}));
  const std::string json = SerializeToJson(*tree);
  auto read = DeserializeFromJson(json);
  ExpectSameTree(*tree, *read);
  // Depth-first order with children before their parent: "leaf" finishes before "child", and the
  // root comes last.
  EXPECT_EQ(LoadedLog(), (std::vector<std::string>{"leaf", "child", "second", "root"}));
  EXPECT_EQ(SerializeToJson(*read), json);
  // One model, two encodings: the tree read from JSON writes the same binary stream.
  EXPECT_EQ(WriteComponentToBytes(*read), WriteComponentToBytes(*tree));
}

TEST_F(ComponentJson, TypedVariantsAndSpecialNumbers) {
  struct Case {
    const char* json;  // the "Value" property
    core::Variant expected;
  };
  // The reader takes more spellings than the writer produces: lower-case hex, a DATE without a
  // time, and times without milliseconds. Infinity is carried as text because JSON has no number
  // for it. Day zero is 1899-12-30, so the TIME case at 10:30 reads as 10.5 / 24 = 0.4375 of a
  // day.
  const std::vector<Case> cases = {
      {R"({"type":"CODE","value":"0a1b"})", core::Variant(core::Bytes{0x0A, 0x1B})},
      {R"({"type":"INTEGER","value":-9223372036854775808})", core::Variant(static_cast<long long>(INT64_MIN))},
      {R"({"type":"FLOAT","value":"-Infinity"})", core::Variant(-HUGE_VAL)},
      {R"({"type":"DATE","value":"2024-03-01"})", core::Variant::FromDateTime(core::EncodeDate(2024, 3, 1))},
      {R"({"type":"MEMO","value":"текст"})", core::Variant("текст")},
      {R"({"type":"NULL"})", core::Variant::Null()},
      // Every value-type name of the dictionary, read as its Variant kind.
      {R"({"type":"STRING","value":"a"})", core::Variant("a")},
      {R"({"type":"WORD","value":65535})", core::Variant(65535)},
      {R"({"type":"LARGEINT","value":9007199254740993})", core::Variant(9007199254740993LL)},
      {R"({"type":"BYTE","value":200})", core::Variant(200)},
      {R"({"type":"TIME","value":"1899-12-30T10:30:00"})", core::Variant::FromDateTime(10.5 / 24)},
      {R"({"type":"BOOLEAN","value":false})", core::Variant(false)},
      {R"({"type":"BLOB","value":"00ff"})", core::Variant(core::Bytes{0x00, 0xFF})},
      // A value of an undetermined type is read by its JSON kind.
      {R"({"type":"UNKNOWN","value":null})", core::Variant::Null()},
      {R"({"type":"UNKNOWN","value":7})", core::Variant(7)},
      {R"({"type":"UNKNOWN","value":0.5})", core::Variant(0.5)},
      {R"({"type":"UNKNOWN","value":"x"})", core::Variant("x")},
      {R"({"type":"ARRAY","value":[{"type":"EMPTY"},{"type":"BOOLEAN","value":true}]})",
       core::Variant(core::VariantArray{core::Variant(), core::Variant(true)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The closing "}}" ends the properties object and then the root, so each case supplies just
    // the typed value.
    auto read = DeserializeFromJson(std::string(R"({"class":"TTestItem","properties":{"Value":)") + c.json + "}}");
    EXPECT_EQ(static_cast<TTestItem&>(*read).Value, c.expected);
  }
  // NaN compares unequal to itself, so this value is checked with isnan and kept out of the table
  // above, which compares with EXPECT_EQ.
  TTestItem nan;
  nan.Ratio = std::numeric_limits<double>::quiet_NaN();
  auto read = DeserializeFromJson(SerializeToJson(nan));
  EXPECT_TRUE(std::isnan(static_cast<TTestItem&>(*read).Ratio));
}

// Builds a chain of leaves, each the single child of the one before. A depth of 2 gives an outer
// leaf whose children array holds one leaf with an empty array. The tests use it on both sides of
// the limit of 64.
std::string Nested(int depth) {
  std::string json;
  for (int i = 0; i < depth; ++i) json += R"({"class":"TTestLeaf","children":[)";
  for (int i = 0; i < depth; ++i) json += "]}";
  return json;
}

// The writer names a value by the value type it carries where that type holds the value's
// kind, and by the kind otherwise.
TEST_F(ComponentJson, TypedValuesCarryTheirValueTypeName) {
  struct Case {
    const char* valueType;
    core::Variant value;
    const char* json;
  };
  // "word" comes out as WORD, so the writer matches type names without regard to case and emits
  // the upper-case name. DATE cannot hold the integer 5, so that value is named INTEGER after its
  // kind. Null and arrays keep their own names even under a declared INTEGER.
  const Case cases[] = {
      {"LARGEINT", core::Variant(5), R"({"type":"LARGEINT","value":5})"},
      {"word", core::Variant(5), R"({"type":"WORD","value":5})"},
      {"TIME", core::Variant::FromDateTime(0.5), R"({"type":"TIME","value":"1899-12-30T12:00:00.000"})"},
      {"MEMO", core::Variant("m"), R"({"type":"MEMO","value":"m"})"},
      {"DATE", core::Variant(5), R"({"type":"INTEGER","value":5})"},
      {"", core::Variant(0.5), R"({"type":"FLOAT","value":0.5})"},
      {"UNKNOWN", core::Variant("s"), R"({"type":"STRING","value":"s"})"},
      {"NO_SUCH_TYPE", core::Variant(true), R"({"type":"BOOLEAN","value":true})"},
      {"", core::Variant(core::Bytes{0x01}), R"({"type":"BLOB","value":"01"})"},
      {"INTEGER", core::Variant::Null(), R"({"type":"NULL","value":null})"},
      {"INTEGER", core::Variant(core::VariantArray{core::Variant(1)}),
       R"({"type":"ARRAY","value":[{"type":"INTEGER","value":1}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TTestItem item;
    item.ValueType = c.valueType;
    item.Value = c.value;
    const std::string json = SerializeToJson(item);
    // The quote before the colon keeps this search from matching the "ValueType" key, which also
    // stands in the text.
    EXPECT_NE(json.find(std::string(R"("Value":)") + c.json), std::string::npos) << json;
    // Whatever name the writer chose, the value read back must equal the one that was set.
    EXPECT_EQ(static_cast<TTestItem&>(*DeserializeFromJson(json)).Value, c.value);
  }
}

TEST_F(ComponentJson, BadInputGivesClearErrors) {
  TComponentReadOptions leafRoot;
  // Restricts the root to TTestLeaf and its descendants, so a well-formed TTestItem document is
  // still refused.
  leafRoot.RootClass = &TTestLeaf::StaticClass();
  struct Case {
    const char* what;
    std::string json;
    const char* messagePart;
    TComponentReadOptions options;
  };
  // The numbers sit just past their limits: 4294967296 is 2^32, and 18446744073709551615 is 2^64 -
  // 1, which fits an unsigned 64-bit integer but not a signed one. The 100000 brackets check that
  // depth is limited during parsing as well, before any component exists; unbounded recursion
  // there could exhaust the stack.
  const std::vector<Case> cases = {
      {"not JSON", "{\"class\":", "Invalid component JSON", {}},
      {"not an object", "[1]", "must be a JSON object", {}},
      {"no class", R"({"properties":{}})", "\"class\"", {}},
      {"unknown key", R"({"class":"TTestLeaf","kids":[]})", "unknown key \"kids\"", {}},
      {"unregistered class", R"({"class":"TUnregistered"})", "Class TUnregistered not found", {}},
      {"root of the wrong class", R"({"class":"TTestItem"})", "Invalid class typecast", leafRoot},
      {"refused child", R"({"class":"TPickyParent","children":[{"class":"TTestItem"}]})", "cannot own", {}},
      {"unknown property", R"({"class":"TTestLeaf","properties":{"Colour":1}})", "Colour", {}},
      {"integer as text", R"({"class":"TTestLeaf","properties":{"Number":"1"}})", "integer", {}},
      {"integer beyond 32 bits", R"({"class":"TTestLeaf","properties":{"Number":4294967296}})", "32 bits", {}},
      {"integer beyond 64 bits", R"({"class":"TTestItem","properties":{"Big":18446744073709551615}})", "64 bits", {}},
      {"fraction for an integer", R"({"class":"TTestItem","properties":{"Big":1.5}})", "integer", {}},
      {"unknown identifier", R"({"class":"TTestItem","properties":{"Color":"clPink"}})", "clPink", {}},
      {"unknown set element", R"({"class":"TTestItem","properties":{"Styles":["fsWide"]}})", "fsWide", {}},
      {"bad hex", R"({"class":"TTestItem","properties":{"Data":"0G"}})", "Data", {}},
      {"untyped variant", R"({"class":"TTestItem","properties":{"Value":5}})", "typed value", {}},
      {"unknown variant type",
       R"({"class":"TTestItem","properties":{"Value":{"type":"X","value":1}}})",
       "unknown value type \"X\"",
       {}},
      {"bad date", R"({"class":"TTestItem","properties":{"Value":{"type":"DATETIME","value":"soon"}}})", "Value", {}},
      {"type name not in upper case",
       R"({"class":"TTestItem","properties":{"Value":{"type":"integer","value":1}}})",
       "unknown value type \"integer\"",
       {}},
      {"text for a word",
       R"({"class":"TTestItem","properties":{"Value":{"type":"WORD","value":"1"}}})",
       "an integer was expected",
       {}},
      {"list of an undetermined type",
       R"({"class":"TTestItem","properties":{"Value":{"type":"UNKNOWN","value":[1]}}})",
       "a JSON null",
       {}},
      {"deep components", Nested(65), "nested deeper than 64", {}},
      {"deep JSON", std::string(100000, '[') + std::string(100000, ']'), "nested deeper", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DeserializeFromJson(c.json, c.options);
      ADD_FAILURE() << "no exception";
    } catch (const core::EWException& e) {
      // Matching a fragment leaves the wording of messages free to change, as long as the
      // offending name or reason stays in them.
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
  }
  // The loop above accepts the whole exception family, so the concrete types that callers may tell
  // apart are checked here.
  EXPECT_THROW(DeserializeFromJson(R"({"class":"TUnregistered"})"), EClassNotFound);
  EXPECT_THROW(DeserializeFromJson("nonsense"), EComponentReadError);
  EXPECT_NO_THROW(DeserializeFromJson(Nested(64)));
  // These 64 entries come from the single successful read just above. The failed reads, including
  // the one 65 levels deep, therefore added nothing to the log.
  EXPECT_EQ(LoadedLog().size(), 64u);
}

TEST_F(ComponentJson, RandomMutationsNeverCrash) {
  const std::string valid = SerializeToJson(*MakeRichTree());
  // Mostly characters that carry meaning in JSON, so that edits tend to hit structure, numbers and
  // literals and not just the inside of strings.
  const std::string alphabet = "{}[]\":,0123456789-.eEtrufalsn\\ xTAB";
  // A fixed seed makes the same mutations come up on each run, so a failure can be reproduced.
  std::mt19937 rng(77031);
  int failures = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::string mutated = valid;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % mutated.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: mutated[at] = c; break;
        case 1: mutated.erase(at, 1 + rng() % 8); break;
        default: mutated.insert(at, 1, c);
      }
      // The next edit takes a position modulo the size, which must not be zero.
      if (mutated.empty()) mutated = "{";
    }
    try {
      ASSERT_NE(DeserializeFromJson(mutated), nullptr);
    } catch (const core::EWException&) {
      ++failures;  // a clear error; anything else escapes and fails the test
    }
  }
  // Guards the test itself: if nearly all mutated documents were accepted, the error paths would
  // hardly be exercised.
  EXPECT_GT(failures, 1000);
}

}  // namespace
