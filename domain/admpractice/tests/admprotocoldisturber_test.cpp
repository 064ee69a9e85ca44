// The offender handlers of the protocol card on a card of SU_ADM built around a small
// frame (fixed clock, scripted dialogs). Offender categories 1 and 3 are persons, 2
// organisations; addresses are accounting objects of category 3.
// Person 501 (Иванов Иван Иванович) has addresses 301 (type 502) and 302 (type 501) and
// documents 901 (a passport, group 247) and 902 (a certificate); organisation 601.
// Protocol 801 of person 501 was drawn up from bringing-in records 1001 and 1002;
// protocol 802 of organisation 601 from 1003.
#include "qel/admpractice/admprotocoldisturber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/admpractice/disturberinfo.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "ui/objectchoice.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// SetUp registers the frame builder under this key, Card passes the same key to
// BuildDataChangeForm, and TearDown removes it again, so the three places have to agree.
const char* const kTestFrame = "{6C1F0C52-4E0B-4F7B-9B4A-2D0E5C3A7E11}";
// Tests queue this text as the expected prompt, so it has to follow the handlers' question letter
// for letter, unusual spellings included.
const char* const kBringingInQuestion =
    "Этот адмпротокол свзан с доставлением. При изменении нарушителя связь с досталвлением будет удалена. Изменить "
    "нарушителя?";

// Tests get a card from Card, move it to a protocol with EditOn and then write fields. The
// handlers react inside those writes, so an answer to a question has to be queued on port_ before
// the write that raises it.
class AdmProtocolDisturber : public qel_test::QelSession {
 protected:
  // The region fixture's statements run first and this fixture's rows after them. Each person,
  // organisation, address and document carries the same number as its own code and as its object
  // code, so 501 can stand in a relation, in a protocol or in O_LICO alike.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The direction matters: relations 1 to 4 run from person 501 to an address or a document,
    // while relation 5 runs from address 301 to organisation 601. A lookup of an offender's
    // address therefore has to cope with the offender at either end.
    auto relation = [](int id, int type, std::int64_t from, std::int64_t to) {
      return InsertSql(
          "A_RELAT",
          {{"id_RELAT", SqlInt(id)}, {"ТипСвязи", SqlInt(type)}, {"Связь от", SqlInt(from)}, {"Связь к", SqlInt(to)}});
    };
    // The offender is stored as an object code; the category decides, through S_NARADM, in which
    // table that code is looked up.
    auto protocol = [](std::int64_t key, int category, std::int64_t offender) {
      return InsertSql(
          "SU_ADM", {{"КодАдмНар.", SqlInt(key)}, {"Категория", SqlInt(category)}, {"КодОбъекта", SqlInt(offender)}});
    };
    // One row for each pair, so protocol 801 gets two rows and 802 one. The counts expected from
    // Links rest on this.
    auto link = [](std::int64_t bringingIn, std::int64_t protocolKey) {
      return InsertSql("DOST_ADM", {{"КодДоставл", SqlInt(bringingIn)}, {"КодАдмНар.", SqlInt(protocolKey)}});
    };
    // Categories 1 and 3 share object category 1 and category 2 has object category 4, which is
    // why a change from 1 to 3 keeps the offender and a change from 1 to 2 does not. Relation
    // group 87 holds the address types of a person (501 and 502), group 88 that of an organisation
    // (1401). Address 301 has a region and nothing more, while 302 fills every part of the address
    // line.
    const std::vector<std::string> rows = {
        InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(3)},
                               {"Таблица", SqlText("O_ADRESS")},
                               {"НазвОбъект", SqlText("Адрес")},
                               {"Твор.Падеж", SqlText("адресом")}}),
        InsertSql("S_NARADM", {{"Категория", SqlInt(1)}, {"КатгОбъект", SqlInt(1)}}),
        InsertSql("S_NARADM", {{"Категория", SqlInt(3)}, {"КатгОбъект", SqlInt(1)}}),
        InsertSql("S_NARADM", {{"Категория", SqlInt(2)}, {"КатгОбъект", SqlInt(4)}}),
        InsertSql("O_LICO", {{"КодЛица", SqlInt(501)},
                             {"КодОбъекта", SqlInt(501)},
                             {"Фамилия", SqlText("Иванов")},
                             {"Имя", SqlText("Иван")},
                             {"Отчество", SqlText("Иванович")},
                             {"ДатаРожден", SqlDate("1980-01-02")}}),
        InsertSql("O_ORGANZ",
                  {{"КодОрганиз", SqlInt(601)}, {"КодОбъекта", SqlInt(601)}, {"НазвОрганз", SqlText("ООО Ромашка")}}),
        InsertSql("SLOVO3", {{"КодОбласти", SqlInt(50)}, {"НазвОбласт", SqlText("Московская обл.")}}),
        InsertSql("SLOVO1", {{"КодРайона", SqlInt(7)}, {"НазвРайона", SqlText("Ленинский р-н")}}),
        InsertSql("S_SOKR", {{"КодСокращ", SqlInt(1)}, {"КорНазв", SqlText("г")}}),
        InsertSql("S_SOKR", {{"КодСокращ", SqlInt(2)}, {"КорНазв", SqlText("ул")}}),
        InsertSql("SO_NASPN",
                  {{"КодНасПунк", SqlInt(11)}, {"КодСокращ", SqlInt(1)}, {"НазвПункта", SqlText("Видное")}}),
        InsertSql("SO_UL", {{"КодУлицы", SqlInt(21)}, {"КодСокращ", SqlInt(2)}, {"НазвУлицы", SqlText("Садовая")}}),
        InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(301)}, {"КодОбъекта", SqlInt(301)}, {"КодОбласти", SqlInt(50)}}),
        InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(302)},
                               {"КодОбъекта", SqlInt(302)},
                               {"КодОбласти", SqlInt(50)},
                               {"КодРайона", SqlInt(7)},
                               {"КодНасПунк", SqlInt(11)},
                               {"КодУлицы", SqlInt(21)},
                               {"N дома", SqlText("5")},
                               {"ЛитераДома", SqlText("А")},
                               {"Корп.", SqlText("2")},
                               {"Квартира", SqlText("7")},
                               {"Литера", SqlText("Б")}}),
        relation(1, 502, 501, 301),
        relation(2, 501, 501, 302),
        InsertSql("O_DOC", {{"КодДокум", SqlInt(901)}, {"КодОбъекта", SqlInt(901)}, {"ТипДокум", SqlInt(21)}}),
        InsertSql("O_DOC", {{"КодДокум", SqlInt(902)}, {"КодОбъекта", SqlInt(902)}, {"ТипДокум", SqlInt(30)}}),
        InsertSql("GR_DOC", {{"ТипДокум", SqlInt(21)}, {"КодГрупДок", SqlInt(247)}}),
        InsertSql("GR_DOC", {{"ТипДокум", SqlInt(30)}, {"КодГрупДок", SqlInt(100)}}),
        relation(5, 1401, 301, 601),  // the address has the smaller category
        InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(87)}, {"ТипСвязи", SqlInt(501)}}),
        InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(87)}, {"ТипСвязи", SqlInt(502)}}),
        InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(88)}, {"ТипСвязи", SqlInt(1401)}}),
        relation(3, 601, 501, 901),
        relation(4, 602, 501, 902),
        protocol(801, 1, 501),
        protocol(802, 2, 601),
        link(1001, 801),
        link(1002, 801),
        link(1003, 802),
    };
    for (const std::string& sql : rows) Exec(sql);
  }
  void SetUp() override {
    QelSession::SetUp();
    // The builder adds the components to whatever form is being built for this key. Handlers and
    // tests look them up by these names, so renaming one here breaks both.
    ui::RegisterFrameResource(kTestFrame, [](ui::TComponent& parent) {
      // Both offender frames are bound to the same field, КодОбъекта. They differ in name alone,
      // and the handlers show one and hide the other according to the category.
      auto frame = [&](const char* name, const char* field) {
        auto made = std::make_unique<ui::TDBEditFrame>(name);
        made->DataSourceName = "DataSource_Main";
        made->FieldName = field;
        parent.Add(std::move(made));
      };
      frame("DBEditFrame_Disturber_Person", "КодОбъекта");
      frame("DBEditFrame_Disturber_Organization", "КодОбъекта");
      // The choice lists relations, hence A_RELAT and id_RELAT. A later test checks that both
      // settings are back in place after the chosen record has been read.
      auto choice = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_IdentityCard");
      choice->DataSourceName = "DataSource_Main";
      choice->FieldName = "УдостЛичн";
      choice->TableName = "A_RELAT";
      choice->KeyField = "id_RELAT";
      parent.Add(std::move(choice));
      auto address = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_DisturberAddress");
      address->DataSourceName = "DataSource_Main";
      address->FieldName = "АдрНаруш";
      address->TableName = "A_RELAT";
      address->KeyField = "id_RELAT";
      parent.Add(std::move(address));
      // The section for bringing-in links; the test that starts a new link finds it by this name
      // and prepares a browser form with it.
      parent.Add(std::make_unique<ui::TSection_Browser>("DOST_ADM"));
    });
  }
  // The order follows the dependencies: cards are built over the datasets, and the datasets use
  // the session's connection. So cards go first, then datasets, and the session is torn down last.
  void TearDown() override {
    cards_.clear();
    datasets_.clear();
    ui::UnRegisterFrameResource(kTestFrame);
    QelSession::TearDown();
  }

  // A card of the protocols (a new one inserted for rcInsert) with the offender handlers.
  ui::tCommonViewEditForm& Card(ui::TRowCommand command) {
    // The fixture owns the dataset through a pointer, so the reference taken here stays valid when
    // a later call to Card makes the vector grow.
    datasets_.push_back(ui::CreateDataSet(Connection(), "SU_ADM"));
    ui::TDataSet& data = *datasets_.back();
    data.Open();
    ui::CreateRecordController(data);
    // The insert starts before the form is built, so an rcInsert card meets a dataset that is
    // already in insert state, and its tests write fields without calling Edit first.
    if (command == ui::rcInsert) data.Insert();
    cards_.push_back(ui::BuildDataChangeForm(data, nullptr, kTestFrame, command));
    ui::tCommonViewEditForm& card = *cards_.back();
    // As the protocol card's installer does, through the slots the library filled.
    qel::TAdmProtocolCardSlots& slots = qel::AdmProtocolCardSlots();
    slots.DisturberAndCategory(card);
    slots.AdmProtocolDisturberInfo(card, command);
    slots.IdentityCardChoice(card, *card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_IdentityCard"));
    slots.DisturberAddress(card, *card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_DisturberAddress"), nullptr);
    return card;
  }
  // Walks from the first record to the protocol with this key and leaves it in edit state. The
  // walk is a real scroll of the card's dataset, so handlers that follow the current record have
  // already run for the protocol when this returns.
  ui::TDataSet& EditOn(ui::tCommonViewEditForm& card, std::int64_t key) {
    ui::TDataSet& data = *card.DataSet();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("КодАдмНар.").AsInteger() == key) break;
    EXPECT_FALSE(data.Eof()) << key;
    data.Edit();
    return data;
  }
  // Counts through a new selector on the connection, not through the card's dataset. The result
  // shows what the database holds at that moment, even while the protocol itself is still being
  // edited.
  int Links(std::int64_t protocol) {
    return ui::CreateDataSetSelector(Connection(), "DOST_ADM", {"КодДоставл"},
                                     {{"КодАдмНар.", core::Variant(protocol)}})
        ->RecordCount();
  }
  // The component is dereferenced without a test for null, so the name must be one that the
  // registered frame adds.
  static bool Shown(ui::tCommonViewEditForm& card, const char* name) { return card.FindComponent(name)->Visible; }

  // Declared before cards_ because members are destroyed in reverse order: the cards then go
  // before the datasets they were built on, even without TearDown.
  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
  std::vector<std::unique_ptr<ui::tCommonViewEditForm>> cards_;
};

TEST_F(AdmProtocolDisturber, PersonToOrganisationAsksOnceAndDropsTheBringingInLinksOnlyOnYes) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  ui::TDataSet& data = EditOn(card, 801);
  ui::TField& category = data.FieldByName("Категория");

  // Queued before the assignment because the question comes up inside set_Value.
  port_->Expect(ui::TPromptKind::MessageBox, kBringingInQuestion, ui::TScriptedAnswer::Button(ui::mrNo));
  category.set_Value(core::Variant(2));
  EXPECT_EQ(port_->Problems(), "");
  // After No everything is as before: the category is 1 again, the offender is still 501 and both
  // link rows remain.
  EXPECT_EQ(category.AsInteger(), 1);
  EXPECT_EQ(data.FieldByName("КодОбъекта").AsInteger(), 501);
  EXPECT_EQ(Links(801), 2);

  // The links survived the first answer, so the same change asks again. One queued answer is
  // enough for it, although the change also empties the offender field: that inner change must not
  // raise a second question.
  port_->Expect(ui::TPromptKind::MessageBox, kBringingInQuestion, ui::TScriptedAnswer::Button(ui::mrYes));
  category.set_Value(core::Variant(2));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(category.AsInteger(), 2);
  // Code 501 names a person and category 2 takes its offenders from the organisations, so the old
  // code cannot stay.
  EXPECT_TRUE(data.FieldByName("КодОбъекта").IsNull());
  // The rows are gone from the database although the protocol has not been posted yet.
  EXPECT_EQ(Links(801), 0);
  // The removal is limited to the protocol being edited; the link of protocol 802 has to survive
  // it.
  EXPECT_EQ(Links(802), 1);
  EXPECT_FALSE(Shown(card, "DBEditFrame_Disturber_Person"));
  EXPECT_TRUE(Shown(card, "DBEditFrame_Disturber_Organization"));
  // An identity document belongs to a person, so its field is disabled along with the switch to an
  // organisation.
  EXPECT_FALSE(ui::GetRecordController(&data)->IsFieldEnabled("УдостЛичн"));
}

// Categories 1 and 3 both lead to object category 1 and so to the same table. Code 501 stays
// meaningful, and neither the offender nor the links need to go.
TEST_F(AdmProtocolDisturber, ACategoryOfTheSameTableOrAScrollAsksNothing) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  ui::TDataSet& data = EditOn(card, 801);
  data.FieldByName("Категория").set_Value(core::Variant(3));  // another person category
  EXPECT_EQ(data.FieldByName("КодОбъекта").AsInteger(), 501);
  // Dropping the edit puts category 1 back, so the scroll below meets the records as they were
  // seeded.
  data.Cancel();
  // Scrolling between a person's and an organisation's protocol shows their frames.
  for (data.First(); !data.Eof(); data.Next()) {
    const bool person = data.FieldByName("КодАдмНар.").AsInteger() == 801;
    EXPECT_EQ(Shown(card, "DBEditFrame_Disturber_Person"), person);
    EXPECT_EQ(Shown(card, "DBEditFrame_Disturber_Organization"), !person);
    EXPECT_EQ(ui::GetRecordController(&data)->IsFieldEnabled("УдостЛичн"), person);
  }
  EXPECT_EQ(Links(801), 2);
  // No answer was queued in this test, so a question raised by the category change or by the
  // scroll would be reported here.
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AdmProtocolDisturber, ChangingTheOffenderOfALinkedProtocolAsksFirst) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  ui::TDataSet& data = EditOn(card, 801);
  port_->Expect(ui::TPromptKind::MessageBox, kBringingInQuestion, ui::TScriptedAnswer::Button(ui::mrNo));
  // The category stays 1 here, so the question comes from the change of the offender itself. No
  // puts 501 back, and no O_LICO row is seeded above for 502.
  data.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{502}));
  EXPECT_EQ(data.FieldByName("КодОбъекта").AsInteger(), 501);
  EXPECT_EQ(Links(801), 2);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AdmProtocolDisturber, OnlyAnIdentityDocumentMayBeChosen) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  ui::TDataSet& data = EditOn(card, 801);
  auto& choice = *card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_IdentityCard");
  // Relation 4 leads to document 902, whose type 30 is in group 100, and is refused. Relation 3
  // leads to passport 901, whose type 21 is in group 247, and is accepted. The keys entered are
  // those of the relations, not of the documents.
  EXPECT_EQ(qel_test::Refusal([&] { choice.EnterKeyValue(core::Variant(std::int64_t{4})); }),
            "Данный тип документа не может быть выбран в качестве удостоверения личности при составлении протокола.");
  // The refusal comes before the value is kept, so the field is still empty and the next attempt
  // starts clean.
  EXPECT_TRUE(data.FieldByName("УдостЛичн").IsNull());
  EXPECT_EQ(qel_test::Refusal([&] { choice.EnterKeyValue(core::Variant(std::int64_t{3})); }), "");
  EXPECT_EQ(data.FieldByName("УдостЛичн").AsString(), "3");
}

TEST_F(AdmProtocolDisturber, TheOffenderFillsTheDescriptionAndTheAddressLine) {
  ui::tCommonViewEditForm& card = Card(ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  // The category goes first because it decides in which table the offender's code is looked up.
  data.FieldByName("Категория").set_Value(core::Variant(1));
  // Set before the offender on purpose, so that the check below can show that choosing an offender
  // empties it.
  data.FieldByName("АдрНаруш").set_Value(core::Variant(std::int64_t{302}));
  data.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{501}));
  // For a person this field takes the surname alone, with the first name and patronymic in fields
  // of their own; for an organisation it takes the whole name.
  EXPECT_EQ(data.FieldByName("Нарушитель").AsString(), "Иванов");
  EXPECT_EQ(data.FieldByName("Имя").AsString(), "Иван");
  EXPECT_EQ(data.FieldByName("Отчество").AsString(), "Иванович");
  EXPECT_EQ(core::DateOf(data.FieldByName("ДатаРожден").AsDateTime()), core::EncodeDate(1980, 1, 2));
  EXPECT_TRUE(data.FieldByName("АдрНаруш").IsNull());  // a new offender's address is chosen anew

  data.FieldByName("АдрНаруш").set_Value(core::Variant(std::int64_t{302}));
  // Row 302 traced: region 50, district 7, settlement 11 with abbreviation "г", street 21 with
  // "ул", house "5" joined to its letter "А", building 2, flat 7 with letter "Б" after a hyphen.
  // The two spaces after "г." and "ул." are part of the expected text.
  EXPECT_EQ(data.FieldByName("Адр.СоСлов").AsString(),
            "Московская обл., Ленинский р-н, г.  Видное, ул.  Садовая д.5А 2 кв.7-Б");
  data.FieldByName("АдрНаруш").set_Value(core::Variant(std::int64_t{301}));
  // Row 301 has just a region; the empty parts leave neither separators nor labels behind.
  EXPECT_EQ(data.FieldByName("Адр.СоСлов").AsString(), "Московская обл.");
  data.FieldByName("АдрНаруш").Clear();
  EXPECT_TRUE(data.FieldByName("Адр.СоСлов").IsNull());

  // The new protocol has no bringing-in links, so going from a person to an organisation asks
  // nothing here.
  data.FieldByName("Категория").set_Value(core::Variant(2));
  data.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{601}));
  EXPECT_EQ(data.FieldByName("Нарушитель").AsString(), "ООО Ромашка");
  // An organisation has no first name or birth date, so the values copied from person 501 must be
  // emptied and not left beside the new name.
  EXPECT_TRUE(data.FieldByName("Имя").IsNull());
  EXPECT_TRUE(data.FieldByName("ДатаРожден").IsNull());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AdmProtocolDisturber, TheAddressOfAnOffenderIsTheRelationOfTheSmallerType) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  EditOn(card, 801);
  qel::TFHAdmProtocol_DisturberInfo* handler =
      qel::TFHAdmProtocolBring_DisturberInfo::Create<qel::TFHAdmProtocol_DisturberInfo>(card, ui::rcModify);
  // Person 501 has relation 1 of type 502 to address 301 and relation 2 of type 501 to address
  // 302. The smaller type wins although its relation has the larger id, and the result is the
  // address code 302, not the relation's id.
  EXPECT_EQ(handler->FindDisturberAddress(core::Variant(std::int64_t{501})).value_or(core::Variant()).AsInt64(), 302);
  EXPECT_FALSE(handler->FindDisturberAddress(core::Variant::Null()).has_value());
  // Organisation 601 is tied to address 301 by relation 5, of type 1401 and with the address at
  // the "from" end; this lookup is expected to find nothing for it.
  EXPECT_FALSE(handler->FindDisturberAddress(core::Variant(std::int64_t{601})).has_value());
  // No address 399 is seeded. An unknown code has to raise an error, since an empty text would
  // look like an address without parts.
  EXPECT_THROW(qel::DisturberAddressText(Connection(), core::Variant(std::int64_t{399})), core::EError);
}

// The relations the address choice offers: those of the current offender whose type is an
// address type of the offender's kind.
TEST_F(AdmProtocolDisturber, TheAddressChoiceOffersTheOffendersAddressRelations) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  auto& choice = *card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_DisturberAddress");
  // Puts the choice's named request into a query over A_RELAT and collects the ids it lets
  // through. The request is fetched anew on each call, so it matches the record the card stands
  // on, and the sort by id makes the lists comparable.
  auto offered = [&] {
    using namespace stmtree;
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(
        Cursor()
            ->SetSelect(
                QuerySelect()->ColumnsR("t", {"id_RELAT"})->From("A_RELAT", "t")->Where(choice.GetRequest("8AVLIJUO1")))
            ->OrderBy(OrderItem(QRName("t", "id_RELAT"), odAsc)));
    rows->Open();
    std::vector<std::int64_t> ids;
    for (rows->First(); !rows->Eof(); rows->Next()) ids.push_back(rows->Fields(0).AsInteger());
    return ids;
  };
  ui::TDataSet& data = EditOn(card, 801);
  // Relations 3 and 4 also start at person 501, but their types 601 and 602 lead to documents and
  // are not in group 87, so they stay out.
  EXPECT_EQ(offered(), (std::vector<std::int64_t>{1, 2}));
  data.Cancel();
  EditOn(card, 802);
  // Here the offender is at the "to" end and the type comes from group 88, so the request has to
  // differ in both from the one for a person.
  EXPECT_EQ(offered(), (std::vector<std::int64_t>{5}));
}

TEST_F(AdmProtocolDisturber, AFrameWithoutTheOffenderFramesIsRefusedNamingTheMissingOne) {
  // Registered with a builder that adds nothing, so the form itself can be built and the refusal
  // comes from the slot called below.
  const char* kBareFrame = "{0D6B2C1E-3A57-4F21-8E44-1B9F2A6C5D02}";
  ui::RegisterFrameResource(kBareFrame, [](ui::TComponent&) {});
  std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), "SU_ADM");
  data->Open();
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::BuildDataChangeForm(*data, nullptr, kBareFrame, ui::rcModify);
  try {
    qel::AdmProtocolCardSlots().DisturberAndCategory(*card);
    // Reached just when the slot returns without throwing; without this line a missing error would
    // let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const core::EWException& e) {
    // Both offender frames are absent and the message is expected to name the person's, in quotes.
    EXPECT_NE(std::string(e.what()).find("\"DBEditFrame_Disturber_Person\""), std::string::npos) << e.what();
  }
  // The form goes before its frame resource is unregistered and before the dataset it was built
  // on, which is a local of this test.
  card.reset();
  ui::UnRegisterFrameResource(kBareFrame);
}

TEST_F(AdmProtocolDisturber, TheCategoryTableIsCachedOnTheLink) {
  EXPECT_EQ(qel::GetDisturberTableByCategory(Connection(), core::Variant(1)), "O_LICO");
  EXPECT_EQ(qel::GetDisturberTableByCategory(Connection(), core::Variant(2)), "O_ORGANZ");
  // An unknown category and a null one both give an empty name, not an error.
  EXPECT_EQ(qel::GetDisturberTableByCategory(Connection(), core::Variant(9)), "");
  EXPECT_EQ(qel::GetDisturberTableByCategory(Connection(), core::Variant::Null()), "");
  // The update moves category 1 to object category 4, the one that gives O_ORGANZ for category 2.
  // The answer stays O_LICO, which shows that the first reading is kept for this connection and
  // the table is not read again.
  Exec(qel_test::UpdateSql("S_NARADM", {{"КатгОбъект", SqlInt(4)}}, "Категория", "1"));
  EXPECT_EQ(qel::GetDisturberTableByCategory(Connection(), core::Variant(1)), "O_LICO");
}

// The identity document and the address hold the record itself, not the relation the
// choices list: their value names an O_DOC and an O_ADRESS row, and the choices keep their
// own table and key afterwards, also when the lookup fails.
TEST_F(AdmProtocolDisturber, TheChoicesValuesNameTheDocumentAndTheAddress) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  ui::TDataSet& data = EditOn(card, 801);
  auto& identity = *card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_IdentityCard");
  auto& address = *card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_DisturberAddress");
  data.FieldByName("УдостЛичн").set_Value(core::Variant("901"));
  data.FieldByName("АдрНаруш").set_Value(core::Variant(std::int64_t{302}));
  // ValueRecord reads the row the field's value names. Type 21 below comes from O_DOC row 901 and
  // street 21 from O_ADRESS row 302, so neither was looked up among the relations.
  std::unique_ptr<ui::TDataSet> document = identity.ValueRecord();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->FieldByName("ТипДокум").AsInteger(), 21);
  std::unique_ptr<ui::TDataSet> place = address.ValueRecord();
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->FieldByName("КодУлицы").AsInteger(), 21);
  for (ui::TDBObjectChoice* choice : {&identity, &address}) {
    EXPECT_EQ(choice->TableName, "A_RELAT");
    EXPECT_EQ(choice->KeyField, "id_RELAT");
  }

  // Records the table and key in force during the lookup; after the call they are already back to
  // the relation's and could not be seen.
  std::string seenTable;
  core::InstallEventHandler(&identity, ui::evChoiceValueRecord, core::TEventHandler([&](core::TComEvent&) {
    seenTable = identity.TableName + "." + identity.KeyField;
    throw core::EError("Запись не прочитана");
  }));
  // Attached after the handler that throws. That handler then sees O_DOC.КодДокум, so the switch
  // is already in force when it runs, and its exception has to pass through the code that puts
  // A_RELAT back.
  new qel::TChoiceHIdentityCard(identity);
  EXPECT_THROW(identity.ValueRecord(), core::EError);
  EXPECT_EQ(seenTable, "O_DOC.КодДокум");
  EXPECT_EQ(identity.TableName, "A_RELAT");
  EXPECT_EQ(identity.KeyField, "id_RELAT");
  data.Cancel();
}

// Every list the address choice opens carries the offender's address request, even one
// made without the choice's named request; with no category it carries none.
TEST_F(AdmProtocolDisturber, TheAddressRequestGoesWithEveryListOfTheChoice) {
  ui::tCommonViewEditForm& card = Card(ui::rcModify);
  auto& choice = *card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_DisturberAddress");
  choice.Caption = "Адрес нарушителя";
  // Opens the list as a user would and reads its rows while the modal form is up. The form closes
  // with mrCancel, so the field keeps its value. Sorting removes any dependence on the order of
  // the list.
  auto offered = [&] {
    std::vector<std::int64_t> ids;
    port_->Expect(ui::TPromptKind::ModalForm, "Адрес нарушителя",
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (rows.First(); !rows.Eof(); rows.Next())
                      ids.push_back(rows.FieldByName("id_RELAT").AsInteger());
                  }));
    choice.EllipsisClick();
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  ui::TDataSet& data = EditOn(card, 801);
  // With the named request gone, the restriction has to be added when the list opens. It is
  // removed again after the move to 802, so that the second check does not lean on it either.
  choice.RemoveRequest("8AVLIJUO1");
  EXPECT_EQ(offered(), (std::vector<std::int64_t>{1, 2}));
  data.Cancel();
  EditOn(card, 802);
  choice.RemoveRequest("8AVLIJUO1");
  EXPECT_EQ(offered(), (std::vector<std::int64_t>{5}));
  data.Cancel();
  // A new protocol without a category: every relation.
  ui::tCommonViewEditForm& blank = Card(ui::rcInsert);
  auto& blankChoice = *blank.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_DisturberAddress");
  blankChoice.Caption = "Адрес нарушителя";
  // Without a category the offender's kind is unknown, so there is no address type to filter by
  // and no request is set.
  EXPECT_EQ(blankChoice.GetRequest("8AVLIJUO1"), nullptr);
  std::size_t all = 0;
  port_->Expect(
      ui::TPromptKind::ModalForm, "Адрес нарушителя", ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
        all =
            static_cast<std::size_t>(form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet()->RecordCount());
      }));
  blankChoice.EllipsisClick();
  // The five relations seeded above, those to documents included.
  EXPECT_EQ(all, 5u);
  EXPECT_EQ(port_->Problems(), "");
}

// A new bringing-in link started from the card's section saves the protocol first, so the
// link refers to a saved protocol; a link row already being inserted saves it at once.
TEST_F(AdmProtocolDisturber, StartingABringingInLinkSavesTheProtocolFirst) {
  ui::tCommonViewEditForm& card = Card(ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  // The punishment terms are required while enabled; this protocol carries none.
  for (const char* term : {"СуммаШтраф", "Срок(мес)", "Арест(сут)", "Срок(час)", "СрокЗапрет"})
    ui::GetRecordController(&data)->SetFieldEnabled(&card, "NO_PUNISHMENT", term, false);
  data.FieldByName("КодАдмНар.").set_Value(core::Variant(std::int64_t{803}));
  data.FieldByName("Категория").set_Value(core::Variant(1));
  data.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{501}));
  auto& section = *card.FindComponentAs<ui::TSection_Browser>("DOST_ADM");
  ui::TTableBrowserForm links;
  // The browser takes over the dataset, so the reference for the steps below is fetched back from
  // it.
  links.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "DOST_ADM"));
  ui::TDataSet& rows = *links.Browser()->DataSet();
  rows.Open();
  ui::SectionPrepareForm(section, links);
  EXPECT_EQ(data.State(), ui::dsInsert) << "preparing the section saves nothing";
  // Starting the link row is the trigger: the protocol goes from insert to browse state before the
  // link exists.
  rows.Insert();
  EXPECT_EQ(data.State(), ui::dsBrowse);
  // Protocols 801 and 802 plus the new 803, counted by plain SQL so that the card's dataset has no
  // part in the answer.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SU_ADM") + "\""), "3");
  rows.Cancel();

  // Browsing, nothing to save: the link starts as usual.
  rows.Append();
  EXPECT_EQ(rows.State(), ui::dsInsert);
  rows.Cancel();

  // A row-command dataset that is inserting already.
  data.Edit();
  // An unsaved change, so that there is something to save when the event arrives.
  data.FieldByName("Нарушитель").set_Value(core::Variant("Иванов И. И."));
  std::unique_ptr<ui::TDataSet> link = ui::CreateDataSet(Connection(), "DOST_ADM");
  link->Open();
  // This dataset is already in insert state, so the start of an insert can no longer serve as the
  // trigger; the event sent below has to do it.
  link->Insert();
  ui::TPrepareRowCommandDataSetEvent prepared{&rows, link.get(), ui::rcInsert};
  core::SendEvent(&rows, ui::evPrepareRowCommandDataSet, &prepared);
  EXPECT_EQ(data.State(), ui::dsBrowse);
  // Browse state alone would also follow a cancelled edit. Reading the name back from the database
  // shows that the change was stored.
  EXPECT_EQ(ui::CreateDataSetSelector(Connection(), "SU_ADM", {"Нарушитель"},
                                      {{"КодАдмНар.", core::Variant(std::int64_t{803})}})
                ->Fields(0)
                .AsString(),
            "Иванов И. И.");
  link->Cancel();
}

}  // namespace
