/*
 * Builds PostgreSQL DDL as plain strings; nothing here opens a connection or runs a statement.
 * GeneratePostgresDdl joins the pieces in the order they have to run: helper functions, then
 * tables, then sequences. Column text comes from one place, PgColumnDefinition, whether it ends up
 * in CREATE TABLE or ALTER TABLE, and it takes the type from PostgresColumnType and the filler
 * value from PostgresEmptyDefault. Index statements are left to detail::IndexDdl, told which
 * engine to write for.
 */
#include "dataschema/schemaddl_pg.h"

#include "dataschema/schemaddl.h"

#include <set>

#include "core/casefold.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "indexddl.h"

namespace dataschema {

namespace {

// PostgreSQL folds unquoted names to lower case, so a name created here in upper case can be
// reached only by a query that quotes it too.
std::string PgQuoted(const std::string& id) { return DoubleQuoteIdentifier(id); }

// Takes field names of the dictionary and writes native names. FieldByName throws core::EError for
// an unknown field, so a key that names a missing field stops the generation instead of giving
// broken SQL.
std::string PgNativeList(const ITableSpec& table, const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) {
    if (!out.empty()) out += ", ";
    out += PgQuoted(table.FieldByName(f)->NativeName());
  }
  return out;
}

// The result starts with two spaces, which GeneratePostgresAddColumnDdl counts on when it cuts one
// off. A record id is NOT NULL without a default, so an insert must supply it.
std::string PgColumnDefinition(const IFieldSpec& f, bool inForeignKey) {
  const std::string& t = f.TypeId();
  std::string col = PgQuoted(f.NativeName());
  std::string out = "  " + col + " " + PostgresColumnType(t, f.Size());
  // A foreign key column outside the record id stays nullable and gets no default: a filler such
  // as 0 would have to exist in the referenced table, and ON DELETE SET NULL could not work on a
  // NOT NULL column.
  if (f.IsRecordId()) {
    out += " NOT NULL";
  } else if (!inForeignKey) {
    // The type's filler value is handed over along with the field. An empty answer means no
    // default, and the column is then left nullable.
    std::string def = ColumnDefaultLiteral(f, PostgresEmptyDefault(t));
    if (!def.empty()) out += " NOT NULL DEFAULT " + def;
  }
  // The column is a smallint, so the range has to be enforced separately. A NULL passes a CHECK,
  // so this does not make the column required.
  if (IsBooleanDataType(t)) out += " CHECK(" + col + " IN (0, 1))";
  return out;
}

// The functions run with Oracle's meanings; STRICT gives NULL for a NULL argument.
const char* const kPgFunctions = R"sql(DO $$ BEGIN
  EXECUTE format('ALTER DATABASE %I SET search_path = public, pg_catalog', current_database());
END $$;
SET search_path = public, pg_catalog;
CREATE OR REPLACE FUNCTION public.add_months(d timestamp, n numeric) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
  SELECT CASE
    WHEN date_trunc('day', d) = date_trunc('month', d) + interval '1 month - 1 day'
      THEN date_trunc('month', d + make_interval(months => trunc(n)::int)) + interval '1 month - 1 day'
           + (d - date_trunc('day', d))
    ELSE d + make_interval(months => trunc(n)::int)
  END
$$;
CREATE OR REPLACE FUNCTION public.trunc_date(d timestamp, fmt text) RETURNS timestamp(0)
  LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
  CASE upper(fmt)
    WHEN 'YYYY' THEN RETURN date_trunc('year', d);
    WHEN 'Q' THEN RETURN date_trunc('quarter', d);
    WHEN 'MM' THEN RETURN date_trunc('month', d);
    WHEN 'IW' THEN RETURN date_trunc('week', d);
    WHEN 'DD' THEN RETURN date_trunc('day', d);
    ELSE RAISE EXCEPTION 'TRUNC_DATE: неизвестный формат "%"', fmt USING ERRCODE = '22023';
  END CASE;
END $$;
CREATE OR REPLACE FUNCTION public.last_day(d timestamp) RETURNS timestamp(0)
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
  SELECT date_trunc('month', d) + interval '1 month - 1 day'
$$;
CREATE OR REPLACE FUNCTION public.regexp_like(x text, p text, flags text DEFAULT '') RETURNS boolean
  LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  ci boolean := false;
  dotnl boolean := false;
  ml boolean := false;
  f text;
BEGIN
  IF x IS NULL OR p IS NULL THEN RETURN NULL; END IF;
  FOR i IN 1 .. coalesce(length(flags), 0) LOOP
    CASE substr(flags, i, 1)
      WHEN 'i' THEN ci := true;
      WHEN 'c' THEN ci := false;
      WHEN 'n' THEN dotnl := true;
      WHEN 'm' THEN ml := true;
      ELSE RAISE EXCEPTION 'REGEXP_LIKE: неизвестный флаг "%"', substr(flags, i, 1) USING ERRCODE = '22023';
    END CASE;
  END LOOP;
  -- Oracle's "." stops at a line break unless 'n'; its ^ and $ match inside only with 'm'.
  f := CASE WHEN dotnl AND ml THEN 'w' WHEN dotnl THEN 's' WHEN ml THEN 'n' ELSE 'p' END;
  -- Under "C" character classes and letter case would know ASCII only.
  RETURN pg_catalog.regexp_like(x COLLATE "C.utf8", p, f || CASE WHEN ci THEN 'i' ELSE 'c' END);
END $$;
CREATE OR REPLACE VIEW "DUAL" ("DUMMY") AS SELECT CAST('X' AS varchar(1));
-- The approximate-age note of an appearance description ("30", "25-30", "около 30"), moved on
-- by the whole years from its description date to today, against the bounds (a null one is
-- open): 1 when the ranges meet, 0 otherwise and for a note of any other form.
CREATE SCHEMA IF NOT EXISTS identification_toolkit;
CREATE OR REPLACE FUNCTION identification_toolkit.approximateagebetween(note text, described timestamp, age_from numeric,
                                                             age_to numeric, today timestamp) RETURNS integer
  LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
  t text;
  lo integer;
  hi integer;
  moved integer;
BEGIN
  IF note IS NULL OR described IS NULL OR today IS NULL OR described <= TIMESTAMP '1872-01-01 00:00:00' THEN
    RETURN 0;
  END IF;
  t := btrim(note, E' \t\r\n');
  IF t ~ '^[0-9]{1,3}$' THEN
    lo := t::integer;
    hi := lo;
  ELSIF t ~ '^[0-9]{1,3}-[0-9]{1,3}$' THEN
    lo := split_part(t, '-', 1)::integer;
    hi := split_part(t, '-', 2)::integer;
    IF lo > hi THEN RETURN 0; END IF;
  ELSIF lower(t COLLATE "C.utf8") ~ '^около +[0-9]{1,3}$' THEN
    hi := substring(t from '[0-9]+$')::integer;
    lo := greatest(0, hi - 3);
    hi := hi + 3;
  ELSE
    RETURN 0;
  END IF;
  moved := greatest(0, extract(year from age(date_trunc('day', today), date_trunc('day', described)))::integer);
  IF age_from IS NOT NULL AND hi + moved < age_from THEN RETURN 0; END IF;
  IF age_to IS NOT NULL AND lo + moved > age_to THEN RETURN 0; END IF;
  RETURN 1;
END $$;
-- The text of an audit event's binary data (its bytes as UTF-8), for the working tables; an
-- archive's pair carries the archive number, at least three digits, and is made with the
-- archive's tables: SELECT nax_make_audit_archive_text_functions(N).
CREATE OR REPLACE FUNCTION public."gettextfrombindataaudit$proc"(data bytea) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT convert_from(data, 'UTF8') $$;
CREATE OR REPLACE FUNCTION public."gettextfrombindataaudit$func"(data bytea) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT convert_from(data, 'UTF8') $$;
CREATE OR REPLACE FUNCTION public.nax_make_audit_archive_text_functions(archive integer) RETURNS void
  LANGUAGE plpgsql AS $$
DECLARE
  number text;
  kind text;
BEGIN
  IF archive IS NULL OR archive < 1 OR archive > 999999 THEN
    RAISE EXCEPTION 'Некорректный номер архива аудита "%"', archive USING ERRCODE = '22023';
  END IF;
  number := lpad(archive::text, greatest(3, length(archive::text)), '0');
  FOREACH kind IN ARRAY ARRAY['proc', 'func'] LOOP
    EXECUTE format('CREATE OR REPLACE FUNCTION public.%I(data bytea) RETURNS text '
                   'LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS %L',
                   'gettxtfrombinaud$' || kind || number, 'SELECT convert_from(data, ''UTF8'')');
  END LOOP;
END $$;
)sql";

}  // namespace

// The first matching test decides, so the order matters: blobs are taken out before the text
// tests, and a size of zero or less falls through to unlimited text. COLLATE "C" compares by
// bytes, which keeps sorting and index order independent of the server's locale.
std::string PostgresColumnType(const std::string& t, int size) {
  if (IsIntegerDataType(t)) return "bigint";
  if (IsBooleanDataType(t)) return "smallint";
  if (IsFloatDataType(t)) return "double precision";
  if (FieldTypeIDIs(t, {kFieldTypeBlob})) return "bytea";
  if (IsDateTimeDataType(t)) return "timestamp(0) without time zone";
  // The length is doubled for codes: Size 5 gives varchar(10). Even Size 1 gives varchar(2), which
  // holds the two-character filler '00' of PostgresEmptyDefault.
  if (IsCodeDataType(t) && size > 0) return "varchar(" + std::to_string(2 * size) + ") COLLATE \"C\"";
  if (IsTextDataType(t) && !IsLobDataType(t) && size > 0) return "varchar(" + std::to_string(size) + ") COLLATE \"C\"";
  return "text COLLATE \"C\"";  // MEMO, and text or codes of no size
}

// An empty result means that the type has no filler. The LOB test comes first so that a type
// counted as both LOB and text gets none, rather than the single space.
std::string PostgresEmptyDefault(const std::string& t) {
  if (IsLobDataType(t)) return "";
  if (IsTextDataType(t)) return "' '";
  // The age function in kPgFunctions returns 0 for a description date at or before this moment, so
  // a row holding the filler counts as undated there. Change both together.
  if (IsDateTimeDataType(t)) return "TIMESTAMP '1872-01-01 00:00:00'";
  if (IsCodeDataType(t)) return "'00'";
  if (IsNumericDataType(t) || IsBooleanDataType(t)) return "0";
  return "";
}

// The script can be run again on the same database, since its objects are made with OR REPLACE or
// IF NOT EXISTS. ALTER DATABASE affects later sessions only, hence the separate SET for the
// current one, and it needs the database owner or a superuser. With public ahead of pg_catalog, an
// unqualified regexp_like finds the wrapper before a built-in function with the same arguments.
std::string GeneratePostgresFunctionsDdl() { return kPgFunctions; }

std::string GeneratePostgresTableDdl(const IDBSchemaSpec& schema, const ITableSpec& table) {
  // Filled from all the keys before any column is written, because a column's definition depends
  // on whether some key uses it.
  std::set<std::string, core::TextLess> fkFields;
  for (const TForeignKeySpec& k : table.ForeignKeys()) fkFields.insert(k.Fields.begin(), k.Fields.end());

  std::vector<std::string> lines;
  for (const IFieldSpecPtr& f : table.Fields()) lines.push_back(PgColumnDefinition(*f, fkFields.count(f->Name()) > 0));
  if (!table.RecordIdFieldNames().empty())
    lines.push_back("  PRIMARY KEY (" + PgNativeList(table, table.RecordIdFieldNames()) + ")");
  for (const TForeignKeySpec& k : table.ForeignKeys()) {
    ITableSpecPtr ref = GetTableSpecByName(schema, k.RefTable);
    // A key without RefFields points at the record id of the referenced table. The order of the
    // two lists pairs the columns, so it must be the same in both.
    const std::vector<std::string>& refFields = k.RefFields.empty() ? ref->RecordIdFieldNames() : k.RefFields;
    std::string line = "  ";
    if (!k.Name.empty()) line += "CONSTRAINT " + PgQuoted(k.Name) + " ";
    line += "FOREIGN KEY (" + PgNativeList(table, k.Fields) + ") REFERENCES " + PgQuoted(ref->NativeName()) + " (" +
            PgNativeList(*ref, refFields) + ")";
    // NoAction adds no clause, as PostgreSQL's own default is NO ACTION.
    if (k.OnDelete == TDeleteAction::Cascade) line += " ON DELETE CASCADE";
    if (k.OnDelete == TDeleteAction::SetNull) line += " ON DELETE SET NULL";
    lines.push_back(line);
  }
  std::string ddl = "CREATE TABLE " + PgQuoted(table.NativeName()) + " (\n";
  for (std::size_t i = 0; i < lines.size(); ++i) ddl += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
  ddl += ");\n";

  for (const IFieldSpecPtr& f : table.Fields()) {
    if (f->IsUnique())
      ddl += "CREATE UNIQUE INDEX " + PgQuoted("UQ_" + table.NativeName() + "_" + f->NativeName()) + " ON " +
             PgQuoted(table.NativeName()) + " (" + PgQuoted(f->NativeName()) + ");\n";
  }
  // Named keys are counted too: if the first key has a name and the second has none, the second
  // becomes UK_<table>_2. Putting a key in front of an unnamed one therefore changes the generated
  // name.
  int n = 0;
  for (const TUniqueKeySpec& k : table.UniqueKeys()) {
    ++n;
    std::string name = k.Name.empty() ? "UK_" + table.NativeName() + "_" + std::to_string(n) : k.Name;
    ddl += "CREATE UNIQUE INDEX " + PgQuoted(name) + " ON " + PgQuoted(table.NativeName()) + " (" +
           PgNativeList(table, k.Fields) + ");\n";
  }
  for (const TIndexSpec& k : table.Indexes()) ddl += GeneratePostgresIndexDdl(table, k);
  return ddl;
}

std::string GeneratePostgresIndexDdl(const ITableSpec& table, const TIndexSpec& index) {
  return detail::IndexDdl(table, index, detail::TDdlEngine::Postgres);
}

std::string GeneratePostgresRepeatedIndexKeySql(const ITableSpec& table, const TIndexSpec& index) {
  return detail::IndexRepeatedKeySql(table, index, detail::TDdlEngine::Postgres);
}

// The name is upper-cased before quoting, so a sequence given as doc_seq is created as "DOC_SEQ"
// and must be quoted in that spelling.
std::string GeneratePostgresSequenceDdl(const TSequenceSpec& s) {
  return "CREATE SEQUENCE " + PgQuoted(core::UpperCaseLatin(s.Name)) + " START WITH " + std::to_string(s.StartValue) +
         ";\n";
}

// Existing rows take the column's default. A field without one that is part of the record id comes
// out as bare NOT NULL, which PostgreSQL refuses on a table that has rows. Keys and indexes on the
// field need statements of their own.
std::string GeneratePostgresAddColumnDdl(const ITableSpec& table, const IFieldSpec& field) {
  return "ALTER TABLE " + PgQuoted(table.NativeName()) + " ADD COLUMN" + PgColumnDefinition(field, false).substr(1) +
         ";\n";
}

std::string GeneratePostgresDdl(const IDBSchemaSpec& schema) {
  std::string ddl = GeneratePostgresFunctionsDdl();
  // Foreign keys are written inside CREATE TABLE, so a referenced table must come earlier in
  // schema.Tables() than the tables pointing at it.
  for (const ITableSpecPtr& table : schema.Tables()) ddl += GeneratePostgresTableDdl(schema, *table);
  for (const TSequenceSpec& s : schema.Sequences()) ddl += GeneratePostgresSequenceDdl(s);
  return ddl;
}

}  // namespace dataschema
