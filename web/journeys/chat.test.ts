// The chat page in Chromium against the test service. Chromium's own speech
// recognition needs the vendor's online service, so every page gets a
// scripted recogniser under both names before the client runs; the test says
// what it hears. One journey removes both, as in the desktop's web view.
import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { api, artefactPath, control, freshUser, gotoSignedIn, pathOf, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

interface SpeechLog {
  langs: string[];
  starts: number;
}

type SpeechWindow = Window & {
  __speech: { log: SpeechLog; say(text: string): void; fail(code: string): void };
  __pwned?: unknown;
};

/** Runs in the page before the client: a recogniser the test drives through window.__speech. */
function installScriptedRecogniser(remove: boolean) {
  const w = window as unknown as Record<string, unknown>;
  if (remove) {
    delete w.SpeechRecognition;
    delete w.webkitSpeechRecognition;
    return;
  }
  type Handler = ((event: unknown) => void) | null;
  const log = { langs: [] as string[], starts: 0 };
  let current: ScriptedRecognition | null = null;
  class ScriptedRecognition {
    lang = "";
    continuous = false;
    interimResults = false;
    maxAlternatives = 1;
    onresult: Handler = null;
    onerror: Handler = null;
    onend: Handler = null;
    start() {
      log.langs.push(this.lang);
      log.starts += 1;
      current = this;
    }
    stop() {}
    abort() {
      if (current === this) current = null;
    }
  }
  const take = () => {
    const recogniser = current;
    current = null;
    if (!recogniser) throw new Error("nothing is listening");
    return recogniser;
  };
  for (const name of ["SpeechRecognition", "webkitSpeechRecognition"]) {
    Object.defineProperty(window, name, { value: ScriptedRecognition, writable: true, configurable: true });
  }
  w.__speech = {
    log,
    say(transcript: string) {
      const recogniser = take();
      recogniser.onresult?.({ results: [[{ transcript }]] });
      recogniser.onend?.(new Event("end"));
    },
    fail(error: string) {
      const recogniser = take();
      recogniser.onerror?.({ error });
      recogniser.onend?.(new Event("end"));
    },
  };
}

interface Recorded {
  method: string;
  path: string;
  body: unknown;
  status: number;
}

async function chatPosts(): Promise<Recorded[]> {
  return ((await control("/requests", undefined, "GET")) as Recorded[]).filter((r) => r.method === "POST" && r.path === "/chat");
}

const browser = fileBrowser();
let context: BrowserContext;
let page: Page;
let ada: SignedIn;
let pageErrors: string[];

async function open(path = "/chat", { recognition = true, width = 1280 } = {}) {
  await context?.close();
  ({ context, page } = await browser.open({ width }));
  pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await context.addInitScript(installScriptedRecogniser, !recognition);
  await gotoSignedIn(page, ada, path);
  if (path === "/chat") await page.locator(".chat").waitFor();
}

beforeEach(async () => {
  ada = await freshUser({ firstName: "Ada" });
});

const mic = () => page.locator(".voice-btn");
const label = () => page.locator(".voice-label");
const bubbleTexts = () => page.locator(".bubble:not(.typing)").allTextContents();
const alertBox = () => page.getByRole("alert");
const composer = () => page.getByRole("textbox", { name: "Message Tolvar" });
const say = (text: string) => page.evaluate((t) => (window as unknown as SpeechWindow).__speech.say(t), text);
const speechLog = () => page.evaluate(() => (window as unknown as SpeechWindow).__speech.log);
const reply = (message: string, persona = "Hype Friend") => `${persona} here, Ada. You said: “${message}”`;

describe("speaking", () => {
  it("a spoken result: the user's bubble, the typing bubble, the reply; the three labels; en-US", async () => {
    await open();
    await expect.poll(() => page.locator(".voice-left").textContent()).toBe("10 min voice left today");
    expect(await label().textContent()).toBe("Tap to speak");
    await control("/rules", { method: "POST", path: "/chat", delayMs: 700, times: 1 });

    await mic().click();
    expect(await label().textContent()).toBe("Listening… speak now");
    expect(await mic().getAttribute("aria-label")).toBe("Listening");
    expect(await speechLog()).toEqual({ langs: ["en-US"], starts: 1 });

    await say("Plan my day");
    await page.getByRole("status", { name: "Tolvar is typing" }).waitFor();
    expect(await label().textContent()).toBe("Tolvar is thinking…");
    expect(await mic().isDisabled()).toBe(true);
    expect(await bubbleTexts()).toEqual(["Plan my day"]);

    await page.locator(".bubble.assistant:not(.typing)").waitFor();
    expect(await bubbleTexts()).toEqual(["Plan my day", reply("Plan my day")]);
    expect(await label().textContent()).toBe("Tap to speak");
    expect((await chatPosts()).map((r) => r.body)).toEqual([{ message: "Plan my day" }]);
    await page.screenshot({ path: artefactPath("chat-conversation.png") });
  });

  it("a transcript of only spaces sends nothing and adds no bubble", async () => {
    await open();
    await mic().click();
    await say("   ");
    await expect.poll(() => label().textContent()).toBe("Tap to speak");
    expect(await page.locator(".bubble").count()).toBe(0);
    expect(await chatPosts()).toEqual([]);
  });

  it.each([
    [0, "0 min voice left today", true],
    [30, "1 min voice left today", false],
  ])("with %d seconds left the line reads %j; refused: %s", async (left, line, refused) => {
    await control("/seed", { voice: [{ user: ada.user.id, usedSeconds: 600 - left, limitSeconds: 600 }] });
    await open();
    await expect.poll(() => page.locator(".voice-left").textContent()).toBe(line);
    await mic().click();
    if (refused) {
      expect(await alertBox().textContent()).toBe("You’ve used today’s voice time. It resets tomorrow.");
      expect((await speechLog()).starts).toBe(0);
      expect(await label().textContent()).toBe("Tap to speak");
    } else {
      expect((await speechLog()).starts).toBe(1);
    }
  });

  it("when the usage cannot be loaded there is no quota line and the mic still works", async () => {
    await control("/rules", { method: "GET", path: "/usage/voice", status: 500 });
    await open();
    await expect
      .poll(async () => ((await control("/requests", undefined, "GET")) as Recorded[]).some((r) => r.path === "/usage/voice"))
      .toBe(true);
    await mic().click();
    await say("Still here");
    await expect.poll(bubbleTexts).toEqual(["Still here", reply("Still here")]);
    expect(await page.locator(".voice-left").count()).toBe(0);
  });

  it("without either interface the mic invites typing; a typed message with Enter gets its reply", async () => {
    await open("/chat", { recognition: false });
    await mic().click();
    expect(await alertBox().textContent()).toBe("This browser has no speech recognition. Type instead, or use Chrome.");
    expect(await composer().evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("Hello by hand");
    await page.keyboard.press("Enter");
    await expect.poll(bubbleTexts).toEqual(["Hello by hand", reply("Hello by hand")]);
    expect(await alertBox().count()).toBe(0);
    expect(await composer().inputValue()).toBe("");
  });
});

describe("replies and failures", () => {
  it("a 500: the error with Retry; Retry sends once more, still one user bubble, then the reply", async () => {
    await control("/rules", { method: "POST", path: "/chat", status: 500, body: { status: false, error: "The assistant tripped." }, times: 1 });
    await open();
    await mic().click();
    await say("Try this");
    await expect.poll(() => alertBox().textContent()).toBe("The assistant tripped.Retry");
    expect(await bubbleTexts()).toEqual(["Try this"]);

    await page.getByRole("button", { name: "Retry" }).click();
    await expect.poll(bubbleTexts).toEqual(["Try this", reply("Try this")]);
    expect(await alertBox().count()).toBe(0);
    expect((await chatPosts()).map((r) => [r.status, r.body])).toEqual([
      [500, { message: "Try this" }],
      [200, { message: "Try this" }],
    ]);
  });

  it("a reply leaking a database error shows the server-problem message and none of the leak", async () => {
    const leak = 'insert into "chat_turns" violates foreign key constraint "chat_turns_user_fkey"';
    await control("/rules", { method: "POST", path: "/chat", status: 200, body: { status: true, data: { reply: leak } } });
    await open();
    await mic().click();
    await say("Hello");
    await expect
      .poll(() => alertBox().textContent())
      .toBe("Tolvar couldn’t finish that request because of a server problem. Please try again in a moment.Retry");
    expect(await page.locator("body").textContent()).not.toContain("chat_turns");
  });

  it("a reply holding markup is shown as text", async () => {
    const markup = '<img src=x onerror="window.__pwned = 1"> **bold**';
    await control("/rules", { method: "POST", path: "/chat", status: 200, body: { status: true, data: { reply: markup } } });
    await open();
    await mic().click();
    await say("Show me");
    await expect.poll(bubbleTexts).toEqual(["Show me", markup]);
    expect(await page.locator(".bubble img").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as SpeechWindow).__pwned)).toBeUndefined();
  });

  it("text typed while a reply is awaited stays in the box and is sent after", async () => {
    await control("/rules", { method: "POST", path: "/chat", delayMs: 3000, times: 1 });
    await open();
    await composer().fill("First");
    await composer().press("Enter");
    await page.getByRole("status", { name: "Tolvar is typing" }).waitFor();
    await composer().pressSequentially("Second thought");
    await composer().press("Enter");
    expect(await composer().inputValue()).toBe("Second thought");
    expect(await page.getByRole("button", { name: "Send" }).isDisabled()).toBe(true);

    await expect.poll(bubbleTexts).toEqual(["First", reply("First")]);
    expect(await composer().inputValue()).toBe("Second thought");
    await composer().press("Enter");
    await expect.poll(bubbleTexts).toEqual(["First", reply("First"), "Second thought", reply("Second thought")]);
  });

  it("the box grows with its lines from 40 px to at most 160 px; Shift+Enter breaks the line", async () => {
    await open();
    const height = () => composer().evaluate((el) => el.getBoundingClientRect().height);
    expect(await height()).toBe(40);
    await composer().click();
    for (let line = 1; line <= 3; line++) {
      await page.keyboard.type(`line ${line}`);
      await page.keyboard.press("Shift+Enter");
    }
    const three = await height();
    expect(three).toBeGreaterThan(40);
    for (let line = 4; line <= 12; line++) {
      await page.keyboard.type(`line ${line}`);
      await page.keyboard.press("Shift+Enter");
    }
    expect(await height()).toBe(160);
    expect(await composer().inputValue()).toMatch(/^line 1\nline 2\n/);
    expect(await chatPosts()).toEqual([]);
  });

  it("leaving while a reply is awaited drops it quietly; the conversation is gone on return", async () => {
    await control("/rules", { method: "POST", path: "/chat", delayMs: 600, times: 1 });
    await open();
    await composer().fill("Going now");
    await composer().press("Enter");
    await page.getByRole("status", { name: "Tolvar is typing" }).waitFor();
    await page.locator(".sidebar").getByRole("link", { name: "Tasks" }).click();
    await page.waitForTimeout(900);
    expect(pathOf(page)).toBe("/tasks");
    await page.locator(".sidebar").getByRole("link", { name: "Tolvar", exact: true }).click();
    await page.locator(".chat-welcome").waitFor();
    expect(await page.locator(".bubble").count()).toBe(0);
    expect(await alertBox().count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it("New conversation returns to the welcome", async () => {
    await open();
    await composer().fill("Remember this");
    await composer().press("Enter");
    await expect.poll(bubbleTexts).toEqual(["Remember this", reply("Remember this")]);
    await page.getByRole("button", { name: "New conversation" }).click();
    expect(await page.getByRole("heading", { level: 2 }).textContent()).toBe("What’s on your mind, Ada?");
    expect(await page.locator(".bubble").count()).toBe(0);
    expect(await page.getByRole("button", { name: "New conversation" }).count()).toBe(0);
  });
});

describe("the title area", () => {
  it("the chip names the persona with its blurb and leads to /profile", async () => {
    await api("/auth/persona", { method: "PUT", body: { persona_id: 3 }, token: ada.accessToken });
    await open();
    const chip = page.locator(".topbar .persona-chip");
    expect(await chip.textContent()).toBe("Coach");
    expect(await chip.getAttribute("title")).toBe("Change personality");
    expect(await page.locator(".topbar .topbar-sub").textContent()).toBe("Direct, structured, and accountable.");
    expect(await page.locator(".topbar").evaluate((el) => el.getBoundingClientRect().height)).toBe(84);
    await composer().fill("Hi");
    await composer().press("Enter");
    await expect.poll(bubbleTexts).toEqual(["Hi", reply("Hi", "Coach")]);
    await chip.click();
    await page.waitForURL((url) => url.pathname === "/profile");
  });
});
