// Entities: the people, projects and places a user tracks, their links to
// task series, and the per-user settings (automatic adding, the limit).
//
// The service stores an entity's aliases with its display name first, as the
// real one does; the client works out the other names itself. Deleting an
// entity the assistant added answers `rejected: true` and remembers the name,
// so the assistant would not add it again.
import { z } from "zod";
import { HttpError, numericParam, type Route, type RouteContext } from "../http";
import { taskById } from "../data/tasks";
import { journalMentionsOf, namesOf, relinkEntityFromScan, scanJournalFor, type JournalScan } from "../understanding/links";
import { DAILY_ADDITIONS } from "../understanding/names";
import type { EntitySettingsRecord, ServiceDb, EntityRecord, UserRecord } from "../state";
import { LIMITS, lines, readBody, text } from "../validation";
import {
  addEntity,
  aliasesToStore,
  countEntities,
  deleteEntity,
  entityById,
  entitySettingsOf,
  entityTypes,
  linkTaskEntity,
  linksWhere,
  putEntity,
  saveEntitySettings,
  typeById,
  unlinkTaskEntity,
  userEntities,
  wireEntity,
  type EntityFields,
} from "../data/entities";

function wireSettings(settings: EntitySettingsRecord) {
  return { auto_create: settings.autoCreate, limit: settings.limit, daily_limit: DAILY_ADDITIONS };
}

async function wireDetail(db: ServiceDb, entity: EntityRecord): Promise<Record<string, unknown>> {
  const tasks: Record<string, unknown>[] = [];
  for (const link of await linksWhere(db, "entity_id", entity.id)) {
    const series = await taskById(db, link.taskId);
    if (series) tasks.push({ id: series.id, title: series.title, source: link.source });
  }
  return {
    ...wireEntity(entity),
    tasks,
    summaries: entity.summaries.map((s) => ({
      period_type: s.periodType,
      period_key: s.periodKey,
      individual_summary: s.text,
    })),
    journal_mentions: [
      ...(await journalMentionsOf(db, entity.id)),
      ...entity.mentions.map((m) => ({ entry_date: m.entryDate, mood: m.mood, excerpt: m.excerpt })),
    ],
  };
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

/**
 * Where the user's journal names the entity the body gives, found before the
 * request's transaction (see `scanJournalFor`); nothing for a body that the
 * route refuses, which it then says why.
 */
async function scanForBody(ctx: RouteContext): Promise<JournalScan | null> {
  let fields: EntityFields;
  try {
    fields = readEntityBody(ctx.body);
  } catch (error) {
    if (error instanceof HttpError) return null;
    throw error;
  }
  return scanJournalFor(ctx.db, ctx.user.id, namesOf({ displayName: fields.displayName, aliases: aliasesToStore(fields.displayName, fields.aliases) }));
}

const settingsBody = z.object({ auto_create: z.boolean({ error: "auto_create must be true or false." }) });
const linkBody = z.object({ entity_id: z.int({ error: "entity_id must be a number." }) });

async function ownedEntity(db: ServiceDb, user: UserRecord, id: number): Promise<EntityRecord> {
  const entity = await entityById(db, id);
  if (!entity || entity.userId !== user.id) throw new HttpError(404, "Entity not found.");
  return entity;
}

async function seriesFor(db: ServiceDb, user: UserRecord, id: number, change: boolean) {
  const series = await taskById(db, id);
  const visible = series && (series.ownerId === user.id || (!change && series.participantIds.includes(user.id)));
  if (!series || !visible) throw new HttpError(404, "Task not found.");
  return series;
}

export const entityRoutes: Route[] = [
  {
    method: "GET",
    path: "/entities/types",
    async handle() {
      return entityTypes.map((t) => ({ ...t }));
    },
  },
  {
    method: "GET",
    path: "/entities/settings",
    async handle({ db, user }) {
      return wireSettings(await entitySettingsOf(db, user.id));
    },
  },
  {
    method: "PATCH",
    path: "/entities/settings",
    async handle({ db, user, body }) {
      const b = readBody(settingsBody, body);
      const settings = await entitySettingsOf(db, user.id);
      settings.autoCreate = b.auto_create;
      await saveEntitySettings(db, user.id, settings);
      return wireSettings(settings);
    },
  },
  {
    method: "GET",
    path: "/entities",
    async handle({ db, user }) {
      return (await userEntities(db, user)).map(wireEntity);
    },
  },
  {
    method: "POST",
    path: "/entities",
    prepare: scanForBody,
    async handle({ db, user, body, prepared }) {
      const fields = readEntityBody(body);
      const { limit } = await entitySettingsOf(db, user.id);
      if (await countEntities(db, user.id) >= limit) {
        throw new HttpError(409, `You can track up to ${limit} entities. Delete one to add another.`);
      }
      const entity = await addEntity(db, user, fields);
      await relinkEntityFromScan(db, user, entity, prepared as JournalScan | null);
      return wireEntity(entity);
    },
  },
  {
    method: "GET",
    path: "/entities/:id",
    async handle(ctx) {
      return await wireDetail(ctx.db, await ownedEntity(ctx.db, ctx.user, numericParam(ctx, "id")));
    },
  },
  {
    method: "PUT",
    path: "/entities/:id",
    prepare: scanForBody,
    async handle(ctx) {
      const entity = await ownedEntity(ctx.db, ctx.user, numericParam(ctx, "id"));
      const fields = readEntityBody(ctx.body);
      entity.displayName = fields.displayName;
      entity.typeId = fields.typeId;
      entity.description = fields.description;
      entity.aliases = aliasesToStore(fields.displayName, fields.aliases);
      await putEntity(ctx.db, entity);
      await relinkEntityFromScan(ctx.db, ctx.user, entity, ctx.prepared as JournalScan | null);
      return wireEntity(entity);
    },
  },
  {
    method: "DELETE",
    path: "/entities/:id",
    async handle(ctx) {
      const { db, user } = ctx;
      const entity = await ownedEntity(db, user, numericParam(ctx, "id"));
      return { deleted: true, rejected: await deleteEntity(db, entity) };
    },
  },
  {
    method: "GET",
    path: "/tasks/:taskId/entities",
    async handle(ctx) {
      const series = await seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), false);
      // Only the viewer's own entities: a task shared with them tells nothing of whom the owner tracks.
      const links: Record<string, unknown>[] = [];
      for (const l of await linksWhere(ctx.db, "task_id", series.id)) {
        if ((await entityById(ctx.db, l.entityId))?.userId === ctx.user.id) links.push({ task_id: l.taskId, entity_id: l.entityId });
      }
      return links;
    },
  },
  {
    method: "POST",
    path: "/tasks/:taskId/entities",
    async handle(ctx) {
      const series = await seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), true);
      const entityId = readBody(linkBody, ctx.body).entity_id;
      await ownedEntity(ctx.db, ctx.user, entityId);
      await linkTaskEntity(ctx.db, { taskId: series.id, entityId, source: null });
      return { task_id: series.id, entity_id: entityId };
    },
  },
  {
    method: "DELETE",
    path: "/tasks/:taskId/entities/:entityId",
    async handle(ctx) {
      const series = await seriesFor(ctx.db, ctx.user, numericParam(ctx, "taskId"), true);
      const entityId = numericParam(ctx, "entityId");
      if (!await unlinkTaskEntity(ctx.db, series.id, entityId)) throw new HttpError(404, "That entity is not linked to this task.");
      return { removed: true };
    },
  },
];
