// The factory registry, the "7YHRG8KTI" event and start-up.
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/component.h"
#include "store/store_factories.h"
#include "support/store_test_trees.h"

namespace {

using namespace stmtree;
using dataschema::TPersistentComponent;
using store_test::StoreTest;

// Checks how a query node finds its factory class, how an application event hands out a filled
// factory, and how start-up is counted. InitializeStoredForm enters the factory classes in the
// node map and in the table of streamable names and installs the event handler; the
// FinalizeStoredForm call that matches the first start-up removes all three. This state is shared
// by the whole process, so a test that takes it down must build it up again before it ends.
class StoreRegistry : public StoreTest {};

TEST_F(StoreRegistry, LookupIsByExactNodeClass) {
  EXPECT_EQ(FindSqlObjectFactoryClass(TSelect::ClassInfo), &TSelectFactory::StaticClass());
  EXPECT_EQ(FindSqlObjectFactoryClass(TCaseSearch::TCaseSearchWhenThen::ClassInfo),
            &TCaseSearch_WhenThenFactory::StaticClass());
  EXPECT_EQ(FindSqlObjectFactoryClass(TQueryParam::ClassInfo), nullptr);  // no pair of its own
  EXPECT_EQ(FindSqlObjectFactoryClass(TSqlQuery::ClassInfo), nullptr);

  EXPECT_EQ(TryCreateSqlObjectFactory(nullptr), nullptr);
  TQueryParam declared("X");
  // The Try form answers null both for no node and for a node without a factory; the plain form
  // turns the latter into a contract failure.
  EXPECT_EQ(TryCreateSqlObjectFactory(&declared), nullptr);
  EXPECT_THROW(CreateSqlObjectFactory(&declared), core::EContractFailed);

  TQualifiedRField field("a", "B");
  // The factory comes back already filled from the node, which is why its FieldName can be checked
  // at once.
  auto factory = CreateSqlObjectFactory(&field);
  ASSERT_NE(dynamic_cast<TQualifiedRFieldFactory*>(factory.get()), nullptr);
  EXPECT_EQ(static_cast<TQualifiedRFieldFactory&>(*factory).FieldName, "B");
}

TEST_F(StoreRegistry, FactoryClassesAreStreamableByNameAndAbstractBasesAreNot) {
  for (const auto& pair : StandardSqlObjectFactories()) {
    // A reader knows a class only by the name in the stream, so each factory in the node map must
    // also be found in the table of names.
    EXPECT_EQ(dataschema::FindComponentClass(pair.second->Name()), pair.second) << pair.second->Name();
  }
  // A stream can name any class it likes; leaving the abstract bases out of the table makes such a
  // name fail at lookup, before an object is created.
  for (const char* abstract :
       {"TSqlObjectFactory", "TColumnExpressionFactory", "TValueFactory", "TParameterFactory", "TParamWithValueFactory",
        "TCaseFactory", "TCase_WhenThenFactory", "TSqlQueryFactory", "TDataChangeSqlQueryFactory", "TSourceFactory",
        "TPredicateFactory", "TPredicateComparison_CommonFactory", "TPredicateTextSearchFactory",
        "TPredicateInFactory"})
    EXPECT_EQ(dataschema::FindComponentClass(abstract), nullptr) << abstract;
}

TEST_F(StoreRegistry, RegistrationChecksItsClasses) {
  EXPECT_THROW(RegisterSqlObjectFactory(nullptr, &TSelectFactory::StaticClass()), core::EContractFailed);
  try {
    RegisterSqlObjectFactory(&TSelect::ClassInfo, nullptr);
    ADD_FAILURE();
  } catch (const core::EContractFailed& e) {
    EXPECT_NE(std::string(e.what()).find("TSelect"), std::string::npos);
  }
  try {
    // Being derived from the factory base is not enough: an abstract factory class is refused too,
    // and the message names it.
    RegisterSqlObjectFactories({{&TSelect::ClassInfo, &TPredicateFactory::StaticClass()}});
    ADD_FAILURE();
  } catch (const core::EContractFailed& e) {
    EXPECT_NE(std::string(e.what()).find("TPredicateFactory"), std::string::npos);
  }
  try {
    RegisterSqlObjectFactory(&TSelect::ClassInfo, &TPersistentComponent::StaticClass());
    ADD_FAILURE();
  } catch (const core::EContractFailed& e) {
    EXPECT_NE(std::string(e.what()).find("TPersistentComponent"), std::string::npos);
  }
  // The refused calls above all left the existing entry for TSelect in place.
  EXPECT_EQ(FindSqlObjectFactoryClass(TSelect::ClassInfo), &TSelectFactory::StaticClass());
}

TEST_F(StoreRegistry, EventAnswersWithoutStoppingTheChain) {
  // Our handler must run before one installed earlier: reinstall it after a probe.
  FinalizeStoredForm();
  int probeCalls = 0;
  const core::TEventHandler probe([&](core::TComEvent&) { ++probeCalls; });
  // With the probe installed between the two calls, the stored form's handler is the newer one and
  // runs first; the probe then counts the events that were passed on.
  core::InstallAppEventHandler(evCreatePersistenceFactory, probe);
  InitializeStoredForm();

  TSelect select;
  select.set_Hint("h");
  TCreatePersistenceFactoryData owned;
  owned.Object = &select;
  // The result is false because no handler stopped the event, even though the data has been filled
  // in.
  EXPECT_FALSE(core::SendEvent(nullptr, evCreatePersistenceFactory, &owned));
  EXPECT_EQ(probeCalls, 1);
  ASSERT_NE(owned.Unowned, nullptr);
  // Without an owner the factory is held by Unowned, and Factory is only a plain pointer to the
  // same object.
  EXPECT_EQ(owned.Factory, owned.Unowned.get());
  EXPECT_EQ(static_cast<TSelectFactory*>(owned.Factory)->Hint, "h");

  TSelectFactory owner;
  TCreatePersistenceFactoryData withOwner;
  withOwner.Object = &select;
  withOwner.Owner = &owner;
  core::SendEvent(nullptr, evCreatePersistenceFactory, &withOwner);
  ASSERT_EQ(owner.ComponentCount(), 1u);
  EXPECT_EQ(withOwner.Factory, owner.Components(0));
  // Here the owner component holds the factory, so Unowned must stay null or the object would have
  // two owners.
  EXPECT_EQ(withOwner.Unowned, nullptr);

  TQueryParam foreign("X");
  TCreatePersistenceFactoryData none;
  none.Object = &foreign;
  core::SendEvent(nullptr, evCreatePersistenceFactory, &none);
  EXPECT_EQ(none.Factory, nullptr);
  // Three events were sent and three reached the probe, including the one that no factory
  // answered.
  EXPECT_EQ(probeCalls, 3);
  // The probe refers to a local counter, so it must be gone before this function returns.
  core::RemoveAppEventHandler(evCreatePersistenceFactory, probe);
}

TEST_F(StoreRegistry, StartUpIsCounted) {
  InitializeStoredForm();  // second registration only counts
  FinalizeStoredForm();
  EXPECT_NE(FindSqlObjectFactoryClass(TSelect::ClassInfo), nullptr);
  // The count went from one to two and back to one, and the repeated start-up did not install a
  // second handler.
  EXPECT_EQ(core::AppEventList().Count(evCreatePersistenceFactory), 1u);

  FinalizeStoredForm();  // the suite's own registration ends here
  EXPECT_EQ(FindSqlObjectFactoryClass(TSelect::ClassInfo), nullptr);
  EXPECT_EQ(dataschema::FindComponentClass("TSelectFactory"), nullptr);
  EXPECT_EQ(core::AppEventList().Count(evCreatePersistenceFactory), 0u);
  TSelect select;
  EXPECT_THROW(CreateSqlObjectFactory(&select), core::EContractFailed);
  InitializeStoredForm();  // restored for the suite's tear-down
  EXPECT_NE(FindSqlObjectFactoryClass(TSelect::ClassInfo), nullptr);
}

}  // namespace
