// The shared field styles on the screens and dialogs that use them, in
// Chromium: a search box's icon is drawn over its field, the time-zone list
// shows its rows, and no field's size is changed by the rule that keeps a
// field's layout to itself.
import { beforeEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { fileBrowser } from "./fileBrowser";
import { control, gotoSignedIn, journeyEnv, registerUser, resetService, seedStorage, type SignedIn } from "./harness";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  await resetService();
  user = await registerUser({ firstName: "Grace" });
});

async function open(path: string, flags: { tzConfirmed?: boolean } = {}): Promise<Page> {
  const { page } = await browser.open({ width: 1280, height: 900 });
  await gotoSignedIn(page, user, path, flags);
  return page;
}

/**
 * Whether the search icon beside `field` is drawn on top of it: at the icon's
 * centre, hit-testing (which follows the painting order) finds the icon once
 * it takes the pointer.
 */
async function iconOnTop(field: Locator): Promise<boolean> {
  return field.evaluate((input) => {
    const icon = input.parentElement?.querySelector(":scope > svg") as SVGElement | null;
    if (!icon) return false;
    const box = icon.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return false;
    const before = icon.style.pointerEvents;
    icon.style.pointerEvents = "auto";
    try {
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit !== null && (hit === icon || icon.contains(hit));
    } finally {
      icon.style.pointerEvents = before;
    }
  });
}

/**
 * Every visible form field on the page whose size the style rules' containment
 * changes: its height and width as drawn, and as they are without containment.
 */
async function fieldsSizedByContainment(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const changed: string[] = [];
    for (const field of document.querySelectorAll<HTMLElement>("input, select, textarea")) {
      const contain = getComputedStyle(field).contain;
      if (!/size|strict/.test(contain)) continue;
      const drawn = field.getBoundingClientRect();
      if (drawn.width === 0 && drawn.height === 0) continue;
      const before = field.style.contain;
      field.style.contain = "none";
      const natural = field.getBoundingClientRect();
      field.style.contain = before;
      if (Math.abs(natural.height - drawn.height) > 0.5 || Math.abs(natural.width - drawn.width) > 0.5) {
        const name = field.getAttribute("aria-label") ?? field.getAttribute("placeholder") ?? field.className;
        changed.push(`${field.tagName.toLowerCase()} “${name}”: ${drawn.width}×${drawn.height}, not ${natural.width}×${natural.height}`);
      }
    }
    return changed;
  });
}

describe("search boxes with an icon", () => {
  it("the time-zone dialog: the icon over its search box, a list six rows high", async () => {
    const page = await open("/", { tzConfirmed: false });
    const dialog = page.getByRole("dialog", { name: "Confirm your timezone" });
    await dialog.waitFor();
    expect(await iconOnTop(dialog.getByRole("textbox", { name: "Search timezones" }))).toBe(true);

    const list = dialog.getByRole("listbox", { name: "Timezone" });
    const { height, row } = await list.evaluate((select: HTMLSelectElement) => ({
      height: select.clientHeight,
      row: select.options[0].getBoundingClientRect().height,
    }));
    expect(row).toBeGreaterThan(0);
    expect(height).toBeGreaterThanOrEqual(Math.floor(6 * row));
    expect(height).toBeLessThan(7 * row + 20);
    expect(await fieldsSizedByContainment(page)).toEqual([]);
  });

  it("the notes capture box, “Search by username” and “Search entities”", async () => {
    await control("/seed", { entities: [{ user: user.user.id, name: "Amma", type: "person" }] });
    const page = await open("/notes");
    const capture = page.getByPlaceholder("Search or jot something down…");
    await capture.waitFor();
    expect(await iconOnTop(capture)).toBe(true);
    expect(await fieldsSizedByContainment(page)).toEqual([]);

    await page.goto(`${journeyEnv().appUrl}/friends`);
    const username = page.getByPlaceholder("Search by username");
    await username.waitFor();
    expect(await iconOnTop(username)).toBe(true);
    expect(await fieldsSizedByContainment(page)).toEqual([]);

    await page.goto(`${journeyEnv().appUrl}/tasks/new`);
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Link entities" });
    const search = dialog.getByLabel("Search entities");
    await search.waitFor();
    expect(await iconOnTop(search)).toBe(true);
    expect(await fieldsSizedByContainment(page)).toEqual([]);
  });
});

describe("no field is sized by containment", () => {
  it("on every screen of the signed-in frame, the entity dialog and the sign-in page", async () => {
    const page = await open("/");
    const { appUrl } = journeyEnv();
    const changed: string[] = [];
    for (const path of ["/", "/tasks", "/tasks/new", "/notes", "/notes/new", "/journal", "/entities", "/friends", "/profile", "/chat", "/focus", "/notifications"]) {
      await page.goto(`${appUrl}${path}`);
      await page.locator(".sidebar").waitFor();
      await page.waitForTimeout(500);
      changed.push(...(await fieldsSizedByContainment(page)).map((field) => `${path}: ${field}`));
    }
    await page.goto(`${appUrl}/entities`);
    await page.getByRole("button", { name: "Add your first" }).click();
    await page.getByRole("dialog").first().waitFor();
    changed.push(...(await fieldsSizedByContainment(page)).map((field) => `entity dialog: ${field}`));
    expect(changed).toEqual([]);

    const { page: signedOut } = await browser.open({ width: 1280, height: 900 });
    await seedStorage(signedOut, { "tolvar.onboarded": "1" });
    await signedOut.goto(`${appUrl}/login`);
    await signedOut.locator("input").first().waitFor();
    expect(await fieldsSizedByContainment(signedOut)).toEqual([]);
  }, 300_000);
});
