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
