// Every table the service keeps, in one list, with what forgetting a user
// removes from it. A new table is added here (and to a migration); deleting
// an account, the test service's reset (which empties every table) and the
// checks that nothing is left behind all read this list.
import type { ServiceDb } from "../state";

export interface TableEntry {
  name: string;
  /**
   * The rows that belong to the user `@user`, as a WHERE clause; null for a
   * table that holds nobody's records (the settings). The list is in the
   * order rows are removed: a clause may look at tables further down.
   */
  ofUser: string | null;
}

const ownedTasks = "task_id IN (SELECT id FROM tasks WHERE owner_id = @user)";

export const TABLES: readonly TableEntry[] = [
  { name: "service_settings", ofUser: null },
  // Codes and phone tokens name the account's address or number, not its id.
  {
    name: "verification_codes",
    ofUser: "subject IN (SELECT email FROM users WHERE id = @user UNION ALL SELECT phone_number FROM users WHERE id = @user)",
  },
  { name: "phone_tokens", ofUser: "phone_number IN (SELECT phone_number FROM users WHERE id = @user)" },
  // Failed tries, known clients and codes sent are kept by what was tried or sent to (see throttle.ts, codes.ts).
  {
    name: "sign_in_failures",
    ofUser: "key IN (SELECT 'account:' || lower(email) FROM users WHERE id = @user UNION ALL SELECT 'phone:' || phone_number FROM users WHERE id = @user)",
  },
  { name: "known_devices", ofUser: "account IN (SELECT 'account:' || lower(email) FROM users WHERE id = @user)" },
  {
    name: "quota_uses",
    ofUser: "key IN (SELECT 'reset:' || email FROM users WHERE id = @user UNION ALL SELECT 'phone:' || phone_number FROM users WHERE id = @user)",
  },
  { name: "sessions", ofUser: "user_id = @user" },
  { name: "task_participants", ofUser: `${ownedTasks} OR user_id = @user` },
  { name: "task_occurrence_status", ofUser: ownedTasks },
  { name: "task_exceptions", ofUser: ownedTasks },
  { name: "task_occurrences", ofUser: ownedTasks },
  // Links to the user's entities, and links of the user's tasks to anyone's.
  { name: "entity_links", ofUser: `entity_id IN (SELECT id FROM entities WHERE user_id = @user) OR ${ownedTasks}` },
  { name: "tasks", ofUser: "owner_id = @user" },
  { name: "note_suggestions", ofUser: "note_id IN (SELECT id FROM notes WHERE owner_id = @user)" },
  { name: "notes", ofUser: "owner_id = @user" },
  { name: "note_scans", ofUser: "user_id = @user" },
  { name: "journal_entities", ofUser: "user_id = @user" },
  { name: "journal_unlinked", ofUser: "user_id = @user" },
  { name: "journal_entries", ofUser: "user_id = @user" },
  { name: "focus_flights", ofUser: "user_id = @user" },
  { name: "focus_users", ofUser: "user_id = @user" },
  { name: "focus_days", ofUser: "user_id = @user" },
  { name: "focus_leave", ofUser: "user_id = @user" },
  { name: "focus_task_seconds", ofUser: "user_id = @user" },
  { name: "voice_usage", ofUser: "user_id = @user" },
  { name: "friendships", ofUser: "a = @user OR b = @user" },
  { name: "friend_requests", ofUser: "requester_id = @user OR addressee_id = @user" },
  { name: "entities", ofUser: "user_id = @user" },
  { name: "entity_settings", ofUser: "user_id = @user" },
  { name: "rejected_entities", ofUser: "user_id = @user" },
  { name: "entity_additions", ofUser: "user_id = @user" },
  { name: "assistant_messages", ofUser: "user_id = @user" },
  { name: "users", ofUser: "id = @user" },
];

/** The statements that forget a user (`@user`), in order. */
export const FORGET_USER: readonly string[] = TABLES.filter((t) => t.ofUser !== null).map((t) => `DELETE FROM ${t.name} WHERE ${t.ofUser}`);

/** Every row of a registered table, in the order given (for checks: the test service's state). */
export async function tableRows(db: ServiceDb, table: string, order: string): Promise<Record<string, unknown>[]> {
  if (!TABLES.some((t) => t.name === table)) throw new Error(`No table ${table}.`);
  return await db.q(`SELECT * FROM ${table} ORDER BY ${order}`).all() as Record<string, unknown>[];
}
