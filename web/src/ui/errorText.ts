import { ERROR_TEXT_LIMIT, clip } from "../api/text";

/**
 * The text a screen shows for a failed action: the error's own message when
 * it has one (a service message always wins), else the screen's fallback.
 */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && typeof error.message === "string" && error.message !== "") {
    // A service may send a whole page as its error; a screen shows its start.
    return clip(error.message, ERROR_TEXT_LIMIT);
  }
  return fallback;
}
