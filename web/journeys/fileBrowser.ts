// The browser a journey file's pages open in, with the contexts its journeys
// open closed between journeys. Kept apart from the harness, which the
// measuring scripts also load outside the test runner.
//
// A worker runs file after file: the plain browser (no extra flags) is
// launched once per worker and serves each of its files in turn, each journey
// in contexts of its own (fresh storage, routes and clock), so a file pays no
// launch. A browser with extra flags (a fake microphone, a host rule, a
// certificate pin) is the file's own and closed when the file ends.
import { mkdtempSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeEach, inject } from "vitest";
import { launchBrowser, openPage, type PageOptions } from "./harness";
import { timed } from "./timing";

/** The file's browser and the pages its journeys open on it. */
export interface FileBrowser {
  /** A fresh context and page (openPage); closed before the next journey starts. */
  open(options?: PageOptions): Promise<{ context: BrowserContext; page: Page }>;
}

const SHARED_KEY = Symbol.for("tolvar.workerBrowser");
type Shared = { browser?: Promise<Browser>; dir?: string };
type Holder = { [SHARED_KEY]?: Shared };

/**
 * The worker's plain browser, launched on first use (and again if it went
 * away). Its profile lives in a folder of the worker's own, not in the
 * current file's (removed when that file ends); playwright ends the browser
 * when the worker ends, and the run removes the folder.
 */
function workerBrowser(): Promise<Browser> {
  const holder = globalThis as Holder;
  const shared = (holder[SHARED_KEY] ??= {});
  if (shared.browser) {
    return shared.browser.then(
      (browser) => (browser.isConnected() ? browser : ((shared.browser = undefined), workerBrowser())),
      () => ((shared.browser = undefined), workerBrowser()),
    );
  }
  // In the run's scratch folder, which the run removes when every worker is done.
  const dir = (shared.dir ??= mkdtempSync(join(inject("journeyBuild").scratchDir, "browser-")));
  shared.browser = (async () => {
    // playwright makes the browser's profile in os.tmpdir() as it launches;
    // the journey waits for its page meanwhile, so nothing else in the worker
    // makes a temporary file until TMPDIR is the file's again.
    const fileTmp = process.env.TMPDIR;
    process.env.TMPDIR = dir;
    try {
      return await launchBrowser();
    } finally {
      if (fileTmp === undefined) delete process.env.TMPDIR;
      else process.env.TMPDIR = fileTmp;
    }
  })();
  return shared.browser;
}

/**
 * A browser for the calling test file: with no flags the worker's plain
 * browser; with flags, the file's own, launched when a journey first opens a
 * page on it and closed after the file's last journey. The contexts a journey
 * opens on it are closed before the next journey starts (ahead of the file's
 * own beforeEach) and at the end.
 */
export function fileBrowser(flags: string[] = []): FileBrowser {
  let own: Promise<Browser> | undefined;
  let contexts: BrowserContext[] = [];
  const closeContexts = () =>
    timed("close contexts", async () => {
      for (const context of contexts) await context.close().catch(() => {});
      contexts = [];
    });
  beforeEach(closeContexts);
  afterAll(async () => {
    await closeContexts();
    await (await own?.catch(() => undefined))?.close();
  });
  return {
    async open(options) {
      const browser = flags.length === 0 ? workerBrowser() : (own ??= launchBrowser(flags));
      const opened = await openPage(await browser, options);
      contexts.push(opened.context);
      return opened;
    },
  };
}
