// Seeding entities and their settings through the control API.
import { HttpError, bodyObject } from "../http";
import { mapInOrder } from "../data/database";
import type { ServiceDb } from "../state";
import { createTask, taskById } from "../data/tasks";
import { addEntity, entitySettingsOf, linkTaskEntity, saveEntitySettings, typeByRef } from "../data/entities";
import { readTaskBody } from "../task-input";

/**
 * Seeds entities. Each: `{ user, name, type (code or id), description?,
 * aliases?, createdBy?, summaries?: [{ periodType?, periodKey?, text }],
 * mentions?: [{ date, mood?, excerpt? }], tasks?: [seriesId | { title, source? }] }`.
 * No limit applies to seeds.
 */
export async function seedEntities(db: ServiceDb, list: unknown): Promise<number[]> {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "entities must be a list.");
  return await mapInOrder(list, async (item) => {
    const e = bodyObject(item);
    const user = await db.userRef(e.user);
    const type = typeByRef(e.type ?? "person");
    if (!type) throw new HttpError(400, `Unknown entity type ${JSON.stringify(e.type)}.`);
    if (typeof e.name !== "string") throw new HttpError(400, "Each seeded entity needs a name.");
    const entity = await addEntity(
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
        if (!await taskById(db, raw)) throw new HttpError(400, `Unknown task ${raw}.`);
        await linkTaskEntity(db, { taskId: raw, entityId: entity.id, source: null });
        continue;
      }
      const t = bodyObject(raw);
      const series = await createTask(db, user, await readTaskBody(db, user, { title: t.title }));
      await linkTaskEntity(db, { taskId: series.id, entityId: entity.id, source: typeof t.source === "string" ? t.source : null });
    }
    return entity.id;
  });
}

/** Seeds settings: `[{ user, autoCreate?, limit? }]`. */
export async function seedEntitySettings(db: ServiceDb, list: unknown): Promise<void> {
  if (list === undefined) return;
  if (!Array.isArray(list)) throw new HttpError(400, "entitySettings must be a list.");
  for (const item of list) {
    const s = bodyObject(item);
    const userId = (await db.userRef(s.user)).id;
    const settings = await entitySettingsOf(db, userId);
    if (typeof s.autoCreate === "boolean") settings.autoCreate = s.autoCreate;
    if (typeof s.limit === "number") settings.limit = s.limit;
    await saveEntitySettings(db, userId, settings);
  }
}

