// Replies and states recorded before notes and journal entries counted their
// saves: as a service reads them now, every note and entry is at its first
// revision (what a data file's older rows are given when brought forward).

type Json = unknown;

function isObject(value: Json): value is Record<string, Json> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A recorded reply with each note (it has a body hash) and each journal entry (it has its links) at revision 1. */
export function withFirstRevisions(reply: Json): Json {
  if (Array.isArray(reply)) return reply.map(withFirstRevisions);
  if (!isObject(reply)) return reply;
  const out: Record<string, Json> = {};
  for (const [key, value] of Object.entries(reply)) out[key] = withFirstRevisions(value);
  if ("body_hash" in reply || ("entry_date" in reply && "entities" in reply)) out.revision = 1;
  return out;
}

/** A recorded control state with its notes and journal entries at revision 1. */
export function stateWithFirstRevisions(state: Record<string, Json>): Record<string, Json> {
  const first = (rows: Json) => (Array.isArray(rows) ? rows.map((row) => ({ ...(row as object), revision: 1 })) : rows);
  return { ...state, notes: first(state.notes), journal: first(state.journal) };
}
