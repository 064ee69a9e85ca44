/*
 * Checks the id type of the tree nodes, first alone and then through the nodes that carry it. A
 * TSqlNodeId must give back the text it was set to, whether that is a known role id or something
 * else, and keep it through copying, moving and assignment. Role ids refer to one common string,
 * other texts to a string per id. The node tests then follow ids through the replacement of a
 * child and through cloning.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "sqlmodel/sqlnodeid.h"
#include "sqlmodel/stmtree.h"

using namespace stmtree;

namespace {

// Role ids of the node classes and ids of any other text, which look alike in part.
const char* const kIds[] = {"COMPARISON_RIGHT", "COMPARISON_LEFT", "WHEN",   "RETURNING",
                            "when",             "COMPARISON_RIGH", "M",      "A_NAMED_ARGUMENT_OF_SOME_LENGTH",
                            "Аргумент",         "WHEN ",           "FIELDS", "CASE_ELSE"};

TEST(SqlNodeId, EveryIdReadsBackAsSetAndSurvivesCopyMoveAndReassignment) {
  for (const char* text : kIds) {
    SCOPED_TRACE(text);
    TSqlNodeId id;
    EXPECT_TRUE(id.empty());
    EXPECT_EQ(id.str(), "");
    id = std::string(text);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.str(), text);

    TSqlNodeId copy(id);
    EXPECT_EQ(copy.str(), text);
    id = std::string("OTHER_TEXT_THAT_IS_NO_ROLE_ID");  // the copy keeps its own id
    EXPECT_EQ(copy.str(), text);
    EXPECT_EQ(id.str(), "OTHER_TEXT_THAT_IS_NO_ROLE_ID");

    // The copy is given up here, so its text must pass to the new id and not stay behind.
    TSqlNodeId moved(std::move(copy));
    EXPECT_EQ(moved.str(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from id reads as empty

    moved = moved;  // self-assignment keeps the id
    EXPECT_EQ(moved.str(), text);
    moved = moved.str();  // so does assigning its own text
    EXPECT_EQ(moved.str(), text);
    // Clearing the source of this assignment, two lines on, must not empty id.
    id = moved;
    EXPECT_EQ(id.str(), text);
    moved = std::string();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(id.str(), text);
    // Assigning a default id clears the old text, just as an empty string does.
    id = TSqlNodeId();
    EXPECT_EQ(id.str(), "");
  }
}

TEST(SqlNodeId, RoleIdsShareOneStringAndOtherIdsDoNot) {
  TSqlNodeId a, b;
  a = std::string("COMPARISON_RIGHT");
  b = std::string(kComparisonRight);
  // The addresses are compared, not the texts: a role id set from a literal and from the constant
  // ends in the same string object.
  EXPECT_EQ(&a.str(), &b.str());
  a = std::string("NAMED_ARGUMENT_ID");
  b = std::string("NAMED_ARGUMENT_ID");
  // A text that is no role id is held separately by each id, so two of them compare equal only by
  // content.
  EXPECT_NE(&a.str(), &b.str());
  EXPECT_EQ(a.str(), b.str());
}

TEST(SqlNodeId, NodesKeepTheirIdsThroughReplacementAndCopy) {
  for (const char* text : kIds) {
    SCOPED_TRACE(text);
    TSelectedColumn column;
    column.set_ColExpr(std::make_unique<TParamRef>("P"));
    // The id is set on the first expression only. The node that replaces it is of another class
    // and is never given an id directly, so what it shows below was handed over.
    column.get_ColExpr()->set_Id(text);
    // The replacement takes the old node's id.
    column.set_ColExpr(std::make_unique<TQualifiedField>("t", "F"));
    EXPECT_EQ(column.get_ColExpr()->get_Id(), text);
    TSqlObject* found = nullptr;
    EXPECT_TRUE(column.TryFindById(text, found));
    EXPECT_EQ(found, column.get_ColExpr());

    std::unique_ptr<TSelectedColumn> clone = column.CloneAs<TSelectedColumn>();
    EXPECT_TRUE(SqlObjectsEqual(&column, clone.get()));
    // The clone's id is its own: changing it leaves the source alone, and the difference in id is
    // enough to make the trees unequal.
    clone->get_ColExpr()->set_Id("CHANGED");
    EXPECT_EQ(column.get_ColExpr()->get_Id(), text);
    EXPECT_FALSE(SqlObjectsEqual(&column, clone.get()));
  }
}

TEST(SqlNodeId, ComparisonOperandsCarryTheirRoleIds) {
  TPredicateComparison cmp;
  cmp.set_Left(std::make_unique<TQualifiedField>("t", "A"));
  cmp.set_Right(std::make_unique<TParamRef>("P"));
  // Nobody called set_Id: the setters gave the operands their ids.
  EXPECT_EQ(cmp.get_Left()->get_Id(), "COMPARISON_LEFT");
  EXPECT_EQ(cmp.get_Right()->get_Id(), "COMPARISON_RIGHT");
  EXPECT_TRUE(cmp.get_Right()->IsA<TParamRef>());
  // A second right operand replaces the first under the same role.
  cmp.set_Right(std::make_unique<TQualifiedField>("t", "B"));
  // A count of 3 would mean that the new right operand was added beside the old one.
  EXPECT_EQ(cmp.get_ItemCount(), 2);
  EXPECT_EQ(static_cast<TQualifiedField*>(cmp.get_Right())->get_FieldName(), "B");
}

}  // namespace
