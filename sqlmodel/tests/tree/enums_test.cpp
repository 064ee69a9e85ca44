/*
 * Pins the texts that enum values are read from and written as. The decoders turn a text into a
 * value and throw a contract failure, whose message quotes the text, when they do not know it. The
 * tables and TransactionCommands go the other way.
 */
#include <gtest/gtest.h>

#include "support/test_helpers.h"

using namespace stmtree;
using stmtree_test::MessageOf;

TEST(Enums, Decoders) {
  EXPECT_EQ(DecodeJoinTypeStr("left"), jtLeft);
  // Latin case is ignored for join types, but the spelling is the one without a blank: "full
  // outer", the text written to SQL, is refused.
  EXPECT_EQ(DecodeJoinTypeStr("FullOuter"), jtFullOuter);
  EXPECT_EQ(MessageOf<core::EContractFailed>([] { DecodeJoinTypeStr("full outer"); }),
            "Не удалось распознать тип слияния full outer");
  EXPECT_EQ(DecodeComparisonStr("<>"), coNotEqual);
  EXPECT_EQ(MessageOf<core::EContractFailed>([] { DecodeComparisonStr("!="); }),
            "Не удалось распознать операцию сравнения !=");
  EXPECT_EQ(DecodeCodeComparisonStr("лист или равно"), ccoRootLeaf);
  EXPECT_THROW(DecodeCodeComparisonStr("Лист"), core::EContractFailed);  // Cyrillic is exact
  EXPECT_EQ(DecodeUnionTypeStr("union all"), utUnionAll);
  EXPECT_EQ(MessageOf<core::EContractFailed>([] { DecodeUnionTypeStr("except"); }),
            "Не удалось распознать тип объединения except");
  EXPECT_EQ(DecodeFieldType("ftOraInterval"), ftOraInterval);
  // Field and parameter types must match in case as well.
  EXPECT_EQ(DecodeFieldType("ftString"), ftString);
  EXPECT_EQ(MessageOf<core::EContractFailed>([] { DecodeFieldType("ftstring"); }),
            "Не удалось распознать тип поля ftstring");
  EXPECT_EQ(DecodeParamType("ptInputOutput"), ptInputOutput);
  EXPECT_THROW(DecodeParamType("ptinput"), core::EContractFailed);
}

TEST(Enums, TextTables) {
  EXPECT_STREQ(OrderDirectionToStr[odDesc], "desc");
  EXPECT_STREQ(JoinTypeToStringForSql[jtFullOuter], "full outer");
  EXPECT_STREQ(JoinTypeToStringForJson[jtFullOuter], "fullouter");
  EXPECT_STREQ(ParamTypeToString[ptResult], "ptResult");
  // The set writes tcSetTransaction first although tcCommit was listed first; the vector below
  // keeps the order given.
  EXPECT_EQ(TransactionCommands(TTransactionCommandSet{tcCommit, tcSetTransaction}, ";"), "tcSetTransaction;tcCommit");
  EXPECT_EQ(TransactionCommands(std::vector<TTransactionCommand>{tcCommit, tcSetTransaction}, ";"),
            "tcCommit;tcSetTransaction");
}
