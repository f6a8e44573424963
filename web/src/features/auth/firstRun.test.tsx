import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http } from "msw";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { api, sent, useMswServer } from "../../../tests/support/msw";
import { emptyAccountHandlers } from "../../../tests/support/store";
import { bodies, clearBodies, currentPath, landsOn, ok, recording, refused, renderApp, server, wireUser } from "../../../tests/support/wholeClient";
import { visibleTimeZones } from "./TimezonePrompt";

useMswServer();

beforeEach(() => clearBodies());

/** A device on which user 7 is signed in, with the intro done. */
function signedIn(fields: Record<string, unknown>, { consent = true, tz = false } = {}) {
  localStorage.setItem("tolvar.onboarded", "1");
  localStorage.setItem("tolvar.access", "acc");
  localStorage.setItem("tolvar.refresh", "ref");
  localStorage.setItem("tolvar.user", JSON.stringify(wireUser(fields)));
  if (consent) localStorage.setItem("tolvar.consent.7", "1");
  if (tz) localStorage.setItem("tolvar.tz.7", "1");
  server.use(...emptyAccountHandlers);
}

const requestsTo = (path: string) => sent.filter((line) => line.endsWith(` ${path}`));

describe("UsernamePage", () => {
  beforeEach(() => signedIn({ username: null }, { consent: false }));

  it("keeps the name lower-case, claims it trimmed, and moves on to consent", async () => {
    server.use(recording("put", "/auth/username", (body) => ok({ user: wireUser({ username: body.username }) })));
    const u = userEvent.setup();
    await renderApp("/username");
    const field = screen.getByLabelText(/^Username/) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    await u.type(field, "Ana_B");
    expect(field.value).toBe("ana_b");
    await u.click(screen.getByRole("button", { name: "Save username" }));

    await landsOn("/consent");
    expect(bodies["PUT /auth/username"]).toEqual([{ username: "ana_b" }]);
  });

  it("shows the service's refusal and frees the button", async () => {
    server.use(http.put(api("/auth/username"), () => refused(409, "That username is taken.")));
    const u = userEvent.setup();
    await renderApp("/username");
    await u.type(screen.getByLabelText(/^Username/), "ann");
    await u.click(screen.getByRole("button", { name: "Save username" }));
    expect((await screen.findByRole("alert")).textContent).toBe("That username is taken.");
    expect(screen.getByRole("button", { name: "Save username" }).hasAttribute("disabled")).toBe(false);
    expect(currentPath()).toBe("/username");
  });
});

describe("ConsentPage", () => {
  it("agreeing is remembered for this user on this device and opens the frame", async () => {
    signedIn({}, { consent: false, tz: true });
    await renderApp("/consent");
    expect(screen.getByRole("heading", { level: 1, name: "Your privacy with AI" })).toBeTruthy();
    await userEvent.setup().click(screen.getByRole("button", { name: "I agree, continue" }));
    await landsOn("/");
    expect(localStorage.getItem("tolvar.consent.7")).toBe("1");
  });

  it("another user's consent on this device does not count", async () => {
    signedIn({}, { consent: false, tz: true });
    localStorage.setItem("tolvar.consent.8", "1");
    await renderApp("/");
    await landsOn("/consent");
  });

  it("“Sign out” returns to the sign-in page", async () => {
    signedIn({}, { consent: false });
    server.use(http.post(api("/auth/logout"), () => ok({ logged_out: true })));
    await renderApp("/consent");
    await userEvent.setup().click(screen.getByRole("button", { name: "Sign out" }));
    await landsOn("/login");
    expect(localStorage.getItem("tolvar.refresh")).toBeNull();
  });
});

describe("NamePrompt", () => {
  const prompt = () => screen.queryByRole("dialog", { name: "What should we call you?" });
  const first = () => within(prompt()!).getByLabelText("First name") as HTMLInputElement;
  const last = () => within(prompt()!).getByLabelText("Last name") as HTMLInputElement;

  async function save(u: ReturnType<typeof userEvent.setup>, firstName: string, lastName: string) {
    await u.clear(first());
    await u.type(first(), firstName);
    await u.clear(last());
    await u.type(last(), lastName);
    await u.click(within(prompt()!).getByRole("button", { name: "Save name" }));
  }

  it("shows a placeholder name as it is, cannot be dismissed, and goes once the name is real; the zone comes next", async () => {
    // The computer is elsewhere than the account's zone, so the zone is asked about.
    vi.spyOn(Intl.DateTimeFormat.prototype, "resolvedOptions").mockReturnValue({ timeZone: "Asia/Tokyo" } as Intl.ResolvedDateTimeFormatOptions);
    signedIn({ first_name: "Apple", last_name: "User", timezone: "Asia/Colombo" });
    server.use(recording("put", "/auth/name", (body) => ok({ user: wireUser(body) })));
    const u = userEvent.setup();
    await renderApp("/");
    expect(prompt()).toBeTruthy();
    expect(first().value).toBe("Apple");
    expect(last().value).toBe("User");
    expect(screen.getByText("Your name shows on tasks you share and on the focus leaderboard.")).toBeTruthy();

    await u.keyboard("{Escape}");
    fireEvent.mouseDown(document.querySelector(".dialog-backdrop")!);
    expect(prompt()).toBeTruthy();

    await save(u, "User ", "User");
    await waitFor(() => expect(bodies["PUT /auth/name"]).toHaveLength(1));
    expect(bodies["PUT /auth/name"]![0]).toEqual({ first_name: "User", last_name: "User" });
    await waitFor(() => expect(within(prompt()!).getByRole("button", { name: "Save name" }).hasAttribute("disabled")).toBe(false));
    expect(first().value).toBe("User ");
    expect(screen.queryByRole("dialog", { name: "Confirm your timezone" })).toBeNull();

    await save(u, "Ana", "Silva");
    await waitFor(() => expect(prompt()).toBeNull());
    expect(screen.getByRole("dialog", { name: "Confirm your timezone" })).toBeTruthy();
  });

  it("a failed save shows the failure without an icon and stays; “Sign out” is the way out", async () => {
    signedIn({ first_name: "", last_name: "" });
    server.use(
      http.put(api("/auth/name"), () => refused(404, "Not found.")),
      http.post(api("/auth/logout"), () => ok({ logged_out: true })),
    );
    const u = userEvent.setup();
    await renderApp("/");
    expect(first().value).toBe("");
    await save(u, "Ana", "Silva");

    const alert = await within(prompt()!).findByRole("alert");
    expect(alert.textContent).toBe("Not found.");
    expect(alert.querySelector("svg")).toBeNull();
    expect(within(prompt()!).getByRole("button", { name: "Save name" }).hasAttribute("disabled")).toBe(false);

    await u.click(within(prompt()!).getByRole("button", { name: "Sign out" }));
    await landsOn("/login");
    expect(prompt()).toBeNull();
  });
});

describe("visibleTimeZones", () => {
  const zones = ["UTC", "Asia/Colombo", "Europe/London", "America/New_York", "Europe/Lisbon"];
  const many = Array.from({ length: 80 }, (_, i) => `Zone/Z${String(i).padStart(2, "0")}`);

  it.each<[string, readonly string[], string, string, string[]]>([
    ["no search keeps the order", zones, "", "UTC", zones],
    ["a search keeps the selected zone first", zones, "london", "Asia/Colombo", ["Asia/Colombo", "Europe/London"]],
    ["a selected zone that matches stays in place", zones, "EUROPE", "Europe/Lisbon", ["Europe/London", "Europe/Lisbon"]],
    ["no match leaves only the selected zone", zones, "atlantis", "Asia/Colombo", ["Asia/Colombo"]],
    ["the search text is not trimmed", zones, " london", "UTC", ["UTC"]],
    ["at most 60", many, "zone", "Zone/Z00", many.slice(0, 60)],
    ["61 when the selected zone is past the 60th", many, "", "Zone/Z70", ["Zone/Z70", ...many.slice(0, 60)]],
    ["a zone not in the list at all", zones, "", "Mars/Olympus", ["Mars/Olympus", ...zones]],
  ])("%s", (_case, all, search, selected, expected) => {
    expect(visibleTimeZones(all, search, selected)).toEqual(expected);
  });
});

describe("TimezonePrompt", () => {
  const prompt = () => screen.queryByRole("dialog", { name: "Confirm your timezone" });
  const list = () => within(prompt()!).getByRole("listbox", { name: "Timezone" }) as HTMLSelectElement;
  const options = () => Array.from(list().options).map((option) => option.value);

  beforeEach(() => {
    // A computer elsewhere than the account's zone: the prompt asks.
    vi.spyOn(Intl.DateTimeFormat.prototype, "resolvedOptions").mockReturnValue({ timeZone: "Asia/Tokyo" } as Intl.ResolvedDateTimeFormatOptions);
    signedIn({ timezone: "Asia/Colombo" });
  });

  it("opens on the user's zone, searches, and saves the chosen zone", async () => {
    server.use(recording("put", "/auth/timezone", (body) => ok({ user: wireUser(body) })));
    const u = userEvent.setup();
    await renderApp("/");
    expect(prompt()!.textContent).toContain("We detected Asia/Colombo.");
    expect(options()[0]).toBe("Asia/Colombo");
    expect(list().value).toBe("Asia/Colombo");
    expect(options().length).toBeLessThanOrEqual(61);

    const search = within(prompt()!).getByRole("textbox", { name: "Search timezones" });
    await u.type(search, "london");
    expect(options()).toEqual(["Asia/Colombo", "Europe/London"]);
    await u.type(search, "xyz");
    expect(options()).toEqual(["Asia/Colombo"]);
    await u.clear(search);
    await u.type(search, "LONDON");
    await u.selectOptions(list(), "Europe/London");
    expect(within(prompt()!).getByRole("button", { name: "Keep Asia/Colombo" })).toBeTruthy();
    await u.click(within(prompt()!).getByRole("button", { name: "Use Europe/London" }));

    await waitFor(() => expect(prompt()).toBeNull());
    expect(bodies["PUT /auth/timezone"]).toEqual([{ timezone: "Europe/London" }]);
    expect(localStorage.getItem("tolvar.tz.7")).toBe("1");
    expect(JSON.parse(localStorage.getItem("tolvar.user")!).timezone).toBe("Europe/London");
  });

  it.each([
    ["“Keep”", () => userEvent.click(within(prompt()!).getByRole("button", { name: "Keep Asia/Colombo" }))],
    ["Escape", () => userEvent.keyboard("{Escape}")],
    ["a press on the backdrop", async () => void fireEvent.mouseDown(document.querySelector(".dialog-backdrop")!)],
  ])("%s confirms the zone without asking the service", async (_how, close) => {
    await renderApp("/");
    expect(prompt()).toBeTruthy();
    await close();
    await waitFor(() => expect(prompt()).toBeNull());
    expect(localStorage.getItem("tolvar.tz.7")).toBe("1");
    expect(requestsTo("/auth/timezone")).toEqual([]);
  });

  it("a 404 keeps the zone on this device, says so in the toast, and closes", async () => {
    server.use(http.put(api("/auth/timezone"), () => refused(404, "Not found.")));
    await renderApp("/");
    await userEvent.setup().click(within(prompt()!).getByRole("button", { name: "Use Asia/Colombo" }));
    await waitFor(() => expect(prompt()).toBeNull());
    expect(screen.getByText("Timezone saved on this device. The server does not store it yet.")).toBeTruthy();
    expect(localStorage.getItem("tolvar.tz.7")).toBe("1");
  });

  it("another failure shows in the dialog, which stays for another try", async () => {
    server.use(http.put(api("/auth/timezone"), () => refused(500, "The service is resting.")));
    await renderApp("/");
    await userEvent.setup().click(within(prompt()!).getByRole("button", { name: "Use Asia/Colombo" }));
    expect((await within(prompt()!).findByRole("alert")).textContent).toBe("The service is resting.");
    expect(within(prompt()!).getByRole("button", { name: "Use Asia/Colombo" }).hasAttribute("disabled")).toBe(false);
    expect(localStorage.getItem("tolvar.tz.7")).toBeNull();
  });
});
