// Entities: the people, projects and places a user tracks, their links to
// task series, and the per-user settings (automatic adding, the limit).
//
// The service stores an entity's aliases with its display name first, as the
// real one does; the client works out the other names itself. Deleting an
// entity the assistant added answers `rejected: true` and remembers the name,
// so the assistant would not add it again.
import { HttpError, bodyObject, numericParam, type Route } from "../http";
import { createTask, readTaskBody } from "./tasks";
import type { EntityLink, EntitySettingsRecord, FakeDb, FakeEntity, FakeUser } from "../state";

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

export function entitySettingsOf(db: FakeDb, userId: number): EntitySettingsRecord {
  let settings = db.entitySettings.get(userId);
  if (!settings) {
    settings = { autoCreate: false, limit: DEFAULT_ENTITY_LIMIT };
    db.entitySettings.set(userId, settings);
  }
  return settings;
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

export function wireEntity(entity: FakeEntity): Record<string, unknown> {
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

function wireDetail(db: FakeDb, entity: FakeEntity): Record<string, unknown> {
  const tasks = db.entityLinks.flatMap((link) => {
    if (link.entityId !== entity.id) return [];
    const series = db.tasks.get(link.taskId);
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
    journal_mentions: entity.mentions.map((m) => ({ entry_date: m.entryDate, mood: m.mood, excerpt: m.excerpt })),
  };
}

/** The display name first, then each other name once (compared without case). */
function storedAliases(displayName: string, aliases: string[]): string[] {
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

function readEntityBody(raw: unknown): EntityFields {
  const b = bodyObject(raw);
  const displayName = typeof b.display_name === "string" ? b.display_name.trim() : "";
  if (displayName === "") throw new HttpError(400, "A name is required.");
  if (displayName.length > 80) throw new HttpError(400, "A name can be at most 80 characters.");
  const type = typeById(b.entity_type_id);
  if (!type) throw new HttpError(400, "Choose a type.");
  if (b.description !== undefined && b.description !== null && typeof b.description !== "string") {
    throw new HttpError(400, "description must be text.");
  }
  const description = typeof b.description === "string" && b.description.trim() !== "" ? b.description.trim() : null;
  if (b.aliases !== undefined && !Array.isArray(b.aliases)) throw new HttpError(400, "aliases must be a list.");
  const aliases = ((b.aliases as unknown[] | undefined) ?? []).map((a) => {
    if (typeof a !== "string") throw new HttpError(400, "Each alias must be text.");
    return a;
  });
  return { displayName, typeId: type.id, description, aliases };
}

function userEntities(db: FakeDb, user: FakeUser): FakeEntity[] {
  return [...db.entities.values()].filter((e) => e.userId === user.id);
}

function ownedEntity(db: FakeDb, user: FakeUser, id: number): FakeEntity {
  const entity = db.entities.get(id);
  if (!entity || entity.userId !== user.id) throw new HttpError(404, "Entity not found.");
  return entity;
}

function seriesFor(db: FakeDb, user: FakeUser, id: number, change: boolean) {
  const series = db.tasks.get(id);
  const visible = series && (series.ownerId === user.id || (!change && series.participantIds.includes(user.id)));
  if (!series || !visible) throw new HttpError(404, "Task not found.");
  return series;
}

export function addEntity(
  db: FakeDb,
  user: FakeUser,
  fields: EntityFields,
  extra: Partial<Pick<FakeEntity, "createdBy" | "summaries" | "mentions">> = {},
): FakeEntity {
  const entity: FakeEntity = {
    id: db.id(),
    userId: user.id,
    displayName: fields.displayName,
    typeId: fields.typeId,
    description: fields.description,
    aliases: storedAliases(fields.displayName, fields.aliases),
    createdBy: extra.createdBy ?? "user",
    summaries: extra.summaries ?? [],
    mentions: extra.mentions ?? [],
  };
  db.entities.set(entity.id, entity);
  return entity;
}

function link(db: FakeDb, entry: EntityLink): void {
  if (!db.entityLinks.some((l) => l.taskId === entry.taskId && l.entityId === entry.entityId)) db.entityLinks.push(entry);
}

/**
 * Seeds entities. Each: `{ user, name, type (code or id), description?,
 * aliases?, createdBy?, summaries?: [{ periodType?, periodKey?, text }],
 * mentions?: [{ date, mood?, excerpt? }], tasks?: [seriesId | { title, source? }] }`.
 * No limit applies to seeds.
 */
export function seedEntities(db: FakeDb, list: unknown): number[] {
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
        if (!db.tasks.has(raw)) throw new HttpError(400, `Unknown task ${raw}.`);
        link(db, { taskId: raw, entityId: entity.id, source: null });
        continue;
      }
      const t = bodyObject(raw);
      const series = createTask(db, user, readTaskBody(db, user, { title: t.title }));
      link(db, { taskId: series.id, entityId: entity.id, source: typeof t.source === "string" ? t.source : null });
    }
    return entity.id;
  });
}

/** Seeds settings: `[{ user, autoCreate?, limit? }]`. */
export function seedEntitySettings(db: FakeDb, list: unknown): void {
  if (list === undefined) return;
  if (!Array.isArray(list)) throw new HttpError(400, "entitySettings must be a list.");
  for (const item of list) {
    const s = bodyObject(item);
    const settings = entitySettingsOf(db, db.userRef(s.user).id);
    if (typeof s.autoCreate === "boolean") settings.autoCreate = s.autoCreate;
    if (typeof s.limit === "number") settings.limit = s.limit;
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
      const b = bodyObject(body);
      if (typeof b.auto_create !== "boolean") throw new HttpError(400, "auto_create must be true or false.");
      const settings = entitySettingsOf(db, user.id);
      settings.autoCreate = b.auto_create;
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
      if (userEntities(db, user).length >= limit) {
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
      entity.aliases = storedAliases(fields.displayName, fields.aliases);
      return wireEntity(entity);
    },
  },
  {
    method: "DELETE",
    path: "/entities/:id",
    handle(ctx) {
      const { db, user } = ctx;
      const entity = ownedEntity(db, user, numericParam(ctx, "id"));
      db.entities.delete(entity.id);
      db.entityLinks = db.entityLinks.filter((l) => l.entityId !== entity.id);
      const rejected = entity.createdBy === "model";
      if (rejected) db.rejectedEntities.set(user.id, [...(db.rejectedEntities.get(user.id) ?? []), entity.displayName]);
      return { deleted: true, rejected };
    },
  },
  {
    method: "GET",
    path: "/tasks/:taskId/entities",
    handle(ctx) {
      const series = seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), false);
      return ctx.db.entityLinks
        .filter((l) => l.taskId === series.id && ctx.db.entities.has(l.entityId))
        .map((l) => ({ task_id: l.taskId, entity_id: l.entityId }));
    },
  },
  {
    method: "POST",
    path: "/tasks/:taskId/entities",
    handle(ctx) {
      const series = seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), true);
      const entityId = bodyObject(ctx.body).entity_id;
      if (typeof entityId !== "number") throw new HttpError(400, "entity_id must be a number.");
      ownedEntity(ctx.db, ctx.user, entityId);
      link(ctx.db, { taskId: series.id, entityId, source: null });
      return { task_id: series.id, entity_id: entityId };
    },
  },
  {
    method: "DELETE",
    path: "/tasks/:taskId/entities/:entityId",
    handle(ctx) {
      const series = seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), true);
      const entityId = numericParam(ctx, "entityId");
      const before = ctx.db.entityLinks.length;
      ctx.db.entityLinks = ctx.db.entityLinks.filter((l) => !(l.taskId === series.id && l.entityId === entityId));
      if (ctx.db.entityLinks.length === before) throw new HttpError(404, "That entity is not linked to this task.");
      return { removed: true };
    },
  },
];
