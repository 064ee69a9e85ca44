// Corrupt and hostile stored forms: each gives a clear error and leaks nothing.
#include <random>

#include "core/exceptions.h"
#include "dataschema/component.h"
#include "dataschema/component_stream.h"
#include "sqlmodel/fluent.h"
#include "store/store_factories.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/store_sqlobjecttostring.h"
#include "support/store_test_trees.h"

namespace {

using namespace stmtree;
using dataschema::TComponentClass;
using dataschema::TPersistentComponent;
using store_test::StoreTest;

// A streamable class that is not a query-tree factory.
class TStoreForeignComponent : public TPersistentComponent {
 public:
  // The local static is built at the first call and then shared, so its address can stand for the
  // class; Make lets a reader create an object from the name alone.
  static const TComponentClass& StaticClass() {
    static const TComponentClass cls("TStoreForeignComponent", &TPersistentComponent::StaticClass(),
                                     &TComponentClass::Make<TStoreForeignComponent>);
    return cls;
  }
  const TComponentClass& ClassInfo() const override { return StaticClass(); }
};

// The foreign class is registered for the whole suite so that a stream naming it gets past the
// class lookup and fails only where a factory is required.
class StoreRobustness : public StoreTest {
 protected:
  static void SetUpTestSuite() {
    StoreTest::SetUpTestSuite();
    dataschema::RegisterComponentClass(TStoreForeignComponent::StaticClass());
  }
  // Tear-down runs in the reverse order of set-up: the suite's own class goes first, the shared
  // registration last.
  static void TearDownTestSuite() {
    dataschema::UnregisterComponentClass(TStoreForeignComponent::StaticClass());
    StoreTest::TearDownTestSuite();
  }
};

std::string Short(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
// The zero byte is built by count because the literal "\0" would convert to an empty string.
std::string Begin(const std::string& cls) { return Short(cls) + std::string(1, '\0'); }
const std::string kEnd(1, '\0');

// These kinds mirror the catch clauses of the test below; NodeError stands for a framework
// exception that none of the more specific clauses took.
enum class Expect { ReadError, ClassNotFound, InvalidCast, NodeError, Contract, ComponentError };

struct BadStream {
  const char* name;
  std::string bytes;
  Expect expect;
};

std::string Deep(int levels) {
  std::string s = "TPF0";
  // Each round opens a component and ends its properties but leaves its child list open, so the
  // next one nests inside it. The second loop closes the lists: Deep(2) is the signature, two
  // headers with their property ends, then two zero bytes.
  for (int i = 0; i < levels; ++i) s += Begin("TConditionsFactory") + kEnd;
  for (int i = 0; i < levels; ++i) s += kEnd;
  return s;
}

TEST_F(StoreRobustness, CorruptStreamsGiveClearErrors) {
  // This one stops after the properties, so a case can append children before closing it; the
  // value factory below is complete with both end bytes.
  const std::string select = Begin("TSelectFactory") + kEnd;
  const std::string valueFactory = Begin("TValueConstFactory") + kEnd + kEnd;
  // Apart from the broken spot, the streams are well formed, so the expected error can come from
  // that spot alone. The over-long length is FF FF FF 7F, low byte first, or 2147483647, with a
  // handful of bytes behind it. The two cases with a foreign class differ in place: as root it
  // fails the cast to a factory, as child it is refused by its parent component. The last case
  // goes one level past the limit.
  const std::vector<BadStream> cases = {
      {"empty", "", Expect::ReadError},
      {"no signature", "TPF1" + select + kEnd, Expect::ReadError},
      {"unregistered class", "TPF0" + Begin("TNoSuchFactory") + kEnd + kEnd, Expect::ClassNotFound},
      {"abstract base by name", "TPF0" + Begin("TPredicateFactory") + kEnd + kEnd, Expect::ClassNotFound},
      {"truncated", "TPF0" + Begin("TSelectFactory") + Short("Distinct"), Expect::ReadError},
      {"over-long text length",
       "TPF0" + Begin("TSelectFactory") + Short("Hint") + std::string("\x14\xff\xff\xff\x7f", 5) + "ab" + kEnd + kEnd,
       Expect::ReadError},
      {"unknown property", "TPF0" + Begin("TSelectFactory") + Short("Bogus") + "\x08" + kEnd + kEnd, Expect::ReadError},
      {"unknown enumeration identifier",
       "TPF0" + Begin("TJoinFactory") + Short("JoinType") + "\x07" + Short("jtCross") + kEnd + kEnd, Expect::ReadError},
      {"text where a Boolean belongs",
       "TPF0" + Begin("TSelectFactory") + Short("Distinct") + "\x06" + Short("x") + kEnd + kEnd, Expect::ReadError},
      {"trailing bytes", "TPF0" + select + kEnd + "x", Expect::ReadError},
      {"root is not a factory", "TPF0" + Begin("TStoreForeignComponent") + kEnd + kEnd, Expect::InvalidCast},
      {"child that is not a factory", "TPF0" + select + Begin("TStoreForeignComponent") + kEnd + kEnd + kEnd,
       Expect::ComponentError},
      {"child the node refuses", "TPF0" + select + Begin("TJoinFactory") + kEnd + kEnd + kEnd, Expect::NodeError},
      {"second single child", "TPF0" + Begin("TScalarFactory") + kEnd + select + kEnd + select + kEnd + kEnd,
       Expect::NodeError},
      {"two values of one parameter",
       "TPF0" + Begin("TParamStaticFactory") + Short("ParameterName") + "\x06" + Short("P") + kEnd + valueFactory +
           valueFactory + kEnd,
       Expect::Contract},
      {"corrupt constant", "TPF0" + Begin("TValueConstFactory") + Short("Value") + "\x06" + Short("Qx") + kEnd + kEnd,
       Expect::NodeError},
      {"deep nesting", Deep(kStoredTreeMaxDepth + 1), Expect::ReadError},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = LiveSqlObjectCount();
    // Clauses are tried from top to bottom, so a general exception class placed higher would catch
    // its derived ones and the kinds could no longer be told apart.
    try {
      StringToSqlObject(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const dataschema::EClassNotFound& e) {
      EXPECT_EQ(c.expect, Expect::ClassNotFound) << e.what();
    } catch (const dataschema::EComponentReadError& e) {
      EXPECT_EQ(c.expect, Expect::ReadError) << e.what();
    } catch (const dataschema::EComponentError& e) {
      EXPECT_EQ(c.expect, Expect::ComponentError) << e.what();
    } catch (const EInvalidCast& e) {
      EXPECT_EQ(c.expect, Expect::InvalidCast) << e.what();
      // The message must name the class found in the stream, or the reader of the error could not
      // tell what was wrong.
      EXPECT_NE(std::string(e.what()).find("TStoreForeignComponent"), std::string::npos);
    } catch (const core::EContractFailed& e) {
      EXPECT_EQ(c.expect, Expect::Contract) << e.what();
    } catch (const core::EWException& e) {
      EXPECT_EQ(c.expect, Expect::NodeError) << e.ClassName() << ": " << e.what();
    }
    // Several cases fail after part of the tree has been built, so the partial tree must be gone
    // by now.
    EXPECT_EQ(LiveSqlObjectCount(), before);
  }
}

TEST_F(StoreRobustness, NestingUpToTheLimitReads) {
  // This is the accepted side of the limit; one level more is the refused "deep nesting" case
  // above.
  auto tree = StringToSqlObject(Deep(kStoredTreeMaxDepth));
  int depth = 0;
  // Each level has a single child, so following first children visits the whole chain; the root
  // counts as level one.
  for (TSqlObject* n = tree.get(); n; n = n->get_FirstSubItem()) ++depth;
  EXPECT_EQ(depth, kStoredTreeMaxDepth);
}

TEST_F(StoreRobustness, EveryPrefixOfAStreamIsRefused) {
  // The temporary cursor lives until the end of this statement, long enough for its pointer to be
  // written.
  const std::string stored = SqlObjectToString(store_test::MakeSmallCursor().get());
  const long before = LiveSqlObjectCount();
  // The loop stops one short of the full stream, which would read. Even the longest prefix,
  // lacking just the last zero byte, must fail because the root's child list is never closed.
  for (std::size_t n = 0; n < stored.size(); ++n)
    EXPECT_THROW(StringToSqlObject(std::string_view(stored).substr(0, n)), dataschema::EComponentReadError) << n;
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

TEST_F(StoreRobustness, WritingANodeWithoutFactoryFailsAContract) {
  TQueryParams params;
  params.AddQueryParam(std::make_unique<TQueryParam>("X"));  // a declared parameter without value
  // The list has a factory, its child has none, so the failure arises while the children are being
  // written.
  EXPECT_THROW(SqlObjectToString(&params), core::EContractFailed);
  EXPECT_THROW(SqlObjectToString(nullptr), core::EContractFailed);
  EXPECT_THROW(SerializeToJson(&params), core::EContractFailed);
}

TEST_F(StoreRobustness, TextsThatAreNotUtf8HaveNoJsonForm) {
  TSelect select;
  // The bytes FF and FE cannot occur in UTF-8. The constant further down ends in C3, which opens a
  // two-byte sequence that never comes. The first text takes the path of a plain property, the
  // second that of a typed value, and both must fail on writing.
  select.set_Hint("\xff\xfe");
  EXPECT_THROW(SerializeToJson(&select), dataschema::EComponentWriteError);
  TValueConst value(core::Variant("\xc3"), "STRING");
  EXPECT_THROW(SerializeToJson(&value), dataschema::EComponentWriteError);
}

TEST_F(StoreRobustness, CorruptJsonGivesClearErrors) {
  // Errors of the JSON parser, of a property's kind and of a typed value must all arrive as the
  // same read error. In "bad hex" the G is not a hex digit; the last text nests 5000 arrays and
  // must be refused without exhausting the stack.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{"},
      {"unregistered class", R"({"class":"TNoSuchFactory","properties":{},"children":[]})"},
      {"wrong kind", R"({"class":"TSelectFactory","properties":{"Distinct":"yes"},"children":[]})"},
      {"untyped constant",
       R"({"class":"TValueConstFactory","properties":{"Value":{"type":"INTEGER","value":"x"}},"children":[]})"},
      {"unknown value type",
       R"({"class":"TValueConstFactory","properties":{"Value":{"type":"WHAT","value":1}},"children":[]})"},
      {"bad hex",
       R"({"class":"TValueConstFactory","properties":{"Value":{"type":"CODE","value":"0G"}},"children":[]})"},
      {"deep", std::string(5000, '[') + std::string(5000, ']')},
  };
  for (const auto& [name, json] : cases) {
    const long before = LiveSqlObjectCount();
    EXPECT_THROW(DeserializeSqlObjectFromJson(json), dataschema::EComponentReadError) << name;
    EXPECT_EQ(LiveSqlObjectCount(), before) << name;
  }
  // This class is registered, so the lookup succeeds and the cast to a factory fails; the
  // exception differs from the one in the loop, hence the separate check.
  EXPECT_THROW(DeserializeSqlObjectFromJson(R"({"class":"TStoreForeignComponent","properties":{},"children":[]})"),
               EInvalidCast);
}

// Random mutations of valid stored forms: every read either succeeds or raises one of the
// framework's exceptions; nothing crashes and nothing leaks. A failing input is printed
// to be kept as a case above.
template <class Read>
void MutateAndRead(const std::string& valid, int rounds, std::uint32_t seed, Read read) {
  // A fixed seed lets a failing round be repeated with the same build.
  std::mt19937 random(seed);
  const long before = LiveSqlObjectCount();
  int refused = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string s = valid;
    const int mutations = 1 + static_cast<int>(random() % 4);
    // Erasing or truncating can leave nothing, and a remainder by a size of zero is undefined, so
    // the loop ends on an empty string.
    for (int m = 0; m < mutations && !s.empty(); ++m) {
      const std::size_t at = random() % s.size();
      switch (random() % 5) {
        case 0: s[at] = static_cast<char>(random()); break;                       // overwrite a byte
        case 1: s[at] = static_cast<char>(s[at] ^ (1 << (random() % 8))); break;  // flip a bit
        // Near the end fewer bytes may be left than asked for; erase then takes what there is.
        case 2: s.erase(at, 1 + random() % 8); break;
        // The piece is a copy of 1 to 16 bytes from anywhere in the string, so inserting it does
        // not disturb its own source. It can repeat whole properties or end bytes.
        case 3: s.insert(at, s.substr(random() % s.size(), 1 + random() % 16)); break;  // duplicate
        case 4: s.resize(at); break;                                                    // truncate
      }
    }
    try {
      read(s);
    } catch (const core::EWException&) {
      // A framework exception is a proper refusal. Any other standard exception falls to the next
      // clause and fails the test, as it means an error got past the reader's own checks.
      ++refused;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "round " << round << ": " << e.what() << " for input of " << s.size() << " bytes";
    }
  }
  // Some mutations leave a readable input, for instance one that changes a letter inside a text,
  // so not all rounds are refused. Requiring more than half, over 1500 of 3000, shows that the
  // mutations do reach the error paths.
  EXPECT_GT(refused, rounds / 2);
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

TEST_F(StoreRobustness, RandomMutationsOfABinaryStream) {
  auto trees = store_test::MakeEveryClassTrees();
  // The lambda drops the returned tree at once, so the final count in MutateAndRead also covers
  // trees that were read successfully.
  MutateAndRead(SqlObjectToString(trees[0].get()), 3000, 20261216u, [](const std::string& s) { StringToSqlObject(s); });
  MutateAndRead(SqlObjectToString(trees[2].get()), 1000, 7u, [](const std::string& s) { StringToSqlObject(s); });
}

TEST_F(StoreRobustness, RandomMutationsOfJson) {
  auto trees = store_test::MakeEveryClassTrees();
  MutateAndRead(SerializeToJson(trees[0].get()), 1500, 12345u,
                [](const std::string& s) { DeserializeSqlObjectFromJson(s); });
}

}  // namespace
