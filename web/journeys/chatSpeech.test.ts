// The chat's spoken message in Chromium as the desktop program gives it: the
// page has no speech recognition of its own and carries the desktop
// framework's global, so the chat records from the microphone and the fake
// service transcribes. Chromium's fake microphone beeps twice a second, a room
// whose level (about 0.027 RMS on average) never falls to a fixed silence level.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { control, freshUser, gotoSignedIn, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"]);

/** Runs in the page before the client: the desktop web view's globals, without recognition. */
function asTheDesktop() {
  const w = window as unknown as Record<string, unknown>;
  delete w.SpeechRecognition;
  delete w.webkitSpeechRecognition;
  w.__FW__ = {};
}

let ada: SignedIn;

beforeEach(async () => {
  ada = await freshUser({ firstName: "Ada" });
  await control("/config", { transcriptText: "Remember the dentist" });
});

async function openChat(): Promise<Page> {
  const { context, page } = await browser.open({ width: 1280, height: 820 });
  await context.addInitScript(asTheDesktop);
  await gotoSignedIn(page, ada, "/chat");
  await page.locator(".voice-left").waitFor();
  return page;
}

const uploads = async () => ((await control("/requests", undefined, "GET")) as { path: string }[]).filter((r) => r.path === "/transcribe");

describe("speaking to the desktop's recogniser", () => {
  it("one press in the beeping room: nobody speaks above it, so the recording ends by itself; transcribing shows, then the message", async () => {
    await control("/rules", { method: "POST", path: "/transcribe", delayMs: 1500, times: 1 });
    const page = await openChat();
    const label = page.locator(".voice-label");
    await page.locator(".voice-btn").click();
    await expect.poll(() => label.textContent()).toBe("Listening… speak now");

    // No second press: a few seconds without speech above the room's own level end it (not the 60 s limit).
    await expect.poll(() => label.textContent(), { timeout: 20_000 }).toBe("Transcribing…");
    expect(await page.locator(".voice-btn").isDisabled()).toBe(true);
    await expect.poll(() => page.locator(".bubble:not(.typing)").allTextContents()).toEqual([
      "Remember the dentist",
      "Hype Friend here, Ada. You said: “Remember the dentist”",
    ]);
    expect(await uploads()).toHaveLength(1);
    expect(await label.textContent()).toBe("Tap to speak");
  });

  it("a transcription over the day's voice time gives the voice-time message", async () => {
    await control("/rules", { method: "POST", path: "/transcribe", status: 429, body: { status: false, error: "No minutes left today." }, times: 1 });
    const page = await openChat();
    await page.locator(".voice-btn").click();
    await expect.poll(() => page.locator(".voice-label").textContent()).toBe("Listening… speak now");
    await page.locator(".voice-btn").click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("You’ve used today’s voice time. It resets tomorrow.");
    expect(await page.locator(".bubble").count()).toBe(0);
  });
});
