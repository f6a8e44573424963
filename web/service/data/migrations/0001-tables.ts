// The service's tables and indexes as the fourth layout of the SQLite file
// has them, for both engines. Whole numbers are 64-bit on PostgreSQL (ids
// come from one counter; instants in milliseconds pass 2^31), flags stay 0
// and 1 on both, so a row reads back alike wherever it is kept.
import { sql, type Kysely } from "kysely";
import { engineOf } from "../dialect";

type Kind = "integer" | "real" | "text" | "blob";
interface Column {
  name: string;
  kind: Kind;
  notNull?: boolean;
  primaryKey?: boolean;
  unique?: boolean;
  defaultTo?: number;
}

interface Table {
  name: string;
  columns: Column[];
  primaryKey?: string[];
  unique?: string[][];
  /** A SQLite table keyed by its primary key alone (no row id). */
  withoutRowid?: boolean;
}

const c = (name: string, kind: Kind, more: Omit<Column, "name" | "kind"> = {}): Column => ({ name, kind, ...more });
const nn = (name: string, kind: Kind, more: Omit<Column, "name" | "kind"> = {}): Column => c(name, kind, { notNull: true, ...more });
const id = (name = "id"): Column => c(name, "integer", { primaryKey: true });

export const TABLE_LAYOUT: Table[] = [
  {
    name: "service_settings",
    columns: [
      id(),
      nn("next_id", "integer"),
      nn("access_ttl_seconds", "real"),
      c("fixed_now", "integer"),
      nn("notes_page_size", "integer"),
      c("note_scan_limit", "integer"),
      nn("transcript_text", "text"),
    ],
  },
  {
    name: "users",
    columns: [
      id(),
      nn("email", "text"),
      nn("password_hash", "text"),
      nn("first_name", "text"),
      nn("last_name", "text"),
      c("username", "text"),
      nn("timezone", "text"),
      c("phone_number", "text"),
      nn("phone_verified", "integer"),
      nn("persona_id", "integer"),
      nn("active_subscription", "integer"),
      c("google", "text"),
      c("apple", "text"),
      nn("created_at", "text"),
    ],
  },
  {
    name: "sessions",
    columns: [c("access_hash", "text", { primaryKey: true }), nn("refresh_hash", "text", { unique: true }), nn("user_id", "integer"), nn("access_expires_at", "integer")],
  },
  { name: "phone_tokens", columns: [c("token_hash", "text", { primaryKey: true }), nn("phone_number", "text")] },
  {
    name: "tasks",
    columns: [
      id(),
      nn("owner_id", "integer"),
      nn("title", "text"),
      nn("description", "text"),
      nn("notes", "text"),
      c("due_date", "text"),
      c("due_time", "text"),
      c("reminder_date", "text"),
      c("reminder_time", "text"),
      nn("frequency", "text"),
      nn("days_of_week", "text"),
      c("day_of_month", "integer"),
      nn("status", "text"),
      nn("tags", "text"),
      c("task_type_id", "integer"),
      nn("created_at", "text"),
      c("until", "text"),
    ],
  },
  {
    name: "task_participants",
    columns: [nn("task_id", "integer"), nn("user_id", "integer"), nn("position", "integer")],
    primaryKey: ["task_id", "user_id"],
    withoutRowid: true,
  },
  { name: "task_occurrences", columns: [id(), nn("task_id", "integer"), nn("date", "text")], unique: [["task_id", "date"]] },
  {
    name: "task_occurrence_status",
    columns: [nn("task_id", "integer"), nn("date", "text"), nn("status", "text")],
    primaryKey: ["task_id", "date"],
    withoutRowid: true,
  },
  { name: "task_exceptions", columns: [nn("task_id", "integer"), nn("date", "text")], primaryKey: ["task_id", "date"], withoutRowid: true },
  {
    name: "focus_flights",
    columns: [
      id("user_id"),
      nn("id", "integer"),
      c("task_id", "integer"),
      c("occurrence_id", "integer"),
      nn("task_title", "text"),
      nn("is_recurring", "integer"),
      nn("status", "text"),
      nn("start_time", "text"),
      nn("elapsed_seconds", "real"),
      nn("planned_duration_seconds", "real"),
      nn("origin_code", "text"),
      nn("origin_name", "text"),
      nn("origin_lat", "real"),
      nn("origin_lng", "real"),
      nn("destination_code", "text"),
      nn("destination_name", "text"),
      nn("destination_lat", "real"),
      nn("destination_lng", "real"),
      c("client_started_at", "text"),
    ],
  },
  { name: "focus_users", columns: [id("user_id"), nn("annual_leave_remaining", "real")] },
  {
    name: "focus_days",
    columns: [nn("user_id", "integer"), nn("date", "text"), nn("seconds", "real")],
    primaryKey: ["user_id", "date"],
    withoutRowid: true,
  },
  { name: "focus_leave", columns: [nn("user_id", "integer"), nn("date", "text")], primaryKey: ["user_id", "date"], withoutRowid: true },
  {
    name: "focus_task_seconds",
    columns: [nn("user_id", "integer"), nn("occurrence_id", "integer"), nn("seconds", "real")],
    primaryKey: ["user_id", "occurrence_id"],
    withoutRowid: true,
  },
  { name: "friendships", columns: [nn("a", "integer"), nn("b", "integer"), nn("since", "text")], unique: [["a", "b"]] },
  { name: "friend_requests", columns: [id(), nn("requester_id", "integer"), nn("addressee_id", "integer"), nn("created_at", "text")] },
  {
    name: "entities",
    columns: [
      id(),
      nn("user_id", "integer"),
      nn("display_name", "text"),
      nn("type_id", "integer"),
      c("description", "text"),
      nn("aliases", "text"),
      nn("created_by", "text"),
      nn("summaries", "text"),
      nn("mentions", "text"),
    ],
  },
  { name: "entity_links", columns: [nn("task_id", "integer"), nn("entity_id", "integer"), c("source", "text")], unique: [["task_id", "entity_id"]] },
  { name: "entity_settings", columns: [id("user_id"), nn("auto_create", "integer"), nn("entity_limit", "real")] },
  { name: "rejected_entities", columns: [nn("user_id", "integer"), nn("name", "text")] },
  { name: "voice_usage", columns: [id("user_id"), nn("used_seconds", "real"), nn("limit_seconds", "real")] },
  {
    name: "notes",
    columns: [
      id(),
      nn("owner_id", "integer"),
      c("title", "text"),
      nn("body", "text"),
      c("scanned_hash", "text"),
      nn("task_count", "integer"),
      nn("created_at", "text"),
      nn("updated_at", "text"),
    ],
  },
  {
    name: "note_suggestions",
    columns: [
      id(),
      nn("note_id", "integer"),
      nn("text", "text"),
      c("due_date", "text"),
      nn("status", "text"),
      nn("source", "text"),
      c("task_id", "integer"),
      c("found_text", "text"),
      c("due_time", "text"),
    ],
  },
  {
    name: "note_scans",
    columns: [nn("user_id", "integer"), nn("day", "text"), nn("count", "integer")],
    primaryKey: ["user_id", "day"],
    withoutRowid: true,
  },
  {
    name: "journal_entries",
    columns: [nn("user_id", "integer"), nn("date", "text"), nn("body", "text"), c("mood", "integer"), nn("created_at", "text"), nn("updated_at", "text")],
    primaryKey: ["user_id", "date"],
  },
  {
    name: "journal_entities",
    columns: [nn("user_id", "integer"), nn("date", "text"), nn("entity_id", "integer"), nn("found", "integer", { defaultTo: 0 })],
    unique: [["user_id", "date", "entity_id"]],
  },
  {
    name: "verification_codes",
    columns: [nn("kind", "text"), nn("subject", "text"), nn("code_hash", "blob"), nn("expires_at", "integer"), nn("tries_left", "integer")],
    primaryKey: ["kind", "subject"],
    withoutRowid: true,
  },
  {
    name: "journal_unlinked",
    columns: [nn("user_id", "integer"), nn("date", "text"), nn("entity_id", "integer")],
    primaryKey: ["user_id", "date", "entity_id"],
    withoutRowid: true,
  },
  { name: "assistant_messages", columns: [id(), nn("user_id", "integer"), nn("role", "text"), nn("content", "text"), nn("created_at", "text")] },
  {
    name: "entity_additions",
    columns: [nn("user_id", "integer"), nn("day", "text"), nn("count", "integer")],
    primaryKey: ["user_id", "day"],
    withoutRowid: true,
  },
];

interface Index {
  name: string;
  table: string;
  columns: string[];
  /** Only the rows where this column is not null. */
  whereNotNull?: string;
  /** Only the repeating tasks. */
  repeating?: true;
  /** Compared without regard to case. */
  noCase?: true;
}

const INDEXES: Index[] = [
  { name: "users_email", table: "users", columns: ["email"] },
  { name: "users_username", table: "users", columns: ["username"], noCase: true },
  { name: "users_google", table: "users", columns: ["google"], whereNotNull: "google" },
  { name: "users_apple", table: "users", columns: ["apple"], whereNotNull: "apple" },
  { name: "sessions_user", table: "sessions", columns: ["user_id"] },
  { name: "tasks_owner_date", table: "tasks", columns: ["owner_id", "due_date"] },
  { name: "tasks_owner_status", table: "tasks", columns: ["owner_id", "status"] },
  { name: "tasks_owner_repeating", table: "tasks", columns: ["owner_id"], repeating: true },
  { name: "task_participants_user", table: "task_participants", columns: ["user_id", "task_id"] },
  { name: "friendships_b", table: "friendships", columns: ["b", "a"] },
  { name: "friend_requests_requester", table: "friend_requests", columns: ["requester_id", "addressee_id"] },
  { name: "friend_requests_addressee", table: "friend_requests", columns: ["addressee_id", "requester_id"] },
  { name: "entities_user", table: "entities", columns: ["user_id"] },
  { name: "entity_links_entity", table: "entity_links", columns: ["entity_id"] },
  { name: "rejected_entities_user", table: "rejected_entities", columns: ["user_id"] },
  { name: "notes_owner_updated", table: "notes", columns: ["owner_id", "updated_at desc", "id desc"] },
  { name: "note_suggestions_note", table: "note_suggestions", columns: ["note_id"] },
  { name: "note_suggestions_task", table: "note_suggestions", columns: ["task_id"], whereNotNull: "task_id" },
  { name: "journal_entities_entity", table: "journal_entities", columns: ["entity_id"] },
  { name: "assistant_messages_user", table: "assistant_messages", columns: ["user_id", "id"] },
];

export async function up(db: Kysely<any>): Promise<void> {
  const postgres = engineOf(db) === "postgres";
  const type = (kind: Kind) => (postgres ? { integer: "bigint", real: "double precision", text: "text", blob: "bytea" } : { integer: "integer", real: "real", text: "text", blob: "blob" })[kind];
  for (const table of TABLE_LAYOUT) {
    let create = db.schema.createTable(table.name);
    for (const column of table.columns) {
      create = create.addColumn(column.name, sql.raw(type(column.kind)), (col) => {
        let built = col;
        if (column.primaryKey) built = built.primaryKey();
        if (column.notNull) built = built.notNull();
        if (column.unique) built = built.unique();
        if (column.defaultTo !== undefined) built = built.defaultTo(column.defaultTo);
        return built;
      });
    }
    if (table.primaryKey) create = create.addPrimaryKeyConstraint(`${table.name}_key`, table.primaryKey as never[]);
    for (const columns of table.unique ?? []) create = create.addUniqueConstraint(`${table.name}_${columns.join("_")}_unique`, columns as never[]);
    if (table.withoutRowid && !postgres) create = create.modifyEnd(sql`without rowid`);
    await create.execute();
  }
  for (const index of INDEXES) {
    let create = db.schema.createIndex(index.name).on(index.table);
    if (index.noCase) create = create.column(postgres ? sql`lower(${sql.ref(index.columns[0])})` : sql`${sql.ref(index.columns[0])} collate nocase`);
    else create = create.columns(index.columns);
    if (index.whereNotNull) create = create.where(sql.ref(index.whereNotNull), "is not", null);
    if (index.repeating) create = create.where(sql.ref("frequency"), "<>", "");
    await create.execute();
  }
}

export async function down(db: Kysely<any>): Promise<void> {
  for (const table of [...TABLE_LAYOUT].reverse()) await db.schema.dropTable(table.name).execute();
}
