// Modify and view of a relation row of a link section: the card shown is the related
// object's card, with the relation frame on top of it (relationcontrol.h).
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/checkerrights.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/relations.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/relationcard.h"
#include "qel/objects/relationcontrol.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

// The object dataset of the command owns the synchroniser, which owns the relation dataset
// its card's frame edits.
constexpr const char* kRedirectSynchronizerAttr = "RELATSYNCHRO";
constexpr const char* kRedirectRelationIdField = "id_RELAT";
constexpr const char* kRedirectObjectCodeField = "КодОбъекта";

// A relation of a type that may not be chosen ("Выбирать" false, not merely unset) stays as
// it is; so does one shown from an event card whose event went to another register entry.
class TRelationRecordGuard : public core::TWBaseClass {
 public:
  TRelationRecordGuard(ui::TDataSetRecordController& controller, ui::TDataSet& rows)
      : controller_(controller), rows_(&rows) {
    core::CloseSelf(this, &controller);
    core::InstallEventHandler(&controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TRelationRecordGuard::OnPrepareRecord));
  }
  const char* ClassName() const override { return "TRelationRecordGuard"; }

 private:
  void OnPrepareRecord(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet& relation = controller_.DataSet();
    bool readOnly = false;
    ui::TField* type = relation.FindField("ТипСвязи");
    ui::TDravoConnection* connection = relation.GetDBConnection();
    if (type && connection && !type->IsNull()) {
      bool found = false;
      const std::vector<dataschema::TFieldValue> row =
          detail::SelectFirstRow(*connection, snSPR045, {"Выбирать"}, "ТипСвязи", type->get_Value(), &found);
      readOnly = found && row[0].HasData() && !row[0].AsVariant().AsBool();
    }
    if (!readOnly && rows_) readOnly = IsDataSetInContextOfEventAddedToAnotherKUSP(*rows_.Get());
    controller_.SetRecordReadOnly(readOnly);
  }

  ui::TDataSetRecordController& controller_;
  core::TSafeRef<ui::TDataSet> rows_;
};

// Posts the relation row when the card closes with OK and drops its edit otherwise; a post
// a validator refuses keeps the card open.
class TRelationPostOnClose : public ui::TCommonViewEditFormHandler {
 public:
  TRelationPostOnClose(ui::tCommonViewEditForm& form, ui::TDataSet& relation)
      : TCommonViewEditFormHandler(form), relation_(&relation) {
    core::InstallEventHandler(&form, ui::evFormCloseQuery, core::EventMethod(this, &TRelationPostOnClose::OnClose));
  }
  const char* ClassName() const override { return "TRelationPostOnClose"; }

 private:
  void OnClose(core::TComEvent& event) {
    core::PassEvent(event);
    auto* query = event.DataAs<ui::TCloseQueryEvent>();
    ui::TDataSet* relation = relation_.Get();
    if (!query || !query->CanClose || !relation) return;
    if (relation->State() != ui::dsEdit && relation->State() != ui::dsInsert) return;
    if (query->ModalResult != ui::mrOk) {
      relation->Cancel();
      return;
    }
    if (!ui::CreateRecordController(*relation).Post()) query->CanClose = false;
  }

  core::TSafeRef<ui::TDataSet> relation_;
};

// Waits for the card asked for from the relation rows ("KBLJZL3XK"), has the related
// object's card made and embeds the relation frame into it (once); lives as long as the
// command's dataset.
class TRelationFrameEmbedder : public core::TWBaseClass {
 public:
  TRelationFrameEmbedder(ui::TDataSet& commandDataSet, ui::TDataSet& rows, ui::TDataSet& relation,
                         ui::TRowCommand command)
      : rows_(&rows),
        relation_(&relation),
        command_(command),
        handler_(core::EventMethod(this, &TRelationFrameEmbedder::OnCreateForm)) {
    core::CloseSelf(this, &commandDataSet);
    core::InstallAppEventHandler(ui::evCreateDataChangeForm, handler_);
  }
  ~TRelationFrameEmbedder() override { Uninstall(); }
  const char* ClassName() const override { return "TRelationFrameEmbedder"; }

 private:
  void Uninstall() {
    if (!installed_) return;
    installed_ = false;
    core::RemoveAppEventHandler(ui::evCreateDataChangeForm, handler_);
  }
  void OnCreateForm(core::TComEvent& event) {
    auto* create = event.DataAs<ui::TCreateDataChangeFormEvent>();
    ui::TDataSet* relation = relation_.Get();
    if (!installed_ || !create || !rows_ || !relation || create->Source != rows_.Get()) {
      core::PassEvent(event);
      return;
    }
    // The card is the related object's own: its frame follows the object's table, not the
    // relation rows the command came from.
    create->Source = nullptr;
    core::PassEvent(event);
    create->Source = rows_.Get();
    if (!create->Form) return;
    Uninstall();
    Embed(*create->Form, *relation);
  }
  void Embed(ui::tCommonViewEditForm& form, ui::TDataSet& relation) {
    form.Root().Add(std::make_unique<ui::TDataSourceComponent>(kRelationFrameDataSource))->LinkedDataSet = &relation;
    ui::TComponent* panel = form.FindComponent("Panel_Main");
    if (!panel) panel = &form.Root();
    auto frame = std::make_unique<ui::TFrame>("Frame1");
    frame->Align = ui::alTop;
    frame->AutoSize = true;
    frame->Top = -1;  // ahead of the card's own top bands
    if (!ui::LoadFrameResource(kRelationFrameResource, *frame))
      throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {kRelationFrameResource}));
    panel->Add(std::move(frame));
    panel->Realign();
    ui::TDataSetRecordController& controller = ui::CreateRecordController(relation);
    controller.PrepareRecord();
    ui::TDravoConnection* connection = relation.GetDBConnection();
    const bool mayEdit =
        connection && HoldsUserTableRight(*connection, std::string(snA_RELAT), kRelationEditTableRight);
    if (command_ == ui::rcView || form.ReadOnly() || !mayEdit) {
      controller.SetChangeEnabled(false);
    } else if (controller.CanChangeRecord()) {
      relation.Edit();
      form.AddHandler(std::make_unique<TRelationPostOnClose>(form, relation));
    }
    PrepareRelationForm(form, &relation);
  }

  core::TSafeRef<ui::TDataSet> rows_;
  core::TSafeRef<ui::TDataSet> relation_;
  ui::TRowCommand command_;
  core::TEventHandler handler_;
  bool installed_ = true;
};

}  // namespace

void TBrwHRelations::OnCreateRowCommandDataSet(core::TComEvent& event) {
  auto* create = event.DataAs<ui::TCreateRowCommandDataSetEvent>();
  if (!create || !create->Source || (create->RowCommand != ui::rcModify && create->RowCommand != ui::rcView)) return;
  ui::TDataSet& rows = *create->Source;
  ui::TDravoConnection* connection = rows.GetDBConnection();
  if (!connection || !rows.Active() || rows.IsEmpty()) return;
  event.Handled = true;
  std::unique_ptr<ui::TDataSet> object = ui::CreateDataSet(*connection, GetDBObjectNameByTableName(relatedTable_));
  // The relation row on a dataset of its own, so that the card edits it beside its object.
  auto relation = ui::CreateDataSet(*connection, std::string(snA_RELAT));
  ui::TDataSet& relationRow = *relation;
  auto synchronizer = std::make_unique<TObjectRelationSynchronizer>(rows, *object, std::move(relation),
                                                                    GetRelFieldTo(*connection, ownerTable_, relatedTable_),
                                                                    relatedTable_);
  TObjectRelationSynchronizer& sync = *synchronizer;
  object->set_Attr(kRedirectSynchronizerAttr, synchronizer.release(), true);
  sync.SynchronizeSlave();
  // A related object that is gone, or a relation row deleted meanwhile, ends the command silently.
  if (!sync.SlaveOnRelatedObject() || !sync.RelationOnRow()) throw ui::EAbort();
  relationRow.set_Attr(kAttrRelationsChangeable, core::Variant(true));
  for (const char* attr : {kRelationOwnerTableAttr, kRelationRelatedTableAttr})
    relationRow.set_Attr(attr, rows.get_Attr(attr));
  new TRelationRecordGuard(ui::CreateRecordController(relationRow), rows);
  new TRelationFrameEmbedder(*object, rows, relationRow, create->RowCommand);
  create->Result = object.get();
  create->Owned = std::move(object);
}

// ---- the synchroniser of the relation rows with the related object's card

TObjectRelationSynchronizer::TObjectRelationSynchronizer(ui::TDataSet& rows, ui::TDataSet& object,
                                                         std::unique_ptr<ui::TDataSet> relation,
                                                         std::string otherObjectField, std::string relatedTable)
    : TScrollingSynchronizer(rows, object),
      relation_(std::move(relation)),
      otherObjectField_(std::move(otherObjectField)),
      relatedTable_(std::move(relatedTable)) {}

TObjectRelationSynchronizer::~TObjectRelationSynchronizer() = default;

void TObjectRelationSynchronizer::DoBeforeScroll() {
  // What the card's frame changed on the row it showed is written, or dropped when nothing
  // changed, before the frame shows the next one.
  if (relation_->State() != ui::dsEdit && relation_->State() != ui::dsInsert) return;
  bool changed = false;
  for (int i = 0; i < relation_->FieldCount() && !changed; ++i) changed = relation_->Fields(i).FieldChanged();
  if (changed)
    ui::CreateRecordController(*relation_).Post();
  else
    relation_->Cancel();
}

void TObjectRelationSynchronizer::DoDirectSynchronization() {
  ui::TDataSet& rows = *Master();
  ui::TDataSet& object = *Slave();
  relation_->SyncByKeyValue(kRedirectRelationIdField, rows.FieldByName(kRedirectRelationIdField).get_Value());
  // The frame's rules (a type that may not be chosen keeps its row read-only) apply anew.
  if (ui::TDataSetRecordController* controller = ui::GetRecordController(relation_.get())) controller->PrepareRecord();
  const core::Variant code = rows.FieldByName(otherObjectField_).get_Value();
  // A database object knows its record-id fields once it has opened.
  if (!object.Active()) object.OpenEmpty();
  if (!related_) related_ = ui::CreateDataSet(*rows.GetDBConnection(), relatedTable_);
  related_->SyncByKeyValue(kRedirectObjectCodeField, code);
  if (related_->IsEmpty()) {
    // Nothing to show: the card's dataset holds no record rather than another object's.
    object.SyncByKeyValue(kRedirectObjectCodeField, code);
    return;
  }
  object.SyncByRecID(related_->GetRecId());
}

bool TObjectRelationSynchronizer::SlaveOnRelatedObject() const {
  ui::TDataSet* object = Slave();
  ui::TDataSet* rows = Master();
  return object && rows && object->Active() && !object->IsEmpty() &&
         object->FieldByName(kRedirectObjectCodeField).get_Value() == rows->FieldByName(otherObjectField_).get_Value();
}

bool TObjectRelationSynchronizer::RelationOnRow() const { return relation_->Active() && !relation_->IsEmpty(); }

}  // namespace qel
