/*
 * Checks the lifetime rules of the base object class and of what is built round it: named
 * attributes, weak references, reference counting and containers. Helper types count live
 * instances or record what their destructors see, so a test can tell exactly when an object was
 * freed. Ownership is the common theme: a holder or list frees what it owns, leaves borrowed
 * objects alone, and gives up what is extracted. Weak references and tokens must read as gone once
 * their object starts to be destroyed.
 */
#include "core/wbase.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/containers.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/saferef.h"

namespace core {
namespace {

// Keeps a running count of live instances in the test's own variable. The counter is held by
// reference, so it must outlive the object.
struct Tracked : TWBaseClass {
  explicit Tracked(int& counter) : alive(counter) { ++alive; }
  ~Tracked() override { --alive; }
  const char* ClassName() const override { return "Tracked"; }
  int& alive;
};

TEST(CoreAttributes, ValuesObjectsAndAbsence) {
  TWBaseClass holder;
  // A missing name is not an error: it reads as Null, or as a null object.
  EXPECT_TRUE(holder.get_Attr("ABSENT001").IsNull());
  EXPECT_EQ(holder.get_AttrObject("ABSENT001"), nullptr);

  holder.AddAttr("VALUE0001", Variant(12));
  holder.set_Attr("VALUE0002", Variant("текст"));
  EXPECT_EQ(holder.get_Attr("VALUE0001"), Variant(12));
  EXPECT_EQ(holder.get_Attr("VALUE0002").AsString(), "текст");
  holder.set_Attr("VALUE0001", Variant(13));
  EXPECT_EQ(holder.get_Attr("VALUE0001"), Variant(13));
  EXPECT_EQ(holder.get_AttrObject("VALUE0001"), nullptr);

  TWBaseClass other;
  // The false means the holder does not own the object. It lives on the stack, so the holder must
  // not delete it.
  holder.set_Attr("OBJECT001", &other, false);
  EXPECT_EQ(holder.get_AttrObject("OBJECT001"), &other);
  EXPECT_EQ(holder.get_Attr("OBJECT001").AsObject(), &other);

  holder.DeleteAttr("VALUE0002");
  EXPECT_FALSE(holder.HasAttr("VALUE0002"));
  EXPECT_TRUE(holder.get_Attr("VALUE0002").IsNull());
  // An empty attribute name is refused by a contract.
  EXPECT_THROW(holder.set_Attr("", Variant(1)), EContractFailed);
}

TEST(CoreAttributes, OwnedObjectsAreFreedOnReplaceDeleteAndWithTheHolder) {
  int alive = 0;
  auto* holder = new TWBaseClass;
  holder->set_Attr("OWNED0001", new Tracked(alive), true);
  holder->set_Attr("OWNED0002", new Tracked(alive), true);
  Tracked notOwned(alive);
  holder->set_Attr("BORROW001", &notOwned, false);
  // Two owned objects plus the borrowed one, which stays in the count to the end.
  EXPECT_EQ(alive, 3);

  holder->set_Attr("OWNED0001", new Tracked(alive), true);  // replaces: old one freed
  EXPECT_EQ(alive, 3);
  // Setting the same pointer again must not free it first, or the attribute would be left pointing
  // at a dead object.
  holder->set_Attr("OWNED0001", holder->get_AttrObject("OWNED0001"), true);  // same object kept
  EXPECT_EQ(alive, 3);
  holder->set_Attr("OWNED0001", Variant(1));  // an object replaced by a value is freed
  EXPECT_EQ(alive, 2);

  // Extraction passes ownership to the caller: the count stays at 2 until the explicit delete.
  TWBaseClass* extracted = holder->ExtractAttrObject("OWNED0002");
  EXPECT_EQ(alive, 2);
  delete extracted;
  EXPECT_EQ(alive, 1);

  holder->set_Attr("OWNED0003", new Tracked(alive), true);
  delete holder;  // frees OWNED0003, leaves the borrowed object alone
  EXPECT_EQ(alive, 1);
}

TEST(CoreSafeRefs, ReferencesAndHandlesReadNullOnceTheObjectIsGone) {
  int alive = 0;
  auto* obj = new Tracked(alive);
  TSafeRef<Tracked> ref;
  AssignObjRef(ref, obj);
  // The handle made from an object does not keep it alive; after the delete below it reads null,
  // like the reference.
  Variant handle = Variant::FromObject(obj);
  EXPECT_EQ(ref.Get(), obj);
  EXPECT_EQ(handle.AsObject(), obj);
  EXPECT_EQ(handle.DebugString(), "<Tracked>");
  delete obj;
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_FALSE(ref);
  EXPECT_EQ(handle.AsObject(), nullptr);
  EXPECT_EQ(handle.DebugString(), "<gone>");
  TSafeRef<Tracked> empty;
  EXPECT_EQ(empty.Get(), nullptr);
}

// Calls NotifyDestroying first in its destructor, then reports what a watcher sees.
struct EarlyNotifier : TWBaseClass {
  explicit EarlyNotifier(bool& expiredAfterNotify) : expired(expiredAfterNotify) {}
  ~EarlyNotifier() override {
    NotifyDestroying();
    // The token is requested after the notification, so it must come back already expired. The
    // result goes to an outside variable because the object is gone when the test looks.
    expired = AliveToken().expired();
  }
  bool& expired;
};

TEST(CoreSafeRefs, TokenTakenAtAnyTimeBeforeDestructionExpiresWithTheObject) {
  // A token asked for while the destroy event runs still sees the object alive, and
  // expires right after.
  int alive = 0;
  auto* obj = new Tracked(alive);
  TSafeRef<Tracked> duringEvent;
  bool aliveDuringEvent = false;
  // The reference is first bound inside the handler, while the object is being deleted but its
  // token has not yet expired.
  InstallEventHandler(obj, evObjectDestroying, TEventHandler([&](TComEvent& e) {
                        duringEvent = obj;
                        aliveDuringEvent = duringEvent.Get() == obj;
                        PassEvent(e);
                      }));
  delete obj;
  EXPECT_TRUE(aliveDuringEvent);
  EXPECT_EQ(duringEvent.Get(), nullptr);

  // Asked for only after destruction has begun: already expired.
  bool expired = false;
  delete new EarlyNotifier(expired);
  EXPECT_TRUE(expired);

  // An object nobody watched is destroyed as usual; one watched late still expires.
  delete new Tracked(alive);
  auto* late = new Tracked(alive);
  std::weak_ptr<void> token = late->AliveToken();
  EXPECT_FALSE(token.expired());
  delete late;
  EXPECT_TRUE(token.expired());
  EXPECT_EQ(alive, 0);
}

// Expires its token first in its destructor, then reads its attributes.
struct AttrReaderAfterNotify : TWBaseClass {
  AttrReaderAfterNotify(std::weak_ptr<void>& token, Variant& seen) : seen(seen) {
    set_Attr("VALUE0001", Variant(7));
    token = AliveToken();
  }
  ~AttrReaderAfterNotify() override {
    NotifyDestroying();
    // Runs in the derived destructor body, before the base part that holds the attributes is torn
    // down. The value is copied out to the test's variable.
    seen = get_Attr("VALUE0001");
  }
  Variant& seen;
};

TEST(CoreSafeRefs, TokenAndAttributesOfOneObjectLiveApart) {
  // The token expires when destruction starts, while the attributes stay readable until
  // the end and owned attribute objects are still freed with the holder.
  std::weak_ptr<void> token;
  Variant seen;
  delete new AttrReaderAfterNotify(token, seen);
  EXPECT_TRUE(token.expired());
  EXPECT_EQ(seen, Variant(7));

  int alive = 0;
  auto* holder = new TWBaseClass;
  holder->set_Attr("OWNED0001", new Tracked(alive), true);
  std::weak_ptr<void> watched = holder->AliveToken();
  // Storing attributes later must not disturb the token already given out.
  holder->set_Attr("VALUE0001", Variant(1));  // attributes added after the token was taken
  EXPECT_FALSE(watched.expired());
  EXPECT_EQ(holder->get_Attr("VALUE0001"), Variant(1));
  delete holder;
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(alive, 0);
}

TEST(CoreSafeRefs, ConcurrentFirstRequestsShareOneToken) {
  // A new object is needed in each round, because threads can compete for the first request just
  // once per object.
  for (int round = 0; round < 20; ++round) {
    auto* obj = new TWBaseClass;
    // Sized up front, so each thread writes its own element and no reallocation moves it.
    std::vector<std::weak_ptr<void>> tokens(8);
    std::vector<std::thread> threads;
    for (auto& token : tokens) threads.emplace_back([obj, &token] { token = obj->AliveToken(); });
    for (auto& t : threads) t.join();
    for (const auto& token : tokens) {
      EXPECT_FALSE(token.expired());
      // Weak pointers have no equality operator. Neither ordering before the other means they
      // share one control block.
      EXPECT_FALSE(token.owner_before(tokens[0]) || tokens[0].owner_before(token));  // the same token
    }
    delete obj;
    for (const auto& token : tokens) EXPECT_TRUE(token.expired());
  }
}

TEST(CoreInterfaced, ReleaseFreesAtZero) {
  int alive = 0;
  struct Counted : TInterfacedWBaseClass {
    explicit Counted(int& n) : alive(n) { ++alive; }
    ~Counted() override { --alive; }
    int& alive;
  };
  auto* obj = new Counted(alive);
  obj->AddRef();
  obj->AddRef();
  // Two AddRef calls and one Release leave 1, so a new object starts at zero. Release returns the
  // remaining count, and the object is gone once it returns 0.
  EXPECT_EQ(obj->Release(), 1);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(obj->Release(), 0);
  EXPECT_EQ(alive, 0);

  {
    TIntfRef<Counted> a(new Counted(alive));
    TIntfRef<Counted> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    // Dropping one reference leaves the object to the other, which frees it at the end of the
    // block.
    a = TIntfRef<Counted>();
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(CoreContainers, ObjectListOwnsAndExtracts) {
  int alive = 0;
  {
    TWObjectList list;
    auto* a = new Tracked(alive);
    auto* b = new Tracked(alive);
    auto* c = new Tracked(alive);
    list.Add(a);
    list.Add(b);
    // Inserting at 0 shifts the rest, giving c, a, b; index 3 is therefore past the end.
    list.Insert(0, c);
    EXPECT_EQ(list.IndexOf(c), 0);
    EXPECT_EQ(list.Items(1), a);
    EXPECT_THROW(list.Items(3), EContractFailed);
    // Remove also frees the object, taking the count from 3 to 2. Extract does not, so b is
    // deleted by hand.
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(list.Extract(b), b);
    delete b;
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.IndexOf(a), -1);
  }
  EXPECT_EQ(alive, 0);
  Tracked kept(alive);
  {
    // With false the list just borrows its items and its destructor leaves them alive.
    TWObjectList borrowed(false);
    borrowed.Add(&kept);
  }
  EXPECT_EQ(alive, 1);
}

TEST(CoreContainers, DMapKeepsKeyOrderAndFreesHeldObjects) {
  int alive = 0;
  DMap<std::string, Tracked*> map;
  map.Put("b", new Tracked(alive));
  map.Put("a", new Tracked(alive));
  map.Put("c", new Tracked(alive));
  std::string order;
  for (auto& [k, v] : map) order += k;
  EXPECT_EQ(order, "abc");
  EXPECT_TRUE(map.Contains("a"));
  EXPECT_EQ(map.Find("zz"), nullptr);
  // The map holds plain pointers, so the objects are freed by this call, not by clearing the keys
  // alone.
  map.FreeAndClear();
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace core
