// A page open since before a new release still names the old build's files;
// once those are gone, a screen that comes in a file of its own cannot show.
// The page shell on the server says which build is current.

/** The module script a page shell names, if any. */
export function moduleScriptOf(html: string): string | null {
  const doc = new DOMParser().parseFromString(html, "text/html");
  return doc.querySelector('script[type="module"][src]')?.getAttribute("src") ?? null;
}

/** The module script this page started from. */
function runningModuleScript(): string | null {
  return document.querySelector('script[type="module"][src]')?.getAttribute("src") ?? null;
}

/**
 * Whether the server's page shell now names another build than the one this
 * page runs. False when the shell cannot be fetched (offline) or names none.
 */
export async function newerBuildWaiting(
  fetchShell: () => Promise<Response> = () => fetch("/", { cache: "no-store" }),
  running: string | null = runningModuleScript(),
): Promise<boolean> {
  if (running === null) return false;
  try {
    const reply = await fetchShell();
    if (!reply.ok) return false;
    const current = moduleScriptOf(await reply.text());
    return current !== null && current !== running;
  } catch {
    return false;
  }
}
