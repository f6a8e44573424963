// Caps on how much of one service text a screen shows, so that no single
// reply (a megabyte-long title or error) can freeze the page that lays it out.

/** Error texts: enough for any real sentence from the service. */
export const ERROR_TEXT_LIMIT = 300;
/** Titles and names: what the title and name inputs allow. */
export const TITLE_TEXT_LIMIT = 200;
export const NAME_TEXT_LIMIT = 100;

/**
 * The text when it has at most `limit` characters; else its first
 * `limit` − 1 characters and "…". Never cuts a character made of two code
 * units in half.
 */
export function clip(text: string, limit: number): string {
  if (typeof text !== "string") return "";
  if (text.length <= limit) return text;
  let end = Math.max(0, limit - 1);
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

/**
 * Long texts a page shows as they are (a description, a summary, the
 * assistant's answer): far more than any of them holds in use.
 */
export const SHOWN_TEXT_LIMIT = 10_000;

/** What a list shows of a list of names, joined by ", ": at most `limit` characters. */
export function clipJoined(names: readonly string[], limit: number): string {
  const shown: string[] = [];
  let length = 0;
  for (const name of names) {
    if (length > limit) break;
    const piece = clip(name, limit);
    shown.push(piece);
    length += piece.length + 2;
  }
  return clip(shown.join(", "), limit);
}

/**
 * What an editor's box is given of a text the user has not changed there: a
 * box laid out with a megabyte holds up the page for seconds. Far above what
 * the service keeps in any box (a task's description holds 100,000
 * characters, a title 255), so only a text no save could keep is cut.
 */
export const BOX_TEXT_LIMIT = 100_000;
/** The same for a one-line box (a title, a suggested task). */
export const LINE_TEXT_LIMIT = 1_000;

/** The text's first `limit` characters, with no "…" (it is edited as it is); never cuts a character made of two code units in half. */
export function boxText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}

/** What an editor says under a box given only the start of its text. */
export function boxCutText(length: number, limit: number): string {
  return `the first ${limit.toLocaleString("en-US")} of its ${length.toLocaleString("en-US")} characters are shown, and an edit keeps only those.`;
}
