import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { journeyEnv } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let page: Page;

beforeEach(async () => {
  ({ page } = await browser.open({ width: 1000, height: 700 }));
  await page.goto(`${journeyEnv().fixturesUrl}/modal.html`);
});

/** A short description of the focused element, as a user would name it. */
function focused(): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return "body";
    const label = el.closest("label")?.querySelector(".field-label")?.textContent;
    return `${el.tagName.toLowerCase()}:${label ?? el.textContent?.trim() ?? ""}`;
  });
}

const events = () => page.getByRole("list", { name: "Events" }).locator("li").allTextContents();

describe("Modal in the browser", () => {
  it("keeps Tab inside, both ways, and gives focus back on Escape", async () => {
    const opener = page.getByRole("button", { name: "Open dialog" });
    await opener.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Rename list" }).waitFor();
    expect(await focused()).toBe("input:Name");

    const forward: string[] = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Tab");
      forward.push(await focused());
    }
    expect(forward).toEqual(["select:Colour", "button:Cancel", "button:Save", "input:Name", "select:Colour"]);

    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    expect(await focused()).toBe("button:Save");

    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect(await focused()).toBe("button:Open dialog");
    expect(await events()).toEqual(["closed plain"]);
  });

  it("closes on a press on the backdrop, not on a press that starts inside and ends outside", async () => {
    await page.getByRole("button", { name: "Open dialog" }).click();
    const dialog = page.getByRole("dialog", { name: "Rename list" });
    const box = (await dialog.boundingBox())!;

    await page.mouse.move(box.x + 40, box.y + 40);
    await page.mouse.down();
    await page.mouse.move(8, 8, { steps: 4 });
    await page.mouse.up();
    expect(await dialog.isVisible()).toBe(true);

    await page.mouse.click(8, 8);
    await dialog.waitFor({ state: "detached" });
    expect(await events()).toEqual(["closed plain"]);
  });

  it("a dialog that is not dismissible ignores Escape and the backdrop, and focuses its marked control", async () => {
    await page.getByRole("button", { name: "Open locked dialog" }).click();
    const dialog = page.getByRole("dialog", { name: "Your name" });
    await dialog.waitFor();
    expect(await focused()).toBe("button:Done");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("button:Done");
    await page.keyboard.press("Escape");
    await page.mouse.click(8, 8);
    expect(await dialog.isVisible()).toBe(true);
    await page.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await events()).toEqual(["closed locked"]);
  });

  it("a confirmation cannot be closed while its confirm call runs", async () => {
    await page.getByRole("button", { name: "Open confirmation" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete task?" });
    expect(await focused()).toBe("button:Cancel");
    await page.getByRole("button", { name: "Delete" }).click();
    expect(await page.getByRole("button", { name: "Delete" }).getAttribute("aria-busy")).toBe("true");
    await page.keyboard.press("Escape");
    await page.mouse.click(8, 8);
    expect(await dialog.isVisible()).toBe(true);
    expect(await events()).toEqual([]);
  });
});
