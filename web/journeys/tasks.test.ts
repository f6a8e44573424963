// The day view at "/tasks" in Chromium against the test service. The page's
// clock is fixed at Wednesday 31 December 2025, 10:00 UTC (the user's zone is
// UTC), so today's week runs from Monday 29 December to Sunday 4 January.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { api, artefactPath, control, freshUser, gotoSignedIn, pathOf, registerUser, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";
const YESTERDAY = "2025-12-30";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" }, { now: NOW });
});

type SeedTask = Record<string, unknown> & { title: string };

async function seedTasks(tasks: SeedTask[]): Promise<number[]> {
  const reply = (await control("/seed", { tasks: tasks.map((t) => ({ owner: user.user.id, ...t })) })) as { tasks: number[] };
  return reply.tasks;
}

async function open(path = "/tasks", { width = 1280, height = 820 } = {}): Promise<Page> {
  const opened = await browser.open({ width, height });
  await opened.page.clock.setFixedTime(new Date(NOW));
  await gotoSignedIn(opened.page, user, path);
  await opened.page.locator(".page-head h1").waitFor();
  return opened.page;
}

/** The rows of the day's list card (not the "Anytime" section). */
const dayRows = (page: Page) => page.locator(".grid-main > .stack > .card-flush .task-row");
const eyebrow = (page: Page) => page.locator(".page-head .eyebrow").innerText();
const heading = (page: Page) => page.locator(".page-head h1").innerText();

async function rowSummary(page: Page) {
  return dayRows(page).evaluateAll((rows) =>
    rows.map((row) => ({
      title: row.querySelector(".task-title")?.textContent,
      meta: [...row.querySelectorAll(".task-meta > *")].map((el) => el.textContent),
    })),
  );
}

async function tabCounts(page: Page) {
  return page.getByRole("tab").evaluateAll((tabs) =>
    tabs.map((tab) => [tab.firstChild?.textContent, tab.querySelector(".tab-count")?.textContent ?? null]),
  );
}

describe("the day list", () => {
  it("lists 09:30, 14:00 and the untimed tasks in that order with their meta", async () => {
    await seedTasks([
      { title: "Untimed first", dueDate: TODAY },
      { title: "Team call", dueDate: TODAY, dueTime: "14:00", reminderDate: TODAY, reminderTime: "13:45", taskTypeId: 2 },
      { title: "Untimed second", dueDate: TODAY, tags: ["Health"] },
      { title: "Morning run", dueDate: TODAY, dueTime: "09:30", frequency: "daily" },
    ]);
    const page = await open();
    await dayRows(page).first().waitFor();
    expect(await eyebrow(page)).toBe("TODAY · WEDNESDAY, DECEMBER 31");
    expect(await heading(page)).toBe("Make space for what matters.");
    expect(await rowSummary(page)).toEqual([
      { title: "Morning run", meta: ["09:30", "Daily"] },
      { title: "Team call", meta: ["14:00", "13:45", "💼 Career"] },
      { title: "Untimed first", meta: ["Anytime"] },
      { title: "Untimed second", meta: ["Anytime", "❤️ Health"] },
    ]);
    expect(await tabCounts(page)).toEqual([
      ["Open", "4"],
      ["Done", null],
      ["All", "4"],
      ["Shared", null],
    ]);
    expect(await page.locator(".glance-card .glance-recurring").innerText()).toBe("1 recurring");
    await page.screenshot({ path: artefactPath("tasks-day-1280.png"), fullPage: true });
  });

  it("ticking a task done moves it between the Open and Done counts and the ring", async () => {
    await seedTasks([
      { title: "Write the brief", dueDate: TODAY, dueTime: "09:00" },
      { title: "Send the invoice", dueDate: TODAY, dueTime: "11:00" },
    ]);
    const page = await open();
    await dayRows(page).first().waitFor();
    const ring = page.locator(".glance-card .ring");
    expect(await ring.getAttribute("aria-label")).toBe("0% complete");
    expect(await page.locator(".glance-headline").innerText()).toBe("Ready for your first win");

    await page.getByRole("checkbox", { name: "Mark “Write the brief” done" }).click();
    await page.waitForFunction(() => document.querySelector(".glance-card .ring")?.getAttribute("aria-label") === "50% complete");
    expect(await tabCounts(page)).toEqual([
      ["Open", "1"],
      ["Done", "1"],
      ["All", "2"],
      ["Shared", null],
    ]);
    expect(await page.locator(".ring-label").innerText()).toBe("50%");
    expect(await page.locator(".glance-headline").innerText()).toBe("Nice progress");
    expect(await page.locator(".glance-count").innerText()).toBe("1 of 2 tasks completed");
    // The Open tab no longer lists it; the Done tab does, struck through.
    expect((await rowSummary(page)).map((r) => r.title)).toEqual(["Send the invoice"]);
    await page.getByRole("tab", { name: /^Done/ }).click();
    expect((await rowSummary(page)).map((r) => r.title)).toEqual(["Write the brief"]);
    const title = page.locator(".task-row.done .task-title");
    expect(await title.evaluate((el) => getComputedStyle(el).textDecorationLine)).toBe("line-through");

    await page.getByRole("checkbox", { name: "Mark “Write the brief” not done" }).click();
    await page.waitForFunction(() => document.querySelector(".glance-card .ring")?.getAttribute("aria-label") === "0% complete");
    expect(await tabCounts(page)).toEqual([
      ["Open", "2"],
      ["Done", null],
      ["All", "2"],
      ["Shared", null],
    ]);
    expect(await page.locator(".grid-main > .stack > .card-flush .empty-title").innerText()).toBe("Nothing completed yet");
  });
});

describe("failed actions", () => {
  it("a failed done toggle says why and leaves the task as it was", async () => {
    await seedTasks([{ title: "Renew the passport", dueDate: TODAY }]);
    const page = await open();
    const check = page.getByRole("checkbox", { name: "Mark “Renew the passport” done" });
    await check.waitFor();
    await control("/rules", { method: "PUT", path: "/tasks/:id", status: 500, body: { status: false, error: "The service is busy." }, times: 1 });
    await check.click();
    const toast = page.getByRole("status").filter({ hasText: "The service is busy." });
    await toast.waitFor();
    expect(await check.isEnabled()).toBe(true);
    expect(await check.getAttribute("aria-checked")).toBe("false");
    expect(await page.locator(".glance-card .ring").getAttribute("aria-label")).toBe("0% complete");
  });

  it("a failed move says why and keeps the banner", async () => {
    await seedTasks([{ title: "Book the dentist", dueDate: YESTERDAY }]);
    const page = await open();
    await page.locator(".banner").waitFor();
    await control("/rules", { method: "PUT", path: "/tasks/:id", status: 500, body: { status: false, error: "The service is busy." }, times: 1 });
    await page.getByRole("button", { name: "Move to today" }).click();
    expect(await page.getByRole("alert").innerText()).toBe("The service is busy.");
    expect(await page.getByRole("button", { name: "Move to today" }).isEnabled()).toBe(true);
    expect(await page.locator(".banner").innerText()).toContain("1 unfinished from yesterday. Move it to today?");

    // A second try goes through.
    await page.getByRole("button", { name: "Move to today" }).click();
    await page.locator(".banner").waitFor({ state: "detached" });
    expect(await page.getByRole("alert").count()).toBe(0);
    await page.getByText("Book the dentist", { exact: true }).waitFor();
  });
});

describe("the carry-over banner", () => {
  it("offers yesterday's two unfinished tasks and moves them, with their reminders, to today", async () => {
    const friend = await registerUser({ firstName: "Alan", lastName: "Turing", timezone: "UTC" });
    await control("/seed", { friends: [[friend.user.id, user.user.id]] });
    const [call, report] = await seedTasks([
      { title: "Call the bank", dueDate: YESTERDAY, dueTime: "09:00", reminderDate: YESTERDAY, reminderTime: "08:30" },
      { title: "Draft the report", dueDate: YESTERDAY, reminderDate: "2025-12-29", reminderTime: "18:00", taskTypeId: 4 },
      { title: "Already done", dueDate: YESTERDAY, status: "Completed" },
    ]);
    // A friend's unfinished task shared with the user never counts.
    await control("/seed", {
      tasks: [{ owner: friend.user.id, title: "Their errand", dueDate: YESTERDAY, participants: [user.user.id] }],
    });

    const page = await open();
    const banner = page.locator(".banner");
    await banner.waitFor();
    expect(await banner.innerText()).toContain("2 unfinished from yesterday. Move them to today?");
    await control("/requests", undefined, "DELETE");

    await page.getByRole("button", { name: "Move to today" }).click();
    await banner.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelectorAll(".grid-main > .stack > .card-flush .task-row").length === 2);
    expect(await rowSummary(page)).toEqual([
      { title: "Call the bank", meta: ["09:00", "08:30"] },
      { title: "Draft the report", meta: ["Anytime", "18:00", "💰 Finance"] },
    ]);

    const puts = ((await control("/requests", undefined, "GET")) as { method: string; path: string; body: Record<string, unknown> }[])
      .filter((r) => r.method === "PUT")
      .sort((a, b) => a.path.localeCompare(b.path));
    expect(puts.map((r) => [r.path, r.body.due_date, r.body.due_time, r.body.reminder_date, r.body.reminder_time])).toEqual(
      [
        [`/tasks/${call}`, TODAY, "09:00", TODAY, "08:30"],
        [`/tasks/${report}`, TODAY, null, YESTERDAY, "18:00"],
      ].sort((a, b) => String(a[0]).localeCompare(String(b[0]))),
    );
    const today = (await api(`/tasks/by-date?date=${TODAY}`, { token: user.accessToken })) as Record<string, unknown>[];
    expect(today.map((t) => [t.title, t.reminder_time])).toEqual([
      ["Call the bank", `${TODAY}T08:30:00`],
      ["Draft the report", `${YESTERDAY}T18:00:00`],
    ]);
    const yesterday = (await api(`/tasks/by-date?date=${YESTERDAY}`, { token: user.accessToken })) as Record<string, unknown>[];
    expect(yesterday.map((t) => t.title).sort()).toEqual(["Already done", "Their errand"]);
  });

  it("with one candidate asks about it; Not now puts the banner away", async () => {
    await seedTasks([{ title: "Water the plants", dueDate: YESTERDAY }]);
    const page = await open();
    const banner = page.locator(".banner");
    await banner.waitFor();
    expect(await banner.innerText()).toContain("1 unfinished from yesterday. Move it to today?");
    await page.getByRole("button", { name: "Not now" }).click();
    await banner.waitFor({ state: "detached" });
  });
  it("leaves repeating tasks out: moving one would move its whole series and drop its done days", async () => {
    const [, dentist] = await seedTasks([
      // A daily habit done on its first day, open yesterday.
      { title: "Stretch", dueDate: "2025-12-28", frequency: "daily", status: "Completed" },
      { title: "Book the dentist", dueDate: YESTERDAY },
    ]);
    const page = await open();
    const banner = page.locator(".banner");
    await banner.waitFor();
    expect(await banner.innerText()).toContain("1 unfinished from yesterday. Move it to today?");
    await page.getByRole("button", { name: "Move to today" }).click();
    await banner.waitFor({ state: "detached" });

    const puts = ((await control("/requests", undefined, "GET")) as { method: string; path: string }[]).filter((r) => r.method === "PUT");
    expect(puts.map((r) => r.path)).toEqual([`/tasks/${dentist}`]);
    const statusOn = async (date: string) =>
      ((await api(`/tasks/by-date?date=${date}`, { token: user.accessToken })) as Record<string, unknown>[])
        .filter((t) => t.title === "Stretch")
        .map((t) => t.status);
    expect(await statusOn("2025-12-28")).toEqual(["Completed"]);
    expect(await statusOn(YESTERDAY)).toEqual(["Pending"]);
  });
});

describe("moving between days", () => {
  it("the week strip and Jump to date change the day", async () => {
    await seedTasks([
      { title: "New year walk", dueDate: "2026-01-01", dueTime: "10:00" },
      { title: "Spring clean", dueDate: "2025-03-14" },
      { title: "Pack", dueDate: "2026-01-05" },
    ]);
    const page = await open();
    await page.locator(".glance-card .ring").waitFor();
    const strip = page.locator(".week .day");
    expect(await strip.evaluateAll((days) => days.map((d) => d.getAttribute("aria-label")))).toEqual([
      "Monday, December 29",
      "Tuesday, December 30",
      "Wednesday, December 31 (today)",
      "Thursday, January 1",
      "Friday, January 2",
      "Saturday, January 3",
      "Sunday, January 4",
    ]);

    await page.getByRole("button", { name: "Thursday, January 1" }).click();
    expect(await eyebrow(page)).toBe("THURSDAY, JANUARY 1");
    expect(await heading(page)).toBe("Plan ahead, gently.");
    await dayRows(page).first().waitFor();
    expect((await rowSummary(page)).map((r) => r.title)).toEqual(["New year walk"]);
    expect(await page.getByRole("button", { name: "Thursday, January 1" }).getAttribute("aria-pressed")).toBe("true");

    await page.getByRole("button", { name: "Next week" }).click();
    expect(await eyebrow(page)).toBe("THURSDAY, JANUARY 8");
    expect(await strip.first().getAttribute("aria-label")).toBe("Monday, January 5");
    await page.getByRole("button", { name: "Monday, January 5" }).click();
    await page.getByText("Pack", { exact: true }).waitFor();

    await page.getByLabel("Jump to date").fill("2025-03-14");
    expect(await eyebrow(page)).toBe("FRIDAY, MARCH 14");
    expect(await heading(page)).toBe("A look back at the day.");
    await page.getByText("Spring clean", { exact: true }).waitFor();
    expect(await strip.first().getAttribute("aria-label")).toBe("Monday, March 10");

    await page.getByRole("button", { name: "Today", exact: true }).click();
    expect(await eyebrow(page)).toBe("TODAY · WEDNESDAY, DECEMBER 31");
    expect(await page.getByRole("button", { name: "Today", exact: true }).count()).toBe(0);

    const dates = ((await control("/requests", undefined, "GET")) as { path: string; query: Record<string, string> }[])
      .filter((r) => r.path === "/tasks/by-date")
      .map((r) => r.query.date);
    expect(dates).toEqual(expect.arrayContaining([TODAY, YESTERDAY, "2026-01-01", "2026-01-08", "2026-01-05", "2025-03-14"]));
  });
});

describe("shared tasks", () => {
  it("the Shared tab shows a friend's task read-only; it still opens", async () => {
    const friend = await registerUser({ firstName: "Alan", lastName: "Turing", timezone: "UTC" });
    await control("/seed", { friends: [[friend.user.id, user.user.id]] });
    const reply = (await control("/seed", {
      tasks: [{ owner: friend.user.id, title: "Plan the trip", dueDate: "2026-02-10", dueTime: "19:00", participants: [user.user.id] }],
    })) as { tasks: number[] };
    const page = await open();
    const sharedTab = page.getByRole("tab", { name: /^Shared/ });
    await page.waitForFunction(() => document.querySelector("[role=tab]:last-child .tab-count")?.textContent === "1");
    await sharedTab.click();
    await dayRows(page).first().waitFor();
    expect(await rowSummary(page)).toEqual([{ title: "Plan the trip", meta: ["19:00", "Shared with you"] }]);
    const check = page.getByRole("checkbox", { name: "Mark “Plan the trip” done" });
    expect(await check.isDisabled()).toBe(true);
    expect(await check.getAttribute("title")).toBe("Only the owner can change this task");
    expect(await page.locator(".task-row .participants").getAttribute("title")).toBe("Grace Hopper");
    await page.screenshot({ path: artefactPath("tasks-shared-1280.png") });

    await page.getByRole("button", { name: /^Plan the trip/ }).click();
    await page.waitForURL((url) => url.pathname !== "/tasks");
    expect(pathOf(page)).toBe(`/tasks/${reply.tasks[0]}`);
  });
});

describe("the Anytime section", () => {
  it("/tasks#anytime opens and scrolls to the Anytime section", async () => {
    await seedTasks([
      ...Array.from({ length: 12 }, (_, i) => ({ title: `Dated ${i + 1}`, dueDate: TODAY, dueTime: `${String(8 + i).padStart(2, "0")}:00` })),
      { title: "Read a novel" },
      { title: "Fix the bike", taskTypeId: 6 },
      // Enough below the section for it to reach the top of the window.
      ...Array.from({ length: 8 }, (_, i) => ({ title: `Someday ${i + 1}` })),
    ]);
    const page = await open("/tasks#anytime", { height: 700 });
    const section = page.locator("#anytime");
    await section.waitFor();
    expect(await page.locator(".anytime-head").getAttribute("aria-expanded")).toBe("true");
    expect((await page.locator("#anytime-list .task-title").allInnerTexts()).slice(0, 3)).toEqual([
      "Read a novel",
      "Fix the bike",
      "Someday 1",
    ]);
    expect(await page.locator(".anytime-count").getAttribute("aria-label")).toBe("10 tasks");

    // The smooth scroll settles with the section's top just below the top bar.
    await page.waitForFunction(
      () => {
        const w = window as unknown as { lastY?: number };
        const y = window.scrollY;
        const still = w.lastY === y && y > 0;
        w.lastY = y;
        return still;
      },
      undefined,
      { polling: 200 },
    );
    const [top, barBottom] = await page.evaluate(() => [
      document.getElementById("anytime")!.getBoundingClientRect().top,
      document.querySelector(".topbar")!.getBoundingClientRect().bottom,
    ]);
    expect(top).toBeGreaterThanOrEqual(barBottom);
    expect(top - barBottom).toBeLessThanOrEqual(16);
    await page.screenshot({ path: artefactPath("tasks-anytime-1280.png") });

    // Folding it away turns the chevron to point right.
    await page.locator(".anytime-head").click();
    expect(await page.locator("#anytime-list").count()).toBe(0);
    // rotate(-90deg) is matrix(0, -1, 1, 0, 0, 0).
    await page.waitForFunction(() => {
      const m = new DOMMatrix(getComputedStyle(document.querySelector(".anytime-chev")!).transform);
      return Math.abs(m.b + 1) < 1e-6 && Math.abs(m.c - 1) < 1e-6;
    });
  });

  it("without undated tasks the section is absent and nothing scrolls", async () => {
    await seedTasks(Array.from({ length: 12 }, (_, i) => ({ title: `Dated ${i + 1}`, dueDate: TODAY })));
    const page = await open("/tasks#anytime", { height: 700 });
    await dayRows(page).first().waitFor();
    await page.waitForTimeout(400);
    expect(await page.locator("#anytime").count()).toBe(0);
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
  });
});

// ---- the keyboard ------------------------------------------------------------

/** What has the keyboard focus: its role or tag, its accessible text and whether it is busy; or "body". */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    // A tab's count is left out.
    const text = [...el.childNodes].filter((node) => !(node instanceof Element && node.classList.contains("tab-count")));
    const name = el.getAttribute("aria-label") ?? text.map((node) => node.textContent).join("").trim();
    // Read together with the focus, so a busy state seen is the focused control's.
    const busy = el.getAttribute("aria-disabled") === "true" ? " (busy)" : "";
    return `${el.getAttribute("role") ?? el.tagName.toLowerCase()} ${name}${busy}`;
  });
}

describe("the keyboard", () => {
  it("a tick box keeps the focus while its change runs; when its task leaves the list the tick box in its place takes it", async () => {
    await seedTasks([
      { title: "Write the brief", dueDate: TODAY, dueTime: "09:00" },
      { title: "Send the invoice", dueDate: TODAY, dueTime: "11:00" },
      { title: "Call the bank", dueDate: TODAY, dueTime: "15:00" },
    ]);
    const page = await open();
    const brief = page.getByRole("checkbox", { name: "Mark “Write the brief” done" });
    await brief.focus();
    await control("/rules", { method: "PUT", path: "/tasks/:id", delayMs: 1500, times: 1 });
    await page.keyboard.press("Space");
    await expect.poll(() => focused(page)).toBe("checkbox Mark “Write the brief” done (busy)");
    // A second press while it runs does nothing.
    await page.keyboard.press("Space");
    await brief.waitFor({ state: "detached" });
    await expect.poll(() => focused(page)).toBe("checkbox Mark “Send the invoice” done");

    // The last row hands the focus back to the one before it; an emptied list to its tab.
    await page.getByRole("checkbox", { name: "Mark “Call the bank” done" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toBe("checkbox Mark “Send the invoice” done");
    await page.keyboard.press("Enter");
    await page.getByText("All done for this day").waitFor();
    await expect.poll(() => focused(page)).toBe("tab Open");
    const puts = ((await control("/requests", undefined, "GET")) as { method: string }[]).filter((r) => r.method === "PUT");
    expect(puts).toHaveLength(3);

    // Where the row stays, so does the focus.
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    expect(await focused(page)).toBe("tab All");
    const again = page.getByRole("checkbox", { name: "Mark “Call the bank” not done" });
    await again.focus();
    await page.keyboard.press("Space");
    await page.getByRole("checkbox", { name: "Mark “Call the bank” done" }).waitFor();
    expect(await focused(page)).toBe("checkbox Mark “Call the bank” done");
  });

  it("Move to today keeps the focus while it runs, then hands it to the day's list", async () => {
    await seedTasks([
      { title: "Book the dentist", dueDate: YESTERDAY },
      { title: "Write the brief", dueDate: TODAY, dueTime: "09:00" },
    ]);
    const page = await open();
    const move = page.getByRole("button", { name: "Move to today" });
    await move.focus();
    await control("/rules", { method: "PUT", path: "/tasks/:id", delayMs: 1500, times: 1 });
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toBe("button Move to today (busy)");
    await page.locator(".banner").waitFor({ state: "detached" });
    await expect.poll(() => focused(page)).toBe("checkbox Mark “Write the brief” done");
  });
});

describe("a long day", () => {
  const COUNT = 600;
  const title = (i: number) => `Errand ${String(i).padStart(3, "0")}`;
  const seedLongDay = () =>
    seedTasks(Array.from({ length: COUNT }, (_, i) => ({ title: title(i + 1), dueDate: TODAY, dueTime: `${String(6 + Math.floor(i / 60)).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}` })));
  const shownTitles = (page: Page) => dayRows(page).locator(".task-title").allTextContents();

  it("shows the rows near the viewport; scrolling to the end shows the last, in a page as tall as every row", async () => {
    await seedLongDay();
    const page = await open();
    await page.getByRole("checkbox", { name: `Mark “${title(1)}” done` }).waitFor();
    expect(await dayRows(page).count()).toBeLessThan(100);
    const tall = await page.evaluate(() => document.documentElement.scrollHeight);
    expect(tall).toBeGreaterThan(COUNT * 60);

    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.getByRole("checkbox", { name: `Mark “${title(COUNT)}” done` }).waitFor();
    expect(await dayRows(page).count()).toBeLessThan(100);
    const shown = await shownTitles(page);
    expect(shown).toEqual(Array.from({ length: shown.length }, (_, i) => title(COUNT - shown.length + 1 + i)));
    // The rows on the page sit where the list says: the last one ends at the list's end.
    const [rowBottom, listBottom] = await page.evaluate(() => {
      const rows = document.querySelectorAll(".grid-main > .stack > .card-flush .task-row");
      const list = document.querySelector(".grid-main > .stack > .card-flush .task-window")!;
      return [rows[rows.length - 1].getBoundingClientRect().bottom, list.getBoundingClientRect().bottom];
    });
    expect(Math.abs(rowBottom - listBottom)).toBeLessThanOrEqual(1);
    await page.screenshot({ path: artefactPath("tasks-long-day-end.png") });
  });

  it("Tab walks row after row past the rows first shown, and a tick there hands the focus to the row in its place", async () => {
    await seedLongDay();
    const page = await open();
    await page.getByRole("checkbox", { name: `Mark “${title(1)}” done` }).focus();
    const first = await dayRows(page).count();
    const seen: string[] = [];
    for (let row = 1; row <= first + 20; row += 1) {
      seen.push(await focused(page));
      await page.keyboard.press("Tab"); // to the title
      await page.keyboard.press("Tab"); // to the next row's tick box
    }
    expect(seen).toEqual(Array.from({ length: first + 20 }, (_, i) => `checkbox Mark “${title(i + 1)}” done`));

    const here = first + 21;
    expect(await focused(page)).toBe(`checkbox Mark “${title(here)}” done`);
    await page.keyboard.press("Space");
    await expect.poll(() => focused(page)).toBe(`checkbox Mark “${title(here + 1)}” done`);
    expect(await tabCounts(page)).toContainEqual(["Done", "1"]);
  });
});

describe("the page at each width", () => {
  it.each([1280, 900, 420])("an empty day at %i px shows the fresh page without sideways scrolling", async (width) => {
    const page = await open("/tasks", { width });
    await page.locator(".illo-empty").waitFor();
    await page.locator(".illo-notebook-img").evaluate((img) =>
      (img as HTMLImageElement).complete ? null : new Promise((done) => img.addEventListener("load", done)),
    );
    expect(await page.locator(".illo-empty h2").innerText()).toBe("A fresh page for today");
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
    await page.screenshot({ path: artefactPath(`tasks-empty-${width}.png`), fullPage: true });
  });
});
