// Entities: the people, projects and places a user tracks, their links to
// task series, and the per-user settings (automatic adding, the limit).
//
// The service stores an entity's aliases with its display name first, as the
// real one does; the client works out the other names itself. Deleting an
// entity the assistant added answers `rejected: true` and remembers the name,
// so the assistant would not add it again.
import { z } from "zod";
import { HttpError, bodyObject, numericParam, type Route } from "../http";
import { createTask, readTaskBody, taskById } from "./tasks";
import { journalMentionsOf } from "../understanding/links";
import type { EntitySettingsRecord, ServiceDb, EntityRecord, UserRecord } from "../state";
import { LIMITS, lines, readBody, storedJson, text } from "../validation";

type Row = Record<string, any>;

/** A link from a task series to an entity. */
interface EntityLink {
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

export function entityById(db: ServiceDb, id: number): EntityRecord | undefined {
  const row = db.q("SELECT * FROM entities WHERE id = ?").get(id) as Row | undefined;
  return row && entityFrom(row);
}

/** The user's first entity of that display name. */
export function entityByName(db: ServiceDb, userId: number, name: string): EntityRecord | undefined {
  const row = db.q("SELECT * FROM entities WHERE user_id = ? AND display_name = ? ORDER BY id LIMIT 1").get(userId, name) as Row | undefined;
  return row && entityFrom(row);
}

/** Writes an entity (new or changed in place). */
function putEntity(db: ServiceDb, entity: EntityRecord): void {
  db.q(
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

function linksWhere(db: ServiceDb, column: "task_id" | "entity_id", id: number): EntityLink[] {
  const rows = db.q(`SELECT task_id, entity_id, source FROM entity_links WHERE ${column} = ? ORDER BY rowid`).all(id) as Row[];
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

export function entitySettingsOf(db: ServiceDb, userId: number): EntitySettingsRecord {
  const row = db.q("SELECT auto_create, entity_limit FROM entity_settings WHERE user_id = ?").get(userId) as Row | undefined;
  return row ? { autoCreate: row.auto_create === 1, limit: row.entity_limit } : { autoCreate: false, limit: DEFAULT_ENTITY_LIMIT };
}

function saveEntitySettings(db: ServiceDb, userId: number, settings: EntitySettingsRecord): void {
  db.q(
    `INSERT INTO entity_settings (user_id, auto_create, entity_limit) VALUES (?, ?, ?)
     ON CONFLICT (user_id) DO UPDATE SET auto_create = excluded.auto_create, entity_limit = excluded.entity_limit`,
  ).run(userId, settings.autoCreate ? 1 : 0, settings.limit);
}

function typeById(id: unknown) {
  return entityTypes.find((t) => t.id === id);
}

function typeByRef(ref: unknown) {
  return entityTypes.find((t) => t.id === ref || t.code === ref);
}

function wireSettings(settings: EntitySettingsRecord) {
  return { auto_create: settings.autoCreate, limit: settings.limit };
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

function wireDetail(db: ServiceDb, entity: EntityRecord): Record<string, unknown> {
  const tasks = linksWhere(db, "entity_id", entity.id).flatMap((link) => {
    const series = taskById(db, link.taskId);
    return series ? [{ id: series.id, title: series.title, source: link.source }] : [];
  });
  return {
    ...wireEntity(entity),
    tasks,
    summaries: entity.summaries.map((s) => ({
      period_type: s.periodType,
      period_key: s.periodKey,
      individual_summary: s.text,
    })),
    journal_mentions: [
      ...journalMentionsOf(db, entity.id),
      ...entity.mentions.map((m) => ({ entry_date: m.entryDate, mood: m.mood, excerpt: m.excerpt })),
    ],
  };
}

/** The display name first, then each other name once (compared without case). */
function aliasesToStore(displayName: string, aliases: string[]): string[] {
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

interface EntityFields {
  displayName: string;
  typeId: number;
  description: string | null;
  aliases: string[];
}

/** POST /entities and PUT /entities/{id}. */
const entityBody = z.object({
  display_name: text(LIMITS.entityName, { type: "A name is required.", bounds: `A name can be at most ${LIMITS.entityName} characters.` }),
  entity_type_id: z.int({ error: "Choose a type." }).refine((id) => typeById(id) !== undefined, { error: "Choose a type." }),
  description: lines(LIMITS.entityDescription).nullish(),
  aliases: z
    .array(text(LIMITS.entityName, { type: "Each alias must be text." }), {
      error: (issue) => (issue.code === "invalid_type" ? "aliases must be a list." : undefined),
    })
    .max(LIMITS.entityAliases)
    .optional(),
});

function readEntityBody(raw: unknown): EntityFields {
  const b = readBody(entityBody, raw);
  const displayName = b.display_name.trim();
  if (displayName === "") throw new HttpError(400, "A name is required.");
  const description = typeof b.description === "string" && b.description.trim() !== "" ? b.description.trim() : null;
  return { displayName, typeId: b.entity_type_id, description, aliases: b.aliases ?? [] };
}

const settingsBody = z.object({ auto_create: z.boolean({ error: "auto_create must be true or false." }) });
const linkBody = z.object({ entity_id: z.int({ error: "entity_id must be a number." }) });

function userEntities(db: ServiceDb, user: UserRecord): EntityRecord[] {
  return (db.q("SELECT * FROM entities WHERE user_id = ? ORDER BY id").all(user.id) as Row[]).map(entityFrom);
}

function ownedEntity(db: ServiceDb, user: UserRecord, id: number): EntityRecord {
  const entity = entityById(db, id);
  if (!entity || entity.userId !== user.id) throw new HttpError(404, "Entity not found.");
  return entity;
}

function seriesFor(db: ServiceDb, user: UserRecord, id: number, change: boolean) {
  const series = taskById(db, id);
  const visible = series && (series.ownerId === user.id || (!change && series.participantIds.includes(user.id)));
  if (!series || !visible) throw new HttpError(404, "Task not found.");
  return series;
}

export function addEntity(
  db: ServiceDb,
  user: UserRecord,
  fields: EntityFields,
  extra: Partial<Pick<EntityRecord, "createdBy" | "summaries" | "mentions">> = {},
): EntityRecord {
  const entity: EntityRecord = {
    id: db.id(),
    userId: user.id,
    displayName: fields.displayName,
    typeId: fields.typeId,
    description: fields.description,
    aliases: aliasesToStore(fields.displayName, fields.aliases),
    createdBy: extra.createdBy ?? "user",
    summaries: extra.summaries ?? [],
    mentions: extra.mentions ?? [],
  };
  putEntity(db, entity);
  return entity;
}

/** Links a task series to an entity (once). */
export function linkTaskEntity(db: ServiceDb, entry: EntityLink): void {
  db.q("INSERT OR IGNORE INTO entity_links (task_id, entity_id, source) VALUES (?, ?, ?)").run(entry.taskId, entry.entityId, entry.source);
}

/**
 * Seeds entities. Each: `{ user, name, type (code or id), description?,
 * aliases?, createdBy?, summaries?: [{ periodType?, periodKey?, text }],
 * mentions?: [{ date, mood?, excerpt? }], tasks?: [seriesId | { title, source? }] }`.
 * No limit applies to seeds.
 */
export function seedEntities(db: ServiceDb, list: unknown): number[] {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "entities must be a list.");
  return list.map((item) => {
    const e = bodyObject(item);
    const user = db.userRef(e.user);
    const type = typeByRef(e.type ?? "person");
    if (!type) throw new HttpError(400, `Unknown entity type ${JSON.stringify(e.type)}.`);
    if (typeof e.name !== "string") throw new HttpError(400, "Each seeded entity needs a name.");
    const entity = addEntity(
      db,
      user,
      {
        displayName: e.name,
        typeId: type.id,
        description: typeof e.description === "string" ? e.description : null,
        aliases: Array.isArray(e.aliases) ? e.aliases.map(String) : [],
      },
      {
        createdBy: e.createdBy === "model" ? "model" : "user",
        summaries: (Array.isArray(e.summaries) ? e.summaries : []).map((raw) => {
          const s = bodyObject(raw);
          return { periodType: String(s.periodType ?? "week"), periodKey: String(s.periodKey ?? ""), text: String(s.text ?? "") };
        }),
        mentions: (Array.isArray(e.mentions) ? e.mentions : []).map((raw) => {
          const m = bodyObject(raw);
          return { entryDate: m.date, mood: m.mood ?? null, excerpt: m.excerpt ?? null };
        }),
      },
    );
    for (const raw of Array.isArray(e.tasks) ? e.tasks : []) {
      if (typeof raw === "number") {
        if (!taskById(db, raw)) throw new HttpError(400, `Unknown task ${raw}.`);
        linkTaskEntity(db, { taskId: raw, entityId: entity.id, source: null });
        continue;
      }
      const t = bodyObject(raw);
      const series = createTask(db, user, readTaskBody(db, user, { title: t.title }));
      linkTaskEntity(db, { taskId: series.id, entityId: entity.id, source: typeof t.source === "string" ? t.source : null });
    }
    return entity.id;
  });
}

/** Seeds settings: `[{ user, autoCreate?, limit? }]`. */
export function seedEntitySettings(db: ServiceDb, list: unknown): void {
  if (list === undefined) return;
  if (!Array.isArray(list)) throw new HttpError(400, "entitySettings must be a list.");
  for (const item of list) {
    const s = bodyObject(item);
    const userId = db.userRef(s.user).id;
    const settings = entitySettingsOf(db, userId);
    if (typeof s.autoCreate === "boolean") settings.autoCreate = s.autoCreate;
    if (typeof s.limit === "number") settings.limit = s.limit;
    saveEntitySettings(db, userId, settings);
  }
}

export const entityRoutes: Route[] = [
  {
    method: "GET",
    path: "/entities/types",
    handle() {
      return entityTypes.map((t) => ({ ...t }));
    },
  },
  {
    method: "GET",
    path: "/entities/settings",
    handle({ db, user }) {
      return wireSettings(entitySettingsOf(db, user.id));
    },
  },
  {
    method: "PATCH",
    path: "/entities/settings",
    handle({ db, user, body }) {
      const b = readBody(settingsBody, body);
      const settings = entitySettingsOf(db, user.id);
      settings.autoCreate = b.auto_create;
      saveEntitySettings(db, user.id, settings);
      return wireSettings(settings);
    },
  },
  {
    method: "GET",
    path: "/entities",
    handle({ db, user }) {
      return userEntities(db, user).map(wireEntity);
    },
  },
  {
    method: "POST",
    path: "/entities",
    handle({ db, user, body }) {
      const fields = readEntityBody(body);
      const { limit } = entitySettingsOf(db, user.id);
      const { n } = db.q("SELECT count(*) AS n FROM entities WHERE user_id = ?").get(user.id) as Row;
      if (n >= limit) {
        throw new HttpError(409, `You can track up to ${limit} entities. Delete one to add another.`);
      }
      return wireEntity(addEntity(db, user, fields));
    },
  },
  {
    method: "GET",
    path: "/entities/:id",
    handle(ctx) {
      return wireDetail(ctx.db, ownedEntity(ctx.db, ctx.user, numericParam(ctx, "id")));
    },
  },
  {
    method: "PUT",
    path: "/entities/:id",
    handle(ctx) {
      const entity = ownedEntity(ctx.db, ctx.user, numericParam(ctx, "id"));
      const fields = readEntityBody(ctx.body);
      entity.displayName = fields.displayName;
      entity.typeId = fields.typeId;
      entity.description = fields.description;
      entity.aliases = aliasesToStore(fields.displayName, fields.aliases);
      putEntity(ctx.db, entity);
      return wireEntity(entity);
    },
  },
  {
    method: "DELETE",
    path: "/entities/:id",
    handle(ctx) {
      const { db, user } = ctx;
      const entity = ownedEntity(db, user, numericParam(ctx, "id"));
      db.q("DELETE FROM entities WHERE id = ?").run(entity.id);
      db.q("DELETE FROM entity_links WHERE entity_id = ?").run(entity.id);
      const rejected = entity.createdBy === "model";
      if (rejected) db.q("INSERT INTO rejected_entities (user_id, name) VALUES (?, ?)").run(user.id, entity.displayName);
      return { deleted: true, rejected };
    },
  },
  {
    method: "GET",
    path: "/tasks/:taskId/entities",
    handle(ctx) {
      const series = seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), false);
      return linksWhere(ctx.db, "task_id", series.id)
        .filter((l) => entityById(ctx.db, l.entityId) !== undefined)
        .map((l) => ({ task_id: l.taskId, entity_id: l.entityId }));
    },
  },
  {
    method: "POST",
    path: "/tasks/:taskId/entities",
    handle(ctx) {
      const series = seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), true);
      const entityId = readBody(linkBody, ctx.body).entity_id;
      ownedEntity(ctx.db, ctx.user, entityId);
      linkTaskEntity(ctx.db, { taskId: series.id, entityId, source: null });
      return { task_id: series.id, entity_id: entityId };
    },
  },
  {
    method: "DELETE",
    path: "/tasks/:taskId/entities/:entityId",
    handle(ctx) {
      const series = seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), true);
      const entityId = numericParam(ctx, "entityId");
      const { changes } = ctx.db.q("DELETE FROM entity_links WHERE task_id = ? AND entity_id = ?").run(series.id, entityId);
      if (changes === 0) throw new HttpError(404, "That entity is not linked to this task.");
      return { removed: true };
    },
  },
];
