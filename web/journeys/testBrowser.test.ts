import { expect, it } from "vitest";
import { fileBrowser } from "./fileBrowser";
import { freshUser, gotoSignedIn } from "./harness";

// The test browser itself: a journey's window holds the journey's page and
// nothing of the browser's own. Each headless window used to load the address
// bar's pop-up as pages of their own, in a renderer of their own that nobody
// sees, which took more CPU than the journey's page; a Chromium that brings
// them back under another name shows here, not as a slower run.

const browser = fileBrowser();

it("a journey's window holds only the journey's page", async () => {
  const user = await freshUser();
  const { context, page } = await browser.open();
  await gotoSignedIn(page, user, "/");
  const session = await context.browser()!.newBrowserCDPSession();
  try {
    const { targetInfos } = (await session.send("Target.getTargets")) as { targetInfos: { type: string; url: string }[] };
    const browsersOwn = targetInfos.filter((target) => target.url.startsWith("chrome://")).map((target) => `${target.type} ${target.url}`);
    expect(browsersOwn).toEqual([]);
    expect(targetInfos.filter((target) => target.type === "page").map((target) => target.url)).toContain(page.url());
  } finally {
    await session.detach();
  }
});
