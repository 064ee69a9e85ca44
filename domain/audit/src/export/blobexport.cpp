/*
 * Decides which source handler an export gets when a field's content leaves the program, and fills
 * the audit rows for exported pictures. OnAuditProtocolContexts answers the framework's request
 * for contexts: it creates a protocol context on the owner and attaches either the audit row
 * source or the image source. The image source then waits for the two fill events of that context,
 * first for the audit event row and later for the export row. It reads its field at that moment,
 * so the field and its dataset must still stand on the exported record.
 */
#include <memory>

#include "core/casefold.h"
#include "core/events.h"
#include "core/files.h"
#include "core/format.h"
#include "core/streams.h"
#include "dataschema/schemaspec.h"
#include "image/jpeglimit.h"
#include "image/qelimageutils.h"
#include "qel/audit/exportprotocol.h"
#include "sqlaudit/sqlauditparts.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectdescription.h"

namespace qel {

namespace {

// Applies to pictures that are not JPEG yet; JPEG content skips this conversion and goes straight
// to the size limit.
constexpr int kConversionQuality = 90;
const char* const kPhotoTable = "OB_PHOTO";
const char* const kFileTable = "OB_FILE";

// Turns the framework's EWException into an empty name, which both callers treat as no table;
// other exceptions pass through.
std::string TableOf(ui::TDataSet& dataSet) {
  try {
    return dataSet.GetTableName();
  } catch (const core::EWException&) {
    return {};
  }
}

// The picture as a JPEG of at most the protocol's limit; false when it cannot be made.
bool LimitedJpeg(const core::Bytes& content, core::Bytes& jpeg) {
  // The result counts only when true is returned: after a failed size limit jpeg may already hold
  // the unreduced picture. Exceptions become false too, so a damaged picture does not stop the
  // audit record.
  try {
    core::TMemoryStream source(content);
    if (!image::IsImageFormatSupported(source)) return false;
    if (image::IsImageFormatJPEG(source)) {
      jpeg = content;
    } else {
      std::unique_ptr<core::TFileStream> converted = core::CreateTempFileStream();
      if (!image::ForceConvertToJPEG(source, *converted, kConversionQuality)) return false;
      jpeg = converted->ReadToEnd();
    }
    return image::LimitJpegSize(jpeg, kProtocolJpegLimit);
  } catch (const std::exception&) {
    return false;
  }
}

// Gives the first record id field, so a composite key is represented by its first part. The result
// is empty without a schema, for a table the schema does not know and for one without id fields.
std::string PrimaryKeyField(ui::TDravoConnection& connection, const std::string& table) {
  dataschema::ITableSpecPtr spec;
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  if (!schema || !schema->TryGetTableSpec(table, spec) || spec->RecordIdFieldNames().empty()) return {};
  return spec->RecordIdFieldNames().front();
}

// Passes the event on first, then adds its own context. The audit table is tested before the
// content kind, so a JPEG held in AUDIT_EV is recorded as a copy of that audit event and not as a
// picture. A context is created only inside a matching branch, so other fields leave the owner
// untouched.
void OnAuditProtocolContexts(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuditProtocolContextsData>();
  if (!data || !data->Owner || !data->Field) return;
  ui::TDataSet& dataSet = data->Field->DataSet();
  const std::string table = TableOf(dataSet);
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (table.empty() || !connection) return;
  if (core::SameTextLatin(table, "AUDIT_EV")) {
    thndProtocolContextAuditDSSrc::Create(tQelProtocolContext::Create(*connection, *data->Owner), dataSet);
  } else if (data->KindId == ui::kJpegImageKindId) {
    thndProtocolContextImageBlobDSSrc::Create(tQelProtocolContext::Create(*connection, *data->Owner), *data->Field);
  }
}

}  // namespace

thndProtocolContextImageBlobDSSrc& thndProtocolContextImageBlobDSSrc::Create(tQelProtocolContext& context,
                                                                             ui::TField& blob) {
  // The caller gets a reference and must not delete it: CloseSelf ties the object's life to the
  // context.
  return *new thndProtocolContextImageBlobDSSrc(context, blob);
}

thndProtocolContextImageBlobDSSrc::thndProtocolContextImageBlobDSSrc(tQelProtocolContext& context, ui::TField& blob)
    : context_(context), blob_(blob) {
  core::InstallEventHandler(&context, evFillProtocolEvent,
                            core::EventMethod(this, &thndProtocolContextImageBlobDSSrc::OnFillEvent));
  core::InstallEventHandler(&context, evFillProtocolExport,
                            core::EventMethod(this, &thndProtocolContextImageBlobDSSrc::OnFillExport));
  core::CloseSelf(this, &context);
}

// Three outcomes by source table: OB_PHOTO stores the picture itself, OB_FILE stores a text
// describing the object, and any other table gets just its name in the description.
void thndProtocolContextImageBlobDSSrc::OnFillEvent(core::TComEvent& event) {
  auto* fill = event.DataAs<TFillProtocolEventData>();
  ui::TDataSet& row = *fill->Event;
  ui::TDataSet& source = blob_.DataSet();
  const std::string table = TableOf(source);
  if (table.empty()) return core::PassEvent(event);
  const bool photo = core::SameTextLatin(table, kPhotoTable);
  if (photo || core::SameTextLatin(table, kFileTable)) {
    // An error record skips the conversion because WriteEvent puts the error text into Binary
    // afterwards.
    if (!fill->ErrorRecord && photo) {
      core::Bytes jpeg;
      // A picture that cannot be converted leaves the row without description and content kind.
      if (!LimitedJpeg(blob_.AsBytes(), jpeg)) return core::PassEvent(event);
      row.FieldByName("Binary").set_Value(core::Variant(jpeg));
      row.FieldByName("КодСодБинД").set_Value(core::Variant(kContentJpeg));
    }
    const core::Variant object = source.FieldByName("КодОбъекта").get_Value();
    std::string description;
    // When no description is found, a photo row keeps its picture but gets no description, and a
    // file row gets neither text nor content kind.
    if (ui::TryGetObjectDescription(context_.Connection, "A_OBJEKT", "КодОбъекта", object, description)) {
      const std::string keyField = PrimaryKeyField(context_.Connection, table);
      // The test for an empty keyField keeps FieldByName from being asked for a nameless field;
      // the text is then just " = ".
      const std::string key =
          keyField + " = " + (keyField.empty() ? std::string() : source.FieldByName(keyField).AsString());
      const std::string owner = "Код объекта = " + object.AsString();
      // With key field K = 15 and object 7 this gives "Изображение(K = 15, Код объекта = 7): "
      // followed by the object's description.
      row.FieldByName("ОписСобАуд").set_Value(core::Variant(core::Format("Изображение(%s, %s): %s",
                                                                          {key, owner, description})));
      // The file itself is not copied into the audit row: Binary gets three lines, key, owner and
      // description, marked as text.
      if (!photo && !fill->ErrorRecord) {
        const std::string text = key + "\r\n" + owner + "\r\n" + description;
        row.FieldByName("Binary").set_Value(core::Variant(core::Bytes(text.begin(), text.end())));
        row.FieldByName("КодСодБинД").set_Value(core::Variant(kContentText));
      }
    }
  } else {
    row.FieldByName("ОписСобАуд").set_Value(core::Variant("Изображение: " + table));
  }
  core::PassEvent(event);
}

// Marks the export row as copied from a blob; ПредшСобыт stays unset, since no earlier audit event
// is involved.
void thndProtocolContextImageBlobDSSrc::OnFillExport(core::TComEvent& event) {
  event.DataAs<TFillProtocolExportData>()->Export->FieldByName("ОткудКопир").set_Value(core::Variant(kCopySourceBlob));
  core::PassEvent(event);
}

namespace detail {

core::TEventHandler BlobExportContextsHandler() { return core::ProcToEventHandler(&OnAuditProtocolContexts); }

}  // namespace detail

}  // namespace qel
