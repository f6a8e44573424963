// Journal records read from the service's replies and the journal's request
// functions: the list of past entries, one day's entry, its save and delete,
// and the unlinking of an entity from an entry.
import { overtakenBy, revisionOf } from "../../saving/saveMachine";
import { apiRequest, ApiError, asObject, clip, count, objectItems, parseIsoDate, parseMood, present, recordOf, textOrEmpty, type Mood } from "../../api";

// ---- records ---------------------------------------------------------------

/** One item of the past-entries list. */
export interface JournalEntrySummary {
  date: string;
  preview: string;
  wordCount: number;
  mood: Mood | null;
  updatedAt: string;
}

/** An entity that the service linked to an entry. */
export interface JournalEntityLink {
  entityId: number;
  displayName: string;
  entityType: string;
  entityTypeCode: string;
}

/** One day's entry. */
export interface JournalEntry {
  date: string;
  body: string;
  mood: Mood | null;
  wordCount: number;
  createdAt: string;
  updatedAt: string;
  /** Which save of the entry the service holds; none from a service that does not count them. */
  revision: number | null;
  entities: JournalEntityLink[];
}

export function mapJournalEntrySummary(value: unknown): JournalEntrySummary {
  const w = asObject(value);
  return {
    date: parseIsoDate(w.entry_date) ?? "",
    preview: clip(textOrEmpty(w.preview), 500),
    wordCount: count(w.word_count),
    mood: parseMood(w.mood),
    updatedAt: textOrEmpty(w.updated_at),
  };
}

/** The links in the list's order; ids that are not positive whole numbers, and repeats, are skipped. */
export function mapJournalEntityLinks(value: unknown): JournalEntityLink[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<number>();
  const links: JournalEntityLink[] = [];
  for (const item of value) {
    const w = asObject(item);
    const raw = present(w.entity_id) ? w.entity_id : w.id;
    const id = present(raw) && raw !== "" && typeof raw !== "boolean" ? Number(raw) : NaN;
    if (!Number.isInteger(id) || id <= 0 || seen.has(id)) continue;
    seen.add(id);
    const entityType = textOrEmpty(w.entity_type);
    const code = textOrEmpty(w.entity_type_code).trim() || entityType;
    links.push({
      entityId: id,
      displayName: textOrEmpty(w.display_name).trim() || "Untitled",
      entityType,
      entityTypeCode: code.trim().toLowerCase(),
    });
  }
  return links;
}

export function mapJournalEntry(value: unknown): JournalEntry {
  const w = asObject(value);
  const createdAt = textOrEmpty(w.created_at);
  return {
    date: parseIsoDate(w.entry_date) ?? "",
    // Held whole: the editor sends it back unchanged unless the user changes it.
    body: textOrEmpty(w.body),
    mood: parseMood(w.mood),
    wordCount: count(w.word_count),
    createdAt,
    updatedAt: present(w.updated_at) ? String(w.updated_at) : createdAt,
    revision: revisionOf(w.revision),
    entities: mapJournalEntityLinks(w.entities),
  };
}

// ---- requests ----------------------------------------------------------------

export interface JournalList {
  /** The service's today; none when the reply gave no valid date. */
  today: string | null;
  entries: JournalEntrySummary[];
}

/** GET /journal, with the window's ends only where given. */
export async function listJournal(from?: string | null, to?: string | null): Promise<JournalList> {
  const query = new URLSearchParams();
  if (from) query.set("from", from);
  if (to) query.set("to", to);
  const search = query.toString();
  const reply = asObject(await apiRequest(search === "" ? "/journal" : `/journal?${search}`));
  const entries = objectItems(reply.entries).map(mapJournalEntrySummary);
  return { today: parseIsoDate(reply.today), entries: entries.filter((entry) => entry.date !== "") };
}

/** An entry as a load or save must bring it: an object with its date (a missing text reads as empty). */
const usableEntry = (w: Record<string, unknown>) => parseIsoDate(w.entry_date) !== null;

/** The day's entry; none when the day has none (404). */
export async function getJournalEntry(date: string, timeoutMs?: number): Promise<JournalEntry | null> {
  try {
    return mapJournalEntry(recordOf(await apiRequest(`/journal/${date}`, { timeoutMs }), usableEntry));
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return null;
    throw error;
  }
}

/**
 * Saves the day's text as typed and its mood; none when the service removed
 * the entry. `revision`: the version of the entry this device last had (0:
 * it had none; none: over whatever the service holds). When the service holds
 * another version, fails with `Overtaken` and that version (none: no entry).
 */
export async function saveJournalEntry(date: string, body: string, mood: Mood | null, revision: number | null = null): Promise<JournalEntry | null> {
  let reply: unknown;
  try {
    reply = await apiRequest(`/journal/${date}`, { method: "PUT", body: revision === null ? { body, mood } : { body, mood, revision } });
  } catch (error) {
    throw overtakenBy(error, "entry", (value) => (value === null ? null : mapJournalEntry(recordOf(value, usableEntry))));
  }
  if (asObject(reply).deleted === true) return null;
  return mapJournalEntry(recordOf(reply, usableEntry));
}

export async function deleteJournalEntry(date: string): Promise<void> {
  await apiRequest(`/journal/${date}`, { method: "DELETE" });
}

export async function unlinkJournalEntity(date: string, entityId: number): Promise<void> {
  await apiRequest(`/journal/${date}/entities/${entityId}`, { method: "DELETE" });
}
