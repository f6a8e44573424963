// The Brain Dump list at "/notes" in Chromium against the test service. The
// page's clock is fixed at Friday 14 March 2025, 12:00 UTC; the user lives in
// Colombo (UTC+5:30), where it is already 17:30, so a note saved at 20:00 UTC
// on the 13th belongs to today there.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath, control, freshUser, gotoSignedIn, pathOf, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const NOW = "2025-03-14T12:00:00Z";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ timezone: "Asia/Colombo" });
  await control("/seed", {
    notes: [
      { owner: user.user.id, body: "Old idea", updatedAt: "2025-03-10T08:00:00Z" },
      { owner: user.user.id, body: "Dentist", updatedAt: "2025-03-13T17:00:00Z" },
      { owner: user.user.id, body: "Groceries\nmilk", updatedAt: "2025-03-13T20:00:00Z", taskCount: 1 },
      { owner: user.user.id, body: "Standup\nShip the beta\nCall Bo", updatedAt: "2025-03-14T11:00:00Z", taskCount: 2 },
    ],
  });
});

async function open(): Promise<Page> {
  const opened = await browser.open();
  await opened.page.clock.setFixedTime(new Date(NOW));
  await gotoSignedIn(opened.page, user, "/notes");
  return opened.page;
}

const search = (page: Page) => page.getByLabel("Search notes or start a new one");
const titles = (page: Page) => page.locator(".dump-card-title").allTextContents();

async function sections(page: Page) {
  return page.locator(".dump-day").evaluateAll((days) =>
    days.map((day) => [
      day.querySelector(".dump-day-title")?.textContent ?? "",
      [...day.querySelectorAll(".dump-card-title")].map((t) => t.textContent),
    ]),
  );
}

/** The bodies of the notes the page created (the editor stores a capture at once). */
const stored = async () =>
  ((await control("/requests", undefined, "GET")) as { method: string; path: string; body: { body?: string } }[])
    .filter((r) => r.method === "POST" && r.path === "/notes")
    .map((r) => r.body.body);

describe("the notes list", () => {
  it("shows the seeded notes by the user's day, with previews, chips and times", async () => {
    const page = await open();
    await page.locator(".dump-card").first().waitFor();
    expect(await sections(page)).toEqual([
      ["Today", ["Standup", "Groceries"]],
      ["Yesterday", ["Dentist"]],
      ["Mon, Mar 10", ["Old idea"]],
    ]);
    const standup = page.locator(".dump-card", { hasText: "Standup" });
    expect(await standup.getAttribute("href")).toMatch(/^\/notes\/\d+$/);
    expect(await standup.locator(".dump-card-preview").textContent()).toBe("Ship the beta Call Bo");
    expect(await standup.locator(".dump-chip").textContent()).toBe("2 tasks");
    expect(await standup.locator(".xsmall.muted").textContent()).toMatch(/^\d{1,2}:\d{2}/);
    expect(await page.locator(".dump-card", { hasText: "Groceries" }).locator(".dump-chip").textContent()).toBe("1 task");
    expect(await page.locator(".dump-card", { hasText: "Dentist" }).locator(".dump-chip, .dump-card-preview").count()).toBe(0);
    await expect.poll(() => page.title()).toBe("Brain Dump · Tolvar AI");
    await page.screenshot({ path: artefactPath("notes-list.png") });
  });

  it("searches, offers a text that finds nothing as a note, and Enter takes it to a new note", async () => {
    const page = await open();
    await page.locator(".dump-card").first().waitFor();
    await search(page).fill("MILK");
    await expect.poll(() => titles(page)).toEqual(["Groceries"]);
    await search(page).fill("  zebra crossing ");
    const offer = page.locator(".dump-capture-add");
    await offer.waitFor();
    expect(await offer.textContent()).toBe("Add “zebra crossing” as a note");
    expect(await page.locator(".dump-day").count()).toBe(0);
    await page.screenshot({ path: artefactPath("notes-offer.png") });
    await search(page).press("Enter");
    await expect.poll(() => pathOf(page)).toMatch(/^\/notes\/\d+$/);
    expect(await stored()).toEqual(["zebra crossing"]);
  });

  it("Enter pressed at once opens the note when its search comes back empty", async () => {
    const page = await open();
    await page.locator(".dump-card").first().waitFor();
    await search(page).fill("unicorn");
    await search(page).press("Enter");
    await expect.poll(() => pathOf(page)).toMatch(/^\/notes\/\d+$/);
    expect(await stored()).toEqual(["unicorn"]);
  });

  it("shows older notes page by page", async () => {
    await control("/config", { notesPageSize: 3 });
    const page = await open();
    const older = page.getByRole("button", { name: "Show older notes" });
    await older.waitFor();
    expect(await titles(page)).toEqual(["Standup", "Groceries", "Dentist"]);
    await older.click();
    await expect.poll(() => titles(page)).toEqual(["Standup", "Groceries", "Dentist", "Old idea"]);
    expect(await older.count()).toBe(0);
  });

  it("a failed load shows the service's text, no empty state, and the next search clears it", async () => {
    await control("/rules", { method: "GET", path: "/notes", status: 500, body: { status: false, error: "Notes are resting." }, times: 1 });
    const page = await open();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe("Notes are resting.");
    expect(await page.getByText("Nothing here yet").count()).toBe(0);
    await search(page).fill("Dentist");
    await expect.poll(() => titles(page)).toEqual(["Dentist"]);
    expect(await alert.count()).toBe(0);
  });
});
