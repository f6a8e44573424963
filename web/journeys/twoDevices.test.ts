// One person with the same note (or journal day) open on two devices, in
// Chromium against the test service: the device that saves second over the
// older version shows what the other saved and keeps its own words beside
// it, on the device, until the user keeps or discards them.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { api, control, freshUser, gotoSignedIn, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

// Each page of its own browser context: two devices, each signed in on its own.
const browser = fileBrowser();
let user: SignedIn;

const NOW = "2025-03-15T12:00:00Z";

beforeEach(async () => {
  user = await freshUser({ timezone: "UTC" }, { now: NOW });
});

async function device(path: string, ready: (page: Page) => Promise<void>): Promise<Page> {
  const { page } = await browser.open();
  await gotoSignedIn(page, user, path);
  await ready(page);
  return page;
}

const offer = (page: Page) => page.getByRole("region", { name: "Unsaved draft" });

describe("a note open on two devices", () => {
  const body = (page: Page) => page.getByLabel("Note", { exact: true });
  const status = (page: Page) => page.locator(".dump-status");
  const stored = async (id: number) => ((await api(`/notes/${id}`, { token: user.accessToken })) as { note: { body: string } }).note.body;

  it("the second save shows the first device's words and offers its own beside them; keeping them saves them over it", async () => {
    const id = ((await control("/seed", { notes: [{ owner: user.user.id, title: null, body: "Groceries: milk" }] })) as { notes: number[] }).notes[0];
    const loaded = async (page: Page) => expect.poll(() => body(page).inputValue()).toBe("Groceries: milk");
    const laptop = await device(`/notes/${id}`, loaded);
    const phone = await device(`/notes/${id}`, loaded);

    await body(laptop).fill("Groceries: milk, eggs");
    await expect.poll(() => status(laptop).textContent()).toBe("Saved");
    await body(phone).fill("Groceries: milk, bread");

    // The phone now shows what the laptop saved, with its own words offered beside it.
    await offer(phone).waitFor();
    expect(await offer(phone).locator("blockquote").textContent()).toBe("Groceries: milk, bread");
    expect(await body(phone).inputValue()).toBe("Groceries: milk, eggs");
    expect(await stored(id)).toBe("Groceries: milk, eggs");

    // The words stay on the phone: a reload offers them again.
    await phone.reload();
    await offer(phone).waitFor();
    expect(await offer(phone).locator("blockquote").textContent()).toBe("Groceries: milk, bread");

    await offer(phone).getByRole("button", { name: "Keep my draft" }).click();
    await expect.poll(() => status(phone).textContent()).toBe("Saved");
    expect(await stored(id)).toBe("Groceries: milk, bread");
    expect(await offer(phone).count()).toBe(0);
  });

  it("one device saving again and again over its own saves is never offered anything", async () => {
    const id = ((await control("/seed", { notes: [{ owner: user.user.id, title: null, body: "Plan" }] })) as { notes: number[] }).notes[0];
    const phone = await device(`/notes/${id}`, async (page) => expect.poll(() => body(page).inputValue()).toBe("Plan"));
    for (const text of ["Plan, a", "Plan, a, b", "Plan, a, b, c"]) {
      await body(phone).fill(text);
      await expect.poll(() => stored(id)).toBe(text);
      await expect.poll(() => status(phone).textContent()).toBe("Saved");
    }
    expect(await offer(phone).count()).toBe(0);
  });
});

describe("a journal day open on two devices", () => {
  const body = (page: Page) => page.locator(".journal-body");
  const entry = async () =>
    ((await control("/state", undefined, "GET")) as { journal: { date: string; body: string }[] }).journal.find((j) => j.date === "2025-03-15")?.body;

  it("a day both opened empty: the second device's first words are offered beside the first device's entry", async () => {
    const ready = async (page: Page) => {
      await body(page).waitFor();
      await expect.poll(() => body(page).isEditable()).toBe(true);
    };
    const laptop = await device("/journal", ready);
    const phone = await device("/journal", ready);

    await body(laptop).fill("Rain all day, a good book");
    await expect.poll(entry).toBe("Rain all day, a good book");
    await body(phone).fill("Sun in the morning");

    await offer(phone).waitFor();
    expect(await offer(phone).locator("blockquote").textContent()).toBe("Sun in the morning");
    expect(await body(phone).inputValue()).toBe("Rain all day, a good book");
    expect(await entry()).toBe("Rain all day, a good book");
  });
});
