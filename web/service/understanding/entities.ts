// Entities Tolvar adds on the user's behalf. With "Let Tolvar add entities"
// on, the title of a task the user makes or renames is read (compromise) for
// the people, places and organisations it names (./names.ts). One the user already tracks
// (by name or alias, any case, accents folded) is linked to the task; a new
// one is added, marked as the model's, and linked: at most three a day (in
// the user's zone), never past the user's limit, and never a name the user
// deleted after Tolvar had added it. With it off, nothing happens.
import { addEntity, additionsOn, entitySettingsOf, linkTaskEntity, rejectedNames, setAdditionsOn, userEntities } from "../data/entities";
import { foldName, textMatcher } from "./mentions";
import { DAILY_ADDITIONS, namedIn } from "./names";
import { wallClock } from "./scan";
import { relinkAddedEntity } from "./links";
import type { RouteContext } from "../http";

export { DAILY_ADDITIONS };


/** The names a title gives, each once, with the type each is. */
export function namedInTitle(title: string): { name: string; typeId: number }[] {
  return namedIn(title);
}

/**
 * Reads a task's new title for entities, when the user lets Tolvar add them.
 * Where the journal names an entity added here is found once the request's
 * transaction has committed (`ctx.afterCommit`): a long journal then holds
 * neither the database nor the event loop.
 */
export async function entitiesFromTask(ctx: Pick<RouteContext, "db" | "user" | "afterCommit">, taskId: number, title: string): Promise<void> {
  const { db, user } = ctx;
  const settings = await entitySettingsOf(db, user.id);
  if (!settings.autoCreate) return;
  const tracked = (await userEntities(db, user)).map((entity) => ({ id: entity.id, names: [entity.displayName, ...entity.aliases] }));
  const find = textMatcher(title);
  for (const entity of tracked) {
    if (find(entity.names)) await linkTaskEntity(db, { taskId, entityId: entity.id, source: null });
  }

  const known = new Set(tracked.flatMap((e) => e.names.map(foldName)));
  const rejected = new Set((await rejectedNames(db, user.id)).map(foldName));
  const day = wallClock(db.now(), user.timezone).date;
  let added = await additionsOn(db, user.id, day);
  let count = tracked.length;
  for (const { name, typeId } of namedInTitle(title)) {
    const key = foldName(name);
    if (known.has(key) || rejected.has(key)) continue;
    if (added >= DAILY_ADDITIONS || count >= settings.limit) break;
    const entity = await addEntity(db, user, { displayName: name, typeId, description: null, aliases: [] }, { createdBy: "model" });
    await linkTaskEntity(db, { taskId, entityId: entity.id, source: null });
    (ctx.afterCommit ??= []).push(() => relinkAddedEntity(db, user, entity.id));
    known.add(key);
    added += 1;
    count += 1;
  }
  await setAdditionsOn(db, user.id, day, added);
}
