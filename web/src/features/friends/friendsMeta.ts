// The friend records' small readers: the relationship words, the "since" line,
// a lookup reply made safe to show, and the week's board rows.
import { localeText, type Friend, type LeaderboardEntry, type UserLookup } from "../../api";

export const relationshipLabels: Readonly<Record<string, string>> = {
  none: "Not connected yet",
  friends: "Already friends",
  pending_outgoing: "Request sent",
  pending_incoming: "Wants to be your friend",
  self: "That’s you",
};

/** The words for a relationship; one outside the table shows as its own text. */
export function relationshipLabel(relationship: string): string {
  return Object.prototype.hasOwnProperty.call(relationshipLabels, relationship)
    ? relationshipLabels[relationship]
    : relationship.replace(/_/g, " ");
}

export function friendsSinceLabel(since: Friend["friendsSince"] | unknown): string {
  if (typeof since !== "string" || since.trim() === "") return "Friends";
  const at = new Date(since);
  if (Number.isNaN(at.getTime())) return "Friends";
  return `Friends since ${localeText(at, { month: "short", year: "numeric" })}`;
}

const textOf = (value: unknown) => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

/**
 * A lookup reply in a shape the page can show, or null when it is no object.
 * A missing or non-text relationship reads as "" (no words, no action).
 */
export function readLookup(reply: unknown): UserLookup | null {
  if (typeof reply !== "object" || reply === null || Array.isArray(reply)) return null;
  const r = reply as Record<string, unknown>;
  return {
    ...r,
    firstName: textOf(r.firstName),
    lastName: textOf(r.lastName),
    username: textOf(r.username),
    relationship: typeof r.relationship === "string" ? r.relationship : "",
  };
}

export const BOARD_ROWS = 5;

/** The entries with time this week, in the service's order, at most five. */
export function boardRows(entries: readonly LeaderboardEntry[]): LeaderboardEntry[] {
  return entries.filter((entry) => Number(entry.totalSeconds) > 0).slice(0, BOARD_ROWS);
}

export function isTopRank(rank: unknown): boolean {
  const n = Number(rank);
  return rank !== null && rank !== "" && Number.isFinite(n) && n <= 3;
}

/** The search box's text as a username: trimmed, one leading "@" removed. */
export function lookupQuery(text: string): string {
  const trimmed = text.trim();
  return trimmed.startsWith("@") ? trimmed.slice(1) : trimmed;
}
