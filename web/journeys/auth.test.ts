// Sign-in and first run in the real browser, against the test service.
//
// Google and Apple: the journey build is made with TOLVAR_IDENTITY_TEST_HOOK=1,
// which lets a page script stand in for the identity provider's pop-up
// (`window.__tolvarIdentityPopup`). The stand-in below answers with an
// SDK-shaped sign-in result carrying one of the test service's test ID tokens,
// or fails with an SDK error code, whichever the test set last.
import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Locator, Page } from "playwright-core";
import {
  control,
  gotoSignedIn,
  journeyEnv,
  pathOf,
  registerUser,
  resetService,
} from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let context: BrowserContext;
let page: Page;

beforeEach(async () => {
  await resetService();
  ({ context, page } = await browser.open());
  await context.addInitScript(installIdentityStandIn);
});

type Outcome =
  | { uid: string; email: string; first: string; last: string }
  | { code: string };

interface StandInWindow {
  __tolvarIdentityPopup?: (provider: unknown) => Promise<unknown>;
  __identityOutcome?: Outcome;
  /** How long the stand-in pop-up stays open before it answers. */
  __identityDelayMs?: number;
  __identityCalls?: { providerId: string; params: Record<string, string> }[];
}

/** Runs in the page before the client: the pop-up's stand-in. */
function installIdentityStandIn() {
  const w = window as unknown as StandInWindow;
  w.__identityCalls = [];
  w.__tolvarIdentityPopup = async (provider: unknown) => {
    const p = provider as { providerId: string; getCustomParameters?: () => Record<string, string> };
    w.__identityCalls!.push({ providerId: p.providerId, params: p.getCustomParameters ? p.getCustomParameters() : {} });
    await new Promise((resolve) => setTimeout(resolve, w.__identityDelayMs ?? 0));
    const outcome = w.__identityOutcome;
    if (!outcome) throw Object.assign(new Error("Firebase: Error (auth/internal-error)."), { code: "auth/internal-error" });
    if ("code" in outcome) throw Object.assign(new Error(`Firebase: Error (${outcome.code}).`), { code: outcome.code });
    const token = `fake-idtoken:${outcome.uid}:${outcome.email}:${outcome.first}:${outcome.last}`;
    return {
      providerId: p.providerId,
      operationType: "signIn",
      user: {
        email: outcome.email,
        displayName: `${outcome.first} ${outcome.last}`.trim(),
        isAnonymous: false,
        getIdToken: async () => token,
      },
      _tokenResponse: {
        providerId: p.providerId,
        rawUserInfo: JSON.stringify({ given_name: outcome.first, family_name: outcome.last }),
      },
    };
  };
}

function setOutcome(outcome: Outcome) {
  return page.evaluate((o) => {
    (window as unknown as StandInWindow).__identityOutcome = o;
  }, outcome);
}

const app = (path: string) => `${journeyEnv().appUrl}${path}`;
// What each path shows once it is on screen. The router changes the address
// first and renders the new screen afterwards (in a transition), so for a
// moment the address is new while the page still shows the old screen, or
// nothing at all after a redirect. Reads right after the address changed
// would see that moment; `at` waits for the screen itself.
const screens: Record<string, () => Locator> = {
  "/": () => page.locator(".app"),
  "/welcome": () => page.locator(".steps"),
  "/login": () => page.getByRole("heading", { name: "Welcome back", exact: true }),
  "/signup": () => page.getByRole("heading", { name: "Create your account", exact: true }),
  "/forgot": () => page.getByRole("heading", { name: "Reset your password", exact: true }),
  "/username": () => page.getByRole("heading", { name: "Choose a username", exact: true }),
  "/consent": () => page.getByRole("heading", { name: "Your privacy with AI", exact: true }),
};

async function at(path: string) {
  await page.waitForURL((url) => url.pathname === path);
  await screens[path]().waitFor();
}
const alertText = () => page.getByRole("alert").innerText();

async function onboarded() {
  await page.goto(app("/welcome"));
  await page.getByRole("button", { name: "Skip intro" }).click();
  await at("/login");
}

async function signInWithEmail(email: string, password: string) {
  await page.getByLabel("Email").fill(email);
  await page.locator('input[autocomplete="current-password"]').fill(password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

describe("first start", () => {
  it("intro → “Get started” → sign up → consent → the frame; then sign out and in again without intro or consent", async () => {
    await page.goto(app("/"));
    await at("/welcome");
    await page.getByRole("heading", { name: "Welcome to Tolvar" }).waitFor();
    for (let i = 0; i < 3; i++) await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Talk it through" }).waitFor();
    await page.getByRole("button", { name: "Get started" }).click();
    await at("/login");

    await page.getByRole("link", { name: "Create an account" }).click();
    await at("/signup");
    await page.getByLabel("First name").fill("Grace");
    await page.getByLabel("Last name").fill("Hopper");
    await page.getByLabel("Username").pressSequentially("Grace_H");
    expect(await page.getByLabel("Username").inputValue()).toBe("grace_h");
    await page.getByLabel("Email").fill("grace@example.com");
    await page.locator('input[autocomplete="new-password"]').fill("Compiler1952");
    await page.getByRole("button", { name: "Create account" }).click();

    await at("/consent");
    await page.getByRole("heading", { name: "Your privacy with AI" }).waitFor();
    await page.getByRole("button", { name: "I agree, continue" }).click();
    await at("/");
    await page.locator(".app").waitFor();
    // The new account's zone is the computer's (its sign-up sent it): no question.
    await page.getByRole("heading", { level: 1 }).first().waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);

    await page.getByRole("button", { name: "Grace" }).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await at("/login");

    await page.reload();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    expect(pathOf(page)).toBe("/login");
    await signInWithEmail("grace@example.com", "Compiler1952");
    await at("/");
    await page.locator(".app").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
  });
});

describe("e-mail sign-in failures", () => {
  beforeEach(async () => {
    await registerUser({ email: "ann@example.com", password: "Secret123" });
    await onboarded();
  });

  it("a wrong password shows the service's text", async () => {
    await signInWithEmail("ann@example.com", "wrong-password");
    expect(await alertText()).toBe("Incorrect email or password.");
    expect(await page.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);
    expect(pathOf(page)).toBe("/login");
  });

  it("an unreachable service says so", async () => {
    await control("/rules", { method: "POST", path: "/auth/login", fail: true });
    await signInWithEmail("ann@example.com", "Secret123");
    expect(await alertText()).toBe("Could not reach Tolvar. Check your connection and try again.");
    expect(await page.getByRole("button", { name: "Sign in" }).isEnabled()).toBe(true);
  });
});

describe("Google and Apple", () => {
  beforeEach(onboarded);

  it("a new Google identity finishes setting up, picks a username and consents into the frame", async () => {
    await setOutcome({ code: "auth/popup-closed-by-user" });
    await page.getByRole("button", { name: "Continue with Google" }).click();
    expect(await alertText()).toBe("Sign-in was cancelled.");
    expect(await page.getByRole("button", { name: "Continue with Google" }).isEnabled()).toBe(true);

    await setOutcome({ uid: "g-42", email: "lin@example.com", first: "Lin", last: "Chen" });
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.getByRole("heading", { name: "Finish setting up" }).waitFor();
    expect(pathOf(page)).toBe("/login");
    await page.getByText("lin@example.com").waitFor();
    expect(await page.getByLabel("First name").inputValue()).toBe("Lin");
    expect(await page.getByLabel("Last name").inputValue()).toBe("Chen");
    await page.getByRole("button", { name: "Create account" }).click();

    await at("/username");
    await page.getByLabel("Username").fill("lin");
    await page.getByRole("button", { name: "Save username" }).click();
    await at("/consent");
    await page.getByRole("button", { name: "I agree, continue" }).click();
    await at("/");
    await page.locator(".app").waitFor();

    const calls = await page.evaluate(() => (window as unknown as StandInWindow).__identityCalls);
    expect(calls).toEqual([
      { providerId: "google.com", params: { prompt: "select_account" } },
      { providerId: "google.com", params: { prompt: "select_account" } },
    ]);
    const requests = (await control("/requests", undefined, "GET")) as { method: string; path: string; body: unknown; status: number }[];
    const google = requests.filter((r) => r.path.startsWith("/api/auth/google-") || r.path.startsWith("/auth/google-"));
    expect(google.map((r) => [r.path.replace(/^\/api/, ""), r.status])).toEqual([
      ["/auth/google-login", 404],
      ["/auth/google-register", 200],
    ]);
    expect(google[1].body).toMatchObject({
      idToken: "fake-idtoken:g-42:lin@example.com:Lin:Chen",
      first_name: "Lin",
      last_name: "Chen",
    });
  });

  it("a blocked Apple pop-up asks to allow pop-ups", async () => {
    await setOutcome({ code: "auth/popup-blocked" });
    await page.getByRole("button", { name: "Continue with Apple" }).click();
    expect(await alertText()).toBe("Allow pop-ups for this site, then try again.");
  });
});

describe("the keyboard", () => {
  beforeEach(onboarded);

  /** What has the keyboard focus: its tag, its text and whether it is busy (read together); or "body". */
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return "body";
      const busy = el.getAttribute("aria-busy") === "true" ? " (busy)" : "";
      return `${el.tagName.toLowerCase()} ${el.textContent?.trim()}${busy}`;
    });

  it("Sign in and Continue with Google keep the focus while they run and after they fail", async () => {
    await page.getByLabel("Email").fill("ann@example.com");
    await page.locator('input[autocomplete="current-password"]').fill("wrong-password");
    await control("/rules", { method: "POST", path: "/auth/login", delayMs: 1500, status: 401, body: { status: false, error: "Incorrect email or password." }, times: 1 });
    const signIn = page.getByRole("button", { name: "Sign in" });
    await signIn.focus();
    await page.keyboard.press("Enter");
    await expect.poll(focused).toBe("button Sign in (busy)");
    await page.keyboard.press("Enter");
    expect(await alertText()).toBe("Incorrect email or password.");
    expect(await focused()).toBe("button Sign in");
    const logins = ((await control("/requests", undefined, "GET")) as { path: string }[]).filter((r) => r.path === "/auth/login");
    expect(logins).toHaveLength(1);

    await page.evaluate(() => ((window as unknown as StandInWindow).__identityDelayMs = 1500));
    await setOutcome({ code: "auth/popup-closed-by-user" });
    await page.getByRole("button", { name: "Continue with Google" }).focus();
    await page.keyboard.press("Space");
    await expect.poll(focused).toBe("button Opening Google… (busy)");
    await page.getByRole("alert").filter({ hasText: "Sign-in was cancelled." }).waitFor();
    expect(await focused()).toBe("button Continue with Google");
  });
});

describe("password reset", () => {
  it("sends a code by SMS, sets a new password, and the new one signs in", async () => {
    await control("/seed", {
      users: [{ email: "sam@example.com", password: "OldSecret1", firstName: "Sam", lastName: "Reyes", username: "sam", phoneNumber: "+15550001234" }],
    });
    await onboarded();
    await page.getByRole("link", { name: "Forgot password?" }).click();
    await at("/forgot");
    await page.getByLabel("Email").fill("sam@example.com");
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByText("We sent a code to •••• 1234.").waitFor();
    expect(await page.getByLabel("Email").isDisabled()).toBe(true);
    await page.getByLabel("Code").fill("123456");
    await page.locator('input[autocomplete="new-password"]').fill("NewSecret2");
    await page.getByRole("button", { name: "Update password" }).click();

    await at("/login");
    expect(await page.getByLabel("Email").inputValue()).toBe("");
    await signInWithEmail("sam@example.com", "NewSecret2");
    await at("/consent");
  });
});

describe("the frame's questions", () => {
  it("a placeholder name asks for the name, then for the time zone", async () => {
    const user = await registerUser({ firstName: "Apple", lastName: "User", timezone: "Asia/Colombo" });
    await gotoSignedIn(page, user, "/", { tzConfirmed: false });

    const name = page.getByRole("dialog", { name: "What should we call you?" });
    await name.waitFor();
    expect(await name.getByLabel("First name").inputValue()).toBe("Apple");
    await page.keyboard.press("Escape");
    expect(await name.isVisible()).toBe(true);
    await name.getByLabel("First name").fill("Ana");
    await name.getByLabel("Last name").fill("Silva");
    await name.getByRole("button", { name: "Save name" }).click();

    const zone = page.getByRole("dialog", { name: "Confirm your timezone" });
    await zone.waitFor();
    await name.waitFor({ state: "detached" });
    await zone.getByRole("textbox", { name: "Search timezones" }).fill("london");
    const list = zone.getByRole("listbox", { name: "Timezone" });
    expect(await list.locator("option").allTextContents()).toEqual(["Asia/Colombo", "Europe/London"]);
    await list.selectOption("Europe/London");
    await zone.getByRole("button", { name: "Use Europe/London" }).click();
    await zone.waitFor({ state: "detached" });

    const me = (await control("/state", undefined, "GET")) as { users: unknown };
    expect(JSON.stringify(me)).toContain("Europe/London");
    await page.reload();
    await page.locator(".app").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    await page.getByRole("button", { name: "Ana" }).waitFor();
  });
});

describe("layout", () => {
  it.each([
    [1025, true],
    [1024, false],
  ])("at %i px the picture column shows: %s", async (width, shown) => {
    await page.setViewportSize({ width, height: 820 });
    await onboarded();
    const aside = page.locator(".auth-aside");
    expect(await aside.isVisible()).toBe(shown);
    if (shown) {
      // The picture may still be on its way: wait for it to load and decode
      // (a picture that fails to load rejects) before reading its size.
      const width = await page
        .locator(".window-photo")
        .evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth));
      expect(width).toBeGreaterThan(0);
    }
  });
});
