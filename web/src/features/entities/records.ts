// The entity records as the service sends them, and the small rules the
// screens share: colours of the types, the other names of an entity and the
// wire body of a save.
import { asObject, objectItems, parseIsoDate, parseMood, present, type Mood, type User } from "../../api";

function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function text(value: unknown): string {
  return present(value) ? String(value) : "";
}

/** Text, or null when absent or empty. */
function optionalText(value: unknown): string | null {
  const t = text(value);
  return t === "" ? null : t;
}

function numberOr(value: unknown, fallback: number): number {
  if (!present(value) || value === "" || typeof value === "boolean") return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

// ---- types -------------------------------------------------------------------

export interface EntityType {
  id: number;
  code: string;
  /** The word shown to the user. */
  name: string;
}

export function mapEntityType(value: unknown): EntityType {
  const w = asObject(value);
  return { id: numberOr(w.id, 0), code: text(w.code), name: text(w.name) };
}

export function mapEntityTypes(value: unknown): EntityType[] {
  return objectItems(value).map(mapEntityType);
}

// ---- entities ----------------------------------------------------------------

export type EntityCreator = "user" | "model";

export interface Entity {
  id: number;
  displayName: string;
  description: string | null;
  entityTypeId: number;
  /** The type's name as the service words it. */
  entityType: string;
  entityTypeCode: string;
  /** "model" when the assistant added it on its own. */
  createdBy: EntityCreator;
  /** As stored; may hold the display name itself (see otherNames). */
  aliases: string[];
}

export function mapEntity(value: unknown): Entity {
  const w = asObject(value);
  return {
    id: numberOr(present(w.id) ? w.id : w.entity_id, 0),
    displayName: text(w.display_name),
    description: optionalText(w.description),
    entityTypeId: numberOr(w.entity_type_id, 0),
    entityType: text(w.entity_type),
    entityTypeCode: text(w.entity_type_code),
    createdBy: w.created_by === "model" ? "model" : "user",
    aliases: asList(w.aliases).map(text),
  };
}

export function mapEntities(value: unknown): Entity[] {
  return objectItems(value).map(mapEntity);
}

export interface EntityLinkedTask {
  id: number;
  title: string;
  /** "model" or "voice" for a task the assistant made. */
  source: string | null;
}

export interface EntitySummary {
  periodType: string;
  periodKey: string;
  text: string;
}

export interface JournalMention {
  date: string;
  mood: Mood | null;
  excerpt: string | null;
}

export interface EntityDetail extends Entity {
  tasks: EntityLinkedTask[];
  summaries: EntitySummary[];
  /** Newest first. */
  journalMentions: JournalMention[];
}

export function isAssistantSource(source: string | null): boolean {
  return source === "model" || source === "voice";
}

function mapLinkedTask(value: unknown): EntityLinkedTask {
  const w = asObject(value);
  return { id: numberOr(w.id, 0), title: text(w.title), source: optionalText(w.source) };
}

function mapSummary(value: unknown): EntitySummary {
  const w = asObject(value);
  return { periodType: text(w.period_type), periodKey: text(w.period_key), text: text(w.individual_summary) };
}

/** The mentions with a real calendar date, newest first; equal dates keep the service's order. */
export function mapJournalMentions(value: unknown): JournalMention[] {
  const mentions: JournalMention[] = [];
  for (const item of asList(value)) {
    const w = asObject(item);
    const date = parseIsoDate(w.entry_date);
    if (date === null) continue;
    const excerpt = typeof w.excerpt === "string" ? w.excerpt.trim() : "";
    mentions.push({ date, mood: parseMood(w.mood), excerpt: excerpt === "" ? null : excerpt });
  }
  // Array.prototype.sort is stable, so equal dates stay in the service's order.
  return mentions.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

export function mapEntityDetail(value: unknown): EntityDetail {
  const w = asObject(value);
  return {
    ...mapEntity(w),
    tasks: objectItems(w.tasks).map(mapLinkedTask),
    summaries: objectItems(w.summaries).map(mapSummary),
    journalMentions: mapJournalMentions(w.journal_mentions),
  };
}

/** The text of the first summary that says something. */
export function recentSummary(detail: Pick<EntityDetail, "summaries">): string | null {
  const found = detail.summaries.find((s) => s.text.trim() !== "");
  return found ? found.text : null;
}

// ---- settings ----------------------------------------------------------------

export const DEFAULT_ENTITY_LIMIT = 30;

export interface EntitySettings {
  autoCreate: boolean;
  /** The most entities the user may track. */
  limit: number;
}

export function mapEntitySettings(value: unknown): EntitySettings {
  const w = asObject(value);
  const limit = typeof w.limit === "number" && Number.isFinite(w.limit) && w.limit > 0 ? w.limit : DEFAULT_ENTITY_LIMIT;
  return { autoCreate: w.auto_create === true, limit };
}

// ---- saving ------------------------------------------------------------------

/** The edit form's values. */
export interface EntityInput {
  displayName: string;
  entityTypeId: number;
  description: string;
  /** The "Other names" field cut at every comma. */
  aliases: string[];
}

export interface EntityRequestBody {
  display_name: string;
  entity_type_id: number;
  description: string | null;
  aliases: string[];
}

export function entityRequestBody(input: EntityInput): EntityRequestBody {
  const description = input.description.trim();
  return {
    display_name: input.displayName.trim(),
    entity_type_id: input.entityTypeId,
    description: description === "" ? null : description,
    aliases: input.aliases.map((alias) => alias.trim()).filter((alias) => alias !== ""),
  };
}

// ---- shown values ------------------------------------------------------------

export const entityTypeColors: Readonly<Record<string, string>> = {
  person: "#3b82f6",
  organization: "#f59e0b",
  project: "#8b5cf6",
  goal: "#6366f1",
  place: "#10b981",
  activity: "#14b8a6",
  event: "#ef4444",
};

export function entityColor(code: string | null | undefined): string {
  return typeof code === "string" && Object.prototype.hasOwnProperty.call(entityTypeColors, code)
    ? entityTypeColors[code]
    : "var(--teal-500)";
}

const folded = (name: string) => name.trim().toLowerCase();

/** The aliases that are not the display name itself, in order and as stored. */
export function otherNames(entity: Pick<Entity, "displayName" | "aliases">): string[] {
  const own = folded(entity.displayName);
  return entity.aliases.filter((alias) => alias.trim() !== "" && folded(alias) !== own);
}

/** Whether entities are shown at all: for every signed-in user. */
export function entitiesEnabled(user: User | null | undefined): boolean {
  return user !== null && user !== undefined;
}
