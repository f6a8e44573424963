// The task editor at "/tasks/new" and "/tasks/:id" in Chromium against the
// test service. The page's clock and the service's "now" are fixed at
// Wednesday 31 December 2025, 10:00 UTC; the user's zone is UTC.
import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { api, control, freshUser, gotoSignedIn, journeyEnv, pathOf, registerUser, signInAgain, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";
const TOMORROW = "2026-01-01";

interface Sent {
  method: string;
  path: string;
  query: Record<string, string>;
  body: Record<string, unknown>;
  status: number;
}

const browser = fileBrowser();
let context: BrowserContext | undefined;
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" }, { now: NOW });
});

async function open(path: string): Promise<Page> {
  const opened = await browser.open();
  context = opened.context;
  await opened.page.clock.setFixedTime(new Date(NOW));
  await gotoSignedIn(opened.page, user, path);
  await opened.page.locator(".page-head .eyebrow").waitFor();
  return opened.page;
}

async function seedTasks(tasks: Record<string, unknown>[]): Promise<number[]> {
  const reply = (await control("/seed", { tasks: tasks.map((t) => ({ owner: user.user.id, ...t })) })) as { tasks: number[] };
  return reply.tasks;
}

async function requests(): Promise<Sent[]> {
  return (await control("/requests", undefined, "GET")) as Sent[];
}

const writes = async (method: string, path: RegExp) =>
  (await requests()).filter((r) => r.method === method && path.test(r.path));

/** A friend of the user, signed in. */
async function friend(firstName = "Bo", lastName = "Lee"): Promise<SignedIn> {
  const other = await registerUser({ firstName, lastName, timezone: "UTC" });
  await control("/seed", { friends: [{ a: user.user.id, b: other.user.id }] });
  return other;
}

/** `--surface-2` behind `--muted` text: the look of a disabled field. */
const DISABLED_LOOK = ["rgb(242, 239, 232)", "rgb(99, 111, 110)"];

/** Background and text colour of the title, date, time, description and repeat fields. */
function disabledLook(page: Page): Promise<string[][]> {
  return page.evaluate(() => {
    const fields = [
      document.querySelector<HTMLElement>('input[placeholder="e.g. Draft the project brief"]'),
      document.querySelector<HTMLElement>('input[type="date"]'),
      document.querySelector<HTMLElement>('input[type="time"]'),
      document.querySelector<HTMLElement>("textarea"),
      document.querySelector<HTMLElement>('select[aria-label="Repeat"]'),
    ];
    return fields.map((el) => {
      const style = getComputedStyle(el!);
      return [style.backgroundColor, style.color];
    });
  });
}

async function tasksOn(date: string, who: SignedIn = user) {
  return (await api(`/tasks/by-date?date=${date}`, { token: (await signInAgain(who)).accessToken })) as Record<string, unknown>[];
}

const titleInput = (page: Page) => page.getByPlaceholder("e.g. Draft the project brief");

describe("a new task", () => {
  it.each([
    ["A daily habit", { frequency: "daily", task_type_id: null, tags: [] }, "daily", null],
    ["A work task", { frequency: "", task_type_id: 2, tags: [{ name: "Career" }] }, "", "Career"],
  ])("the starter chip “%s” opens the editor with the day's date and creates the task", async (chip, wire, repeat, category) => {
    const page = await open(`/tasks`);
    await page.getByRole("button", { name: "Thursday, January 1" }).click();
    await page.getByRole("button", { name: chip }).click();
    await page.locator(".eyebrow", { hasText: "New task" }).waitFor();
    expect(await page.getByLabel("Date", { exact: true }).inputValue()).toBe(TOMORROW);
    expect(await page.getByLabel("Repeat").inputValue()).toBe(repeat);
    const checked = page.getByRole("radiogroup", { name: "Category" }).locator('[aria-checked="true"]');
    expect(await checked.count()).toBe(category ? 1 : 0);
    if (category) expect(await checked.innerText()).toContain(category);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("e.g. Draft the project brief");

    await page.keyboard.type("Stretch");
    await page.getByRole("button", { name: "Create task" }).click();
    await page.waitForURL(/\/tasks$/);
    const posts = await writes("POST", /^\/tasks$/);
    expect(posts).toHaveLength(1);
    expect(posts[0].body).toMatchObject({ title: "Stretch", due_date: TOMORROW, ...wire });
    expect(posts[0].body).not.toHaveProperty("participant_ids");
  });

  it("weekly: Friday then Monday send 1,5; none chosen is refused; the browser asks for a title and a day of month", async () => {
    const page = await open("/tasks/new");
    await page.getByRole("button", { name: "Create task" }).click();
    expect(await titleInput(page).evaluate((el: HTMLInputElement) => el.validity.valueMissing)).toBe(true);
    await titleInput(page).fill("Run");

    await page.getByLabel("Repeat").selectOption("monthly");
    await page.getByLabel("Day of month").fill("32");
    await page.getByRole("button", { name: "Create task" }).click();
    expect(await page.getByLabel("Day of month").evaluate((el: HTMLInputElement) => el.validity.rangeOverflow)).toBe(true);

    await page.getByLabel("Repeat").selectOption("weekly");
    await page.getByRole("button", { name: "Create task" }).click();
    await page.getByRole("alert").filter({ hasText: "Pick at least one weekday for a weekly task." }).waitFor();
    const days = page.getByRole("group", { name: "Weekdays" });
    await days.getByRole("button", { name: "Fri" }).click();
    await days.getByRole("button", { name: "Mon" }).click();
    await page.getByRole("button", { name: "Create task" }).click();
    await page.waitForURL(/\/tasks$/);
    const posts = await writes("POST", /^\/tasks$/);
    expect(posts.map((p) => [p.body.frequency, p.body.days_of_week, p.body.day_of_month])).toEqual([["weekly", "1,5", null]]);
  });

  it("a POST whose date reload fails once leaves one task, however often the user presses", async () => {
    const page = await open("/tasks/new");
    // Every start-up load has answered before the rule is set.
    await page.getByText("Add friends first to share tasks with them.").waitFor();
    await page.getByText(/^Track people, projects or places/).waitFor();
    while (!(await requests()).some((r) => r.method === "GET" && r.path === "/tasks/by-date")) await page.waitForTimeout(50);
    await control("/rules", { method: "GET", path: "/tasks/by-date", status: 500, times: 1 });
    await titleInput(page).fill("Only once");
    // Enter three times and a click, as fast as the keyboard and mouse go.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Create task" }).click({ timeout: 1000 }).catch(() => undefined);
    await page.waitForURL(/\/tasks$/);
    await page.locator(".toast", { hasText: "Task saved, but your task list could not be refreshed." }).waitFor();
    expect(await writes("POST", /^\/tasks$/)).toHaveLength(1);
    expect((await tasksOn(TODAY)).map((t) => t.title)).toEqual(["Only once"]);
  });
});

describe("long texts", () => {
  it("a title past the input's limit and a long description are sent back whole when only the time changes", async () => {
    const title = "A suggestion made into a task ".repeat(9).slice(0, 254) + "!";
    const description = `${"Every word of this stays. ".repeat(1924)}The end.`;
    expect([title.length, description.length]).toEqual([255, 50_032]);
    const [id] = await seedTasks([{ title, description, dueDate: TODAY }]);
    const page = await open(`/tasks/${id}`);
    expect(await titleInput(page).inputValue()).toBe(title);
    await page.locator('input[type="time"]').first().fill("09:30");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForURL(/\/tasks$/);
    const [put] = await writes("PUT", /^\/tasks\/\d+$/);
    expect([put.body.title, put.body.description, put.body.due_time]).toEqual([title, description, "09:30"]);
  });
});

describe("a create whose answer never comes", () => {
  const TIMED_OUT = "Tolvar did not answer in time. Try again in a moment.";

  it.each([
    ["the service stored it: the second press saves over it", true, ["POST", "PUT"]],
    ["the service never got it: the second press creates it", false, ["POST"]],
  ])("%s", async (_name, stored, sentAfter) => {
    const opened = await browser.open();
    context = opened.context;
    const page = opened.page;
    await page.clock.install({ time: new Date(NOW) });
    await gotoSignedIn(page, user, "/tasks/new");
    // The first create goes to the service (or not), and its answer never reaches the page.
    let held = false;
    await page.route(
      (url) => url.href === `${journeyEnv().apiUrl}/tasks`,
      async (route) => {
        if (route.request().method() !== "POST" || held) return route.fallback();
        held = true;
        if (stored) await route.fetch();
      },
    );
    await titleInput(page).fill("Stretch");
    const create = page.getByRole("button", { name: "Create task" });
    await create.click();
    await expect.poll(() => held).toBe(true);
    await expect.poll(async () => (await writes("POST", /^\/tasks$/)).length).toBe(stored ? 1 : 0);
    await page.clock.runFor(30_000);
    await page.getByRole("alert").filter({ hasText: TIMED_OUT }).waitFor();

    await create.click();
    await page.waitForURL(/\/tasks$/);
    const sent = (await requests()).filter((r) => (r.method === "POST" || r.method === "PUT") && /^\/tasks(\/\d+)?$/.test(r.path));
    expect(sent.map((r) => r.method)).toEqual(sentAfter);
    expect((await tasksOn(TODAY)).map((t) => t.title)).toEqual(["Stretch"]);
  });
});

describe("a save answered without a task", () => {
  const UNREADABLE = "Tolvar sent an answer that could not be read. Try again in a moment.";

  it.each([
    ["an empty body", ""],
    ["data null", JSON.stringify({ status: true, data: null })],
    ["a string", JSON.stringify({ status: true, data: "saved" })],
  ])("%s: create and edit both say so and keep the form", async (_name, body) => {
    const [id] = await seedTasks([{ title: "Plan the trip", dueDate: TODAY }]);
    const page = await open("/tasks/new");
    await page.route(
      (url) => /\/tasks(\/\d+)?$/.test(url.pathname),
      (route) =>
        ["POST", "PUT"].includes(route.request().method())
          ? route.fulfill({ status: 200, contentType: "application/json", body })
          : route.fallback(),
    );
    await titleInput(page).fill("Stretch");
    await page.getByRole("button", { name: "Create task" }).click();
    await page.getByRole("alert").filter({ hasText: UNREADABLE }).waitFor();
    expect(pathOf(page)).toBe("/tasks/new");
    expect(await titleInput(page).inputValue()).toBe("Stretch");
    expect(await page.getByRole("button", { name: "Create task" }).getAttribute("aria-busy")).toBeNull();

    await page.goto(page.url().replace("/tasks/new", `/tasks/${id}`));
    await titleInput(page).fill("Plan the long trip");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.getByRole("alert").filter({ hasText: UNREADABLE }).waitFor();
    expect(pathOf(page)).toBe(`/tasks/${id}`);
    expect(await titleInput(page).inputValue()).toBe("Plan the long trip");
  });
});

describe("sharing", () => {
  it("a task a friend shares opens read-only", async () => {
    const bo = await friend();
    // Bo's other guest is no friend of the user; the user is among the guests.
    const cy = await registerUser({ firstName: "Cy", lastName: "Guest", timezone: "UTC" });
    await control("/seed", { friends: [{ a: bo.user.id, b: cy.user.id }] });
    await control("/seed", {
      tasks: [{ owner: bo.user.id, title: "Bo’s errand", dueDate: TODAY, participants: [user.user.id, cy.user.id] }],
    });
    const shared = (await api("/tasks/shared", { token: (await signInAgain(user)).accessToken })) as { id: number }[];
    const page = await open(`/tasks/${shared[0].id}`);
    expect(await page.locator(".eyebrow").textContent()).toBe("Shared task");
    await page.getByText("This task was shared with you. Only its owner can edit it.").waitFor();
    expect(await page.locator("fieldset").evaluate((el: HTMLFieldSetElement) => el.disabled)).toBe(true);
    expect(await titleInput(page).isDisabled()).toBe(true);
    expect(await disabledLook(page)).toEqual(Array(5).fill(DISABLED_LOOK));

    // Its guests as they are: nothing to tick, no "former friends".
    const card = page.locator(".card", { has: page.getByText("Shared with", { exact: true }) });
    expect(await card.locator(".list-row").allInnerTexts()).toEqual(["GH\nGrace Hopper · you", "CG\nCy Guest"]);
    expect(await card.getByRole("button").count()).toBe(0);
    expect(await page.getByText("No longer a friend").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Save changes" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Delete" }).count()).toBe(0);
    expect(await page.getByText("About", { exact: true }).count()).toBe(0);
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.waitForURL(/\/tasks$/);
  });

  it("share with a friend, then unshare, as the friend's shared list shows", async () => {
    const bo = await friend();
    const [id] = await seedTasks([{ title: "Plan the trip", dueDate: TODAY }]);
    const sharedWithBo = async () => ((await api("/tasks/shared", { token: (await signInAgain(bo)).accessToken })) as { title: string }[]).map((t) => t.title);

    let page = await open(`/tasks/${id}`);
    await page.getByRole("button", { name: /Bo Lee/ }).click();
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForURL(/\/tasks$/);
    expect(await sharedWithBo()).toEqual(["Plan the trip"]);
    await context?.close();

    page = await open(`/tasks/${id}`);
    const option = page.getByRole("button", { name: /Bo Lee/ });
    expect(await option.getAttribute("aria-pressed")).toBe("true");
    await option.click();
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForURL(/\/tasks$/);
    expect((await writes("PUT", /^\/tasks\/\d+$/)).map((r) => r.body.participant_ids)).toEqual([[bo.user.id], []]);
    expect(await sharedWithBo()).toEqual([]);
  });

  it("unfriending ends the sharing: the former friend is gone from the task, and a title-only edit keeps the friend who stays", async () => {
    const bo = await friend();
    const cy = await friend("Cy", "Stays");
    const [id] = await seedTasks([{ title: "Plan the trip", dueDate: TODAY, participants: [bo.user.id, cy.user.id] }]);
    await api(`/friends/${bo.user.id}`, { method: "DELETE", token: (await signInAgain(user)).accessToken });
    const page = await open(`/tasks/${id}`);
    expect(await page.getByRole("button", { name: /Cy Stays/ }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByRole("button", { name: /Bo Lee/ }).count()).toBe(0);
    expect(await page.getByText("No longer a friend").count()).toBe(0);
    await titleInput(page).fill("Plan the long trip");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForURL(/\/tasks$/);
    const puts = await writes("PUT", /^\/tasks\/\d+$/);
    expect(puts.map((r) => [r.status, r.body.title, r.body.participant_ids])).toEqual([[200, "Plan the long trip", [cy.user.id]]]);
  });

  it("while saving, the title, date and time look disabled like the other fields", async () => {
    const [id] = await seedTasks([{ title: "Plan the trip", dueDate: TODAY, dueTime: "09:00" }]);
    await control("/rules", { method: "PUT", path: `/tasks/${id}`, delayMs: 1500, times: 1 });
    const page = await open(`/tasks/${id}`);
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.locator("fieldset:disabled").waitFor();
    expect(await disabledLook(page)).toEqual(Array(5).fill(DISABLED_LOOK));
    await page.waitForURL(/\/tasks$/);
  });
});

describe("deleting a daily task", () => {
  it.each([
    ["single", "Only this occurrence", [false, true]],
    ["future", "This and future occurrences", [false, false]],
    ["all", "All occurrences", [false, false]],
  ] as const)("mode %s", async (mode, option, [today, tomorrow]) => {
    await seedTasks([{ title: "Stretch", dueDate: "2025-12-29", frequency: "daily" }]);
    const [occurrence] = await tasksOn(TODAY);
    const page = await open(`/tasks/${occurrence.id}`);
    await page.getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete recurring task" });
    expect(await dialog.locator('[aria-checked="true"] .option-title').innerText()).toBe("Only this occurrence");
    expect(await dialog.getByRole("radio").allInnerTexts()).toEqual([
      `Only this occurrence\nJust ${TODAY}`,
      "This and future occurrences\nPast ones stay in your history",
      "All occurrences\nRemoves the whole series",
    ]);
    await dialog.getByRole("radio", { name: new RegExp(option) }).click();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.waitForURL(/\/tasks$/);
    const deletes = await writes("DELETE", /^\/tasks\/\d+$/);
    expect(deletes.map((r) => [r.query.mode, r.query.due_date])).toEqual([[mode, TODAY]]);
    expect((await tasksOn(TODAY)).length > 0).toBe(today);
    expect((await tasksOn(TOMORROW)).length > 0).toBe(tomorrow);
    expect((await tasksOn("2025-12-30")).length > 0).toBe(mode !== "all");
  });

  it("a failed delete stays in the dialog with its text", async () => {
    const [id] = await seedTasks([{ title: "Pay rent", dueDate: TODAY }]);
    const page = await open(`/tasks/${id}`);
    await control("/rules", { method: "DELETE", path: "/tasks/:id", status: 503, body: { status: false, error: "Try later." }, times: 1 });
    await page.getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete this task?" });
    await dialog.getByRole("button", { name: "Delete task" }).click();
    await dialog.getByText("Try later.").waitFor();
    await dialog.getByRole("button", { name: "Delete task" }).click();
    await page.waitForURL(/\/tasks$/);
    expect(await tasksOn(TODAY)).toEqual([]);
  });
});

describe("entity links", () => {
  it("links two entities to a new task on its series id, unlinks one later; a failing link still saves and toasts", async () => {
    const seeded = (await control("/seed", {
      entities: [
        { user: user.user.id, name: "Amma", type: "person", aliases: ["Mom"] },
        { user: user.user.id, name: "Kandy trip", type: "project" },
        { user: user.user.id, name: "Ravi", type: "person" },
      ],
    })) as { entities: number[] };
    const [amma, kandy] = seeded.entities;
    let page = await open("/tasks/new");
    await titleInput(page).fill("Call Amma");
    const pick = async (names: string[]) => {
      const add = page.getByRole("button", { name: "Add", exact: true });
      await add.click();
      const dialog = page.getByRole("dialog", { name: "Link entities" });
      const search = dialog.getByLabel("Search entities");
      for (const [text, name] of names.map((n) => n.split("=") as [string, string])) {
        await search.fill(text);
        await search.press("Enter");
        await dialog.getByRole("button", { name: new RegExp(name) }).click();
      }
      await dialog.getByRole("button", { name: "Done" }).click();
    };
    await pick(["mom=Amma", "kandy=Kandy trip"]);
    expect(await page.locator(".entity-chip .truncate").allInnerTexts()).toEqual(["Amma", "Kandy trip"]);
    expect(await writes("POST", /^\/tasks$/)).toEqual([]);
    await page.getByRole("button", { name: "Create task" }).click();
    await page.waitForURL(/\/tasks$/);
    const [created] = await writes("POST", /^\/tasks$/);
    const series = (await tasksOn(TODAY))[0].task_id as number;
    const links = (await writes("POST", /^\/tasks\/\d+\/entities$/)).map((r) => [r.path, r.body.entity_id]);
    expect(created.body.title).toBe("Call Amma");
    expect(links.sort((a, b) => Number(a[1]) - Number(b[1]))).toEqual([
      [`/tasks/${series}/entities`, amma],
      [`/tasks/${series}/entities`, kandy],
    ].sort((a, b) => Number(a[1]) - Number(b[1])));
    await context?.close();

    page = await open(`/tasks/${(await tasksOn(TODAY))[0].id}`);
    await page.getByRole("button", { name: "Unlink Kandy trip" }).click();
    await control("/rules", { method: "POST", path: "/tasks/:id/entities", status: 500, times: 1 });
    await pick(["ravi=Ravi"]);
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForURL(/\/tasks$/);
    await page.locator(".toast", { hasText: "Task saved, but some entity links didn’t update. Try again from the task." }).waitFor();
    const linked = (await api(`/tasks/${series}/entities`, { token: (await signInAgain(user)).accessToken })) as { entity_id: number }[];
    expect(linked.map((l) => l.entity_id)).toEqual([amma]);
  });
});

describe("finding the task", () => {
  it("an unknown id: one GET /tasks and “Task not found”", async () => {
    const page = await open("/tasks/999999");
    await page.getByText("Task not found").waitFor();
    await page.getByText("It may have been deleted, or it is no longer shared with you.").waitFor();
    expect((await requests()).filter((r) => r.method === "GET" && r.path === "/tasks")).toHaveLength(1);
    await page.getByRole("button", { name: "Back to tasks" }).last().click();
    expect(pathOf(page)).toBe("/tasks");
  });

  it("a dropped GET /tasks shows an error and Try again, which finds the task", async () => {
    const [id] = await seedTasks([{ title: "Buy bread", dueDate: "2025-12-20" }]);
    await control("/rules", { method: "GET", path: "/tasks", fail: true });
    const page = await open(`/tasks/${id}`);
    await page.getByRole("button", { name: "Try again" }).waitFor();
    expect(await page.getByRole("alert").innerText()).not.toBe("");
    expect(await page.getByText("Task not found").count()).toBe(0);
    await control("/rules", undefined, "DELETE");
    await page.getByRole("button", { name: "Try again" }).click();
    await page.waitForFunction(() => (document.querySelector('input[placeholder="e.g. Draft the project brief"]') as HTMLInputElement | null)?.value === "Buy bread");
  });
});
