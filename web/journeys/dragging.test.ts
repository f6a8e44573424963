import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { journeyEnv, resetService, seedStorage } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let page: Page;

beforeEach(async () => {
  await resetService();
  ({ page } = await browser.open());
  await seedStorage(page, { "tolvar.onboarded": "1" });
  await page.goto(`${journeyEnv().appUrl}/login`);
});

describe("dragging", () => {
  it("the app's pictures and links drop nothing into a text field", async () => {
    const email = page.getByLabel("Email");
    await email.waitFor();
    for (const source of [page.locator("img.logo").first(), page.getByRole("link", { name: "Create an account" })]) {
      await source.dragTo(email);
      expect(await email.inputValue()).toBe("");
    }
  });
});
