// The distillation framework: registry order, dispatch, entry points working on copies,
// the error texts and the protocol.
#include <vector>

#include "core/log.h"
#include "support/distil_fixture.h"

using namespace distil_test;

namespace {

// Exercises the distillation framework itself rather than single node kinds: the registry and its
// dispatch, the entry points that copy a request or take it over, and the texts of failures. The
// registry is shared by the whole process, so a test that changes it has to put it back before it
// ends. Trees are compared with clones made beforehand, and LiveSqlObjectCount shows whether a
// failed run left nodes behind.
class DistilEntry : public DistilFixture {};

// A one-column select over DELA; the failure tests pass it a field name the schema does not have.
ISelectPtr DelaByName(const std::string& field) { return QuerySelect()->Column(QRName("a", field))->From("DELA", "a"); }

// Collects the application log while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The sink captures this, so the object must stay where it was constructed for as long as the
    // sink is installed.
    previous_ = core::SetLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  // Putting the former sink back keeps later log lines from reaching a destroyed object, and lets
  // captures nest if they end in reverse order.
  ~LogCapture() { core::SetLogSink(previous_); }
  // Joins the captured entries with a line feed after each; an entry may itself contain line
  // breaks, as the protocol texts do.
  std::string All() const {
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  core::LogSink previous_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST_F(DistilEntry, RegistryHoldsTheDistilersInDispatchOrder) {
  // The list is alphabetical without regard to case, which is why TCTEDistiler follows
  // TComparisonByRecordIdDistiler. Order matters because dispatch takes the first distiler that
  // accepts a node; a new distiler has to be added here in its place, and the count of 29 below
  // and in the later registry test changes with it.
  const std::vector<std::string> expected = {"TAsteriskDistiler",
                                             "TCaseSearchDistiler",
                                             "TCaseSimpleDistiler",
                                             "TComparisonByRecordIdDistiler",
                                             "TCTEDistiler",
                                             "TDMLFieldAssignmentDistiler",
                                             "TExpressionDistiler",
                                             "TFTSOraMarkerDistiler",
                                             "TOrderByItemDistiler",
                                             "TParamRefDistiler",
                                             "TPredicateBetweenDistiler",
                                             "TPredicateExists_Distiler",
                                             "TPredicateForCodeComparisonDistiler",
                                             "TPredicateFullTextSearch_Distiler",
                                             "TPredicateInSelect_Distiler",
                                             "TPredicateInTuple_Distiler",
                                             "TPredicateIsNullDistiler",
                                             "TPredicateLike_Distiler",
                                             "TPredicate_RegExpMatch_Distiler",
                                             "TQualifiedFieldDistiler",
                                             "TRecordIdColumn_Distiler",
                                             "TRecordIdInPredicate_Distiler",
                                             "TScalarDistiler",
                                             "TSelectedColumnDistiler",
                                             "TSimpleComparisonDistiler",
                                             "TStmtreeDistiler",
                                             "TTupleExpressions_Distiler",
                                             "TValueDistiler",
                                             "TValueRecIdInPredicate_Distiler"};
  std::vector<std::string> names;
  for (const auto& d : RegisteredDistilers()) names.push_back(d->ClassName());
  EXPECT_EQ(names, expected);
  // The size is asserted, not just expected, because front() and back() on an empty list would be
  // undefined.
  ASSERT_EQ(DistilableClasses().size(), 21u);
  EXPECT_STREQ(DistilableClasses().front()->Name, "TCaseSearch");
  EXPECT_STREQ(DistilableClasses().back()->Name, "TValueRecId");

  // A second initialisation registers nothing more.
  InitializeDistilation();
  EXPECT_EQ(RegisteredDistilers().size(), 29u);
  // Pairs with the extra initialisation above, so the registry is left at the depth the test
  // found.
  FinalizeDistilation();
}

TEST_F(DistilEntry, DispatchTakesTheFirstDistilerThatAccepts) {
  // A record-id field under a column is taken by the record-id column distiler, under an
  // IN by the IN distiler, and a TOraFTSRange (an expression) by the expression distiler.
  TSelectedColumn column;
  // NewChild sets the parent, and the parent decides here: the same field class with an empty name
  // goes to different distilers under a column and under an IN.
  auto* recId = column.NewChild<TQualifiedField>("a", "");
  EXPECT_STREQ(FindDistiler(recId)->ClassName(), "TRecordIdColumn_Distiler");
  TPredicateInTuple in(false, "");
  auto* inRecId = in.NewChild<TQualifiedField>("a", "");
  EXPECT_STREQ(FindDistiler(inRecId)->ClassName(), "TRecordIdInPredicate_Distiler");
  TOraFTSRange range("SCORE(1)", true);
  EXPECT_STREQ(FindDistiler(&range)->ClassName(), "TExpressionDistiler");
  // A field named "*" is still a TQualifiedField, so here the name, not the class, leads to the
  // asterisk distiler.
  TQualifiedField star("a", "*");
  EXPECT_STREQ(FindDistiler(&star)->ClassName(), "TAsteriskDistiler");
}

// The first registered distiler that accepts the node, asking every one.
const TCommonDistiler* FirstAccepting(const TSqlObject* node) {
  // A plain linear walk in registry order, without the per-class lists that FindDistiler keeps, so
  // it serves as the reference answer. Returns null when no distiler accepts.
  for (const auto& d : RegisteredDistilers())
    if (d->IsMy(node)) return d.get();
  return nullptr;
}

TEST_F(DistilEntry, DispatchByNodeClassAgreesWithAskingEveryDistiler) {
  // The dispatch asks only the distilers whose node class the node has: a distiler that
  // accepted a node outside its declared class would be skipped by mistake.
  std::vector<std::unique_ptr<TSqlObject>> nodes;
  // The instances are created without a parent, which leaves out distilers that look at a node's
  // place; the nodes built below cover those. A new node class should be added to this list,
  // otherwise a wrong NodeClass for it goes unnoticed.
  for (const TSqlClassInfo* cls : {&TQualifiedField::ClassInfo,
                                   &TQualifiedRField::ClassInfo,
                                   &TExpression::ClassInfo,
                                   &TOraFTSRange::ClassInfo,
                                   &TOraFTSMarker::ClassInfo,
                                   &TValueConst::ClassInfo,
                                   &TValueRecId::ClassInfo,
                                   &TParamRef::ClassInfo,
                                   &TParamStatic::ClassInfo,
                                   &TCaseSimple::ClassInfo,
                                   &TCaseSearch::ClassInfo,
                                   &TScalar::ClassInfo,
                                   &TSelectedColumn::ClassInfo,
                                   &TOrderByItem::ClassInfo,
                                   &TTupleExpressions::ClassInfo,
                                   &TPredicateComparison::ClassInfo,
                                   &TPredicateForCodeComparison::ClassInfo,
                                   &TPredicateBetween::ClassInfo,
                                   &TPredicateLike::ClassInfo,
                                   &TPredicate_RegExpMatch::ClassInfo,
                                   &TPredicateFullTextSearch::ClassInfo,
                                   &TPredicateIsNull::ClassInfo,
                                   &TPredicateInTuple::ClassInfo,
                                   &TPredicateInQuery::ClassInfo,
                                   &TPredicateExists::ClassInfo,
                                   &TConditions::ClassInfo,
                                   &TDMLFieldAssignment::ClassInfo,
                                   &TCommonTableExpression::ClassInfo,
                                   &TSelect::ClassInfo,
                                   &TCursorSpecification::ClassInfo,
                                   &TSqlQueryDelete::ClassInfo,
                                   &TFromContainer::ClassInfo,
                                   &TFromClauseItem::ClassInfo,
                                   &TJoin::ClassInfo})
    nodes.emplace_back(cls->NewInstance());
  // Record-id fields, taken by their place in the tree, and a named field.
  auto column = std::make_unique<TSelectedColumn>();
  column->NewChild<TQualifiedField>("a", "");
  auto in = std::make_unique<TPredicateInTuple>(false, "");
  in->NewChild<TQualifiedField>("a", "");
  // The field above is a direct child of the predicate, while the record-id value goes into its
  // tuple, so the two reach their distilers from different depths.
  TSqlObject* tuple = in->get_Tuple();  // made with the predicate
  tuple->NewChild<TValueRecId>();
  TSqlObject* recIdField = in->FindFirstByClass(TQualifiedField::ClassInfo);
  TSqlObject* recIdValue = tuple->FindFirstByClass(TValueRecId::ClassInfo);
  // The pointers are asserted before use, because a null one would be dereferenced by the
  // ClassName call in the loop.
  ASSERT_NE(column->get_FirstSubItem(), nullptr);
  ASSERT_NE(recIdField, nullptr);
  ASSERT_NE(recIdValue, nullptr);
  TQualifiedField named("a", "Фамилия.");
  // These are plain pointers into column, in and nodes, which own the objects and must outlive the
  // loop below.
  std::vector<const TSqlObject*> all = {column->get_FirstSubItem(), recIdField, recIdValue, &named};
  for (const auto& n : nodes) all.push_back(n.get());

  for (const TSqlObject* node : all) {
    SCOPED_TRACE(node->ClassName());
    for (const auto& d : RegisteredDistilers())
      if (d->NodeClass() && d->IsMy(node)) {
        // A distiler that declares no node class is passed over, as there is nothing to
        // contradict. For the others, accepting a node outside the declared class would make
        // FindDistiler and FirstAccepting disagree.
        EXPECT_TRUE(node->IsA(*d->NodeClass())) << d->ClassName();
      }
    // Twice: the second answer comes from the thread's list for the class.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(FindDistiler(node), FirstAccepting(node));
  }
  EXPECT_STREQ(FindDistiler(&named)->ClassName(), "TQualifiedFieldDistiler");
  EXPECT_STREQ(FindDistiler(recIdValue)->ClassName(), "TValueRecIdInPredicate_Distiler");
  EXPECT_STREQ(FindDistiler(recIdField)->ClassName(), "TRecordIdInPredicate_Distiler");
}

namespace {
// Takes every FROM container: no distiler of the library does.
class TFromContainerStandIn : public TCommonDistiler {
 public:
  const char* ClassName() const override { return "TFromContainerStandIn"; }
  // The null test comes first so that IsA is not called through a null pointer.
  bool IsMy(const TSqlObject* obj) const override { return obj && obj->IsA(TFromContainer::ClassInfo); }
};
}  // namespace

TEST_F(DistilEntry, ADistilerRegisteredLaterIsFoundForAClassSeenBefore) {
  TFromContainer from;
  ASSERT_EQ(FindDistiler(&from), nullptr);  // the class's list is made now, without it
  std::vector<std::unique_ptr<TCommonDistiler>> extra;
  extra.push_back(std::make_unique<TFromContainerStandIn>());
  RegisterDistilers(std::move(extra));
  const TCommonDistiler* found = FindDistiler(&from);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->ClassName(), "TFromContainerStandIn");

  // Back to the library's own registry: finalised down to empty, initialised again.
  int depth = 0;
  // The number of finalisations needed is not known here, since the fixture or other code may have
  // initialised before, so it is counted. If two calls are needed, depth ends at 2 and the loop
  // below initialises twice. The pointer in found must not be used after this, as the registry no
  // longer holds its object.
  while (!RegisteredDistilers().empty()) {
    FinalizeDistilation();
    ++depth;
  }
  // The emptied registry must take the remembered lists with it; a stale one would hand out a
  // pointer to a distiler that is gone.
  EXPECT_EQ(FindDistiler(&from), nullptr);
  for (int i = 0; i < depth; ++i) InitializeDistilation();
  EXPECT_EQ(RegisteredDistilers().size(), 29u);
  EXPECT_EQ(FindDistiler(&from), nullptr);
}

TEST_F(DistilEntry, WorksOnACopyAndLeavesTheRequestUnchanged) {
  auto query = Built(Cursor()->SetSelect(QuerySelect()
                                             ->Column(QRName("a", "Фамилия."))
                                             ->Column(RecordId("a"))
                                             ->From("DELA", "a")
                                             ->Where(Compare(QRName("a", "Фамилия."), coEqual, Parameter("f")))
                                             ->Params(ParamIn("f", "Иванов"))));
  ASSERT_NE(query, nullptr);
  // The clone is the yardstick: the request must still equal it after distillation, while the
  // result must differ from it, which also shows that the comparison notices the changes.
  std::unique_ptr<TSqlObject> before = query->GetClone();
  auto result = Distil(query.get());
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result.get(), query.get());
  EXPECT_TRUE(SqlObjectsEqual(query.get(), before.get()));
  EXPECT_FALSE(SqlObjectsEqual(result.get(), before.get()));

  auto bad = Built(DelaByName("Нет такого."));
  std::unique_ptr<TSqlObject> badBefore = bad->GetClone();
  // Counted after the request and its clone exist, so an equal count after the failure means the
  // working copy was freed.
  long live = LiveSqlObjectCount();
  // Failure returns the text "<no exception>" when the lambda throws nothing, so this only demands
  // that something was thrown.
  EXPECT_NE(Failure([&] { Distil(bad.get()); }), "<no exception>");
  EXPECT_TRUE(SqlObjectsEqual(bad.get(), badBefore.get()));
  EXPECT_EQ(LiveSqlObjectCount(), live);  // the failed copy is freed whole
}

TEST_F(DistilEntry, ATakenOverRequestIsDistiledInPlaceLikeACopy) {
  // One request is a cursor with a record id and a parameter, the other a bare select with an
  // asterisk and a null test, so both kinds of root and nodes that get replaced or expanded are
  // covered.
  const std::vector<ISqlObjectPtr> requests = {
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("a", "Фамилия."))
                              ->Column(RecordId("a"))
                              ->From("DELA", "a")
                              ->Where(Compare(QRName("a", "Фамилия."), coEqual, Parameter("f")))
                              ->Params(ParamIn("f", "Иванов"))),
      QuerySelect()->Column(QRName("a", "*"))->From("DELA", "a")->Where(IsNull(QRName("a", "Фамилия.")))};
  for (const ISqlObjectPtr& request : requests) {
    // Built is called separately for each path because the in-place path consumes its tree.
    auto copied = Distil(Built(request).get());
    std::unique_ptr<TSqlQuery> taken = Built(request);
    // Remembered before the move, since taken is empty afterwards; the equal address shows that
    // the result is the same root object and no copy.
    TSqlQuery* raw = taken.get();
    auto inPlace = DistilateQuery(std::move(taken), Dbc());
    EXPECT_EQ(inPlace.get(), raw);
    EXPECT_EQ(Sql(inPlace.get()), Sql(copied.get()));
  }

  // A failure names the tables the schema does not describe as they were written, and
  // frees the request.
  auto bad = Cursor()->SetSelect(QuerySelect()
                                     ->Column(QRName("a", "Фамилия."))
                                     ->From("DELA", "a")
                                     ->LeftJoin("NOSUCH", "b")
                                     ->On(Compare(QRName("b", "X"), coEqual, QRName("a", "Фамилия."))));
  // The text from the copying path becomes the expected text for the in-place one. That path has
  // no untouched original to read the names from, so it could otherwise report names already
  // changed by distillation.
  std::string copiedFailure = Failure([&] { Distil(Built(bad).get()); });
  EXPECT_NE(copiedFailure.find("Таблицы (NOSUCH), используемые в запросе, не найдены"), std::string::npos)
      << copiedFailure;
  long live = LiveSqlObjectCount();
  // The temporary tree is handed over whole, so after the exception nobody outside could free it;
  // the count that follows checks that this happened.
  EXPECT_EQ(Failure([&] { DistilateQuery(Built(bad), Dbc()); }), copiedFailure);
  EXPECT_EQ(LiveSqlObjectCount(), live);

  // A WITH item the schema does not describe is no undescribed table, on both paths.
  auto select = QuerySelect()
                    ->Column(QRName("a", "Фамилия."))
                    ->From("DELA", "a")
                    ->LeftJoin("W", "w")
                    ->On(Compare(QRName("w", "F"), coEqual, QRName("a", "Фамилия.")))
                    ->LeftJoin("NOSUCH", "b")
                    ->On(Compare(QRName("b", "X"), coEqual, QRName("a", "Фамилия.")));
  // W is joined just as NOSUCH is, but it is defined by the request itself. The parentheses in the
  // expected text hold NOSUCH alone, so W must not be listed beside it.
  select->With("W", {"F"})->As(QuerySelect()->Column(QRName("d", "Фамилия."))->From("DELA", "d"));
  const ISqlObjectPtr withItem = Cursor()->SetSelect(select);
  copiedFailure = Failure([&] { Distil(Built(withItem).get()); });
  EXPECT_NE(copiedFailure.find("Таблицы (NOSUCH), используемые в запросе, не найдены"), std::string::npos)
      << copiedFailure;
  EXPECT_EQ(Failure([&] { DistilateQuery(Built(withItem), Dbc()); }), copiedFailure);
  // The count dates from before this request was built, so it also demands that the builders
  // themselves hold no counted nodes.
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST_F(DistilEntry, RefusesAContextWithoutDialectBeforeCopying) {
  auto query = Built(DelaByName("Фамилия."));
  long live = LiveSqlObjectCount();
  // The cast chooses the constructor taking a support class; TDbcRec can also be made from a
  // driver id string. The context itself is created without complaint, and the refusal comes from
  // DistilateQuery.
  EXPECT_EQ(Failure([&] {
              DistilateQuery(query.get(), TDbcRec(schema_, static_cast<TStmtreeDBSupportClass>(nullptr), false));
            }),
            "EError: Для дистиляции запроса необходим класс поддержки СУБД");
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

TEST_F(DistilEntry, ContextFromDriverIdAndFromConnection) {
  TDbcRec byId(schema_, "sqlite", false);
  // The id resolves to the very object SqliteDBSupportClass returns, so support classes can be
  // compared by identity.
  EXPECT_EQ(byId.DBSupport, SqliteDBSupportClass());
  // rfind with position 0 finds a match at the start or not at all, so this tests for a prefix;
  // the unknown driver is refused while the context is being made.
  EXPECT_EQ(Failure([&] { TDbcRec(schema_, "no-such-driver", false); }).rfind("EStmtree:", 0), 0u);
}

TEST_F(DistilEntry, GetDistilatedRequestFreesItsInputInEveryCase) {
  TConnectionStandIn connection(schema_, "sqlite");

  std::unique_ptr<TSqlQuery> good = Built(DelaByName("Фамилия."));
  // The owner is passed by reference and is null afterwards, so the caller cannot go on using the
  // undistilled tree.
  auto result = GetDistilatedRequest(good, &connection);
  EXPECT_EQ(good, nullptr);
  EXPECT_EQ(Sql(result.get()), "SELECT a.FAM FROM DELA a");

  std::unique_ptr<TSqlQuery> bad = Built(DelaByName("Нет такого."));
  EXPECT_NE(Failure([&] { GetDistilatedRequest(bad, &connection); }), "<no exception>");
  // The input is gone after a failure too: a caller that wants to retry has to build the request
  // again.
  EXPECT_EQ(bad, nullptr);
}

TEST_F(DistilEntry, DistilateSqlObjectSkipsRefusesAndReportsUnsupportedNodes) {
  TDbcRec dbc = Dbc();
  TQualifiedField field("a", "X");
  // The first class list says what is allowed, the second what is to be skipped. The field matches
  // both, and skipping wins: the answer is null and no tech info is filled in.
  EXPECT_EQ(DistilateSqlObject(&field, dbc, nullptr, {&TQualifiedField::ClassInfo}, {&TColumnExpression::ClassInfo},
                               nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_FALSE(IsTechInfoFilled(&field));
  // Here nothing is skipped and the allowed list names TValue, so the field is refused with its
  // class name in the message.
  EXPECT_EQ(
      Failure([&] { DistilateSqlObject(&field, dbc, nullptr, {&TValue::ClassInfo}, {}, nullptr, nullptr, nullptr); }),
      "EContractFailed: Объект TQualifiedField в данном случае не разрешён");
  EXPECT_EQ(Failure([&] { DistilateSqlObject(nullptr, dbc, nullptr, {}, {}, nullptr, nullptr, nullptr); }),
            "EContractFailed: Объект не задан (nil)");

  // A record id as an argument of an expression has no distiler.
  auto query = Built(QuerySelect()->Column(Expression("COALESCE(??, 0)", TListArgs{RecordId("a")}))->From("LICA", "a"));
  // The distilers for record ids look for a column or a predicate around them; inside COALESCE the
  // empty field name finds no taker, and the error names the node class.
  EXPECT_EQ(Failure([&] { Distil(query.get()); }), "EError: Дистиляция объекта TQualifiedField не поддержана");
}

TEST_F(DistilEntry, UnresolvedFieldsAreListedAndLoggedWithTheSqlText) {
  // The resolvable field stands between the two unknown ones, so the message must collect a.X and
  // a.Y in request order and leave the good one out.
  auto query = Built(QuerySelect()
                         ->Column(QRName("a", "X"))
                         ->Column(QRName("a", "Фамилия."))
                         ->Column(QRName("a", "Y"))
                         ->From("DELA", "a"));
  // Installed after the request is built, so the captured text comes from distillation.
  LogCapture log;
  EXPECT_EQ(Failure([&] { Distil(query.get()); }),
            "EError: Поля (a.X, a.Y), используемые в запросе, не удалось сопоставить с используемыми в запросе "
            "таблицами.");
  std::string text = log.All();
  // The log breaks the sentence with a carriage return and line feed where the exception text has
  // a space, hence the two separate searches.
  EXPECT_NE(text.find("Поля (a.X, a.Y), используемые в запросе\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("не удалось сопоставить с используемыми в запросе таблицами"), std::string::npos);
  EXPECT_NE(text.find("DELA a"), std::string::npos) << "the protocol carries the SQL text: " << text;
}

TEST_F(DistilEntry, ProtocolWithoutFieldsGivesTheGeneralText) {
  TSelect select;
  select.NewColumns()->AddColumn(std::make_unique<TQualifiedField>("a", "X"), "");
  // A CASE has no field name to print, so a list holding just this node leaves nothing to
  // enumerate, even though the select contains the field a.X.
  TCaseSearch unresolvedCase;
  std::vector<TSqlObject*> list{&unresolvedCase};
  LogCapture log;
  // Starts non-empty to show that DoProtocol clears the text when it has no fields to report,
  // instead of leaving the old value.
  std::string text = "previous";
  DoProtocol(&select, list, text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(log.All().rfind("Ошибка при дистилляции запроса\r\n", 0), 0u) << log.All();
}

TEST_F(DistilEntry, StandardNullsContextKeepsIsNull) {
  auto query =
      Built(QuerySelect()->Column(QRName("a", "Фамилия."))->From("DELA", "a")->Where(IsNull(QRName("a", "Фамилия."))));
  // The second argument asks for standard null handling, which leaves IS NULL alone. With false a
  // stored single blank counts as null as well, so the condition gains a comparison with ' '. The
  // same tree can be distilled twice because each run works on its own copy.
  EXPECT_EQ(Sql(Distil(query.get(), true).get()), "SELECT a.FAM FROM DELA a WHERE a.FAM IS NULL");
  EXPECT_EQ(Sql(Distil(query.get(), false).get()), "SELECT a.FAM FROM DELA a WHERE a.FAM=' ' OR a.FAM IS NULL");
}
