// A browser per journey file, with the contexts its journeys open closed
// between journeys. Kept apart from the harness, which the measuring scripts
// also load outside the test runner.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeEach } from "vitest";
import { launchBrowser, openPage, type PageOptions } from "./harness";

/** The file's browser and the pages its journeys open on it. */
export interface FileBrowser {
  /** A fresh context and page (openPage); closed before the next journey starts. */
  open(options?: PageOptions): Promise<{ context: BrowserContext; page: Page }>;
}

/**
 * A browser for the calling test file: launched when a journey first opens a
 * page on it and closed after the file's last journey. The contexts a journey
 * opens on it are closed before the next journey starts (ahead of the file's
 * own beforeEach) and at the end.
 */
export function fileBrowser(flags: string[] = []): FileBrowser {
  let browser: Promise<Browser> | undefined;
  let contexts: BrowserContext[] = [];
  const closeContexts = async () => {
    for (const context of contexts) await context.close().catch(() => {});
    contexts = [];
  };
  beforeEach(closeContexts);
  afterAll(async () => {
    await closeContexts();
    await (await browser?.catch(() => undefined))?.close();
  });
  return {
    async open(options) {
      browser ??= launchBrowser(flags);
      const opened = await openPage(await browser, options);
      contexts.push(opened.context);
      return opened;
    },
  };
}
