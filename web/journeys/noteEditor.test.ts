// The note editor in Chromium against the test service: a capture stored
// once, autosave per pause, a scan's suggestions and what each row does,
// the scan limit, a failed save and delete, leaving right after typing, and
// dictation with the fake microphone.
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { api, artefactPath, control, freshUser, gotoSignedIn, pathOf, signInAgain, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";
import { journeyEnv } from "./harness";

const journeyEnvUrl = () => journeyEnv().appUrl;

const tone = fileURLToPath(new URL("fixtures/dictation-tone.wav", import.meta.url));
const microphoneFlags = [
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  `--use-file-for-fake-audio-capture=${tone}%noloop`,
];

interface Recorded {
  method: string;
  path: string;
  body: Record<string, unknown>;
  status: number;
}

const browser = fileBrowser();
const microphone = fileBrowser(microphoneFlags);
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ timezone: "Europe/London" });
});

async function open(path: string, { clock = false, on = browser } = {}): Promise<Page> {
  const opened = await on.open();
  if (clock) await opened.page.clock.install();
  await gotoSignedIn(opened.page, user, path);
  return opened.page;
}

async function seedNote(body: string, title: string | null = null): Promise<number> {
  const reply = (await control("/seed", { notes: [{ owner: user.user.id, title, body }] })) as { notes: number[] };
  return reply.notes[0];
}

const requests = async () => (await control("/requests", undefined, "GET")) as Recorded[];
const saves = async () =>
  (await requests()).filter((r) => (r.method === "POST" && r.path === "/notes") || (r.method === "PUT" && /^\/notes\/\d+$/.test(r.path)));
const note = async (id: number) =>
  ((await api(`/notes/${id}`, { token: user.accessToken })) as { note: { body: string; title: string | null }; linked_tasks: { title: string }[] });
const noteIdOf = (page: Page) => Number(pathOf(page).split("/")[2]);

const body = (page: Page) => page.getByLabel("Note", { exact: true });
const status = (page: Page) => page.locator(".dump-status");
const rows = (page: Page) =>
  page.locator(".dump-chip-row").evaluateAll((els) =>
    els.map((el) =>
      el.classList.contains("is-added")
        ? `added:${el.querySelector(".dump-chip-text")?.textContent}`
        : `open:${(el.querySelector(".dump-chip-input") as HTMLInputElement).value}`,
    ),
  );

async function scanned(page: Page) {
  await page.getByRole("button", { name: "Done · find tasks" }).click();
  await page.locator(".dump-shimmer").waitFor({ state: "detached" });
}

describe("writing", () => {
  it("a capture from Brain Dump is stored once, the address becomes the note's, and a reload opens it", async () => {
    const page = await open("/notes");
    const capture = page.getByLabel("Search notes or start a new one");
    await capture.fill("Call the plumber about the leak");
    await page.locator(".dump-capture-add").waitFor();
    await capture.press("Enter");
    await expect.poll(() => pathOf(page)).toMatch(/^\/notes\/\d+$/);
    await expect.poll(() => status(page).textContent()).toBe("Saved");
    await expect.poll(() => page.title()).toBe("Note · Tolvar AI");
    const created = (await saves()).filter((r) => r.method === "POST");
    expect(created.map((r) => r.body.body)).toEqual(["Call the plumber about the leak"]);

    await page.reload();
    await expect.poll(() => body(page).inputValue()).toBe("Call the plumber about the leak");
    expect((await saves()).filter((r) => r.method === "POST")).toHaveLength(1);
  });

  it("typing sends one save per pause, and the title saves too", async () => {
    const id = await seedNote("Start");
    const page = await open(`/notes/${id}`);
    await body(page).click();
    await body(page).press("End");
    await body(page).pressSequentially(" and keep going", { delay: 40 });
    await expect.poll(() => status(page).textContent()).toBe("Saved");
    await page.getByLabel("Note title").fill("Weekly plan");
    await expect.poll(async () => (await note(id)).note.title).toBe("Weekly plan");
    const puts = await saves();
    expect(puts.map((r) => [r.body.title, r.body.body])).toEqual([
      [null, "Start and keep going"],
      ["Weekly plan", "Start and keep going"],
    ]);
  });

  it("a failed save keeps the text and says so; Retry saves it", async () => {
    const id = await seedNote("Draft");
    await control("/rules", { method: "PUT", path: "/notes/:id", status: 500, body: { status: false, error: "Storage is down" }, times: 1 });
    const page = await open(`/notes/${id}`);
    await body(page).fill("Draft with more");
    await page.getByText("Couldn’t save ·").waitFor();
    await page.getByText("Your text is still here. We’ll keep trying when you type, or tap Retry.").waitFor();
    await page.screenshot({ path: artefactPath("note-editor-save-failed.png") });
    await page.getByRole("button", { name: "Retry" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Saved");
    expect((await note(id)).note.body).toBe("Draft with more");
  });

  it("typing and then clicking Tasks at once keeps the text", async () => {
    const id = await seedNote("Draft");
    const page = await open(`/notes/${id}`);
    await body(page).fill("Draft, the last words");
    await page.locator(".sidebar").getByRole("link", { name: "Tasks" }).click();
    await expect.poll(() => pathOf(page)).toBe("/tasks");
    await expect.poll(async () => (await note(id)).note.body).toBe("Draft, the last words");
  });

  it("delete asks first; a failed delete says why and keeps the note; a second try deletes it", async () => {
    const id = await seedNote("Throwaway");
    await control("/rules", { method: "DELETE", path: "/notes/:id", status: 500, body: { status: false, error: "Could not reach storage" }, times: 1 });
    const page = await open(`/notes/${id}`);
    const deleteNote = async () => {
      await page.getByRole("button", { name: "Delete note" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("The note is removed. Tasks you already added from it stay in your task list.").waitFor();
      await dialog.getByRole("button", { name: "Delete note" }).click();
    };
    await deleteNote();
    await page.getByRole("alert").filter({ hasText: "Could not reach storage" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    await deleteNote();
    await expect.poll(() => pathOf(page)).toBe("/notes");
    await expect(api(`/notes/${id}`, { token: user.accessToken })).rejects.toThrow(/404/);
  });
});

describe("suggestions", () => {
  it("a scan lists the task lines; an edited, dated Add makes the task and links it; Undo takes it back", async () => {
    const id = await seedNote("Standup\n- call Bo\n- book flights");
    const page = await open(`/notes/${id}`, { clock: true });
    await scanned(page);
    expect(await rows(page)).toEqual(["open:call Bo", "open:book flights"]);
    await page.getByText("Pulled a few things out of that").waitFor();

    const first = page.locator(".dump-chip-row").first();
    await first.getByLabel("Task").fill("Call Bo about the rent");
    await first.getByLabel("Due date").fill("2030-01-15");
    await first.getByRole("button", { name: "Add" }).click();
    await page.locator(".dump-linked").getByText("Call Bo about the rent").waitFor();
    expect(await rows(page)).toEqual(["added:Call Bo about the rent", "open:book flights"]);
    const day = (await api("/tasks/by-date?date=2030-01-15", { token: user.accessToken })) as { title: string }[];
    expect(day.map((t) => t.title)).toEqual(["Call Bo about the rent"]);
    await page.screenshot({ path: artefactPath("note-editor-suggestions.png") });

    await page.getByRole("button", { name: "Undo" }).click();
    await expect.poll(() => rows(page)).toEqual(["open:Call Bo about the rent", "open:book flights"]);
    // The row opens on the undo's reply; the linked tasks follow the reload after it.
    await expect.poll(() => page.locator(".dump-linked").count()).toBe(0);
    expect(await api("/tasks/by-date?date=2030-01-15", { token: user.accessToken })).toEqual([]);

    // Added again, the Undo gives way to "Added" after five seconds.
    await first.getByRole("button", { name: "Add" }).click();
    await page.getByRole("button", { name: "Undo" }).waitFor();
    await page.clock.fastForward(6000);
    await page.locator(".dump-chip-row.is-added").getByText("Added").waitFor();
    expect(await page.getByRole("button", { name: "Undo" }).count()).toBe(0);
  });

  it("while the note is read, three bars shimmer once every 1.3 s", async () => {
    const id = await seedNote("- call Bo");
    await control("/rules", { method: "POST", path: `/notes/${id}/scan`, delayMs: 3000, times: 1 });
    const page = await open(`/notes/${id}`);
    await page.getByRole("button", { name: "Done · find tasks" }).click();
    await page.locator(".dump-shimmer").waitFor();
    const bars = await page.locator(".dump-shimmer > span").evaluateAll((els) =>
      els.map((el) => [getComputedStyle(el).animationName, getComputedStyle(el).animationDuration]),
    );
    expect(bars).toEqual(Array(3).fill(["dump-shimmer", "1.3s"]));
  });

  it("dismiss and hand add", async () => {
    const id = await seedNote("- call Bo\n- buy a lottery ticket");
    const page = await open(`/notes/${id}`);
    await scanned(page);
    await page.locator(".dump-chip-row").nth(1).getByRole("button", { name: "Dismiss suggestion" }).click();
    await expect.poll(() => rows(page)).toEqual(["open:call Bo"]);
    const form = page.locator(".dump-manual");
    await form.getByLabel("New task").fill("Water the plants");
    await form.getByLabel("New task").press("Enter");
    // The reload after the add puts this editor's recent additions first.
    await page.locator(".dump-linked").getByText("Water the plants").waitFor();
    await expect.poll(() => rows(page)).toEqual(["added:Water the plants", "open:call Bo"]);
    expect(await form.getByLabel("New task").inputValue()).toBe("");
    await page.reload();
    await page.locator(".dump-linked").getByText("Water the plants").waitFor();
    expect(await rows(page)).toEqual(["open:call Bo"]);
  });

  it("at the daily scan limit the panel says so and hand add still works", async () => {
    await control("/config", { noteScanLimit: 0 });
    const id = await seedNote("- call Bo");
    const page = await open(`/notes/${id}`);
    await scanned(page);
    await page.getByText("Daily scan limit reached — try again tomorrow. You can still add tasks yourself below.").waitFor();
    const form = page.locator(".dump-manual");
    await form.getByLabel("New task").fill("Call Bo anyway");
    await form.getByRole("button", { name: "Add" }).click();
    await page.locator(".dump-linked").getByText("Call Bo anyway").waitFor();
    expect((await note(id)).linked_tasks.map((t) => t.title)).toEqual(["Call Bo anyway"]);
  });
});

describe("dictation", () => {
  it("dictated words land at the caret and are saved", async () => {
    await control("/config", { transcriptText: "the dentist" });
    const id = await seedNote("Call , then the bank");
    const page = await open(`/notes/${id}`, { on: microphone });
    await body(page).click();
    await body(page).evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(4, 4));
    await page.getByRole("button", { name: "Dictate" }).click();
    await page.getByRole("status", { name: /^Recording, / }).waitFor();
    await page.waitForTimeout(800);
    await page.getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => body(page).inputValue()).toBe("Call the dentist , then the bank");
    await expect.poll(async () => (await note(id)).note.body).toBe("Call the dentist , then the bank");
    expect(noteIdOf(page)).toBe(id);
  });
});

describe("words that must not get lost", () => {
  it("typing after a capture goes on at the end of the captured text", async () => {
    const page = await open("/notes");
    const capture = page.getByLabel("Search notes or start a new one");
    await capture.fill("Buy milk");
    await page.locator(".dump-capture-add").waitFor();
    await capture.press("Enter");
    await expect.poll(() => pathOf(page)).toMatch(/^\/notes\/\d+$/);
    await page.keyboard.type(" and eggs");
    expect(await body(page).inputValue()).toBe("Buy milk and eggs");
    await expect.poll(async () => (await note(noteIdOf(page))).note.body).toBe("Buy milk and eggs");
  });

  it("a new note saved on the way out is in the list that opens, never an empty list", async () => {
    await control("/rules", { method: "POST", path: "/notes", delayMs: 800, times: 1 });
    const page = await open("/notes/new");
    await body(page).fill("Bring the tent and two lamps");
    await page.locator(".sidebar").getByRole("link", { name: "Brain Dump" }).click();
    await page.locator(".dump-card-title", { hasText: "Bring the tent and two lamps" }).waitFor();
    expect(await page.getByText("Nothing here yet").count()).toBe(0);
    const order = (await requests()).filter((r) => r.path === "/notes").map((r) => r.method);
    expect(order).toEqual(["POST", "GET"]);
  });

  it("a save that fails on the way out says so where the user lands, and the way back brings the words", async () => {
    const id = await seedNote("Packing list");
    const page = await open(`/notes/${id}`);
    await control("/rules", { method: "PUT", path: "/notes/:id", status: 503 });
    await body(page).fill("Packing list: tent, lamps, stove");
    await page.locator(".sidebar").getByRole("link", { name: "Home", exact: true }).click();
    const notice = page.getByRole("alert").filter({ hasText: "Your last changes to a note could not be saved" });
    await notice.waitFor();
    expect((await note(id)).note.body).toBe("Packing list");
    await control("/rules", undefined, "DELETE");
    await notice.getByRole("link", { name: "Open the note" }).click();
    await expect.poll(() => body(page).inputValue()).toBe("Packing list: tent, lamps, stove");
    await expect.poll(async () => (await note(id)).note.body).toBe("Packing list: tent, lamps, stove");
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes("note-draft")))).toEqual([]);
  });
});

describe("a session the service will not renew", () => {
  it("ends: sign-in says so, and signing in again as the same user brings the words back", async () => {
    const id = await seedNote("Trip");
    const page = await open(`/notes/${id}`);
    await body(page).waitFor();
    await control("/expire-tokens");
    await control("/rules", { method: "POST", path: "/auth/refresh", status: 401, body: { status: false, error: "Refresh token revoked" } });
    await body(page).fill("Trip: book the ferry before Friday");
    await page.waitForURL(/\/login$/);
    await page.getByText("Your session ended.", { exact: false }).waitFor();
    await control("/rules", undefined, "DELETE");

    await page.getByLabel("Email").fill(user.user.email);
    await page.locator('input[autocomplete="current-password"]').fill(user.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    const notice = page.getByRole("alert").filter({ hasText: "Your last changes to a note could not be saved" });
    await notice.waitFor();
    await notice.getByRole("link", { name: "Open the note" }).click();
    await expect.poll(() => body(page).inputValue()).toBe("Trip: book the ferry before Friday");
    // The tokens this test held were expired with the rest.
    user = await signInAgain(user);
    await expect.poll(async () => (await note(id)).note.body).toBe("Trip: book the ferry before Friday");
  });
});

describe("keyboard focus after the panel's actions", () => {
  const focused = (page: Page) =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      const row = el?.closest(".dump-chip-row");
      const rowText = row ? (row.querySelector(".dump-chip-input") as HTMLInputElement | null)?.value ?? row.querySelector(".dump-chip-text")?.textContent : null;
      return `${el?.tagName ?? "none"}:${el?.textContent?.trim() || (el as HTMLInputElement | null)?.value || ""}|${rowText ?? ""}`;
    });

  it("goes to the first row after a scan, to Undo after Add, and to the next row after Not a task; pressed twice, one scan", async () => {
    const id = await seedNote("Standup\n- call Bo\n- book flights\n- pay rent");
    const page = await open(`/notes/${id}`);
    const done = page.getByRole("button", { name: "Done · find tasks" });
    await done.focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.locator(".dump-shimmer").waitFor({ state: "detached" });
    await expect.poll(() => focused(page)).toBe("INPUT:call Bo|call Bo");
    expect((await requests()).filter((r) => r.path.endsWith("/scan"))).toHaveLength(1);

    await page.locator(".dump-chip-row").first().getByRole("button", { name: "Add" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toBe("BUTTON:Undo|call Bo");

    const second = page.locator(".dump-chip-row").nth(1);
    await second.getByRole("button", { name: "Dismiss suggestion" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toBe("INPUT:pay rent|pay rent");
  });
});

describe("keyboard focus after Undo", () => {
  it("goes to the row's Add, so a second Enter adds it again and dismisses nothing", async () => {
    const id = await seedNote("Standup\n- call Bo\n- pay rent");
    const page = await open(`/notes/${id}`);
    await scanned(page);
    const first = page.locator(".dump-chip-row").first();
    await first.getByRole("button", { name: "Add" }).focus();
    await page.keyboard.press("Enter");
    const undo = first.getByRole("button", { name: "Undo" });
    await undo.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent?.trim())).toBe("Undo");
    await page.keyboard.press("Enter");
    await first.getByRole("button", { name: "Add" }).waitFor();
    await expect
      .poll(() => page.evaluate(() => `${document.activeElement?.textContent?.trim()}|${document.activeElement?.getAttribute("aria-label") ?? ""}`))
      .toBe("Add|");
    await page.keyboard.press("Enter");
    await first.getByRole("button", { name: "Undo" }).waitFor();
    expect(await rows(page)).toEqual(["added:call Bo", "open:pay rent"]);
    expect((await requests()).filter((r) => r.path.endsWith("/dismiss"))).toEqual([]);
  });
});

describe("words kept when saves are refused", () => {
  it("signing out over a refused save stops and asks; Sign out anyway leaves no words behind", async () => {
    const id = await seedNote("Shopping");
    const page = await open(`/notes/${id}`);
    await body(page).fill("Shopping: bread");
    await expect.poll(async () => (await note(id)).note.body).toBe("Shopping: bread");
    await control("/rules", { method: "PUT", path: "/notes/:id", status: 503 });
    await body(page).fill("Shopping: bread, cheese, apples");
    await status(page).filter({ hasText: "Couldn’t save" }).waitFor();
    await page.locator(".account-btn").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    const menu = page.getByRole("menu");
    await menu.getByRole("alert").filter({ hasText: "Your latest changes could not be saved" }).waitFor();
    expect(pathOf(page)).toBe(`/notes/${id}`);
    expect(await body(page).inputValue()).toBe("Shopping: bread, cheese, apples");

    await menu.getByRole("menuitem", { name: "Sign out anyway" }).click();
    await page.waitForURL(/\/login$/);
    user = await signInAgain(user);
    expect((await note(id)).note.body).toBe("Shopping: bread");
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes("draft")))).toEqual([]);
  });

  it("sign-out asks every time over words the service does not hold, and Try again sends a gone editor's words", async () => {
    const id = await seedNote("Packing");
    const page = await open(`/notes/${id}`);
    await control("/rules", { method: "PUT", path: "/notes/:id", status: 503 });
    await body(page).fill("Packing: tent, lamps");
    await status(page).filter({ hasText: "Couldn’t save" }).waitFor();
    const menu = page.getByRole("menu");
    const question = menu.getByRole("alert").filter({ hasText: "Your latest changes could not be saved" });
    await page.locator(".account-btn").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await question.waitFor();

    // Away from the editor: its words wait on the device, and the next sign-out asks again.
    await menu.getByRole("menuitem", { name: "Profile & settings" }).click();
    await page.waitForURL(/\/profile$/);
    await page.getByRole("alert").filter({ hasText: "Your last changes to a note could not be saved" }).waitFor();
    await page.locator("main").getByRole("button", { name: "Sign out" }).click();
    await question.waitFor();
    await page.locator(".account-btn").click();
    await expect.poll(() => menu.count()).toBe(0);
    await page.locator(".account-btn").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await question.waitFor();

    await control("/rules", undefined, "DELETE");
    await menu.getByRole("menuitem", { name: "Try again" }).click();
    await page.waitForURL(/\/login$/);
    user = await signInAgain(user);
    expect((await note(id)).note.body).toBe("Packing: tent, lamps");
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes("draft")))).toEqual([]);
  });

  it("a new note kept on this device only after a reload stops sign-out; Try again stores it once", async () => {
    await control("/rules", { method: "POST", path: "/notes", status: 503 });
    const page = await open("/notes/new");
    await body(page).fill("An idea from the train");
    await status(page).filter({ hasText: "Couldn’t save" }).waitFor();
    await page.locator(".sidebar").getByRole("link", { name: "Home", exact: true }).click();
    await page.getByRole("alert").filter({ hasText: "Your last changes to a note could not be saved" }).waitFor();
    await page.goto(`${journeyEnvUrl()}/notes`);
    await page.getByRole("region", { name: "Not saved yet" }).waitFor();

    await page.locator(".account-btn").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    const menu = page.getByRole("menu");
    await menu.getByRole("alert").filter({ hasText: "Your latest changes could not be saved" }).waitFor();
    expect(pathOf(page)).toBe("/notes");

    await control("/rules", undefined, "DELETE");
    await menu.getByRole("menuitem", { name: "Try again" }).click();
    await page.waitForURL(/\/login$/);
    user = await signInAgain(user);
    const list = (await api("/notes", { token: user.accessToken })) as { notes: { preview: string; derived_title: string }[] };
    expect(list.notes.map((n) => n.derived_title)).toEqual(["An idea from the train"]);
  });

  it("words typed just before a reload are kept, though the draft is written only after a pause in the typing", async () => {
    const id = await seedNote("Errands");
    const page = await open(`/notes/${id}`);
    await body(page).waitFor();
    await control("/rules", { method: "PUT", path: "/notes/:id", status: 503 });
    page.on("dialog", (dialog) => void dialog.accept());
    await body(page).fill("Errands: post office, pharmacy");
    await page.reload();
    await expect.poll(() => body(page).inputValue()).toBe("Errands: post office, pharmacy");
  });

  it("two new notes keep their own words: another note's save leaves the first one's, and a reload still leads back to it", async () => {
    await control("/rules", { method: "POST", path: "/notes", status: 503, times: 1 });
    const page = await open("/notes/new");
    await body(page).fill("The first idea, refused");
    await page.locator(".sidebar").getByRole("link", { name: "Home", exact: true }).click();
    const notice = page.getByRole("alert").filter({ hasText: "Your last changes to a note could not be saved" });
    await notice.waitFor();

    await page.goto(`${journeyEnvUrl()}/notes/new`);
    await body(page).fill("The second idea");
    await expect.poll(() => pathOf(page)).toMatch(/^\/notes\/\d+$/);

    await page.locator(".sidebar").getByRole("link", { name: "Brain Dump" }).click();
    const kept = page.getByRole("region", { name: "Not saved yet" });
    await kept.getByRole("link", { name: "The first idea, refused" }).click();
    await expect.poll(() => body(page).inputValue()).toBe("The first idea, refused");
    await expect.poll(() => pathOf(page)).toMatch(/^\/notes\/\d+$/);
    await expect.poll(async () => (await note(noteIdOf(page))).note.body).toBe("The first idea, refused");
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes("note-draft")))).toEqual([]);
  });
});

