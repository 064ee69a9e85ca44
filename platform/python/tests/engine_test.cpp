/*
 * Tests the embedded Python interpreter through TPEContext, TPyObject and the free functions of
 * pyengine. Typically a test runs a short script in a context, reads its variables back as
 * Variants or objects, and compares them with values known in advance. Contexts made without an
 * argument keep their variables apart, but the interpreter is one for the process: search path
 * entries and names in the main module outlast the test that made them. When tests run in one
 * process, such names therefore have to be distinctive.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "python/context.h"
#include "python/engine.h"
#include "python/object.h"

using core::Variant;
using core::VarType;
using pyengine::EPythonError;
using pyengine::TPEContext;
using pyengine::TPyObject;

namespace {

// Counts exact string matches in sys.path, so a folder with and without its final slash are two
// different entries. Leaves ENTRY, COUNT and sys behind as variables of the context.
int CountInSysPath(TPEContext& ctx, const std::string& entry) {
  ctx.SetVariable("ENTRY", entry);
  ctx.Run("import sys\nCOUNT = sys.path.count(ENTRY)");
  return static_cast<int>(ctx.GetVariable("COUNT").AsInt64());
}

}  // namespace

TEST(PythonEngine, StartsIsolatedInUtf8Mode) {
  // The environment must not steer the interpreter (effective when this test starts it,
  // as it does when ctest runs each test alone).
  ::setenv("PYTHONPATH", "/nonexistent/nax_pythonpath", 1);
  ::setenv("PYTHONHOME", "/nonexistent/nax_pythonhome", 1);
  // Constructed while both variables are set, since they matter only at interpreter start. They
  // are unset right after, so that later tests do not inherit them.
  TPEContext ctx;
  ::unsetenv("PYTHONPATH");
  ::unsetenv("PYTHONHOME");
  // Both bogus folders contain "nax_python", so FROM_ENV would list either of them if the
  // environment had reached sys.path.
  ctx.Run(
      "import sys\n"
      "FROM_ENV = [p for p in sys.path if 'nax_python' in p]\n"
      "UTF8 = sys.flags.utf8_mode\n"
      "ISOLATED = sys.flags.isolated\n"
      "NOSITE = sys.flags.no_user_site\n"
      "VERSION = '%d.%d' % sys.version_info[:2]\n"
      "PREFIX = sys.base_prefix\n");
  EXPECT_EQ(ctx.GetVariable("UTF8").AsInt64(), 1);
  EXPECT_EQ(ctx.GetVariable("ISOLATED").AsInt64(), 1);
  EXPECT_EQ(ctx.GetVariable("NOSITE").AsInt64(), 1);
  // Ties the test to Python 3.11 installed under /usr; another interpreter needs these two
  // expectations changed.
  EXPECT_EQ(ctx.GetVariable("VERSION").AsString(), "3.11");
  EXPECT_EQ(ctx.GetVariable("PREFIX").AsString(), "/usr");
  EXPECT_TRUE(ctx.GetVariable("FROM_ENV").AsArray().empty());
}

TEST(PythonEngine, ContextsHaveTheirOwnVariables) {
  TPEContext first, second;
  first.SetVariable("X", Variant(41));
  first.Run("Y = X + 1\r\nif Y > 0:\r\n    Z = 'да'");  // CR LF line ends, as built scripts have
  EXPECT_EQ(first.GetVariable("Y").AsInt64(), 42);
  EXPECT_EQ(first.GetVariable("Z").AsString(), "да");
  EXPECT_FALSE(second.HasVariable("Y"));
  // A name that was never set reads as Empty, whereas a variable holding None reads as Null.
  EXPECT_TRUE(second.GetVariable("Y").IsEmpty());
  EXPECT_FALSE(second.GetObject("Y").IsAssigned());
}

TEST(PythonEngine, ConvertsObjectsToVariants) {
  TPEContext ctx;
  ctx.Run(
      "N = None\nT = True\nF = False\nI = -9223372036854775808\nD = 2.5\n"
      "S = 'Привет'\nB = b'\\x00\\xff'\nBA = bytearray(b'ab')\n"
      "L = [1, 'a', None, (2.0, False)]\nE = ()\n");
  EXPECT_TRUE(ctx.GetVariable("N").IsNull());
  EXPECT_EQ(ctx.GetVariable("T"), Variant(true));
  EXPECT_EQ(ctx.GetVariable("F").Type(), VarType::Boolean);
  EXPECT_EQ(ctx.GetVariable("I").AsInt64(), INT64_MIN);
  EXPECT_EQ(ctx.GetVariable("D"), Variant(2.5));
  EXPECT_EQ(ctx.GetVariable("S"), Variant("Привет"));
  EXPECT_EQ(ctx.GetVariable("B"), Variant(core::Bytes{0x00, 0xFF}));
  EXPECT_EQ(ctx.GetVariable("BA"), Variant(core::Bytes{'a', 'b'}));
  Variant list = ctx.GetVariable("L");
  // Fatal checks, because the lines below index into the array.
  ASSERT_EQ(list.Type(), VarType::Array);
  ASSERT_EQ(list.AsArray().size(), 4u);
  EXPECT_EQ(list.AsArray()[1], Variant("a"));
  EXPECT_TRUE(list.AsArray()[2].IsNull());
  EXPECT_EQ(list.AsArray()[3].AsArray()[0], Variant(2.0));
  EXPECT_EQ(list.AsArray()[3].AsArray()[1], Variant(false));
  EXPECT_TRUE(ctx.GetVariable("E").AsArray().empty());
}

TEST(PythonEngine, RefusesWhatAVariantCannotHold) {
  TPEContext ctx;
  // BIG is one above the largest 64-bit integer. NESTED shows that a dict is refused inside a list
  // too, and DEEP is 201 lists within each other, past the converter's limit of 100.
  ctx.Run(
      "BIG = 2 ** 63\nDICT = {'a': 1}\nOBJ = object()\nNESTED = [{'a': 1}]\n"
      "DEEP = []\nfor _ in range(200):\n    DEEP = [DEEP]\n");
  for (const char* name : {"BIG", "DICT", "OBJ", "NESTED", "DEEP"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ctx.GetVariable(name), core::EConvertError);
  }
  // The refusal has to name the number itself, so that a user can find it in the data.
  try {
    ctx.GetVariable("BIG");
  } catch (const core::EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("9223372036854775808"), std::string::npos);
  }
}

TEST(PythonEngine, VariantsRoundTripThroughPython) {
  // Only kinds that come back equal belong here; Empty and DateTime change on the way and are
  // checked after the loop.
  const std::vector<Variant> cases = {Variant::Null(),
                                      Variant(true),
                                      Variant(INT64_MAX),
                                      Variant(-0.125),
                                      Variant("Ёжик 'x'"),
                                      Variant(core::Bytes{1, 2, 3}),
                                      Variant(std::vector<Variant>{Variant(1), Variant("b")})};
  TPEContext ctx;
  for (const Variant& value : cases) {
    SCOPED_TRACE(value.DebugString());
    ctx.SetVariable("V", value);
    ctx.Run("W = V");
    EXPECT_EQ(ctx.GetVariable("W"), value);
  }
  // Empty and Null both become None in Python, so an Empty Variant would come back as Null.
  ctx.SetVariable("V", Variant());
  ctx.Run("IS_NONE = V is None");
  EXPECT_EQ(ctx.GetVariable("IS_NONE"), Variant(true));
  ctx.SetVariable("V", Variant::FromDateTime(25569.5));
  ctx.Run("W = V");
  // The date was sent as a float, so the expected value is a plain Double and not a DateTime.
  EXPECT_EQ(ctx.GetVariable("W"), Variant(25569.5));
}

TEST(PythonEngine, ObjectToTextIsStr) {
  TPEContext ctx;
  ctx.Run("A = 12\nB = None\nC = 'текст'\nD = [1, 'x']\n");
  EXPECT_EQ(ctx.GetObject("A").AsText(), "12");
  EXPECT_EQ(ctx.GetObject("B").AsText(), "None");
  EXPECT_EQ(ctx.GetObject("C").AsText(), "текст");
  // str() of a list shows its items by repr(), hence the quotes around x, which a bare str does
  // not get.
  EXPECT_EQ(ctx.GetObject("D").AsText(), "[1, 'x']");
  // An unassigned handle gives empty text, unlike None, whose text is "None".
  EXPECT_EQ(pyengine::ObjectToText(TPyObject()), "");
}

TEST(PythonEngine, WalksDictsAndLists) {
  TPEContext ctx;
  ctx.Run("R = [{'kind': 'select', 'n': 2}, {'kind': 'x'}]");
  TPyObject r = ctx.GetObject("R");
  ASSERT_TRUE(r.IsList());
  ASSERT_EQ(r.Length(), 2u);
  TPyObject head = r.Item(0);
  ASSERT_TRUE(head.IsDict());
  auto items = head.DictItems();
  ASSERT_EQ(items.size(), 2u);
  // Relies on DictItems keeping insertion order: "kind" was written first.
  EXPECT_EQ(items[0].first.AsText(), "kind");
  EXPECT_EQ(items[0].second.AsText(), "select");
  EXPECT_EQ(items[1].second.AsText(), "2");
  TPyObject value;
  EXPECT_TRUE(head.DictGet(TPyObject::FromVariant(Variant("n")), value));
  EXPECT_EQ(value.AsVariant(), Variant(2));
  EXPECT_FALSE(head.DictGet(TPyObject::FromText("missing"), value));
  // The length is 2, so index 2 is the first one outside.
  EXPECT_THROW(r.Item(2), core::EConvertError);
  // Each accessor refuses the other container: DictItems on a list, and Item on a dict, even
  // though a dict does have a Length.
  EXPECT_THROW(r.DictItems(), core::EConvertError);
  EXPECT_THROW(head.Item(0), core::EConvertError);
  EXPECT_EQ(r.TypeName(), "list");
}

TEST(PythonEngine, PythonErrorsCarryTheirMessageUnchanged) {
  TPEContext ctx;
  // The message must be the bare text of str(exception), without class name or traceback. KeyError
  // raised without arguments has an empty text, and there the class name is expected in its place.
  struct Case {
    const char* script;
    const char* message;
    const char* pythonClass;
  } cases[] = {
      {"raise ValueError('Ошибка в позиции 3: ожидалось \"FROM\"')", "Ошибка в позиции 3: ожидалось \"FROM\"",
       "ValueError"},
      {"1/0", "division by zero", "ZeroDivisionError"},
      {"import no_such_module_xyz", "No module named 'no_such_module_xyz'", "ModuleNotFoundError"},
      {"raise KeyError", "KeyError", "KeyError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      ctx.Run(c.script);
      // Records the failure without leaving the test, so the remaining scripts still run.
      ADD_FAILURE() << "no exception";
    } catch (const EPythonError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.PythonClassName(), c.pythonClass);
    }
  }
  // A script that does not compile raises the same exception class as one that fails while
  // running.
  EXPECT_THROW(ctx.Run("def broken(:\n  pass"), EPythonError);
  // The engine stays usable after errors.
  ctx.Run("OK = 1");
  EXPECT_EQ(ctx.GetVariable("OK").AsInt64(), 1);
}

TEST(PythonEngine, SearchPathEntriesAreAddedOnceAndOnlyWhenTheyExist) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("nax_py_path_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "nax_probe_module.py") << "VALUE = 'найдено'\n";
  const std::string d = dir.string();
  const std::string missing = d + "/missing.zip";
  // One call mixes the folder with a final slash, a missing archive, an empty entry, the folder
  // again and a closing semicolon; only one entry may result. The next call repeats the folder to
  // show that this also holds between calls.
  pyengine::pyAddSearchPath(d + "/;" + missing + ";;" + d + ";");
  pyengine::pyAddSearchPath(d);
  TPEContext ctx;
  EXPECT_EQ(CountInSysPath(ctx, d), 1);
  EXPECT_EQ(CountInSysPath(ctx, missing), 0);
  // The entry is stored without its final slash, which is how the two spellings are recognised as
  // one folder.
  EXPECT_EQ(CountInSysPath(ctx, d + "/"), 0);
  // The import proves that the entry works, beyond merely standing in sys.path.
  ctx.Run("import nax_probe_module\nV = nax_probe_module.VALUE");
  EXPECT_EQ(ctx.GetVariable("V").AsString(), "найдено");
  fs::remove_all(dir);
}

TEST(PythonEngine, ExecutableFolderIsThisProgramsFolder) {
  std::string folder = pyengine::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The name is appended directly, which works only because the folder ends with a slash. The test
  // program must be called python_tests.
  EXPECT_TRUE(std::filesystem::exists(folder + "python_tests"));
}

TEST(PythonEngine, ThreadsShareTheOneInterpreter) {
  std::vector<std::thread> threads;
  // Sized before the threads start: each one writes only its own element, so no lock is needed,
  // and the vector must not grow meanwhile.
  std::vector<std::int64_t> results(4, 0);
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop changes it while the threads run.
    threads.emplace_back([i, &results] {
      TPEContext ctx;
      ctx.SetVariable("N", Variant(i));
      ctx.Run("total = 0\nfor k in range(20000):\n    total += N\n");
      results[i] = ctx.GetVariable("total").AsInt64();
    });
  }
  // The main thread must not hold the GIL while it waits here, or the workers could never run
  // their scripts and join would not return.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], 20000 * i);
}

TEST(PythonEngine, SharedContextUsesMainModule) {
  {
    // With false the context works on the main module, so the variable outlives this object and a
    // later context of the same sort finds it.
    TPEContext shared(false);
    shared.Run("NAX_SHARED_MARK = 7");
  }
  TPEContext again(false);
  EXPECT_EQ(again.GetVariable("NAX_SHARED_MARK").AsInt64(), 7);
  // A context with its own variables does not see the names of the main module.
  TPEContext own;
  EXPECT_FALSE(own.HasVariable("NAX_SHARED_MARK"));
}

TEST(PythonEngine, CompiledScriptRunsInManyContexts) {
  // Compiled once and without N or K, which are looked up in the context of each run.
  TPyObject code = pyengine::CompileScript("from math import sqrt\r\nR = sqrt(N) + K");
  for (int n : {4, 9}) {
    TPEContext ctx;
    ctx.SetVariable("N", Variant(n));
    ctx.SetVariable("K", Variant(n));
    ctx.Run(code);
    // For 4 the script gives 2 + 4 = 6 and for 9 it gives 3 + 9 = 12. sqrt returns a float, so the
    // sum is compared as a double.
    EXPECT_EQ(ctx.GetVariable("R"), Variant(static_cast<double>(n == 4 ? 6 : 12)));
  }
  TPEContext missing;  // K unset: the script's own error, not a compile error
  missing.SetVariable("N", Variant(1));
  try {
    missing.Run(code);
    ADD_FAILURE() << "no error";
  } catch (const EPythonError& e) {
    EXPECT_EQ(e.PythonClassName(), "NameError");
    EXPECT_EQ(std::string(e.what()), "name 'K' is not defined");
  }
  // A syntax error already shows at compilation, before a context is involved.
  try {
    pyengine::CompileScript("R = (");
    ADD_FAILURE() << "no error";
  } catch (const EPythonError& e) {
    EXPECT_EQ(e.PythonClassName(), "SyntaxError");
  }
}

// Records what ReadNested reports, one line an event; refuses lists deeper than 2.
class TRecorder : public pyengine::INestedReader {
 public:
  void Dict(std::vector<std::pair<std::string, std::string>>&& items, int depth) override {
    std::string line = std::to_string(depth) + " {";
    for (const auto& [k, v] : items) line += k + "=" + v + ";";
    lines.push_back(line + "}");
  }
  void BeginList(std::size_t count, int depth) override {
    // Throws before recording, so the refused list leaves no line.
    if (depth > 2) throw core::EWException("too deep");
    lines.push_back(std::to_string(depth) + " [" + std::to_string(count));
  }
  void EndList() override { lines.push_back("]"); }
  void Other(const std::string& typeName, int depth) override {
    lines.push_back(std::to_string(depth) + " other " + typeName);
  }
  std::vector<std::string> lines;
};

TEST(PythonEngine, ReadsNestedDictsAndListsInOneWalk) {
  TPEContext ctx;
  ctx.Run(
      "R = [{'kind': 'select', 'n': 2, 'ы': None}, [{'kind': 'x'}, ('t',), 'text'], {}]\n"
      "L = [[]]\nL[0].append(L)");
  TRecorder recorder;
  pyengine::ReadNested(ctx.GetObject("R"), recorder);
  // The number after the bracket is the item count. Dict values arrive as text, None included, and
  // the tuple is not opened like a list but reported by its type name.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"0 [3", "1 {kind=select;n=2;ы=None;}", "1 [3", "2 {kind=x;}",
                                                      "2 other tuple", "2 other str", "]", "1 {}", "]"}));
  TRecorder unassigned;
  pyengine::ReadNested(TPyObject(), unassigned);
  EXPECT_EQ(unassigned.lines, std::vector<std::string>{"0 other "});
  TRecorder cyclic;  // the reader's refusal ends the walk of a list that holds itself
  EXPECT_THROW(pyengine::ReadNested(ctx.GetObject("L"), cyclic), core::EWException);
  // L holds a list that holds L, so the walk meets one-item lists at depths 0, 1 and 2 and is
  // refused at 3. No closing bracket follows, because the exception skips every EndList.
  EXPECT_EQ(cyclic.lines, (std::vector<std::string>{"0 [1", "1 [1", "2 [1"}));
}
