import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FirebaseError } from "firebase/app";
import { http, HttpResponse } from "msw";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deviceTimeZone } from "../../api";
import { api, sent, useMswServer } from "../../../tests/support/msw";
import { deferred } from "../../../tests/support/store";
import {
  bodies,
  clearBodies,
  currentPath,
  landsOn,
  ok,
  recording,
  refused,
  renderApp,
  server,
  session,
  wireUser,
} from "../../../tests/support/wholeClient";
import { socialSignIn, type ProviderIdentity } from "./identity";

// The identity SDK is replaced at the wrappers' seam: the pop-up sign-in
// answers with a provider identity or fails with the SDK's error codes.
const identityBuild = vi.hoisted(() => ({ configured: true }));
vi.mock("./identity", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./identity")>();
  return {
    ...actual,
    socialSignIn: vi.fn(),
    // The journeys' and the desktop program's builds carry the settings; a test may take them away.
    get identityConfigured() {
      return identityBuild.configured;
    },
  };
});

useMswServer();

const popup = vi.mocked(socialSignIn);
const sdkError = (code: string) => new FirebaseError(code, `Firebase: Error (${code}).`);

beforeEach(() => {
  clearBodies();
  popup.mockReset();
});

const user = userEvent.setup;

describe("WelcomePage", () => {
  it("walks the four slides and finishes the intro with “Get started”", async () => {
    const u = user();
    await renderApp("/welcome");

    expect(screen.getByRole("heading", { level: 1, name: "Welcome to Tolvar" })).toBeTruthy();
    expect(screen.getByText("Your companion for tasks, deep focus, and a little daily momentum.")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Tolvar" }).getAttribute("src")).toBe("/mark.png");
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(screen.getByRole("img", { name: "Step 1 of 4" })).toBeTruthy();

    await u.click(screen.getByRole("button", { name: "Continue" }));
    await u.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByRole("heading", { level: 1, name: "Focus flights" })).toBeTruthy();
    const steps = screen.getByRole("img", { name: "Step 3 of 4" });
    expect(steps.querySelectorAll(".step")).toHaveLength(4);
    expect(steps.querySelectorAll(".step.on")).toHaveLength(3);
    expect(screen.queryByRole("img", { name: "Tolvar" })).toBeNull();

    await u.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByRole("heading", { level: 1, name: "Tasks that repeat with you" })).toBeTruthy();
    await u.click(screen.getByRole("button", { name: "Continue" }));
    await u.click(screen.getByRole("button", { name: "Continue" }));

    expect(screen.getByRole("heading", { level: 1, name: "Talk it through" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Skip intro" })).toBeNull();
    expect(localStorage.getItem("tolvar.onboarded")).toBeNull();
    await u.click(screen.getByRole("button", { name: "Get started" }));

    await landsOn("/login");
    expect(localStorage.getItem("tolvar.onboarded")).toBe("1");
  });

  it("“Skip intro” finishes the intro from the first slide", async () => {
    await renderApp("/welcome");
    await user().click(screen.getByRole("button", { name: "Skip intro" }));
    await landsOn("/login");
    expect(localStorage.getItem("tolvar.onboarded")).toBe("1");
  });
});

describe("LoginPage: e-mail", () => {
  beforeEach(() => localStorage.setItem("tolvar.onboarded", "1"));

  const email = () => screen.getByLabelText("Email");
  const password = () => screen.getByLabelText(/^Password/, { selector: "input" });

  it("sends the e-mail trimmed and the password exactly as typed, then moves on", async () => {
    server.use(recording("post", "/auth/login", () => session()));
    const u = user();
    await renderApp("/login");
    await u.type(email(), "  ann@example.com ");
    await u.type(password(), " pass word ");
    await u.click(screen.getByRole("button", { name: "Sign in" }));

    await landsOn("/consent");
    expect(bodies["POST /auth/login"]).toEqual([{ email: "ann@example.com", password: " pass word " }]);
  });

  it("sends the token the service gave this device for that account, and keeps the one it gives now", async () => {
    localStorage.setItem("tolvar.device.ann@example.com", "dev-0");
    localStorage.setItem("tolvar.device.bo@example.com", "dev-bo");
    server.use(recording("post", "/auth/login", () => ok({ accessToken: "acc", refreshToken: "ref", user: wireUser(), device_token: "dev-1" })));
    const u = user();
    await renderApp("/login");
    await u.type(email(), "Ann@example.com");
    await u.type(password(), "password1");
    await u.click(screen.getByRole("button", { name: "Sign in" }));
    await landsOn("/consent");
    expect(bodies["POST /auth/login"]).toEqual([{ email: "Ann@example.com", password: "password1", device_token: "dev-0" }]);
    expect(localStorage.getItem("tolvar.device.ann@example.com")).toBe("dev-1");
    expect(localStorage.getItem("tolvar.device.bo@example.com")).toBe("dev-bo");
  });

  it.each([
    ["the service's text", () => refused(401, "Incorrect email or password."), "Incorrect email or password."],
    ["an unreachable service", () => HttpResponse.error(), "Could not reach Tolvar. Check your connection and try again."],
  ])("a failure shows %s; the next attempt clears it, and the button is busy only while it runs", async (_case, reply, text) => {
    server.use(http.post(api("/auth/login"), reply, { once: true }));
    const u = user();
    await renderApp("/login");
    await u.type(email(), "ann@example.com");
    await u.type(password(), "nope");
    const button = screen.getByRole("button", { name: "Sign in" });
    await u.click(button);

    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(button.hasAttribute("disabled")).toBe(false);
    expect(currentPath()).toBe("/login");

    const second = deferred<Response>();
    server.use(http.post(api("/auth/login"), () => second.promise));
    await u.click(button);
    await waitFor(() => expect(button.getAttribute("aria-busy")).toBe("true"));
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => second.resolve(refused(401, "Incorrect email or password.")));
    await waitFor(() => expect(button.hasAttribute("disabled")).toBe(false));
  });

  it("an empty or malformed e-mail is not sent", async () => {
    const u = user();
    await renderApp("/login");
    await u.type(password(), "secret");
    await u.click(screen.getByRole("button", { name: "Sign in" }));
    await u.type(email(), "not-an-address");
    await u.click(screen.getByRole("button", { name: "Sign in" }));
    expect(sent).toEqual([]);
  });

  it("the password shows and hides; each field starts hidden", async () => {
    const u = user();
    await renderApp("/login");
    expect(password().getAttribute("type")).toBe("password");
    await u.click(screen.getByRole("button", { name: "Show password" }));
    expect(password().getAttribute("type")).toBe("text");
    await u.click(screen.getByRole("button", { name: "Hide password" }));
    expect(password().getAttribute("type")).toBe("password");

    await u.click(screen.getByRole("button", { name: "Show password" }));
    await u.click(screen.getByRole("link", { name: "Create an account" }));
    await landsOn("/signup");
    expect(screen.getByLabelText(/^Password/, { selector: "input" }).getAttribute("type")).toBe("password");
  });

  it("links to the reset and the sign-up", async () => {
    await renderApp("/login");
    expect(screen.getByRole("link", { name: "Forgot password?" }).getAttribute("href")).toBe("/forgot");
    expect(screen.getByRole("link", { name: "Create an account" }).getAttribute("href")).toBe("/signup");
  });
});

const identity = (fields: Partial<ProviderIdentity> = {}): ProviderIdentity => ({
  idToken: "fake-idtoken:g-1:ann@example.com:Ann:Lee",
  email: "ann@example.com",
  firstName: "Ann",
  lastName: "Lee",
  ...fields,
});

const needsRegistration = () =>
  refused(404, "No Tolvar account is linked to this sign-in yet.", { requires_registration: true });

describe("SocialSignInButtons", () => {
  beforeEach(() => localStorage.setItem("tolvar.onboarded", "1"));

  const google = () => screen.getByRole("button", { name: /Google/ });
  const apple = () => screen.getByRole("button", { name: /Apple/ });

  it("while a pop-up is open both are disabled (the clicked one keeps the focus), it says so, and the e-mail form stays usable", async () => {
    const pending = deferred<ProviderIdentity>();
    popup.mockReturnValue(pending.promise);
    const u = user();
    await renderApp("/login");
    expect(google().textContent).toBe("Continue with Google");
    expect(apple().textContent).toBe("Continue with Apple");

    await u.click(apple());
    expect(popup).toHaveBeenCalledWith("apple");
    expect(apple().textContent).toBe("Opening Apple…");
    expect(google().textContent).toBe("Continue with Google");
    expect(google().hasAttribute("disabled")).toBe(true);
    expect([apple().hasAttribute("disabled"), apple().getAttribute("aria-disabled"), apple().getAttribute("aria-busy")]).toEqual([false, "true", "true"]);
    await u.click(apple());
    expect(popup).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Sign in" }).hasAttribute("disabled")).toBe(false);

    await act(async () => pending.reject(sdkError("auth/popup-closed-by-user")));
    expect((await screen.findByRole("alert")).textContent).toBe("Sign-in was cancelled.");
    expect(google().hasAttribute("disabled") || apple().hasAttribute("disabled")).toBe(false);
    expect(apple().textContent).toBe("Continue with Apple");
  });

  it.each([
    ["auth/popup-blocked", "Allow pop-ups for this site, then try again."],
    ["auth/cancelled-popup-request", "Sign-in was cancelled."],
  ])("the SDK's %s reads %j", async (code, text) => {
    popup.mockRejectedValue(sdkError(code));
    await renderApp("/login");
    await user().click(google());
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(sent).toEqual([]);
  });

  it("hands the token, the time zone and only the names the provider gave to the service, then moves on", async () => {
    popup.mockResolvedValue(identity({ firstName: "Cher", lastName: null }));
    server.use(recording("post", "/auth/google-login", () => session({ username: null })));
    await renderApp("/login");
    await user().click(google());

    await landsOn("/username");
    expect(bodies["POST /auth/google-login"]).toEqual([
      { idToken: "fake-idtoken:g-1:ann@example.com:Ann:Lee", timezone: deviceTimeZone(), first_name: "Cher" },
    ]);
  });

  it("a service failure after the pop-up shows the service's text", async () => {
    popup.mockResolvedValue(identity());
    server.use(http.post(api("/auth/apple-login"), () => refused(401, "The sign-in token is not valid.")));
    await renderApp("/login");
    await user().click(apple());
    expect((await screen.findByRole("alert")).textContent).toBe("The sign-in token is not valid.");
    expect(apple().hasAttribute("disabled")).toBe(false);
  });

  it("a build without the identity settings says so before anything is pressed, and never shows the SDK's own text", async () => {
    identityBuild.configured = false;
    try {
      await renderApp("/login");
      expect(google().hasAttribute("disabled")).toBe(true);
      expect(apple().hasAttribute("disabled")).toBe(true);
      const note = document.getElementById(google().getAttribute("aria-describedby")!);
      expect(note?.textContent).toBe("Google and Apple sign-in aren’t set up in this build. Use your e-mail instead.");
      await user().click(google());
      expect(popup).not.toHaveBeenCalled();
      const { socialSignIn: realSignIn } = await vi.importActual<typeof import("./identity")>("./identity");
      await expect(realSignIn("google")).rejects.toThrow("Google and Apple sign-in aren’t set up in this build. Use your e-mail instead.");
    } finally {
      identityBuild.configured = true;
    }
  });
});

describe("PendingSignup", () => {
  beforeEach(() => {
    localStorage.setItem("tolvar.onboarded", "1");
    server.use(http.post(api("/auth/google-login"), needsRegistration), http.post(api("/auth/apple-login"), needsRegistration));
  });

  const first = () => screen.getByLabelText("First name") as HTMLInputElement;
  const last = () => screen.getByLabelText("Last name") as HTMLInputElement;

  it("asks to finish setting up, with the provider's names, and creates the account with the same token", async () => {
    popup.mockResolvedValue(identity({ firstName: "Ana", lastName: "Maria Silva" }));
    server.use(recording("post", "/auth/google-register", () => session({ username: null })));
    const u = user();
    await renderApp("/login");
    await u.click(screen.getByRole("button", { name: /Google/ }));

    expect(await screen.findByRole("heading", { level: 1, name: "Finish setting up" })).toBeTruthy();
    expect(screen.getByText("No Tolvar account uses this Google address yet. Confirm your name to create one.")).toBeTruthy();
    expect(screen.getByText("Signing up with Google")).toBeTruthy();
    expect(screen.getByText("ann@example.com")).toBeTruthy();
    expect(first().value).toBe("Ana");
    expect(last().value).toBe("Maria Silva");
    expect(currentPath()).toBe("/login");

    await u.clear(last());
    await u.type(last(), "  Silva ");
    await u.click(screen.getByRole("button", { name: "Create account" }));

    await landsOn("/username");
    expect(popup).toHaveBeenCalledTimes(1);
    expect(bodies["POST /auth/google-register"]).toEqual([
      {
        idToken: "fake-idtoken:g-1:ann@example.com:Ann:Lee",
        timezone: deviceTimeZone(),
        first_name: "Ana",
        last_name: "Silva",
      },
    ]);
  });

  it("starts a placeholder name empty, and names the account by provider when there is no e-mail", async () => {
    popup.mockResolvedValue(identity({ email: "", firstName: "Apple", lastName: "User" }));
    await renderApp("/login");
    await user().click(screen.getByRole("button", { name: /Apple/ }));

    expect(await screen.findByText("Apple account")).toBeTruthy();
    expect(screen.getByText("Signing up with Apple")).toBeTruthy();
    expect(first().value).toBe("");
    expect(last().value).toBe("");
  });

  it("refuses a name under two letters once trimmed, and sends nothing", async () => {
    popup.mockResolvedValue(identity({ firstName: null, lastName: "Lee" }));
    const u = user();
    await renderApp("/login");
    await u.click(screen.getByRole("button", { name: /Google/ }));
    await screen.findByRole("heading", { name: "Finish setting up" });
    sent.length = 0;

    await u.type(first(), " a");
    await u.click(screen.getByRole("button", { name: "Create account" }));
    expect(screen.getByRole("alert").textContent).toBe("Enter your first and last name (at least 2 letters each).");
    expect(sent).toEqual([]);
  });

  it("shows the service's refusal and stays", async () => {
    popup.mockResolvedValue(identity());
    server.use(http.post(api("/auth/google-register"), () => refused(409, "This account is already registered. Sign in instead.")));
    await renderApp("/login");
    await user().click(screen.getByRole("button", { name: /Google/ }));
    await user().click(await screen.findByRole("button", { name: "Create account" }));

    expect((await screen.findByRole("alert")).textContent).toBe("This account is already registered. Sign in instead.");
    expect(screen.getByRole("button", { name: "Create account" }).hasAttribute("disabled")).toBe(false);
  });

  it("“Use a different account” returns to the form as it was; the next click opens a new pop-up", async () => {
    popup.mockResolvedValue(identity());
    const u = user();
    await renderApp("/login");
    await u.type(screen.getByLabelText("Email"), "typed@example.com");
    await u.click(screen.getByRole("button", { name: /Google/ }));
    await u.click(await screen.findByRole("button", { name: "Use a different account" }));

    expect(screen.getByRole("heading", { level: 1, name: "Welcome back" })).toBeTruthy();
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("typed@example.com");
    await u.click(screen.getByRole("button", { name: /Google/ }));
    await screen.findByRole("heading", { name: "Finish setting up" });
    expect(popup).toHaveBeenCalledTimes(2);
  });
});

describe("SignupPage", () => {
  beforeEach(() => localStorage.setItem("tolvar.onboarded", "1"));

  async function fill(u: ReturnType<typeof user>, username: string) {
    await u.type(screen.getByLabelText("First name"), " Ann ");
    await u.type(screen.getByLabelText("Last name"), "Lee");
    await u.type(screen.getByLabelText(/^Username/), username);
    await u.type(screen.getByLabelText("Email"), "ann@example.com ");
    await u.type(screen.getByLabelText(/^Password/, { selector: "input" }), " Secret123");
  }

  it("lower-cases the username as typed", async () => {
    await renderApp("/signup");
    const field = screen.getByLabelText(/^Username/) as HTMLInputElement;
    await user().type(field, "Ana_B");
    expect(field.value).toBe("ana_b");
  });

  it.each(["ab", "ana b", "ana-b", "a".repeat(21)])("refuses the username %j without sending", async (name) => {
    const u = user();
    await renderApp("/signup");
    await fill(u, name);
    await u.click(screen.getByRole("button", { name: "Create account" }));
    expect(sent).toEqual([]);
  });

  it("registers with trimmed fields and the password as typed, then signs in", async () => {
    server.use(
      recording("post", "/auth/register", () => ok({ user: {} })),
      recording("post", "/auth/login", () => session()),
    );
    const u = user();
    await renderApp("/signup");
    expect(screen.getByRole("heading", { level: 1, name: "Create your account" })).toBeTruthy();
    await fill(u, "ann_lee");
    await u.click(screen.getByRole("button", { name: "Create account" }));

    await landsOn("/consent");
    expect(bodies["POST /auth/register"]).toEqual([
      {
        first_name: "Ann",
        last_name: "Lee",
        email: "ann@example.com",
        password: " Secret123",
        username: "ann_lee",
        timezone: deviceTimeZone(),
      },
    ]);
    expect(bodies["POST /auth/login"]).toEqual([{ email: "ann@example.com", password: " Secret123" }]);
  });

  it("shows the service's refusal", async () => {
    server.use(http.post(api("/auth/register"), () => refused(409, "That username is taken.")));
    const u = user();
    await renderApp("/signup");
    await fill(u, "ann");
    await u.click(screen.getByRole("button", { name: "Create account" }));
    expect((await screen.findByRole("alert")).textContent).toBe("That username is taken.");
    expect(currentPath()).toBe("/signup");
  });
});

describe("ForgotPasswordPage", () => {
  beforeEach(() => localStorage.setItem("tolvar.onboarded", "1"));

  const emailField = () => screen.getByLabelText("Email") as HTMLInputElement;

  it("sends a code, then resets the password and returns to an empty sign-in", async () => {
    server.use(
      recording("post", "/auth/forgot-password", () => ok({ sent: true, phone_hint: "•••• 4567" })),
      recording("post", "/auth/reset-password", () => ok({ reset: true })),
    );
    const u = user();
    await renderApp("/forgot");
    expect(screen.getByText("We’ll text a code to the phone number on your account.")).toBeTruthy();
    expect(screen.queryByLabelText("Code")).toBeNull();
    await u.type(emailField(), " ann@example.com ");
    await u.click(screen.getByRole("button", { name: "Send code" }));

    expect(await screen.findByText("We sent a code to •••• 4567.")).toBeTruthy();
    expect(emailField().disabled).toBe(true);
    await u.type(screen.getByLabelText("Code"), "123456");
    await u.type(screen.getByLabelText(/^New password/, { selector: "input" }), "NewSecret1 ");
    await u.click(screen.getByRole("button", { name: "Update password" }));

    await landsOn("/login");
    expect(bodies["POST /auth/forgot-password"]).toEqual([{ email: "ann@example.com" }]);
    expect(bodies["POST /auth/reset-password"]).toEqual([
      { email: "ann@example.com", otp_code: "123456", password: "NewSecret1 " },
    ]);
    expect(emailField().value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("names the phone generally when the service gives no hint", async () => {
    server.use(http.post(api("/auth/forgot-password"), () => ok({ sent: true })));
    const u = user();
    await renderApp("/forgot");
    await u.type(emailField(), "ann@example.com");
    await u.click(screen.getByRole("button", { name: "Send code" }));
    expect(await screen.findByText("We sent a code to the phone on this account.")).toBeTruthy();
  });

  it("a code the service did not send stays in the first phase with the store's text", async () => {
    server.use(http.post(api("/auth/forgot-password"), () => ok({ sent: false })));
    const u = user();
    await renderApp("/forgot");
    await u.type(emailField(), "who@example.com");
    await u.click(screen.getByRole("button", { name: "Send code" }));
    expect((await screen.findByRole("alert")).textContent).toBe("We could not send a reset code for this email.");
    expect(screen.getByRole("button", { name: "Send code" }).hasAttribute("disabled")).toBe(false);
    expect(emailField().disabled).toBe(false);
  });

  it("a refused reset keeps every field and the second phase", async () => {
    server.use(
      http.post(api("/auth/forgot-password"), () => ok({ sent: true, phone_hint: "•••• 4567" })),
      http.post(api("/auth/reset-password"), () => refused(400, "That code is not right.")),
    );
    const u = user();
    await renderApp("/forgot");
    await u.type(emailField(), "ann@example.com");
    await u.click(screen.getByRole("button", { name: "Send code" }));
    await u.type(await screen.findByLabelText("Code"), "000000");
    await u.type(screen.getByLabelText(/^New password/, { selector: "input" }), "NewSecret1");
    await u.click(screen.getByRole("button", { name: "Update password" }));

    expect((await screen.findByRole("alert")).textContent).toBe("That code is not right.");
    expect((screen.getByLabelText("Code") as HTMLInputElement).value).toBe("000000");
    expect((screen.getByLabelText(/^New password/, { selector: "input" }) as HTMLInputElement).value).toBe("NewSecret1");
    expect(emailField().value).toBe("ann@example.com");
    expect(currentPath()).toBe("/forgot");
    expect(screen.getByRole("link", { name: "Back to sign in" }).getAttribute("href")).toBe("/login");
  });
});

describe("a sign-in reply without a session", () => {
  beforeEach(() => localStorage.setItem("tolvar.onboarded", "1"));

  // 2xx replies that hold no usable session: no tokens, no user, or a user without an id.
  const shapes: [string, () => Response][] = [
    ["an empty body", () => new HttpResponse(null, { status: 200 })],
    ["data null", () => ok(null)],
    ["data a text", () => ok("x")],
    ["tokens without a user", () => ok({ accessToken: "acc", refreshToken: "ref" })],
    ["a user without tokens", () => ok({ user: wireUser() })],
    ["no refresh token", () => ok({ accessToken: "acc", user: wireUser() })],
    ["a user without an id", () => ok({ accessToken: "acc", refreshToken: "ref", user: wireUser({ id: null }) })],
    ["a user that is a list", () => ok({ accessToken: "acc", refreshToken: "ref", user: [wireUser()] })],
  ];

  async function signInByEmail(u: ReturnType<typeof user>) {
    await u.type(screen.getByLabelText("Email"), "ann@example.com");
    await u.type(screen.getByLabelText(/^Password/, { selector: "input" }), "secret");
    await u.click(screen.getByRole("button", { name: "Sign in" }));
  }

  it.each(shapes)("e-mail: %s is the sign-in's failure, and nothing is stored", async (_shape, reply) => {
    server.use(http.post(api("/auth/login"), reply));
    await renderApp("/login");
    await signInByEmail(user());
    expect((await screen.findByRole("alert")).textContent).toBe("Could not sign in");
    expect(currentPath()).toBe("/login");
    expect([localStorage.getItem("tolvar.access"), localStorage.getItem("tolvar.refresh"), localStorage.getItem("tolvar.user")]).toEqual([null, null, null]);
  });

  it.each(shapes)("Google: %s is the sign-in's failure", async (_shape, reply) => {
    popup.mockResolvedValue({ idToken: "tok", email: "ann@example.com", firstName: "Ann", lastName: "Lee" });
    server.use(http.post(api("/auth/google-login"), reply));
    await renderApp("/login");
    await user().click(screen.getByRole("button", { name: /Google/ }));
    expect((await screen.findByRole("alert")).textContent).toBe("Sign-in failed. Please try again.");
    expect(currentPath()).toBe("/login");
    expect(localStorage.getItem("tolvar.user")).toBeNull();
  });

  it("sign-up: an account made but a sign-in without a session shows the sign-up's failure", async () => {
    server.use(http.post(api("/auth/register"), () => ok({})), http.post(api("/auth/login"), () => ok(null)));
    const u = user();
    await renderApp("/signup");
    await u.type(screen.getByLabelText("First name"), "Ann");
    await u.type(screen.getByLabelText("Last name"), "Lee");
    await u.type(screen.getByLabelText(/^Username/), "ann_lee");
    await u.type(screen.getByLabelText("Email"), "ann@example.com");
    await u.type(screen.getByLabelText(/^Password/, { selector: "input" }), "Secret123");
    await u.click(screen.getByRole("button", { name: "Create account" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not sign up");
    expect(currentPath()).toBe("/signup");
  });
});
