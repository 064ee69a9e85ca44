// Manual unification of two persons or two documents: a group of duplicates with its two
// members, the dubious marks of records not assessed yet, and the relation of the duplicate
// type, written in one transaction of the browser's connection under the database's locks.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "identity/assessmentrows.h"
#include "identity/identitycalls.h"
#include "identity/identityhandler.h"
#include "qel/audit/recordidentity.h"
#include "qel/core/relations.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordlist.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"
#include "ui/transaction.h"

namespace qel {

// Shared with list mode, which raises the same error when fewer than two of its records have a
// key.
const char* const SNoKeyValues = "Не удалось получить значение поля %s для выбранных записей";
const char* const SAlreadyUnified = "Записи уже отождествлены. Повторное тождество установить невозможно";
const char* const SUnified = "Записи отождествлены";
const char* const SLockRetryQuestion = "Не удалось блокировать отождествляемые записи. Повторить попытку?";
const char* const SUnificationAborted = "Выполнение отождествления прервано.";
const char* const kManualIdentityMenuFrame = "{C24D4E41-BC4E-40C6-8F70-F19A5BFDA8FD}";

namespace {

// What manual mode needs of a table whose duplicates it records.
struct TManualIdentityKind {
  // Table whose records are unified; its name also decides which browsers get the handler.
  const char* ObjectTable;
  const char* DoublesTable;
  const char* OtherDoublesTable;  // a group of the other kind never counts
  const char* KeyField;
  // Named request that AlreadyUnified runs with the two keys; its rows must offer id_header and
  // the KeyField column.
  const char* CheckRequest;
  // Used both to look for an existing relation and to write a new one, so the two cannot disagree.
  int RelationType;
};

// Each entry names the other's DoublesTable as its OtherDoublesTable. A further kind would need
// more than a new line here, as AlreadyUnified excludes a single other table.
const TManualIdentityKind kManualIdentityKinds[] = {
    {"O_LICO", "DBL_PERS", "DBL_DOC", "КодЛица", "dbl_pers_persons_doubles", 5305},
    {"O_DOC", "DBL_DOC", "DBL_PERS", "КодДокум", "dbl_doc_documents_doubles", 5318},
};

const char* const kDoublesHeadTable = "DBL_HEAD";
const char* const kDoublesHeadSequence = "SEQ_DBL_HEAD";

// One member of the pair: its key in the object table and its accounting object.
struct TUnifiedMember {
  // Both values are non-null for members built by Pair, which lets Whole convert them without a
  // test. Key goes into the group's member rows; Object is used for locks, assessments and
  // relations.
  core::Variant Key;
  core::Variant Object;
};

std::int64_t Whole(const core::Variant& value) { return value.AsInt64(); }

// Releases the manual-linking lock when the unification ends, whatever happened.
class TManualLinkLockRelease {
 public:
  explicit TManualLinkLockRelease(ui::TDravoConnection& connection) : connection_(connection) {}
  // Destructors are noexcept by default, so an exception escaping from here would end the program;
  // hence the catch of everything.
  ~TManualLinkLockRelease() {
    try {
      detail::CallIdentityProcedure(connection_, kEndManualDoublesLockProcedure, {});
    } catch (...) {
      // The lock ends with the transaction; a failed release must not hide the outcome.
    }
  }
  // Copying is ruled out because a second instance would release the lock a second time.
  TManualLinkLockRelease(const TManualLinkLockRelease&) = delete;
  TManualLinkLockRelease& operator=(const TManualLinkLockRelease&) = delete;

 private:
  ui::TDravoConnection& connection_;
};

// Writes one unification as a single unit: DoSetIdentity takes the locks and runs the steps, Pair
// supplies the two members, AlreadyUnified may stop the work, and WriteGroup,
// MarkDubiousUnlessAssessed and Relate write the result.
class TManualSetIdentityHandler : public detail::TIdentityHandler {
 public:
  TManualSetIdentityHandler(ui::TTableBrowserPlugInHost& host, const TManualIdentityKind& kind)
      : detail::TIdentityHandler(host, kManualIdentityMenuFrame), kind_(kind) {}
  const char* ClassName() const override { return "TManualSetIdentityHandler"; }

 private:

  // Returns exactly two members or throws. A record without a key or without an object is skipped,
  // so of three listed records whose second has no object the first and third form the pair. Their
  // order matters later: Relate makes the first the source of the relation.
  std::vector<TUnifiedMember> Pair(ui::TDravoConnection& connection, const std::vector<ui::TRecordListRow>& list) {
    ui::TDataSet* rows = GetDataSet();
    const std::string listKey = rows ? rows->GetRecIDFieldName() : std::string();
    std::vector<TUnifiedMember> pair;
    if (!listKey.empty())
      for (const detail::TListedRecord& record : detail::ReadListedRecords(
               connection, kind_.ObjectTable, listKey, list, {kind_.KeyField, detail::kObjectIdField})) {
        if (record.Values[0].IsEmptyOrNull() || record.Values[1].IsEmptyOrNull()) continue;
        pair.push_back({record.Values[0], record.Values[1]});
        if (pair.size() == 2) break;
      }
    if (pair.size() < 2) throw core::EError(core::Format(SNoKeyValues, {std::string(kind_.KeyField)}));
    return pair;
  }

  // A group of duplicates of this kind that holds both records.
  bool AlreadyUnified(ui::TDravoConnection& connection, const std::vector<TUnifiedMember>& pair) {
    std::unique_ptr<ui::TDataSet> rows =
        detail::OpenIdentityRequest(connection, kind_.CheckRequest, {Whole(pair[0].Key), Whole(pair[1].Key)});
    // A set per header keeps a repeated row from passing for a second member.
    std::map<std::int64_t, std::set<std::int64_t>> groups;
    for (rows->First(); !rows->Eof(); rows->Next())
      groups[rows->FieldByName("id_header").AsInteger()].insert(rows->FieldByName(kind_.KeyField).AsInteger());
    for (const auto& [header, members] : groups) {
      if (members.size() < 2) continue;
      if (ui::CreateDataSetSelector(connection, kind_.OtherDoublesTable, {"id_header"},
                                    {{"id_header", core::Variant(header)}})
              ->IsEmpty())
        return true;
    }
    return false;
  }

  // Opens the table filtered on a null key, so existing rows are not loaded, and returns the data
  // set already in insert state. The caller fills the fields and must call Post. keyField serves
  // the filter alone; its real value still has to be set.
  static std::unique_ptr<ui::TDataSet> NewRowOf(ui::TDravoConnection& connection, const std::string& table,
                                                const char* keyField) {
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(connection, table, {}, {{keyField, core::Variant::Null()}});
    ui::WriteAtOnce(*row);
    row->Append();
    return row;
  }

  // Writes one head row and one row per member, tied together by a header number from the
  // sequence. The caller's transaction covers all three rows, so a failure part-way leaves no
  // half-written group.
  void WriteGroup(ui::TDravoConnection& connection, const std::vector<TUnifiedMember>& pair, core::TDateTime now) {
    const std::int64_t header = connection.GetNextSequenceValue(kDoublesHeadSequence, kDoublesHeadTable);
    std::unique_ptr<ui::TDataSet> head = NewRowOf(connection, kDoublesHeadTable, "id_header");
    head->FieldByName("id_header").set_Value(header);
    head->FieldByName("id_assesm").set_Value(1);
    head->FieldByName("id_type").set_Value(2);
    head->FieldByName("id_state").set_Value(1);
    head->FieldByName("id_united").set_Value(2);
    // Date and time come from the same moment and are stored apart, so they cannot fall on
    // different sides of midnight.
    head->FieldByName("ДатаОтожд").set_Value(core::Variant::FromDateTime(core::DateOf(now)));
    head->FieldByName("ВремяОтожд").set_Value(core::Variant::FromDateTime(core::TimeOf(now)));
    head->FieldByName("ОтвОтожд").set_Value(detail::CurrentUserCode(connection));
    // The head is posted before the member rows, which refer to it by id_header.
    head->Post();
    for (const TUnifiedMember& member : pair) {
      // The record's change stamps are its abstract part's.
      std::unique_ptr<ui::TDataSet> stamps = ui::CreateDataSetSelector(
          connection, "A_OBJEKT", {"ДатаИзмен.", "ВремяИзмен"}, {{detail::kObjectIdField, member.Object}});
      std::unique_ptr<ui::TDataSet> row = NewRowOf(connection, kind_.DoublesTable, "id_header");
      row->FieldByName("id_header").set_Value(header);
      row->FieldByName(kind_.KeyField).set_Value(member.Key);
      // Without a row for the object in A_OBJEKT the two stamp columns stay unset and the member
      // is still written.
      if (!stamps->IsEmpty()) {
        row->FieldByName("ДатаИзмОтж").set_Value(stamps->FieldByName("ДатаИзмен.").get_Value());
        row->FieldByName("ВремИзмОтж").set_Value(stamps->FieldByName("ВремяИзмен").get_Value());
      }
      row->Post();
    }
  }

  // A record with an assessment row (whatever its marks) keeps it.
  static void MarkDubiousUnlessAssessed(ui::TDravoConnection& connection, const core::Variant& object,
                                        core::TDateTime now) {
    // The lookup is by object, not by table key, because assessments are kept per object for both
    // kinds.
    std::unique_ptr<ui::TDataSet> row = detail::OpenAssessmentRow(connection, object);
    if (!row->IsEmpty()) return;
    row->Append();
    row->FieldByName(detail::kObjectIdField).set_Value(object);
    row->FieldByName("id_met_dub").set_Value(1);
    row->FieldByName("Сомнительн").set_Value(true);
    row->FieldByName("Достоверн").set_Value(false);
    row->FieldByName("ОтвСомнит").set_Value(detail::CurrentUserCode(connection));
    row->FieldByName("ДатаСомнит").set_Value(core::Variant::FromDateTime(core::DateOf(now)));
    // Stores the full moment rather than the time of day alone; ReadAssessmentMoment returns such
    // a value unchanged because its whole part is not zero.
    row->FieldByName("ВремяСомн").set_Value(core::Variant::FromDateTime(now));
    row->Post();
  }

  // Adds the relation from the first member to the second unless the request already finds one of
  // this type for the two objects.
  void Relate(ui::TDravoConnection& connection, const std::vector<TUnifiedMember>& pair) {
    if (!detail::OpenIdentityRequest(connection, "a_relat_objects_doubles",
                                     {Whole(pair[0].Object), Whole(pair[1].Object), kind_.RelationType})
             ->IsEmpty())
      return;
    std::unique_ptr<ui::TDataSet> relation = NewRowOf(connection, "A_RELAT", "id_RELAT");
    relation->FieldByName("ТипСвязи").set_Value(kind_.RelationType);
    relation->FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::Today()));
    relation->FieldByName("Связь от").set_Value(pair[0].Object);
    relation->FieldByName("Связь к").set_Value(pair[1].Object);
    // The same relation written meanwhile (a compound-key refusal) is the relation wanted.
    PostWithNoCompoundError(*relation);
  }

  // The order is binding: the manual-linking lock, the pair, the record locks, the check for an
  // existing group, then the writes. An exception at any step leaves before Commit, so the
  // transaction is undone.
  void DoSetIdentity(const std::vector<ui::TRecordListRow>& list) override {
    ui::TDravoConnection* connection = GetConnection();
    core::Contract(connection != nullptr, "Просмотрщик без соединения");
    // Declared before the transaction: the lock is released after the rollback or commit.
    std::optional<TManualLinkLockRelease> release;
    ui::TTransaction transaction(*connection);
    detail::CallIdentityProcedure(*connection, kEnableManualDoublesLockProcedure, {});
    // Armed only after the lock procedure has returned; if that call throws, there is nothing to
    // release.
    release.emplace(*connection);
    const std::vector<TUnifiedMember> pair = Pair(*connection, list);
    // Locks the accounting objects, not the table keys. When the user declines another attempt,
    // the exception ends the whole operation.
    if (!detail::CallIdentityProcedureWithRetry(*connection, kLockRecordsProcedure,
                                                {Whole(pair[0].Object), Whole(pair[1].Object)}, SLockRetryQuestion))
      throw core::EError(SUnificationAborted);
    // Checked after the records are locked and before anything is written, so the answer is not
    // taken from a state the locks did not yet cover.
    if (AlreadyUnified(*connection, pair)) {
      // Ends the transaction before the warning appears, so that it does not stay open while the
      // message waits.
      transaction.Rollback();
      ui::MessageDlg(ui::mtWarning, SAlreadyUnified);
      return;
    }
    // One moment serves the group and both assessments, so their stamps agree.
    const core::TDateTime now = core::Now();
    WriteGroup(*connection, pair, now);
    for (const TUnifiedMember& member : pair) MarkDubiousUnlessAssessed(*connection, member.Object, now);
    Relate(*connection, pair);
    transaction.Commit();
    ui::MessageDlg(ui::mtInformation, SUnified);
  }

  // Refers to an element of kManualIdentityKinds, which has static lifetime and so outlives the
  // handler.
  const TManualIdentityKind& kind_;
};

}  // namespace

namespace detail {

// The manual-mode handler of a browser over O_LICO or O_DOC; nothing for another table.
void AddManualSetIdentityHandler(ui::TTableBrowserPlugInHost& host) {
  std::string table;
  if (!ui::TryGetTableName(host.DataSet(), table)) return;
  // The name comparison ignores case, and the return after the first match gives a browser at most
  // one manual handler.
  for (const TManualIdentityKind& kind : kManualIdentityKinds)
    if (core::SameText(kind.ObjectTable, table)) {
      host.AddPlugIn<TManualSetIdentityHandler>(kind);
      return;
    }
}

}  // namespace detail
}  // namespace qel
