/*
 * Checks the binary stream form of component trees against bytes written out by hand, then against
 * round trips, older value forms, corrupt input, truncation and random damage. A stream starts
 * with the TPF0 signature. Each component then gives its class name, its component name, its
 * properties up to a zero byte, and its children up to another zero byte. Small helpers build such
 * streams, and the shared tree comparison judges what was read. The loaded log must stay empty for
 * a read that fails, even when the failure comes late.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "component_testclasses.h"
#include "core/datetime.h"
#include "core/streams.h"
#include "dataschema/component_stream.h"

using namespace dataschema;
using namespace comptest;

namespace {

// Builds byte fixtures readably: texts are appended as their bytes.
struct B {
  core::Bytes bytes;
  B& operator()(std::initializer_list<int> raw) {
    for (int b : raw) bytes.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  B& operator()(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // A length byte and the text.
  B& S(std::string_view text) {
    // One byte holds the length, so fixture texts must not exceed 255 bytes.
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    return (*this)(text);
  }
};

class ComponentStream : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // The tests compare the log as a whole, so entries of an earlier test must not remain.
    LoadedLog().clear();
  }
};

// Root TTestItem "R" with a TTestItem child "C": every integer size, a set, a list, a
// sub-object, and the properties that are left out when empty or zero.
B SmallTreeBytes() {
  B b;
  // After the signature comes the class name, then the component name, which is empty here. Each
  // property that follows is a name, a type byte and the value.
  b("TPF0").S("TTestItem").S("");
  b.S("Id")({0x06}).S("R");
  b.S("Color")({0x07}).S("clGreen");
  // The set lists its element names and ends with an empty one, which is the single byte 0x00. An
  // empty set, as in the child, is therefore 0x0B directly followed by 0x00.
  b.S("Styles")({0x0B}).S("fsBold").S("fsUnderline")({0x00});
  b.S("Active")({0x09});
  b.S("Count")({0x02, 0x05});      // vaInt8 5
  // Integers are little-endian: 0x2C, 0x01 is 0x012C = 300.
  b.S("Big")({0x03, 0x2C, 0x01});  // vaInt16 300
  // The list opens with 0x01 and closes with 0x00, and each item in between carries its own type
  // byte.
  b.S("Lines.Strings")({0x01, 0x06}).S("a")({0x06}).S("b")({0x00});
  // A sub-object is not nested. Its properties stand in the owner's list under a dotted name, and
  // Size is written even at 0.
  b.S("Font.Size")({0x02, 0x00});
  // Ends the root's properties. What follows is read as children until the next zero in this
  // position.
  b({0x00});
  b.S("TTestItem").S("");
  b.S("Id")({0x06}).S("C");
  b.S("Color")({0x07}).S("clRed");
  b.S("Styles")({0x0B, 0x00});
  b.S("Active")({0x08});
  b.S("Count")({0x04, 0x70, 0x11, 0x01, 0x00});                        // vaInt32 70000
  b.S("Big")({0x13, 0x00, 0xF2, 0x05, 0x2A, 0x01, 0x00, 0x00, 0x00});  // vaInt64 5000000000
  b.S("Font.Size")({0x02, 0x00});
  b({0x00, 0x00});  // child: end of its properties, end of its children
  b({0x00});        // root: end of children
  return b;
}

// The same tree as SmallTreeBytes, built as objects. The two must be changed together. The child
// leaves Color, Styles and Active at their defaults, which the bytes spell out as clRed, an empty
// set and false.
std::unique_ptr<TTestItem> SmallTree() {
  auto root = std::make_unique<TTestItem>();
  root->Id = "R";
  root->Color = TColor::clGreen;
  root->Styles = fsBold | fsUnderline;
  root->Active = true;
  root->Count = 5;
  root->Big = 300;
  root->Lines = {"a", "b"};
  auto child = std::make_unique<TTestItem>();
  child->Id = "C";
  child->Count = 70000;
  child->Big = 5000000000LL;
  root->InsertComponent(std::move(child));
  return root;
}

TEST_F(ComponentStream, WritesThePinnedBytes) {
  // Tag 0, Ratio 0, FetchFirst 0, empty Caption/Value/Data/Link/Font.Name are left out.
  EXPECT_EQ(WriteComponentToBytes(*SmallTree()), SmallTreeBytes().bytes);
}

TEST_F(ComponentStream, ReadsThePinnedBytes) {
  auto read = ReadComponentFromBytes(SmallTreeBytes().bytes);
  ExpectSameTree(*SmallTree(), *read);
  EXPECT_EQ(LoadedLog(), (std::vector<std::string>{"C", "R"}));  // children first
}

TEST_F(ComponentStream, RichTreeRoundTrips) {
  auto tree = MakeRichTree();
  const core::Bytes bytes = WriteComponentToBytes(*tree);
  auto read = ReadComponentFromBytes(bytes);
  ExpectSameTree(*tree, *read);
  EXPECT_EQ(LoadedLog(), (std::vector<std::string>{"leaf", "child", "second", "root"}));
  // Writing the result again also catches differences that the field comparison does not look at.
  EXPECT_EQ(WriteComponentToBytes(*read), bytes);
  // The text form holds one character per byte.
  const std::string text = WriteComponentToString(*tree);
  // Built from iterators, because the stream contains zero bytes that would end a C string early.
  EXPECT_EQ(text, std::string(bytes.begin(), bytes.end()));
  ExpectSameTree(*tree, *ReadComponentFromString(text));
}

TEST_F(ComponentStream, ValueEncodings) {
  struct Case {
    const char* what;
    std::function<void(TTestItem&)> set;
    core::Bytes expected;  // the bytes after the property name
  };
  // An integer takes the shortest form that holds it: -128 fits one byte (0x80), -129 needs two
  // (0xFF7F) and 32768 needs four. The unsigned 0xFFFFFFFF is stored through its signed 32-bit
  // value, -1, and so takes one byte, yet must read back as 4294967295. An empty variant inside an
  // array has a type byte of its own, 0x0D, because 0x00 closes the array.
  const std::vector<Case> cases = {
      {"ASCII text", [](TTestItem& i) { i.Caption = "Hi"; }, {0x06, 0x02, 'H', 'i'}},
      {"UTF-8 text", [](TTestItem& i) { i.Caption = "Ж"; }, {0x14, 0x02, 0, 0, 0, 0xD0, 0x96}},
      {"long ASCII text", [](TTestItem& i) { i.Caption = std::string(256, 'x'); },
       [] {
         // 256 characters are one too many for a length byte, so the long form has a four-byte
         // length: 0x00, 0x01, 0, 0.
         core::Bytes b{0x0C, 0x00, 0x01, 0, 0};
         b.insert(b.end(), 256, 'x');
         return b;
       }()},
      {"-128", [](TTestItem& i) { i.Count = -128; }, {0x02, 0x80}},
      {"-129", [](TTestItem& i) { i.Count = -129; }, {0x03, 0x7F, 0xFF}},
      {"32768", [](TTestItem& i) { i.Count = 32768; }, {0x04, 0x00, 0x80, 0x00, 0x00}},
      {"Cardinal", [](TTestItem& i) { i.FetchFirst = 0xFFFFFFFFu; }, {0x02, 0xFF}},
      {"double", [](TTestItem& i) { i.Ratio = 1.5; }, {0x15, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"binary", [](TTestItem& i) { i.Data = {0xAB}; }, {0x0A, 0x01, 0, 0, 0, 0xAB}},
      {"reference", [](TTestItem& i) { i.Link = "Peer"; }, {0x07, 0x04, 'P', 'e', 'e', 'r'}},
      {"variant Null", [](TTestItem& i) { i.Value = core::Variant::Null(); }, {0x00}},
      {"variant date",
       [](TTestItem& i) { i.Value = core::Variant::FromDateTime(2.0); },
       {0x11, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"variant array",
       [](TTestItem& i) {
         i.Value = core::Variant(core::VariantArray{core::Variant(), true});
       },
       {0x01, 0x0D, 0x09, 0x00}},
  };
  // Runs parallel to the cases by index, so a case added above needs its property name at the same
  // position here.
  const std::vector<std::string> names = {"Caption", "Caption", "Caption", "Count", "Count", "Count", "FetchFirst",
                                          "Ratio",   "Data",    "Link",    "Value", "Value", "Value"};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].what);
    TTestItem item;
    cases[k].set(item);
    const core::Bytes bytes = WriteComponentToBytes(item);
    // Searching for the name followed by the value pins one property without fixing the rest of
    // the stream.
    B needle;
    needle.S(names[k]);
    needle.bytes.insert(needle.bytes.end(), cases[k].expected.begin(), cases[k].expected.end());
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), needle.bytes.begin(), needle.bytes.end()), bytes.end());
    ExpectSameTree(item, *ReadComponentFromBytes(bytes));
  }
}

TEST_F(ComponentStream, ValuesWithoutStoredForm) {
  TTestItem nullInArray;
  // Null is written as the byte 0x00, which inside an array means the end of the list. A Null
  // element would cut the array short, so the writer refuses it.
  nullInArray.Value = core::Variant(core::VariantArray{core::Variant::Null()});
  EXPECT_THROW(WriteComponentToBytes(nullInArray), EComponentWriteError);
  TTestItem handle;
  handle.Value = core::Variant::FromObject(&nullInArray);
  EXPECT_THROW(WriteComponentToBytes(handle), EComponentWriteError);
  TTestItem badEnum;
  // Color has three names, for the values 0 to 2, so 7 has no identifier that could be written.
  badEnum.Color = static_cast<TColor>(7);
  EXPECT_THROW(WriteComponentToBytes(badEnum), EComponentWriteError);
  TTestItem badSet;
  // 8 is the fourth bit, and Styles names just three elements.
  badSet.Styles = 8;
  EXPECT_THROW(WriteComponentToBytes(badSet), EComponentWriteError);
}

// Text the reader would refuse as invalid UTF-8 is refused when written, wherever it stands.
TEST_F(ComponentStream, InvalidUtf8IsRefusedWhenWritten) {
  const std::string bad = "ab\xC3(";  // a lead byte without its continuation
  struct Case {
    const char* name;
    std::function<void(TTestItem&)> spoil;
  };
  // The component name is included because it is part of the component's header and not a
  // property, so it does not pass through the property values.
  const Case cases[] = {
      {"string property", [&](TTestItem& t) { t.Caption = bad; }},
      {"string list item",
       [&](TTestItem& t) {
         t.Lines = {"ok", bad};
       }},
      {"variant string", [&](TTestItem& t) { t.Value = core::Variant(bad); }},
      {"variant array string", [&](TTestItem& t) { t.Value = core::Variant(core::VariantArray{core::Variant(bad)}); }},
      {"component name", [&](TTestItem& t) { t.SetName(bad); }},
      {"component reference", [&](TTestItem& t) { t.Link = bad; }},
      {"lone continuation byte", [](TTestItem& t) { t.Caption = "\x80"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestItem item;
    c.spoil(item);
    EXPECT_THROW(WriteComponentToBytes(item), EComponentWriteError);
  }
  // Valid text beyond ASCII still goes through and comes back unchanged.
  TTestItem good;
  good.Caption = "Привет";
  good.Lines = {"ё", "a"};
  auto back = ReadComponentFromBytes(WriteComponentToBytes(good), TComponentReadOptions{});
  auto* item = dynamic_cast<TTestItem*>(back.get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption, "Привет");
  EXPECT_EQ(item->Lines, (std::vector<std::string>{"ё", "a"}));
}

// A TTestItem whose only property is Caption with the given value bytes.
core::Bytes CaptionStream(std::initializer_list<int> value) {
  B b;
  // The value bytes begin with their type byte. The two zeros after them end the properties and
  // the empty list of children.
  b("TPF0").S("TTestItem").S("").S("Caption")(value)({0x00, 0x00});
  return b.bytes;
}

TEST_F(ComponentStream, ReadsCp1251Utf16AndOtherForms) {
  struct Case {
    const char* what;
    core::Bytes stream;
    std::string caption;
  };
  // The short and long string forms are read as cp1251, where 0xCF is "П". The length of a
  // vaWString counts 16-bit units and not bytes, so 3 units take 6 bytes. The surrogate pair D83D
  // DE00 has length 2 but is one character, U+1F600, which takes four bytes in UTF-8.
  const std::vector<Case> cases = {
      {"cp1251 vaString", CaptionStream({0x06, 0x06, 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}), "Привет"},
      {"cp1251 vaLString", CaptionStream({0x0C, 0x02, 0, 0, 0, 0xB8, 0xA8}), "ёЁ"},
      {"UTF-16 vaWString", CaptionStream({0x12, 0x03, 0, 0, 0, 0x16, 0x04, 0x43, 0x04, 0x3A, 0x04}), "Жук"},
      {"UTF-16 surrogate pair", CaptionStream({0x12, 0x02, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
      {"vaUTF8String", CaptionStream({0x14, 0x02, 0, 0, 0, 0xD0, 0x96}), "Ж"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = ReadComponentFromBytes(c.stream);
    EXPECT_EQ(static_cast<TTestItem&>(*read).Caption, c.caption);
  }

  // Other forms older writers used: vaExtended floats, identifiers for Booleans, vaCurrency.
  B b;
  b("TPF0").S("TTestItem").S("");
  // Little-endian: the mantissa 0xC000000000000000 stands for 1.5, and the exponent word 0x3FFF is
  // the bias, meaning a power of zero.
  b.S("Ratio")({0x05, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F});  // 80-bit 1.5
  b.S("Active")({0x07}).S("True");
  // The first 0x10 is the type byte. The eight bytes after it hold 0x2710 = 10000, and currency
  // counts ten-thousandths, which gives 1.0.
  b.S("Value")({0x10, 0x10, 0x27, 0, 0, 0, 0, 0, 0});  // currency 1.0000
  b({0x00, 0x00});
  auto read = ReadComponentFromBytes(b.bytes);
  auto& item = static_cast<TTestItem&>(*read);
  EXPECT_EQ(item.Ratio, 1.5);
  EXPECT_TRUE(item.Active);
  EXPECT_EQ(item.Value, core::Variant(1.0));
}

TEST_F(ComponentStream, StreamApiStopsAfterTheComponent) {
  core::TMemoryStream stream;
  // Bytes in front of the component show that reading starts at the current position and not at
  // the start of the stream.
  stream.WriteString("xy");
  WriteComponent(stream, *SmallTree());
  stream.WriteString("tail");
  stream.SetPosition(2);
  auto read = ReadComponent(stream);
  ExpectSameTree(*SmallTree(), *read);
  // Exactly the four bytes of "tail" are left, so a caller can go on reading its own data after
  // the component.
  EXPECT_EQ(stream.Position(), stream.Size() - 4);

  // The signature is intact, but the length byte announces three characters that are not there.
  core::TMemoryStream corrupt(core::Bytes{'T', 'P', 'F', '0', 0x03});
  corrupt.SetPosition(0);
  EXPECT_THROW(ReadComponent(corrupt), EComponentReadError);
  // The signature had already been read when the error came up, so the position has to be put back
  // to where the read began.
  EXPECT_EQ(corrupt.Position(), 0);
}

// Nested TTestLeaf components, depth levels in all.
core::Bytes NestedLeaves(int depth) {
  B b;
  b("TPF0");
  // Each level writes its class name, an empty component name and an empty property list. The
  // second loop then closes the children lists from the innermost outwards.
  for (int i = 0; i < depth; ++i) b.S("TTestLeaf").S("")({0x00});
  for (int i = 0; i < depth; ++i) b({0x00});
  return b.bytes;
}

TEST_F(ComponentStream, CorruptStreamsGiveClearErrors) {
  struct Case {
    const char* what;
    core::Bytes stream;
    const char* messagePart;
    TComponentReadOptions options;
  };
  // Prepends the signature, so that a case spells out just the part that matters to it.
  auto stream = [](auto build) {
    B b;
    b("TPF0");
    build(b);
    return b.bytes;
  };
  TComponentReadOptions leafRoot;
  leafRoot.RootClass = &TTestLeaf::StaticClass();
  // Announced lengths must be checked against the bytes that remain before memory is reserved:
  // 0x7FFFFFFF comes with a single byte of text. 0xFFFFFFFF is -1 as a signed length. The
  // vaWString announces 0x40000000 units, whose doubled byte count, 0x80000000, no longer fits a
  // signed 32-bit integer.
  const std::vector<Case> cases = {
      {"empty", {}, "end of stream", {}},
      {"bad signature", B()("TPF1").S("TTestItem").S("")({0, 0}).bytes, "TPF0", {}},
      {"unregistered class",
       stream([](B& b) {
         b.S("TUnregistered").S("")({0, 0});
       }),
       "Class TUnregistered not found",
       {}},
      {"root of the wrong class", SmallTreeBytes().bytes, "Invalid class typecast", leafRoot},
      {"refused child",
       stream([](B& b) {
         // The first zero ends the parent's properties, so the TTestItem after it is read as a
         // child and meets the ownership rule.
         b.S("TPickyParent").S("")({0}).S("TTestItem").S("")({0, 0, 0});
       }),
       "cannot own",
       {}},
      {"deep nesting", NestedLeaves(65), "nested deeper than 64", {}},
      {"over-long vaLString", CaptionStream({0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}), "exceeds", {}},
      {"negative vaLString", CaptionStream({0x0C, 0xFF, 0xFF, 0xFF, 0xFF}), "negative length", {}},
      {"over-long vaWString", CaptionStream({0x12, 0x00, 0x00, 0x00, 0x40, 'a', 0}), "exceeds", {}},
      {"over-long vaUTF8String", CaptionStream({0x14, 0x09, 0, 0, 0, 'a'}), "exceeds", {}},
      {"invalid UTF-8", CaptionStream({0x14, 0x01, 0, 0, 0, 0xC3}), "invalid UTF-8", {}},
      {"over-long vaBinary",
       stream([](B& b) {
         // Announces 0x10000000 = 268435456 bytes, while five bytes are left.
         b.S("TTestItem").S("").S("Data")({0x0A, 0x00, 0x00, 0x00, 0x10, 1, 2, 0, 0});
       }),
       "exceeds",
       {}},
      {"unknown value type", CaptionStream({0x30}), "unknown value type 48", {}},
      {"text for an integer",
       stream([](B& b) {
         b.S("TTestItem").S("").S("Count")({0x06, 0x01, '1', 0, 0});
       }),
       "property Count",
       {}},
      {"vaInt64 for an Integer",
       stream([](B& b) {
         // The value is 0 and would fit, so it is the 64-bit type itself that an Integer property
         // refuses.
         b.S("TTestItem").S("").S("Count")({0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
       }),
       "property Count",
       {}},
      {"unknown property",
       stream([](B& b) {
         b.S("TTestItem").S("").S("Colour")({0x07}).S("clRed")({0, 0});
       }),
       "Property Colour does not exist",
       {}},
      {"unknown sub-property",
       stream([](B& b) {
         // Font exists but Weight does not, and the message must give the whole dotted path.
         b.S("TTestItem").S("").S("Font.Weight")({0x02, 1, 0, 0});
       }),
       "Property Font.Weight does not exist",
       {}},
      {"unknown enumeration identifier",
       stream([](B& b) {
         b.S("TTestItem").S("").S("Color")({0x07}).S("clPink")({0, 0});
       }),
       "clPink is not a value",
       {}},
      {"unknown set element",
       stream([](B& b) {
         b.S("TTestItem").S("").S("Styles")({0x0B}).S("fsWide")({0, 0, 0});
       }),
       "fsWide is not an element",
       {}},
      {"list item not a text",
       stream([](B& b) {
         b.S("TTestItem").S("").S("Lines.Strings")({0x01, 0x02, 0x01, 0, 0, 0});
       }),
       "Lines.Strings",
       {}},
      {"bytes after the component",
       [] {
         // Reading from a byte array requires the component to fill it completely, unlike the
         // stream function, which stops after the component.
         auto s = SmallTreeBytes().bytes;
         s.push_back(0);
         return s;
       }(),
       "1 bytes follow",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadComponentFromBytes(c.stream, c.options);
      ADD_FAILURE() << "no exception";
    } catch (const core::EWException& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ReadComponentFromBytes(CaptionStream({0x30})), EComponentReadError);
  EXPECT_THROW(ReadComponentFromBytes(stream([](B& b) { b.S("TUnregistered").S("")({0, 0}); })), EClassNotFound);
  EXPECT_NO_THROW(ReadComponentFromBytes(NestedLeaves(64)));
  TComponentReadOptions shallow;
  // The limit is adjustable: four levels pass under the default of 64 but fail under 3.
  shallow.MaxDepth = 3;
  EXPECT_THROW(ReadComponentFromBytes(NestedLeaves(4), shallow), EComponentReadError);
  // The case with one byte too many had its whole tree parsed and still left no entry, so
  // components are marked as loaded after the final checks.
  EXPECT_TRUE(LoadedLog().size() == 64u);  // only the tree read whole was loaded
}

TEST_F(ComponentStream, EveryTruncationIsAClearError) {
  const core::Bytes full = WriteComponentToBytes(*MakeRichTree());
  // Starts at 0, the empty input, and stops before the full length, which would be a valid stream.
  for (std::size_t n = 0; n < full.size(); ++n) {
    // A fresh copy of exactly n bytes, so that ASan catches any read past the end.
    const core::Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    // A cut can fall inside a name, a length or a value. In each position it must be reported as a
    // read error and not as, say, an unknown class.
    EXPECT_THROW(ReadComponentFromBytes(prefix), EComponentReadError) << "prefix " << n;
  }
  // The longest prefix lacks just the root's final zero, and even then no component may count as
  // loaded.
  EXPECT_TRUE(LoadedLog().empty());
}

TEST_F(ComponentStream, RandomMutationsNeverCrash) {
  const core::Bytes valid = WriteComponentToBytes(*MakeRichTree());
  // The fixed seed repeats the same damage on each run, which makes a failure reproducible.
  std::mt19937 rng(20240611);
  int failures = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    core::Bytes mutated = valid;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % mutated.size();
      switch (rng() % 4) {
        case 0: mutated[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: mutated[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: mutated.insert(mutated.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
      }
      // The next position is taken modulo the size, so the buffer must not become empty.
      if (mutated.empty()) mutated.push_back(0);
    }
    // Drops spare capacity left by the edits, so that a read past the end leaves the allocation,
    // where ASan can detect it.
    mutated.shrink_to_fit();
    try {
      auto read = ReadComponentFromBytes(mutated);
      ASSERT_NE(read, nullptr);
    } catch (const core::EWException&) {
      ++failures;  // a clear error; anything else escapes and fails the test
    }
  }
  EXPECT_GT(failures, 1000);  // the mutations do reach the checks
}

}  // namespace
