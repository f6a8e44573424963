// Dictation in Chromium with its fake microphone playing a short tone: the
// recording, the upload the service receives, the text at the caret, the
// microphone's release, refusals of the microphone and of the service, and
// the 180-second limit on the page clock.
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fileBrowser, type FileBrowser } from "./fileBrowser";
import { artefactPath, control, journeyEnv, registerUser, resetService } from "./harness";

const tone = fileURLToPath(new URL("fixtures/dictation-tone.wav", import.meta.url));
const fakeDevice = "--use-fake-device-for-media-stream";
const fakePrompt = "--use-fake-ui-for-media-stream";
const fakeAudio = `--use-file-for-fake-audio-capture=${tone}%noloop`;

interface Recorded {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: { parts?: { name: string; fileName: string | null; type: string | null; size: number; value: string | null }[] };
  status: number | null;
}

const microphone = fileBrowser([fakeDevice, fakePrompt, fakeAudio]);
// Microphones the page may not use: one the user blocked, and none at all.
const blocked = fileBrowser([fakeDevice, fakeAudio]);
const missing = fileBrowser([fakePrompt]);

beforeEach(async () => {
  await resetService();
});

/** The fixture page signed in as a new user, optionally with the page clock installed first. */
async function openFixture(browser: FileBrowser, { clock = false, context = "note" } = {}): Promise<Page> {
  const { context: browserContext, page } = await browser.open({ width: 900, height: 700 });
  const user = await registerUser();
  await browserContext.addInitScript((token) => localStorage.setItem("tolvar.access", token), user.accessToken);
  if (clock) await page.clock.install();
  await page.goto(`${journeyEnv().fixturesUrl}/dictation.html?context=${context}`);
  await page.getByRole("button", { name: "Dictate" }).waitFor();
  return page;
}

const uploads = async (): Promise<Recorded[]> =>
  ((await control("/requests", undefined, "GET")) as Recorded[]).filter((r) => r.path === "/transcribe");

/** True when every stream the page was given has ended all its tracks. */
const microphoneReleased = (page: Page) =>
  page.evaluate(() => window.dictationStreams.length > 0 && window.dictationStreams.every((s) => s.getTracks().every((t) => t.readyState === "ended")));

async function record(page: Page) {
  await page.getByRole("button", { name: "Dictate" }).click();
  await page.getByRole("status", { name: /^Recording, / }).waitFor();
}

const message = (page: Page) => page.locator(".dictate-msg-text").textContent();

describe("a dictation", () => {
  it("records, uploads the form in order and inserts the text at the caret; the microphone is released", async () => {
    await control("/config", { transcriptText: "and  a dentist\nappointment" });
    const page = await openFixture(microphone);
    const area = page.getByLabel("Text");
    await area.fill("Call the bank, then");
    await area.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(13, 13));

    await record(page);
    expect(await microphoneReleased(page)).toBe(false);
    await page.waitForTimeout(1200);
    await page.screenshot({ path: artefactPath("dictation-recording.png") });
    await page.getByRole("button", { name: "Stop" }).click();

    await expect.poll(() => area.inputValue()).toBe("Call the bank and a dentist appointment , then");
    // The caret follows on the next frame.
    await expect.poll(() => area.evaluate((el: HTMLTextAreaElement) => [document.activeElement === el, el.selectionStart])).toEqual([true, 39]);
    expect(await microphoneReleased(page)).toBe(true);
    await page.getByRole("button", { name: "Dictate" }).waitFor();

    const [upload] = await uploads();
    expect(upload.headers["content-type"]).toMatch(/^multipart\/form-data; boundary=/);
    expect(upload.headers.authorization).toMatch(/^Bearer /);
    const parts = upload.body.parts!;
    expect(parts.map((p) => [p.name, p.fileName, p.value])).toEqual([
      ["audio", "dictation.webm", null],
      ["language", null, "en"],
      ["context", null, "note"],
    ]);
    expect(parts[0].type).toBe("audio/webm;codecs=opus");
    expect(parts[0].size).toBeGreaterThan(1000);
  });

  it("Cancel uploads nothing and releases the microphone", async () => {
    const page = await openFixture(microphone, { context: "journal" });
    await record(page);
    await page.getByRole("button", { name: "Cancel recording" }).click();
    await page.getByRole("button", { name: "Dictate" }).waitFor();
    expect(await microphoneReleased(page)).toBe(true);
    expect(await uploads()).toEqual([]);
    expect(await page.getByLabel("Text").inputValue()).toBe("");
  });

  it("stops by itself at 3:00 on the page clock and is transcribed", async () => {
    await control("/config", { transcriptText: "three minutes of thought" });
    const page = await openFixture(microphone, { clock: true, context: "journal" });
    await record(page);
    await page.clock.runFor(179_000);
    await page.getByRole("status", { name: "Recording, 2:59" }).waitFor();
    await page.clock.runFor(1_000);
    await expect.poll(() => page.getByLabel("Text").inputValue()).toBe("three minutes of thought");
    const [upload] = await uploads();
    expect(upload.body.parts!.map((p) => p.value ?? p.fileName)).toEqual(["dictation.webm", "en", "journal"]);
  });
});

describe("refusals", () => {
  it.each([
    ["blocked", blocked, "Microphone access is blocked. Allow it in the site settings (the icon next to the address bar), then try again."],
    ["missing", missing, "No microphone found. Plug one in and try again."],
  ])("a %s microphone shows its message and the control stays ready", async (_name, browser, text) => {
    const page = await openFixture(browser);
    await page.getByRole("button", { name: "Dictate" }).click();
    await page.getByRole("alert").waitFor();
    expect(await message(page)).toBe(text);
    expect(await page.getByRole("button", { name: "Dictate" }).isEnabled()).toBe(true);
    await page.getByRole("button", { name: "Dismiss" }).click();
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it.each([
    [413, { status: false, error: "Payload too large" }, "That recording is too long to transcribe. Try a shorter one."],
    [429, { status: false, error: "You’ve used today’s dictation minutes." }, "You’ve used today’s dictation minutes."],
    [502, { status: false, error: "Bad gateway" }, "Couldn’t transcribe right now. Try again in a moment."],
  ])("a %i reply shows its message and leaves the text alone", async (status, body, text) => {
    await control("/rules", { method: "POST", path: "/transcribe", status, body, times: 1 });
    const page = await openFixture(microphone);
    await page.getByLabel("Text").fill("Keep me");
    await record(page);
    await page.getByRole("button", { name: "Stop" }).click();
    await page.getByRole("alert").waitFor();
    expect(await message(page)).toBe(text);
    expect(await page.getByLabel("Text").inputValue()).toBe("Keep me");
    expect(await microphoneReleased(page)).toBe(true);
    expect(await page.getByRole("button", { name: "Try again" }).count()).toBe(status === 502 ? 1 : 0);
    await page.screenshot({ path: artefactPath(`dictation-${status}.png`) });
  });

  it("after a 502, Try again sends the same recording and inserts its text", async () => {
    await control("/rules", { method: "POST", path: "/transcribe", status: 502, times: 1 });
    await control("/config", { transcriptText: "second time lucky" });
    const page = await openFixture(microphone);
    await record(page);
    await page.waitForTimeout(500);
    await page.getByRole("button", { name: "Stop" }).click();
    await page.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => page.getByLabel("Text").inputValue()).toBe("second time lucky");
    const [first, second] = await uploads();
    expect([first.status, second.status]).toEqual([502, 200]);
    expect(second.body.parts![0].size).toBe(first.body.parts![0].size);
  });
});
