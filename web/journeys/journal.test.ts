// The journal in Chromium against the test service. The service's now and the
// page's clock start at Saturday 15 March 2025, 12:00 UTC; the user lives in
// UTC. Timers run on the page clock, so a journey decides when the 1000 ms
// autosave and the 6000 ms links refetch fire.
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fileBrowser, type FileBrowser } from "./fileBrowser";
import { artefactPath, control, freshUser, gotoSignedIn, pathOf, type SignedIn } from "./harness";

const NOW = "2025-03-15T12:00:00Z";
const tone = fileURLToPath(new URL("fixtures/dictation-tone.wav", import.meta.url));
const microphoneArgs = [
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  `--use-file-for-fake-audio-capture=${tone}%noloop`,
];

interface Recorded {
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
  status: number | null;
}

const browser = fileBrowser();
const microphone = fileBrowser(microphoneArgs);
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ timezone: "UTC" }, { now: NOW });
});

/** The journal at `path`, with the page clock installed and stopped at the service's now. */
async function open(path = "/journal", on: FileBrowser = browser): Promise<Page> {
  const { page } = await on.open();
  await page.clock.install({ time: new Date(Date.parse(NOW) - 60_000) });
  await page.clock.pauseAt(new Date(NOW));
  await gotoSignedIn(page, user, path);
  await page.locator(".journal-body").waitFor();
  return page;
}

const seed = (journal: Record<string, unknown>[], extra: Record<string, unknown> = {}) =>
  control("/seed", { ...extra, journal: journal.map((j) => ({ user: user.user.id, ...j })) });

async function journalCalls(): Promise<Recorded[]> {
  const all = (await control("/requests", undefined, "GET")) as Recorded[];
  return all.filter((r) => r.path.startsWith("/journal"));
}

const calls = async () => (await journalCalls()).map((r) => `${r.method} ${r.path}${r.query.from ? `?from=${r.query.from}&to=${r.query.to}` : ""}`);
const entries = async () =>
  ((await control("/state", undefined, "GET")) as { journal: { date: string; body: string; mood: number | null }[] }).journal;
const body = (page: Page) => page.locator(".journal-body");
const status = (page: Page) => page.locator(".journal-tools [role=status]");
const pastDates = (page: Page) => page.locator(".journal-past-date").allTextContents();

describe("moving between days", () => {
  it("typing then Previous day within 1000 ms saves first, then moves, without loading the list again", async () => {
    const page = await open();
    await body(page).fill("Rain all day, a good book");
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.waitForURL("**/journal/2025-03-14");
    await page.locator(".journal-date", { hasText: "Friday, March 14" }).waitFor();
    expect(await calls()).toEqual(["GET /journal", "GET /journal/2025-03-15", "PUT /journal/2025-03-15", "GET /journal/2025-03-14"]);
    expect(await pastDates(page)).toEqual(["Today"]);
    await page.getByRole("button", { name: "Next day" }).click();
    await page.waitForURL(/\/journal$/);
    await expect.poll(() => body(page).inputValue()).toBe("Rain all day, a good book");
    expect((await calls()).filter((c) => c === "GET /journal")).toHaveLength(1);
  });

  it("with PUT failing the page stays, shows the failure and the alert; Retry saves", async () => {
    const page = await open();
    await control("/rules", { method: "PUT", path: "/journal/:date", status: 500 });
    await body(page).fill("Words that must stay");
    await page.getByRole("button", { name: "Previous day" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Couldn’t save · Retry");
    expect(await page.getByRole("alert").textContent()).toContain("Your words are still here.");
    expect(pathOf(page)).toBe("/journal");
    await control("/rules", undefined, "DELETE");
    await page.getByRole("button", { name: "Retry" }).click();
    await expect.poll(() => status(page).textContent()).toBe(" Saved");
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await entries()).toMatchObject([{ date: "2025-03-15", body: "Words that must stay" }]);
  });

  it.each([["/journal/2025-13-01"], ["/journal/2025-03-16"]])("%s goes to /journal", async (path) => {
    const page = await open(path);
    await page.waitForURL(/\/journal$/);
    await expect.poll(() => page.locator(".journal-days-label strong").textContent()).toBe("Today");
  });
});

describe("past entries", () => {
  it("Show older twice asks the two windows before, lists no date twice, and an empty window says so", async () => {
    await seed([
      { date: "2025-03-10", body: "Recent" },
      { date: "2024-12-01", body: "Older one" },
    ]);
    const page = await open();
    expect(await pastDates(page)).toEqual(["Mon, Mar 10"]);
    const older = page.getByRole("button", { name: "Show older" });
    await older.click();
    await expect.poll(() => pastDates(page)).toEqual(["Mon, Mar 10", "Sun, Dec 1"]);
    await older.click();
    await page.locator(".journal-older-note").waitFor();
    expect(await page.locator(".journal-older-note").textContent()).toBe("Nothing between Tue, Sep 17 and Fri, Nov 15.");
    expect(await pastDates(page)).toEqual(["Mon, Mar 10", "Sun, Dec 1"]);
    expect((await calls()).filter((c) => c.startsWith("GET /journal?"))).toEqual([
      "GET /journal?from=2024-11-16&to=2025-01-14",
      "GET /journal?from=2024-09-17&to=2024-11-15",
    ]);
  });

  it("a mood alone creates the entry; the same mood again removes it, and the list and delete button follow", async () => {
    const page = await open();
    const good = page.getByRole("button", { name: "Good", exact: true });
    await good.click();
    await page.clock.runFor(1000);
    await page.locator(".journal-past-item .journal-mood-chip.mood-4").waitFor();
    expect(await page.locator(".journal-past-meta").textContent()).toBe("0 words");
    await page.getByRole("button", { name: "Delete entry" }).waitFor();
    await good.click();
    await page.clock.runFor(1000);
    await page.locator(".journal-past .dump-soft").waitFor();
    expect(await page.getByRole("button", { name: "Delete entry" }).count()).toBe(0);
    expect(await entries()).toEqual([]);
  });

  it("Delete entry asks, removes the entry and its summary", async () => {
    await seed([{ date: "2025-03-15", body: "Delete me", mood: 2 }]);
    const page = await open();
    expect(await body(page).inputValue()).toBe("Delete me");
    await page.getByRole("button", { name: "Delete entry" }).click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.textContent()).toContain("Your journal entry for Saturday, March 15 is removed for good.");
    await dialog.getByRole("button", { name: "Delete entry" }).click();
    await page.locator(".journal-past .dump-soft").waitFor();
    expect(await body(page).inputValue()).toBe("");
    expect(await entries()).toEqual([]);
  });
});

describe("leaving and reloading", () => {
  it("a cleared entry sends nothing and reloads without a prompt; unsaved text prompts", async () => {
    await seed([{ date: "2025-03-15", body: "Kept on the service" }]);
    const page = await open();
    const dialogs: string[] = [];
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.type());
      void dialog.accept();
    });
    await body(page).fill("");
    await expect.poll(() => status(page).textContent()).toBe("Empty entries aren’t saved");
    await page.clock.runFor(3000);
    await page.reload();
    await page.locator(".journal-body").waitFor();
    expect(dialogs).toEqual([]);
    expect(await body(page).inputValue()).toBe("Kept on the service");

    await body(page).fill("Kept on the service, and more");
    await page.reload();
    await page.locator(".journal-body").waitFor();
    expect(dialogs).toEqual(["beforeunload"]);
    expect((await calls()).filter((c) => c.startsWith("PUT"))).toEqual([]);
  });

  it("leaving by the sidebar while PUT fails, then coming back, restores the words and saves them", async () => {
    const page = await open();
    await control("/rules", { method: "PUT", path: "/journal/:date", status: 503 });
    await body(page).fill("Do not lose this");
    await page.locator(".sidebar").getByRole("link", { name: "Brain Dump" }).click();
    await page.waitForURL(/\/notes$/);
    await expect.poll(async () => (await journalCalls()).filter((r) => r.method === "PUT").map((r) => r.status)).toEqual([503]);
    await control("/rules", undefined, "DELETE");
    await page.locator(".sidebar").getByRole("link", { name: "Journal", exact: true }).click();
    await expect.poll(() => body(page).inputValue()).toBe("Do not lose this");
    await page.clock.runFor(1000);
    await expect.poll(() => status(page).textContent()).toBe(" Saved");
    expect(await entries()).toMatchObject([{ date: "2025-03-15", body: "Do not lose this" }]);
  });
});

describe("links and dictation", () => {
  it("shows entity pills, Remove unlinks one, and a link made after a save appears 6000 ms later", async () => {
    await seed([{ date: "2025-03-15", body: "Lunch with Amma", entities: ["Amma", "Gym"] }], {
      entities: [
        { user: user.user.id, name: "Amma", type: "person" },
        { user: user.user.id, name: "Gym", type: "place" },
        { user: user.user.id, name: "Book club", type: "activity" },
      ],
    });
    const page = await open();
    const names = () => page.locator(".journal-link-name").allTextContents();
    expect(await names()).toEqual(["AAmma", "GGym"]);
    expect(await page.getByRole("link", { name: "Amma" }).getAttribute("title")).toBe("Amma · Person");
    await page.getByRole("button", { name: "Remove Gym from this entry" }).click();
    await expect.poll(names).toEqual(["AAmma"]);

    await body(page).fill("Lunch with Amma, then a nap");
    await page.clock.runFor(1000);
    await expect.poll(() => status(page).textContent()).toBe(" Saved");
    await control("/journal-link", { user: user.user.id, date: "2025-03-15", entity: "Book club" });
    await page.clock.runFor(5900);
    expect(await names()).toEqual(["AAmma"]);
    await page.clock.runFor(100);
    await expect.poll(names).toEqual(["AAmma", "BBook club"]);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: artefactPath("journal-day.png") });
    await page.getByRole("link", { name: "Book club" }).click();
    await page.waitForURL(/\/entities\?open=\d+$/);
  });

  it("dictated words land at the caret and are saved", async () => {
    await control("/config", { transcriptText: "a long walk" });
    await seed([{ date: "2025-03-15", body: "Morning: then coffee" }]);
    const page = await open("/journal", microphone);
    const area = body(page);
    await area.click();
    await area.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(8, 8));
    await page.getByRole("button", { name: "Dictate" }).click();
    await page.getByRole("status", { name: /^Recording, / }).waitFor();
    await page.waitForTimeout(1200);
    await page.getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => area.inputValue()).toBe("Morning: a long walk then coffee");
    await page.clock.runFor(50);
    await expect
      .poll(() => area.evaluate((el: HTMLTextAreaElement) => [document.activeElement === el, el.selectionStart]))
      .toEqual([true, 20]);
    await page.clock.runFor(1000);
    await expect.poll(async () => (await entries())[0]?.body).toBe("Morning: a long walk then coffee");
  });
});

describe("words kept while the day changes or the service changes elsewhere", () => {
  const area = (page: Page) => page.locator(".journal-body");
  const putRule = (delayMs: number) => control("/rules", { method: "PUT", path: "/journal/:date", delayMs });

  it("a draft kept on the device does not overwrite an entry written elsewhere: both show, the user chooses", async () => {
    const page = await open();
    await control("/rules", { method: "PUT", path: "/journal/:date", status: 503 });
    await body(page).fill("Morning: felt tired.");
    await page.locator(".sidebar").getByRole("link", { name: "Brain Dump" }).click();
    await page.waitForURL(/\/notes$/);
    await expect.poll(async () => (await journalCalls()).filter((r) => r.method === "PUT").map((r) => r.status)).toEqual([503]);
    await control("/rules", undefined, "DELETE");
    await seed([{ date: "2025-03-15", body: "A longer entry from my phone, written after lunch.", mood: 5 }]);

    await page.locator(".sidebar").getByRole("link", { name: "Journal", exact: true }).click();
    await expect.poll(() => body(page).inputValue()).toBe("A longer entry from my phone, written after lunch.");
    const offer = page.getByRole("region", { name: "Unsaved draft" });
    expect(await offer.textContent()).toContain("Morning: felt tired.");
    await page.clock.runFor(3000);
    expect((await journalCalls()).filter((r) => r.method === "PUT")).toHaveLength(1);
    expect(await entries()).toMatchObject([{ body: "A longer entry from my phone, written after lunch.", mood: 5 }]);

    await offer.getByRole("button", { name: "Keep my draft" }).click();
    expect(await body(page).inputValue()).toBe("Morning: felt tired.");
    await page.clock.runFor(1000);
    await expect.poll(async () => (await entries())[0]?.body).toBe("Morning: felt tired.");
  });

  it("while a change of day waits for its save the old text takes no words; the new day gets the focus and the words", async () => {
    const page = await open();
    await putRule(700);
    await area(page).click();
    await page.keyboard.type("Dear diary, ");
    await page.getByRole("button", { name: "Yesterday" }).click();
    await expect.poll(() => status(page).textContent()).toBe("Saving…");
    expect(await area(page).getAttribute("readonly")).not.toBeNull();
    await area(page).click();
    await page.keyboard.type("to");
    await page.waitForURL("**/journal/2025-03-14");
    await page.locator(".journal-date", { hasText: "Friday, March 14" }).waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains("journal-body"))).toBe(true);
    await page.keyboard.type("day was long");
    expect(await area(page).inputValue()).toBe("day was long");
    await page.clock.runFor(1000);
    await expect
      .poll(async () => (await entries()).map((e) => [e.date, e.body]).sort())
      .toEqual([
        ["2025-03-14", "day was long"],
        ["2025-03-15", "Dear diary, "],
      ]);
  });

  it("the latest choice of day wins, with one landing and one history entry", async () => {
    const page = await open();
    await putRule(2000);
    await body(page).fill("First words");
    await page.getByRole("button", { name: "Yesterday" }).click();
    await page.locator(".journal-jump input").fill("2025-03-12");
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.waitForURL("**/journal/2025-03-14");
    await page.locator(".journal-date", { hasText: "Friday, March 14" }).waitFor();
    expect(await entries()).toMatchObject([{ date: "2025-03-15", body: "First words" }]);

    await body(page).fill("Friday words");
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.locator(".journal-jump input").fill("2025-03-12");
    await page.getByRole("button", { name: "Today", exact: true }).click();
    await page.waitForURL(/\/journal$/);
    await page.locator(".journal-date", { hasText: "Saturday, March 15" }).waitFor();
    await page.clock.runFor(3000);
    expect(pathOf(page)).toBe("/journal");
    await page.goBack();
    await page.waitForURL("**/journal/2025-03-14");
    await page.goBack();
    await page.waitForURL(/\/journal$/);
    expect((await entries()).map((e) => e.date).sort()).toEqual(["2025-03-14", "2025-03-15"]);
  });

  it("a day reopened while its last save still runs says it is saving", async () => {
    const page = await open();
    await putRule(3000);
    await body(page).fill("Slow words");
    await page.locator(".sidebar").getByRole("link", { name: "Brain Dump" }).click();
    await page.waitForURL(/\/notes$/);
    await page.locator(".sidebar").getByRole("link", { name: "Journal", exact: true }).click();
    await page.locator(".journal-waiting", { hasText: "Saving…" }).waitFor();
    await expect.poll(() => body(page).inputValue(), { timeout: 10_000 }).toBe("Slow words");
  });
});

describe("signing out", () => {
  it("sends the words typed a moment before, then leaves none of the user's drafts on the device", async () => {
    const page = await open();
    await page.locator(".sidebar").getByRole("link", { name: "Home", exact: true }).click();
    await page.getByLabel("Start a brain dump").fill("Half a thought");
    await page.locator(".sidebar").getByRole("link", { name: "Journal", exact: true }).click();
    await body(page).waitFor();
    await control("/rules", { method: "PUT", path: "/journal/:date", delayMs: 600, times: 1 });
    await body(page).fill("Signed out mid-sentence");
    await page.locator(".account-btn").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.waitForURL(/\/login$/);
    expect(await entries()).toMatchObject([{ date: "2025-03-15", body: "Signed out mid-sentence" }]);
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => /draft/i.test(k)));
    expect(kept).toEqual([]);
    const order = (await control("/requests", undefined, "GET")) as Recorded[];
    const paths = order.map((r) => `${r.method} ${r.path}`);
    expect(paths.indexOf("PUT /journal/2025-03-15")).toBeLessThan(paths.indexOf("POST /auth/logout"));
  });
});

describe("signing out while the last save is refused", () => {
  it("stops and says so in the account menu; Try again sends the words, then signs out", async () => {
    const page = await open();
    await body(page).fill("Words that landed");
    await page.clock.runFor(1000);
    await expect.poll(entries).toMatchObject([{ date: "2025-03-15", body: "Words that landed" }]);
    // The next save and the one before signing out are refused; Try again goes through.
    await control("/rules", { method: "PUT", path: "/journal/:date", status: 503, times: 2 });
    await body(page).fill("Words that landed, and more");
    await page.clock.runFor(1000);
    await status(page).filter({ hasText: "Couldn’t save" }).waitFor();
    await page.locator(".account-btn").click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    const menu = page.getByRole("menu");
    await menu.getByRole("alert").filter({ hasText: "Your latest changes could not be saved" }).waitFor();
    expect(pathOf(page)).toBe("/journal");
    expect(await body(page).inputValue()).toBe("Words that landed, and more");
    expect(await entries()).toMatchObject([{ body: "Words that landed" }]);
    const logouts = async () => ((await control("/requests", undefined, "GET")) as Recorded[]).filter((r) => r.path === "/auth/logout");
    expect(await logouts()).toEqual([]);

    await menu.getByRole("menuitem", { name: "Try again" }).click();
    await page.waitForURL(/\/login$/);
    expect(await entries()).toMatchObject([{ body: "Words that landed, and more" }]);
  });
});

