// The card-frame map, the frames made from the dictionary at build time, the building of
// a card around its frame, and the main window's caption.
#include "qel/core/qelformcreate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "card_session.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/resourcestore.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/frameresource.h"

namespace {

// The list is flat: a table name at each even index, its frame id right after it. Stepping by two
// keeps an id from being taken for a table, and reading i + 1 relies on an even length. An unknown
// table gives an empty string.
std::string TableFrame(const std::string& table) {
  const std::vector<std::string>& list = qel::TableFrameList();
  for (size_t i = 0; i < list.size(); i += 2)
    if (list[i] == table) return list[i + 1];
  return {};
}

TEST(CardFrameMap, HoldsTheObjectAndTableFramesInOrder) {
  const std::vector<std::string>& objects = qel::ObjectFrameList();
  const std::vector<std::string>& tables = qel::TableFrameList();
  // Two strings make one entry, so these sizes mean 16 object frames and 148 table frames. Both
  // are asserted because fixed indexes are read below; adding an entry raises a size by 2.
  ASSERT_EQ(objects.size(), 32u);
  ASSERT_EQ(tables.size(), 296u);
  EXPECT_EQ(objects[0], "OBJECT_PERSON");
  EXPECT_EQ(objects[31], "{1C339635-C6D3-4B27-A858-E5D4CF185A87}");
  EXPECT_EQ(tables[0], "S_KALIBR");
  // Even indexes hold table names, so 292 and 294 start the last two pairs.
  EXPECT_EQ(tables[292], "XML_JOBS");
  EXPECT_EQ(tables[294], "VN_PHOTO");
  EXPECT_EQ(TableFrame("SU_ADM"), "{B83AEDE0-BDC7-48DF-8CA7-BC9C393446E2}");
  EXPECT_EQ(TableFrame("AD_PAYS"), "{D7C84801-4519-446C-B09F-DEA27EFD82B3}");
  EXPECT_EQ(TableFrame("SU_DOST"), "{E85CB4C0-ABF6-4A4D-8C3C-0B527376DB59}");
  EXPECT_EQ(TableFrame("DETENREG"), "{EF497269-DB3C-4647-8EF6-0773561822C6}");
  // The criminal police's cards take their frames from that edition's own map.
  EXPECT_EQ(TableFrame("OI_D_KNT"), "");
  EXPECT_EQ(std::find(objects.begin(), objects.end(), "OBJECT_DOU"), objects.end());
  // Each frame id names one card.
  std::set<std::string> ids;
  // Starting at 1 picks the ids and skips the names. With 16 and 148 entries the set reaches 164
  // only if no id occurs twice, in one list or across both.
  for (size_t i = 1; i < objects.size(); i += 2) ids.insert(objects[i]);
  for (size_t i = 1; i < tables.size(); i += 2) ids.insert(tables[i]);
  EXPECT_EQ(ids.size(), 164u);
}

class FrameChoice : public qel_test::CardSession {};

// Every table of the map that the dictionary holds has its frame in the resource store: one
// edit frame per field of the table, in the dictionary's order, on the card's main data.
TEST_F(FrameChoice, TheDictionarysTablesHaveGeneratedFrames) {
  const std::vector<std::string>& tables = qel::TableFrameList();
  int generated = 0;
  for (size_t i = 0; i < tables.size(); i += 2) {
    dataschema::ITableSpecPtr spec;
    // The reverse is checked as well: a table the dictionary does not know must have no frame in
    // the store.
    if (!dataschema::BuiltinSchemaSpec()->TryGetTableSpec(tables[i], spec)) {
      EXPECT_FALSE(dataschema::HasResource(dataschema::TResourceKind::Frame, tables[i + 1])) << tables[i];
      continue;
    }
    // Cards with a frame of their own keep it.
    static const std::set<std::string> kAuthored = {"SU_ADM",   "ADM_DIR",  "ADM_ADM",  "AD_PAYS",    "AD_APAY",
                                                    "DETENREG", "SU_IVS",   "IVS_MOV",  "IVS_ADV",    "ADM_MED",
                                                    "ADM_EXEC", "ADM_PART", "LC_P_SUD", "APPEAL_SUD", "NADZORLC",
                                                    "REK_REG",  "SU_DOST",  "DOST_ADM", "AV_CONTR",   "FAN_LST",
                                                    "SU_PATRL", "SNILS",    "SB_RESH",  "SOURC_SB",
                                                    "RIFLING",  "ZONES",    "PROFADR",  "OB_PHOTO",   "OB_FILE",
                                                    "OB_P_VN",  "OB_ACNTS", "OB_P_DTF", "OB_P_NCK",   "OB_P_SCH",
                                                    "DISLOCAT", "SB_PATRL", "SB_PASS",  "S_ADST4",
                                                    "LC_D_PRF", "PROFWORK", "PRW_PRES", "PRA_L_A",
                                                    "SO_UL",    "SO_NASPN", "SLOVO1",   "BUILDPAS",
                                                    "USERS",    "SO_OTDEL", "LC_RODST", "VES_RAR",  "KAR_OPR", "OB_P_ROZ",
                                                    "VN_PHOTO", "OB_OWNER", "KART_OR",  "SO_OPER",  "SO_KLCHK",
                                                    "SOOP_ADM"};
    if (kAuthored.count(tables[i])) {
      EXPECT_TRUE(dataschema::HasResource(dataschema::TResourceKind::Frame, tables[i + 1])) << tables[i];
      continue;
    }
    ++generated;
    std::unique_ptr<ui::TFrame> frame = ui::ReadFrameResource(tables[i + 1]);
    std::vector<std::string> fields;
    for (ui::TComponent* child : frame->Children()) {
      // Any child that is not a database edit gives null here and stops the test, naming the
      // table.
      auto* edit = dynamic_cast<ui::TDBEditFrame*>(child);
      ASSERT_NE(edit, nullptr) << tables[i];
      EXPECT_EQ(edit->DataSourceName, "DataSource_Main");
      fields.push_back(edit->FieldName);
    }
    std::vector<std::string> expected;
    for (const dataschema::IFieldSpecPtr& field : spec->Fields()) expected.push_back(field->Name());
    // Comparing the whole vectors checks number, names and order of the fields in one step.
    EXPECT_EQ(fields, expected) << tables[i];
  }
  // A lower bound, so that the test cannot pass with every table skipped by the branches above.
  EXPECT_GE(generated, 10);
  // The payment acknowledgement card has a frame of its own; the two relation cards are
  // made the same way as the tables'.
  for (const char* frame : {qel::kAcknowledgementFrame, qel::kRelationFrameInObject, qel::kRelationFrame})
    EXPECT_TRUE(dataschema::HasResource(dataschema::TResourceKind::Frame, frame)) << frame;
}

TEST_F(FrameChoice, FindsFramesByNameWithoutRegardToCase) {
  std::string frame;
  // One call searches both maps: the first name is found among the tables, the second among the
  // objects.
  EXPECT_TRUE(qel::GetFrameIdByTableName("slovo1", frame));
  EXPECT_EQ(frame, TableFrame("SLOVO1"));
  EXPECT_TRUE(qel::GetFrameIdByTableName("Object_Person", frame));
  EXPECT_EQ(frame, "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}");
  EXPECT_FALSE(qel::GetFrameIdByTableName("SETTINGS", frame));
  // The variable still held the person's frame from the call before, so a failed search has to
  // clear it.
  EXPECT_EQ(frame, "");
}

TEST_F(FrameChoice, TheUsersChoiceAndOtherHandlersComeFirst) {
  // The slot answers for one table and returns false for the rest. That is why SU_ADM still gets
  // the frame from the map below.
  qel::FormCreateSlots().TryGetCardFrameIDByTableForUser = [](const std::string& table, std::string& frame) {
    if (table != "OBJECT_PERSON") return false;
    frame = "{USER-PERSON}";
    return true;
  };
  std::string frame;
  EXPECT_TRUE(qel::GetFrameIdByTableName("OBJECT_PERSON", frame));
  EXPECT_EQ(frame, "{USER-PERSON}");
  EXPECT_TRUE(qel::GetFrameIdByTableName("SU_ADM", frame));
  EXPECT_EQ(frame, "{B83AEDE0-BDC7-48DF-8CA7-BC9C393446E2}");

  // The event is asked before the user's slot: OBJECT_PERSON now gives {EDITION} although the slot
  // is still set. The order is thus event, slot, map. Leaving without setting Handled passes the
  // question on for other tables.
  OnApp(qel::evGetFrameIdByTableName, [](core::TComEvent& e) {
    auto* ask = e.DataAs<qel::TGetFrameIdByTableNameEvent>();
    if (ask->TableName != "SU_ADM" && ask->TableName != "OBJECT_PERSON") return;
    ask->FrameId = "{EDITION}";
    e.Handled = true;
  });
  for (const char* table : {"SU_ADM", "OBJECT_PERSON"}) {
    EXPECT_TRUE(qel::GetFrameIdByTableName(table, frame));
    EXPECT_EQ(frame, "{EDITION}") << table;
  }
}

TEST_F(FrameChoice, APaymentCardIsTheAcknowledgementFormWhenMarked) {
  for (bool marked : {false, true}) {
    std::unique_ptr<ui::TDataSet> payments = Open("AD_PAYS");
    // The mark sits on the dataset and has to be there before the card is built, because it
    // decides which frame the card is built around. Each pass opens a dataset of its own, so no
    // mark is carried over.
    if (marked) payments->set_Attr(qel::kAcknowledgementCardAttr, core::Variant(true));
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*payments, payments.get(), {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    // The payment frame has an edit of each field; the acknowledgement frame lists protocols.
    const bool paymentFrame = card->FindEditFrame("КодПлатеж") != nullptr;
    EXPECT_EQ(paymentFrame, !marked);
    EXPECT_EQ(card->Caption == qel::kAcknowledgementCaption, marked);
  }
}

TEST_F(FrameChoice, ATableWithoutFrameIsLeftToTheFramework) {
  std::unique_ptr<ui::TDataSet> settings = Open("SETTINGS");
  std::unique_ptr<ui::tCommonViewEditForm> mine;
  // False together with an empty pointer means "not mine". The general call further down then goes
  // on to the framework's card, which has an edit for the table's key.
  EXPECT_FALSE(qel::TryCreateQelDataChangeForm(settings.get(), *settings, ui::rcView, mine));
  EXPECT_EQ(mine, nullptr);
  // The framework's own card follows.
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*settings, settings.get(), {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  EXPECT_NE(card->FindEditFrame("КлючНастр"), nullptr);
}

TEST_F(FrameChoice, ADatasetNamingNoTableGetsNoCard) {
  // Made directly by the connection, without a table name, so there is nothing to look up in the
  // map.
  std::unique_ptr<ui::TDataSet> plain = Connection().CreateDataSet();
  std::unique_ptr<ui::tCommonViewEditForm> card;
  int buttons = 0;
  qel::FormCreateSlots().AddCardSelectButtons = [&buttons](ui::TDataSet&, ui::TDataSet*, const std::string&,
                                                           ui::TRowCommand, ui::tCommonViewEditForm*) { ++buttons; };
  EXPECT_FALSE(qel::TryCreateQelDataChangeForm(plain.get(), *plain, ui::rcView, card));
  EXPECT_EQ(card, nullptr);
  // The buttons slot must not be called either: the refusal comes before any work on a card.
  EXPECT_EQ(buttons, 0);
}

TEST_F(FrameChoice, AFrameMissingFromTheStoreIsNamedAndNoCardStays) {
  std::unique_ptr<ui::TDataSet> organizations = Open("OBJECT_ORGANIZATION");
  try {
    // The result is dropped, as the call is expected to throw. The id in the message tells which
    // frame the store lacks.
    ui::CreateFormByCommand(*organizations, organizations.get(), {}, ui::rcView);
    ADD_FAILURE() << "no error";
  } catch (const ui::EFormError& e) {
    EXPECT_NE(std::string(e.what()).find("{76BB7CDA-FE09-4CCC-A8E2-C9CFB6F26846}"), std::string::npos) << e.what();
  }
  // A card already begun when the frame was missed has to leave the list of open cards as well.
  EXPECT_TRUE(ui::OpenCards().empty());
}

TEST_F(FrameChoice, AnObjectCardGetsItsSectionsAndTheUsersButtons) {
  // The store needs some frame under this id before a card can be built; the same id is expected
  // in the buttons call below.
  RegisterEmptyFrame("{8B822E81-7412-4053-AC6B-3E9E3AAE1559}");
  auto& slots = qel::FormCreateSlots();
  // All three slots write to one list, so the comparison also fixes their order: buttons,
  // sections, captions. In the first string 2 is the number of the modify command, and "form" says
  // that the slot received a card that already exists.
  slots.AddCardSelectButtons = [this](ui::TDataSet&, ui::TDataSet*, const std::string& frame, ui::TRowCommand command,
                                      ui::tCommonViewEditForm* form) {
    calls_.push_back("buttons " + frame + " " + std::to_string(command) + (form ? " form" : " none"));
  };
  slots.BuildAccObjectAdditionalSections = [this](ui::tCommonViewEditForm&) { calls_.push_back("sections"); };
  slots.AttachRelateBrowserCaptionSetter = [this](ui::tCommonViewEditForm&) { calls_.push_back("captions"); };
  std::unique_ptr<ui::TDataSet> things = Open("OBJECT_THING");
  std::unique_ptr<ui::tCommonViewEditForm> card;
  ASSERT_TRUE(qel::TryCreateQelDataChangeForm(things.get(), *things, ui::rcModify, card));
  EXPECT_EQ(calls_, (std::vector<std::string>{"buttons {8B822E81-7412-4053-AC6B-3E9E3AAE1559} 2 form", "sections",
                                              "captions"}));
  calls_.clear();
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  ASSERT_TRUE(qel::TryCreateQelDataChangeForm(protocols.get(), *protocols, ui::rcView, card));
  // SU_ADM is a table and not an object, so sections and captions are left out. The 4 is the view
  // command.
  EXPECT_EQ(calls_, (std::vector<std::string>{"buttons {B83AEDE0-BDC7-48DF-8CA7-BC9C393446E2} 4 form"}));
}

TEST_F(FrameChoice, TheRelationCardDependsOnWhereTheRelationIsShown) {
  RegisterEmptyFrame(qel::kRelationFrameInObject);
  RegisterEmptyFrame(qel::kRelationFrame);
  bool inObject = false;
  std::string frame;
  // Captured by reference, so the loop below switches the answer by changing the variable, without
  // setting the slot again.
  qel::FormCreateSlots().IsRelationDataSetInObjectContext = [&inObject](ui::TDataSet&) { return inObject; };
  // The buttons slot receives the id of the chosen frame, which makes it a simple way to see the
  // choice.
  qel::FormCreateSlots().AddCardSelectButtons = [&frame](ui::TDataSet&, ui::TDataSet*, const std::string& id,
                                                         ui::TRowCommand, ui::tCommonViewEditForm*) { frame = id; };
  std::unique_ptr<ui::TDataSet> relations = Open("A_RELAT");
  for (bool in : {false, true}) {
    inObject = in;
    std::unique_ptr<ui::tCommonViewEditForm> card;
    ASSERT_TRUE(qel::TryCreateQelDataChangeForm(relations.get(), *relations, ui::rcView, card));
    EXPECT_EQ(frame, in ? qel::kRelationFrameInObject : qel::kRelationFrame);
  }
}

TEST_F(FrameChoice, TheMainWindowCaptionIsTitleAndVersions) {
  // The caption is put together as title, " v ", version and suffix. The suffix brings its own
  // leading space: "Учёт", "2.4" and " (сборка 7)" give "Учёт v 2.4 (сборка 7)".
  qel::FormCreateSlots().ProgramVersion = [] { return qel::TProgramVersionInfo{"Учёт", "2.4", " (сборка 7)"}; };
  qel::UpdateMainFormCaption();
  EXPECT_EQ(ui::Application().MainFormCaption, "Учёт v 2.4 (сборка 7)");
  OnApp(qel::evGetProjectTitle, [](core::TComEvent& e) {
    // The event is passed on first, so the addition follows whatever the other listeners make of
    // the title. It lands before the version, giving "Учёт [КП] v 2.4 (сборка 7)".
    core::PassEvent(e);
    e.DataAs<qel::TGetProjectTitleEvent>()->Title += " [КП]";
  });
  qel::UpdateMainFormCaption();
  EXPECT_EQ(ui::Application().MainFormCaption, "Учёт [КП] v 2.4 (сборка 7)");
}

}  // namespace
