// The Entities page at "/entities" in Chromium against the test service: the
// list, the filter, saving and deleting with the bodies the service receives,
// the limit, the "open" address, the detail sheet, failures, the browser's own
// form checks, and the mark's tint and the badge at two widths.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath, control, freshUser, gotoSignedIn, pathOf, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" });
});

type SeedEntity = Record<string, unknown> & { name: string };

async function seedEntities(entities: SeedEntity[], extra: Record<string, unknown> = {}): Promise<number[]> {
  const reply = (await control("/seed", { entities: entities.map((e) => ({ user: user.user.id, ...e })), ...extra })) as {
    entities: number[];
  };
  return reply.entities;
}

async function open(path = "/entities", { width = 1280, height = 820 } = {}): Promise<Page> {
  const opened = await browser.open({ width, height });
  await gotoSignedIn(opened.page, user, path);
  await opened.page.locator(".page-head h1").waitFor();
  return opened.page;
}

interface Recorded {
  method: string;
  path: string;
  body: unknown;
  status: number | null;
}

async function requests(method: string, path: RegExp): Promise<Recorded[]> {
  const all = (await control("/requests", undefined, "GET")) as Recorded[];
  return all.filter((r) => r.method === method && path.test(r.path));
}

const sub = (page: Page) => page.locator(".card-sub").innerText();
const rowNames = (page: Page) => page.locator(".entity-row .list-row-title").allInnerTexts();
const loaded = (page: Page) => page.waitForFunction(() => / of \d+/.test(document.querySelector(".card-sub")?.textContent ?? ""));
const dialog = (page: Page, name?: string) => page.getByRole("dialog", name ? { name } : undefined);

describe("the list", () => {
  it("lists, filters, adds, edits and deletes, with the bodies the service receives", async () => {
    await seedEntities([
      { name: "Amma", type: "person", aliases: ["Mom"], description: "My mother" },
      { name: "Thesis", type: "project" },
      { name: "Gym", type: "activity", createdBy: "model" },
    ]);
    const page = await open();
    await loaded(page);
    expect(await sub(page)).toBe("3 of 30");
    expect(await rowNames(page)).toEqual(["Amma", "Thesis", "Gym"]);
    expect(await page.locator(".entity-row .list-row-sub").allInnerTexts()).toEqual(["Person · also Mom", "Project", "Activity"]);

    // The filter.
    const chips = page.getByRole("group", { name: "Filter by type" }).getByRole("button");
    expect(await chips.allInnerTexts()).toEqual(["All", "Person", "Project", "Activity"]);
    await page.getByRole("button", { name: "Project", exact: true }).click();
    expect(await rowNames(page)).toEqual(["Thesis"]);
    await page.getByRole("button", { name: "All", exact: true }).click();

    // Add.
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const adding = dialog(page, "Track something new");
    await adding.waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.placeholder)).toBe("e.g. Amma, Thesis, Gym");
    await adding.getByLabel("Name", { exact: true }).fill("Lisbon trip");
    await adding.getByLabel("Type").selectOption({ label: "Event" });
    await adding.getByLabel(/^Other names/).fill(" Lisbon ,, Portugal ");
    await adding.getByRole("button", { name: "Add" }).click();
    await adding.waitFor({ state: "detached" });
    expect(await rowNames(page)).toEqual(["Amma", "Thesis", "Gym", "Lisbon trip"]);
    expect((await requests("POST", /^\/entities$/))[0].body).toEqual({
      display_name: "Lisbon trip",
      entity_type_id: 7,
      description: null,
      aliases: ["Lisbon", "Portugal"],
    });

    // Edit, saved unchanged: the display name stored among the aliases is not sent back.
    await page.getByRole("button", { name: "Edit Amma" }).click();
    const editing = dialog(page, "Edit Amma");
    expect(await editing.getByLabel(/^Other names/).inputValue()).toBe("Mom");
    await editing.getByRole("button", { name: "Save changes" }).click();
    await editing.waitFor({ state: "detached" });
    expect((await requests("PUT", /^\/entities\/\d+$/))[0].body).toEqual({
      display_name: "Amma",
      entity_type_id: 1,
      description: "My mother",
      aliases: ["Mom"],
    });

    // Delete the one Tolvar added.
    await page.getByRole("button", { name: "Delete Gym" }).click();
    const confirm = dialog(page, "Delete Gym?");
    expect(await confirm.locator(".dialog-body").innerText()).toBe(
      "Tolvar added this from your tasks. Deleting it removes it for good, and Tolvar won’t add it again.",
    );
    await confirm.getByRole("button", { name: "Delete" }).click();
    await confirm.waitFor({ state: "detached" });
    expect(await rowNames(page)).toEqual(["Amma", "Thesis", "Lisbon trip"]);
    expect(await sub(page)).toBe("3 of 30");
    const state = (await control("/state", undefined, "GET")) as { rejectedEntities: Record<string, string[]> };
    expect(state.rejectedEntities[String(user.user.id)]).toEqual(["Gym"]);
    await page.screenshot({ path: artefactPath("entities-1280.png"), fullPage: true });
  });

  it("31 entities at limit 30: the sub line, a full meter and a disabled, titled Add", async () => {
    await seedEntities(
      Array.from({ length: 31 }, (_, i) => ({ name: `Entity ${i + 1}` })),
      { entitySettings: [{ user: user.user.id, limit: 30 }] },
    );
    const page = await open();
    await loaded(page);
    expect(await sub(page)).toBe("31 of 30 · delete one to add another");
    const add = page.getByRole("button", { name: "Add", exact: true });
    expect(await add.isDisabled()).toBe(true);
    expect(await add.getAttribute("title")).toBe("You can track up to 30. Delete one to add another.");
    const widths = await page.locator(".entity-meter").evaluate((meter) => [
      meter.getBoundingClientRect().width,
      (meter.firstElementChild as HTMLElement).getBoundingClientRect().width,
    ]);
    expect(widths[1]).toBeCloseTo(widths[0], 0);
    expect(await page.locator(".entity-row").count()).toBe(31);
  });

  it("a failed settings load shows its text and Not loaded; Try again loads", async () => {
    await seedEntities([{ name: "Amma" }]);
    await control("/rules", { method: "GET", path: "/entities/settings", status: 503, body: { status: false, error: "Settings are resting" }, times: 1 });
    const page = await open();
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").innerText()).toBe("Settings are resting");
    expect(await sub(page)).toBe("Not loaded");
    expect(await page.getByRole("button", { name: "Add", exact: true }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Try again" }).click();
    await loaded(page);
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await rowNames(page)).toEqual(["Amma"]);
  });
});

describe("the open address and the detail sheet", () => {
  it("?open=ID opens the sheet and becomes /entities with no new history entry", async () => {
    const [, thesis] = await seedEntities([{ name: "Amma" }, { name: "Thesis", type: "project" }]);
    const page = await open("/tasks");
    const before = await page.evaluate(() => history.length);
    await page.evaluate((id) => {
      history.pushState(null, "", `/entities?open=${id}`);
      dispatchEvent(new PopStateEvent("popstate"));
    }, thesis);
    await dialog(page, "Thesis").waitFor();
    await page.waitForFunction(() => location.search === "");
    expect(pathOf(page)).toBe("/entities");
    expect(await page.evaluate(() => history.length)).toBe(before + 1);
    await dialog(page, "Thesis").getByRole("button", { name: "Close" }).click();
    await page.goBack();
    await page.waitForFunction(() => location.pathname === "/tasks");

    // A key that matches nothing only goes away.
    await page.evaluate(() => {
      history.pushState(null, "", "/entities?open=999999");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.waitForFunction(() => location.pathname === "/entities" && location.search === "");
    await loaded(page);
    expect(await dialog(page).count()).toBe(0);
  });

  it("a detail with ten tasks lists eight, its summary and mentions; a mention opens that day", async () => {
    await seedEntities([
      {
        name: "Amma",
        aliases: ["Mom"],
        createdBy: "model",
        tasks: Array.from({ length: 10 }, (_, i) => ({ title: `Task ${i + 1}`, source: i === 0 ? "voice" : undefined })),
        summaries: [{ text: "  " }, { text: "You called her twice this week." }],
        mentions: [
          { date: "2025-03-01", mood: 4, excerpt: "Lunch with Amma at the old place, then a long walk by the sea." },
          { date: "2025-03-09" },
          { date: "2025-02-30", mood: 1, excerpt: "never shown" },
        ],
      },
    ]);
    const page = await open();
    await loaded(page);
    await page.getByRole("button", { name: /^Amma/ }).click();
    const sheet = dialog(page, "Amma");
    await sheet.locator(".entity-task").first().waitFor();
    expect(await sheet.locator(".entity-task").count()).toBe(8);
    expect(await sheet.locator(".entity-task").first().innerText()).toMatch(/^Task 1\s*by Tolvar$/);
    expect(await sheet.getByText("You called her twice this week.").count()).toBe(1);
    expect(await sheet.locator(".journal-mention-date").allInnerTexts()).toEqual(["Sun, Mar 9", "Sat, Mar 1"]);
    const good = sheet.getByRole("img", { name: "Good" });
    expect(await good.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(185, 133, 42)");
    await page.screenshot({ path: artefactPath("entities-detail-1280.png") });
    await sheet.locator(".journal-mention").nth(1).click();
    await page.waitForFunction(() => location.pathname === "/journal/2025-03-01");
    // The address changes before the page renders the new route.
    await expect.poll(() => dialog(page).count()).toBe(0);
  });
});

describe("failures and the browser's own checks", () => {
  it("failed saves and deletes keep the dialog and the typed values", async () => {
    await seedEntities([{ name: "Amma" }]);
    const page = await open();
    await loaded(page);
    await control("/rules", { method: "PUT", path: "/entities/:id", status: 500, body: { status: false, error: "Could not store that" }, times: 1 });
    await page.getByRole("button", { name: "Edit Amma" }).click();
    const editing = dialog(page, "Edit Amma");
    await editing.getByLabel("Name", { exact: true }).fill("Amma K");
    await editing.getByLabel("Description").fill("Lives in Kandy");
    await editing.getByRole("button", { name: "Save changes" }).click();
    await editing.getByRole("alert").waitFor();
    expect(await editing.getByRole("alert").innerText()).toBe("Could not store that");
    expect(await editing.getByLabel("Name", { exact: true }).inputValue()).toBe("Amma K");
    expect(await editing.getByLabel("Description").inputValue()).toBe("Lives in Kandy");
    await editing.getByRole("button", { name: "Save changes" }).click();
    await editing.waitFor({ state: "detached" });
    expect(await rowNames(page)).toEqual(["Amma K"]);

    await control("/rules", { method: "DELETE", path: "/entities/:id", status: 502, body: { status: false, error: "Try again in a moment" }, times: 1 });
    await page.getByRole("button", { name: "Delete Amma K" }).click();
    const confirm = dialog(page, "Delete Amma K?");
    await confirm.getByRole("button", { name: "Delete" }).click();
    await confirm.getByRole("alert").waitFor();
    expect(await confirm.getByRole("alert").innerText()).toBe("Try again in a moment");
    expect(await rowNames(page)).toEqual(["Amma K"]);
  });

  it("required, 80 characters, a name of spaces, and Escape ignored while saving", async () => {
    const page = await open();
    await loaded(page);
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const adding = dialog(page, "Track something new");
    const name = adding.getByLabel("Name", { exact: true });
    const add = adding.getByRole("button", { name: "Add" });

    await add.click();
    expect(await name.evaluate((el: HTMLInputElement) => el.validity.valueMissing)).toBe(true);
    await name.fill("   ");
    await add.click();
    expect(await name.evaluate((el: HTMLInputElement) => el.validationMessage)).toBe("Enter a name, not only spaces.");
    await name.fill("");
    await name.pressSequentially("x".repeat(90));
    expect((await name.inputValue()).length).toBe(80);
    expect(await requests("POST", /^\/entities$/)).toEqual([]);

    await control("/rules", { method: "POST", path: "/entities", delayMs: 1500, times: 1 });
    await name.fill("Thesis");
    await add.click();
    await adding.getByRole("button", { name: "Cancel" }).and(page.locator("[disabled]")).waitFor();
    await page.keyboard.press("Escape");
    expect(await adding.isVisible()).toBe(true);
    await adding.waitFor({ state: "detached" });
    expect(await rowNames(page)).toEqual(["Thesis"]);
  });
});

describe("the look", () => {
  it.each([1280, 480])("at %i px: the mark's tint and the badge", async (width) => {
    await seedEntities([{ name: "gym", type: "activity", createdBy: "model" }]);
    const page = await open("/entities", { width });
    await loaded(page);
    const mark = page.locator(".entity-row .entity-mark");
    expect(await mark.innerText()).toBe("G");
    const style = await mark.evaluate((el) => {
      const s = getComputedStyle(el);
      return { color: s.color, background: s.backgroundColor, width: s.width, radius: s.borderRadius };
    });
    expect(style.color).toBe("rgb(20, 184, 166)");
    // 12 % of the colour over transparent.
    expect(style.background).toMatch(/^(color\(srgb 0\.0784314 0\.721569 0\.65098 \/ 0\.12\)|rgba\(20, 184, 166, 0\.12\))$/);
    expect(style.width).toBe("36px");
    const label = page.locator(".entity-badge .entity-badge-text");
    expect(await label.isVisible()).toBe(width > 480);
    expect(await page.locator(".entity-badge svg").isVisible()).toBe(true);
    await page.screenshot({ path: artefactPath(`entities-${width}.png`), fullPage: true });
  });
});
