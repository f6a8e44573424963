// Entities as the service keeps them: the people, projects and places a user
// tracks (aliases, summaries and seeded mentions as JSON), their links to task
// series, the per-user settings, and the names not to add again.
import { z } from "zod";
import type { EntitySettingsRecord, ServiceDb, EntityRecord, UserRecord } from "../state";
import { storedJson } from "../validation";

type Row = Record<string, any>;

/** A link from a task series to an entity. */
export interface EntityLink {
  taskId: number;
  entityId: number;
  /** Who made the task, when the assistant did ("model", "voice"). */
  source: string | null;
}

const storedAliases = z.array(z.string());
const storedList = z.array(z.record(z.string(), z.unknown()));

function entityFrom(row: Row): EntityRecord {
  // Kept as JSON; a value an earlier version let through reads as a safe one.
  return {
    id: row.id,
    userId: row.user_id,
    displayName: row.display_name,
    typeId: row.type_id,
    description: row.description,
    aliases: storedJson(row.aliases, storedAliases, (parsed) =>
      Array.isArray(parsed) ? parsed.filter((a): a is string => typeof a === "string") : [row.display_name],
    ),
    createdBy: row.created_by,
    summaries: storedJson(row.summaries, storedList, () => []) as EntityRecord["summaries"],
    mentions: storedJson(row.mentions, storedList, () => []) as EntityRecord["mentions"],
  };
}

export async function entityById(db: ServiceDb, id: number): Promise<EntityRecord | undefined> {
  const row = await db.q("SELECT * FROM entities WHERE id = ?").get(id) as Row | undefined;
  return row && entityFrom(row);
}

/** The user's first entity of that display name. */
export async function entityByName(db: ServiceDb, userId: number, name: string): Promise<EntityRecord | undefined> {
  const row = await db.q("SELECT * FROM entities WHERE user_id = ? AND display_name = ? ORDER BY id LIMIT 1").get(userId, name) as Row | undefined;
  return row && entityFrom(row);
}

/** Writes an entity (new or changed in place). */
export async function putEntity(db: ServiceDb, entity: EntityRecord): Promise<void> {
  await db.q(
    `INSERT INTO entities (id, user_id, display_name, type_id, description, aliases, created_by, summaries, mentions)
     VALUES (@id, @userId, @displayName, @typeId, @description, @aliases, @createdBy, @summaries, @mentions)
     ON CONFLICT (id) DO UPDATE SET display_name = excluded.display_name, type_id = excluded.type_id,
       description = excluded.description, aliases = excluded.aliases`,
  ).run({
    ...entity,
    aliases: JSON.stringify(entity.aliases),
    summaries: JSON.stringify(entity.summaries),
    mentions: JSON.stringify(entity.mentions),
  });
}

export async function linksWhere(db: ServiceDb, column: "task_id" | "entity_id", id: number): Promise<EntityLink[]> {
  const rows = await db.q(`SELECT task_id, entity_id, source FROM entity_links WHERE ${column} = ? ORDER BY ${db.insertionOrder}`).all(id);
  return rows.map((row) => ({ taskId: row.task_id, entityId: row.entity_id, source: row.source }));
}

export const DEFAULT_ENTITY_LIMIT = 30;

export const entityTypes = [
  { id: 1, code: "person", name: "Person" },
  { id: 2, code: "organization", name: "Organization" },
  { id: 3, code: "project", name: "Project" },
  { id: 4, code: "goal", name: "Goal" },
  { id: 5, code: "place", name: "Place" },
  { id: 6, code: "activity", name: "Activity" },
  { id: 7, code: "event", name: "Event" },
] as const;

export async function entitySettingsOf(db: ServiceDb, userId: number): Promise<EntitySettingsRecord> {
  const row = await db.q("SELECT auto_create, entity_limit FROM entity_settings WHERE user_id = ?").get(userId) as Row | undefined;
  return row ? { autoCreate: row.auto_create === 1, limit: row.entity_limit } : { autoCreate: false, limit: DEFAULT_ENTITY_LIMIT };
}

export async function saveEntitySettings(db: ServiceDb, userId: number, settings: EntitySettingsRecord): Promise<void> {
  await db.q(
    `INSERT INTO entity_settings (user_id, auto_create, entity_limit) VALUES (?, ?, ?)
     ON CONFLICT (user_id) DO UPDATE SET auto_create = excluded.auto_create, entity_limit = excluded.entity_limit`,
  ).run(userId, settings.autoCreate ? 1 : 0, settings.limit);
}

export function typeById(id: unknown) {
  return entityTypes.find((t) => t.id === id);
}

export function typeByRef(ref: unknown) {
  return entityTypes.find((t) => t.id === ref || t.code === ref);
}


export function wireEntity(entity: EntityRecord): Record<string, unknown> {
  const type = typeById(entity.typeId);
  return {
    id: entity.id,
    display_name: entity.displayName,
    description: entity.description,
    entity_type_id: entity.typeId,
    entity_type: type?.name ?? "",
    entity_type_code: type?.code ?? "",
    created_by: entity.createdBy,
    aliases: entity.aliases,
  };
}

/** The display name first, then each other name once (compared without case). */
export function aliasesToStore(displayName: string, aliases: string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const name of [displayName, ...aliases]) {
    const key = name.trim().toLowerCase();
    if (key === "" || seen.has(key)) continue;
    seen.add(key);
    out.push(name.trim());
  }
  return out;
}

export interface EntityFields {
  displayName: string;
  typeId: number;
  description: string | null;
  aliases: string[];
}

export async function userEntities(db: ServiceDb, user: UserRecord): Promise<EntityRecord[]> {
  return (await db.q("SELECT * FROM entities WHERE user_id = ? ORDER BY id").all(user.id) as Row[]).map(entityFrom);
}

export async function addEntity(
  db: ServiceDb,
  user: UserRecord,
  fields: EntityFields,
  extra: Partial<Pick<EntityRecord, "createdBy" | "summaries" | "mentions">> = {},
): Promise<EntityRecord> {
  const entity: EntityRecord = {
    id: await db.id(),
    userId: user.id,
    displayName: fields.displayName,
    typeId: fields.typeId,
    description: fields.description,
    aliases: aliasesToStore(fields.displayName, fields.aliases),
    createdBy: extra.createdBy ?? "user",
    summaries: extra.summaries ?? [],
    mentions: extra.mentions ?? [],
  };
  await putEntity(db, entity);
  return entity;
}

/** Links a task series to an entity (once). */
export async function linkTaskEntity(db: ServiceDb, entry: EntityLink): Promise<void> {
  await db.q("INSERT INTO entity_links (task_id, entity_id, source) VALUES (?, ?, ?) ON CONFLICT DO NOTHING").run(entry.taskId, entry.entityId, entry.source);
}


/** How many entities the user tracks. */
export async function countEntities(db: ServiceDb, userId: number): Promise<number> {
  return (await db.q("SELECT count(*) AS n FROM entities WHERE user_id = ?").get(userId) as Row).n;
}

/** Deletes an entity and its links; one the assistant added is kept out for good. */
export async function deleteEntity(db: ServiceDb, entity: EntityRecord): Promise<boolean> {
  await db.q("DELETE FROM entities WHERE id = ?").run(entity.id);
  await db.q("DELETE FROM entity_links WHERE entity_id = ?").run(entity.id);
  const rejected = entity.createdBy === "model";
  if (rejected) await db.q("INSERT INTO rejected_entities (user_id, name) VALUES (?, ?)").run(entity.userId, entity.displayName);
  return rejected;
}

/** Removes a task's link to an entity; false when there was none. */
export async function unlinkTaskEntity(db: ServiceDb, taskId: number, entityId: number): Promise<boolean> {
  return (await db.q("DELETE FROM entity_links WHERE task_id = ? AND entity_id = ?").run(taskId, entityId)).changes > 0;
}

/** The names the user deleted from what the assistant added: not to be added again. */
export async function rejectedNames(db: ServiceDb, userId: number): Promise<string[]> {
  return (await db.q("SELECT name FROM rejected_entities WHERE user_id = ?").all(userId) as Row[]).map((r) => r.name);
}

/** How many entities were added for the user on a day (in the user's zone). */
export async function additionsOn(db: ServiceDb, userId: number, day: string): Promise<number> {
  return (await db.q("SELECT count FROM entity_additions WHERE user_id = ? AND day = ?").get(userId, day) as Row | undefined)?.count ?? 0;
}

export async function setAdditionsOn(db: ServiceDb, userId: number, day: string, count: number): Promise<void> {
  await db.q("INSERT INTO entity_additions (user_id, day, count) VALUES (?, ?, ?) ON CONFLICT (user_id, day) DO UPDATE SET count = excluded.count").run(userId, day, count);
}
