// The shared field styles on the screens and dialogs that use them, in
// Chromium: a search box's icon is drawn over its field, the time-zone list
// shows its rows, and no field's size is changed by the rule that keeps a
// field's layout to itself.
import { beforeEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { fileBrowser } from "./fileBrowser";
import { control, freshUser, gotoSignedIn, journeyEnv, seedStorage, type SignedIn } from "./harness";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace" });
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

describe("spell checking", () => {
  /** Each visible text field of the page that takes typing, with its label and whether the browser checks its spelling. */
  const checked = (page: Page) =>
    page.evaluate(() =>
      [...document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input, textarea")]
        .filter((el) => el.offsetParent !== null && !el.disabled && !["checkbox", "radio", "date", "time", "range", "hidden", "file"].includes(el.type))
        .map((el) => `${el.getAttribute("aria-label") ?? el.closest("label")?.querySelector(".field-label")?.textContent ?? el.placeholder}:${el.spellcheck}`),
    );

  it("is off in e-mail, password, code, phone and username fields and in the friends search; on in notes, the journal, tasks and the chat", async () => {
    const { appUrl } = journeyEnv();
    const { page: signedOut } = await browser.open({ width: 1280, height: 900 });
    await seedStorage(signedOut, { "tolvar.onboarded": "1" });
    const seen: string[] = [];
    for (const path of ["/login", "/signup", "/forgot"]) {
      await signedOut.goto(`${appUrl}${path}`);
      await signedOut.locator("input").first().waitFor();
      seen.push(...(await checked(signedOut)).map((field) => `${path} ${field}`));
    }
    await signedOut.goto(`${appUrl}/forgot`);
    await control("/seed", {
      users: [{ email: "reset@example.com", password: "OldSecret1", firstName: "Rita", username: "rita", phoneNumber: "+15550001234" }],
    });
    await signedOut.getByLabel("Email").fill("reset@example.com");
    await signedOut.getByRole("button", { name: "Send code" }).click();
    await signedOut.getByLabel("Code").waitFor();
    seen.push(...(await checked(signedOut)).map((field) => `/forgot sent ${field}`));
    // Names are the person's own words and keep the browser's default.
    expect(seen.filter((field) => field.endsWith(":true") && !/ (First|Last) name:/.test(field))).toEqual([]);
    expect(seen.some((field) => /Email:false/.test(field)) && seen.some((field) => /Code:false/.test(field))).toBe(true);

    const page = await open("/friends");
    const prose: string[] = [];
    const notProse: string[] = [];
    await page.getByPlaceholder("Search by username").waitFor();
    notProse.push(...(await checked(page)).filter((f) => f.startsWith("Username")));
    await page.goto(`${appUrl}/profile`);
    await page.getByLabel(/phone number/i).waitFor();
    notProse.push(...(await checked(page)).filter((f) => /phone/i.test(f)));
    for (const [path, field] of [
      ["/notes/new", "Note"],
      ["/journal", "Journal entry"],
      ["/tasks/new", "Title"],
      ["/chat", null],
    ] as const) {
      await page.goto(`${appUrl}${path}`);
      await page.locator("textarea, input.input").first().waitFor();
      const fields = await checked(page);
      prose.push(`${path} ${(field ? fields.find((f) => f.startsWith(field)) : fields.find((f) => /message|tolvar/i.test(f))) ?? fields.join(",")}`);
    }
    expect(notProse.length).toBeGreaterThanOrEqual(2);
    expect(notProse.filter((field) => field.endsWith(":true"))).toEqual([]);
    expect(prose.filter((field) => !field.endsWith(":true"))).toEqual([]);
  }, 180_000);
});

describe("an empty date field", () => {
  it("looks empty: “No date” over it, not the engine's grey date, until a date is chosen", async () => {
    const page = await open("/tasks/new");
    const field = page.getByLabel(/^Reminder date/);
    await field.waitFor();
    const look = () =>
      field.evaluate((input) => ({
        none: (input.parentElement?.querySelector(".date-input-none") as HTMLElement | null)?.innerText ?? null,
        text: getComputedStyle(input).color,
      }));
    expect(await look()).toEqual({ none: "No date", text: "rgba(0, 0, 0, 0)" });
    await field.fill("2026-12-24");
    await page.getByPlaceholder("e.g. Draft the project brief").focus();
    const chosen = await look();
    expect(chosen.none).toBeNull();
    expect(chosen.text).not.toBe("rgba(0, 0, 0, 0)");
  });
});
