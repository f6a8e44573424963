/**
 * The text a screen shows for a failed action: the error's own message when
 * it has one (a service message always wins), else the screen's fallback.
 */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && typeof error.message === "string" && error.message !== "") {
    return error.message;
  }
  return fallback;
}
