// Writes the service never answers, in Chromium against the test service: after
// the 30 s time limit (run on the page clock) the screen says the write failed
// and unlocks, instead of staying busy for good.
import { beforeEach, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fileBrowser } from "./fileBrowser";
import { control, freshUser, gotoSignedIn, type SignedIn } from "./harness";

const browser = fileBrowser();
let user: SignedIn;
const TIMED_OUT = "Tolvar did not answer in time. Try again in a moment.";

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace" });
});

async function open(path: string): Promise<Page> {
  const { page } = await browser.open();
  await page.clock.install();
  await gotoSignedIn(page, user, path);
  return page;
}

it("the profile's Save changes unlocks with an error when the save never answers", async () => {
  const page = await open("/profile");
  await control("/rules", { method: "PUT", path: "/auth/name", delayMs: 120_000 });
  await page.getByLabel("First name").fill("Gracie");
  const save = page.getByRole("button", { name: "Save changes" });
  await save.click();
  await expect.poll(() => save.getAttribute("aria-busy")).toBe("true");
  await page.clock.runFor(30_000);
  await page.getByRole("alert").filter({ hasText: TIMED_OUT }).waitFor();
  expect(await save.getAttribute("aria-busy")).toBeNull();
  expect(await page.getByLabel("First name").inputValue()).toBe("Gracie");
});

it("the chat waits for the assistant past the save limit, then unlocks with an error at its own limit", async () => {
  const page = await open("/chat");
  await control("/rules", { method: "POST", path: "/chat", delayMs: 600_000 });
  const composer = page.getByRole("textbox", { name: "Message Tolvar" });
  await composer.fill("Plan my day");
  await composer.press("Enter");
  const typing = page.getByRole("status", { name: "Tolvar is typing" });
  await typing.waitFor();
  await page.clock.runFor(60_000);
  expect(await typing.isVisible()).toBe(true);
  expect(await page.getByRole("alert").count()).toBe(0);
  await page.clock.runFor(60_000);
  await page.getByRole("alert").filter({ hasText: TIMED_OUT }).waitFor();
  await composer.fill("Still here");
  await expect.poll(() => page.getByRole("button", { name: "Send" }).isEnabled()).toBe(true);
});

it("a save that meets an expired session whose renewal never answers fails with the time-out; the next save renews and lands", async () => {
  const page = await open("/profile");
  await control("/expire-tokens");
  await control("/rules", { method: "POST", path: "/auth/refresh", delayMs: 600_000, times: 1 });
  // The refused write comes back late, as on a busy machine: the clock runs
  // only once the renewal has reached the service, or the time limit would
  // cut the call short before any renewal was sent.
  await control("/rules", { method: "PUT", path: "/auth/name", delayMs: 400, times: 1 });
  type Seen = { method: string; path: string; status: number | null; body: { first_name?: string } };
  const seen = async () => (await control("/requests", undefined, "GET")) as Seen[];
  await page.getByLabel("First name").fill("Gracie");
  const save = page.getByRole("button", { name: "Save changes" });
  await save.click();
  await expect.poll(() => save.getAttribute("aria-busy")).toBe("true");
  const renewalHeld = async () => (await seen()).some((r) => r.path === "/auth/refresh" && r.status === null);
  await expect.poll(renewalHeld).toBe(true);
  await page.clock.runFor(30_000);
  await page.getByRole("alert").filter({ hasText: TIMED_OUT }).waitFor();
  expect(await save.getAttribute("aria-busy")).toBeNull();
  expect(await page.getByLabel("First name").inputValue()).toBe("Gracie");

  await save.click();
  const namesSaved = async () =>
    (await seen())
      .filter((r) => r.method === "PUT" && r.path === "/auth/name" && r.status === 200)
      .map((r) => r.body.first_name);
  await expect.poll(namesSaved).toEqual(["Gracie"]);
  await expect.poll(() => save.getAttribute("aria-busy")).toBeNull();
  expect(await page.getByRole("alert").filter({ hasText: TIMED_OUT }).count()).toBe(0);
});

it("the task editor's Create task unlocks with an error when the save never answers", async () => {
  const page = await open("/tasks/new");
  await control("/rules", { method: "POST", path: "/tasks", delayMs: 120_000 });
  await page.getByPlaceholder("e.g. Draft the project brief").fill("Stretch");
  const create = page.getByRole("button", { name: "Create task" });
  await create.click();
  await expect.poll(() => create.getAttribute("aria-busy")).toBe("true");
  await page.clock.runFor(30_000);
  await page.getByRole("alert").filter({ hasText: TIMED_OUT }).waitFor();
  expect(await create.getAttribute("aria-busy")).toBeNull();
});

it("after a timed-out Create task, the next press's look-up for it is part of the save: it unlocks at the same limit", async () => {
  const page = await open("/tasks/new");
  await control("/rules", { method: "POST", path: "/tasks", delayMs: 120_000, times: 1 });
  await page.getByPlaceholder("e.g. Draft the project brief").fill("Stretch");
  const create = page.getByRole("button", { name: "Create task" });
  await create.click();
  await expect.poll(() => create.getAttribute("aria-busy")).toBe("true");
  await page.clock.runFor(30_000);
  await expect.poll(() => create.getAttribute("aria-busy")).toBeNull();

  await control("/rules", { method: "GET", path: "/tasks", delayMs: 120_000 });
  await create.click();
  await expect.poll(() => create.getAttribute("aria-busy")).toBe("true");
  await page.clock.runFor(30_000);
  await page.getByRole("alert").filter({ hasText: TIMED_OUT }).waitFor();
  expect(await create.getAttribute("aria-busy")).toBeNull();
});

it("after a new note's timed-out create, the next save's look-up gives up at the save's limit, and later words still go", async () => {
  const page = await open("/notes/new");
  const status = page.locator(".dump-status");
  await control("/rules", { method: "POST", path: "/notes", delayMs: 120_000, times: 1 });
  await page.getByLabel("Note", { exact: true }).fill("Call the plumber");
  await page.clock.runFor(1_000);
  await status.filter({ hasText: "Saving…" }).waitFor();
  await page.clock.runFor(30_000);
  await status.filter({ hasText: "Couldn’t save" }).waitFor();

  await control("/rules", { method: "GET", path: "/notes", delayMs: 120_000 });
  await page.getByLabel("Note", { exact: true }).fill("Call the plumber today");
  await page.clock.runFor(1_000);
  await status.filter({ hasText: "Saving…" }).waitFor();
  await page.clock.runFor(30_000);
  await status.filter({ hasText: "Couldn’t save" }).waitFor();

  // Words typed after the look-up gave up start the autosave again: a save
  // goes (its look-up first), and lands once the service answers again.
  await page.getByLabel("Note", { exact: true }).fill("Call the plumber today at noon");
  await page.clock.runFor(1_000);
  await status.filter({ hasText: "Saving…" }).waitFor();
  await control("/rules", undefined, "DELETE");
  await page.clock.runFor(30_000);
  await status.filter({ hasText: "Couldn’t save" }).waitFor();
  await page.getByLabel("Note", { exact: true }).fill("Call the plumber today at noon.");
  await page.clock.runFor(1_000);
  await status.filter({ hasText: "Saved" }).waitFor();
  const notes = (await control("/requests", undefined, "GET")) as { method: string; path: string; status: number | null }[];
  expect(notes.filter((r) => r.method === "POST" && r.path === "/notes" && r.status !== null && r.status < 300).length).toBe(1);
});
