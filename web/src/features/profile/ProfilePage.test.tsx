// The profile page against a stand-in store, with the entity settings answered
// by msw: what each section sends, when it is busy, what it says.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse } from "msw";
import { MemoryRouter } from "react-router";
import { ApiError } from "../../api";
import { makeUser, setStore, setUpUser, store } from "../../../tests/support/standInStore";
import { api, server, useMswServer } from "../../../tests/support/msw";
import { ProfilePage, phoneFigure, zoneOptions } from "./ProfilePage";
import { SAVED_MARK_MS, useActionRunner, type ActionKey } from "./useActionRunner";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

useMswServer();

function settingsReply(autoCreate: boolean) {
  server.use(
    http.get(api("/entities/settings"), () => HttpResponse.json({ status: true, data: { auto_create: autoCreate, limit: 30 } })),
    http.patch(api("/entities/settings"), async ({ request }) => {
      const body = (await request.json()) as { auto_create: boolean };
      return HttpResponse.json({ status: true, data: { auto_create: body.auto_create, limit: 30 } });
    }),
  );
}

function renderPage() {
  return render(
    <MemoryRouter>
      <ProfilePage />
    </MemoryRouter>,
  );
}

/** A promise the test settles by hand. */
function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Disabled, or busy: a busy button keeps its focus but ignores presses. */
const inactive = (el: HTMLElement) => (el as HTMLButtonElement).disabled || el.getAttribute("aria-disabled") === "true";

const section = (title: string) => screen.getByRole("heading", { name: title, level: 2 }).closest(".settings-section") as HTMLElement;

beforeEach(() => {
  setUpUser({ user: makeUser({ phone_number: null }), friendsLoaded: false });
  settingsReply(false);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("Personal info", () => {
  type Case = [string, { first?: string; last?: string; username?: string }, string[]];
  const cases: Case[] = [
    ["name only", { first: "Augusta" }, ["updateName"]],
    ["username only", { username: "ada_l" }, ["claimUsername"]],
    ["both: the name first, then the username", { last: "King", username: "ada_k" }, ["updateName", "claimUsername"]],
  ];
  it.each(cases)("%s", async (_name, edits, calls) => {
    const user = userEvent.setup();
    const order: string[] = [];
    vi.mocked(store().updateName).mockImplementation(async () => void order.push("updateName"));
    vi.mocked(store().claimUsername).mockImplementation(async () => void order.push("claimUsername"));
    renderPage();
    const save = screen.getByRole("button", { name: "Save changes" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    if (edits.first) {
      await user.clear(screen.getByLabelText("First name"));
      await user.type(screen.getByLabelText("First name"), ` ${edits.first} `);
    }
    if (edits.last) {
      await user.clear(screen.getByLabelText("Last name"));
      await user.type(screen.getByLabelText("Last name"), edits.last);
    }
    if (edits.username) {
      await user.clear(screen.getByLabelText(/^Username/));
      await user.type(screen.getByLabelText(/^Username/), edits.username);
    }
    await user.click(save);
    expect(order).toEqual(calls);
    if (edits.first) expect(store().updateName).toHaveBeenCalledWith(edits.first, "Lovelace");
    expect(await within(section("Personal info")).findByRole("status")).toHaveProperty("textContent", "Saved");
  });

  it("a refused username keeps the saved name and shows the username's error; the inputs keep their text", async () => {
    const user = userEvent.setup();
    vi.mocked(store().claimUsername).mockRejectedValueOnce(new ApiError("That username is taken", 409));
    renderPage();
    await user.clear(screen.getByLabelText("First name"));
    await user.type(screen.getByLabelText("First name"), "Augusta");
    await user.clear(screen.getByLabelText(/^Username/));
    await user.type(screen.getByLabelText(/^Username/), "Taken_One");
    expect((screen.getByLabelText(/^Username/) as HTMLInputElement).value).toBe("taken_one");
    await user.click(screen.getByRole("button", { name: "Save changes" }));
    expect(store().updateName).toHaveBeenCalledWith("Augusta", "Lovelace");
    expect(store().claimUsername).toHaveBeenCalledWith("taken_one");
    expect(within(section("Personal info")).getByRole("alert").textContent).toBe("That username is taken");
    expect((screen.getByLabelText("First name") as HTMLInputElement).value).toBe("Augusta");
    expect(within(section("Personal info")).queryByRole("status")).toBeNull();
  });

  it("a failed name save stops before the username", async () => {
    const user = userEvent.setup();
    vi.mocked(store().updateName).mockRejectedValueOnce(new TypeError(""));
    renderPage();
    await user.type(screen.getByLabelText("Last name"), "x");
    await user.type(screen.getByLabelText(/^Username/), "x");
    await user.click(screen.getByRole("button", { name: "Save changes" }));
    expect(store().claimUsername).not.toHaveBeenCalled();
    expect(within(section("Personal info")).getByRole("alert").textContent).toBe("Could not save your details");
  });
});

describe("the action runner", () => {
  it("shows for 2500 ms after the last change, moves to another key, and is not restarted by the same key", async () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useActionRunner());
    const succeed = (key: ActionKey) => act(async () => void (await result.current.run(key, async () => {}, "x")));
    await succeed("tz");
    expect(result.current.saved).toBe("tz");
    await act(async () => vi.advanceTimersByTime(1500));
    await succeed("tz");
    await act(async () => vi.advanceTimersByTime(1100));
    expect(result.current.saved).toBeNull();

    await succeed("tz");
    await act(async () => vi.advanceTimersByTime(1500));
    await succeed("name");
    expect(result.current.saved).toBe("name");
    await act(async () => vi.advanceTimersByTime(SAVED_MARK_MS - 100));
    expect(result.current.saved).toBe("name");
    await act(async () => vi.advanceTimersByTime(200));
    expect(result.current.saved).toBeNull();
  });

  it("keeps an error per key, cleared when that key runs again", async () => {
    const { result } = renderHook(() => useActionRunner());
    await act(async () => void (await result.current.run("otp", () => Promise.reject(new TypeError("")), "Could not send a code")));
    await act(async () => void (await result.current.run("phone", () => Promise.reject(new ApiError("Bad code", 400)), "x")));
    expect(result.current.errors).toEqual({ otp: "Could not send a code", phone: "Bad code" });
    expect(result.current.saved).toBeNull();
    await act(async () => void (await result.current.run("otp", async () => {}, "x")));
    expect(result.current.errors).toEqual({ phone: "Bad code" });
    expect(result.current.isBusy("otp")).toBe(false);
  });

  it("two overlapping actions each stay busy until their own reply", async () => {
    const user = userEvent.setup();
    const otp = deferred();
    const persona = deferred();
    vi.mocked(store().sendOtp).mockReturnValueOnce(otp.promise);
    vi.mocked(store().updatePersona).mockReturnValueOnce(persona.promise);
    renderPage();
    await user.type(screen.getByLabelText("Phone number"), "+94770000000");
    await user.click(screen.getByRole("button", { name: "Send code" }));
    await user.click(screen.getByRole("radio", { name: /Coach/ }));
    const sendButton = () => within(section("Phone number")).getByRole("button", { name: /Send code|Resend code/ }) as HTMLButtonElement;
    expect(inactive(sendButton())).toBe(true);
    expect((screen.getByRole("radio", { name: /Coach/ }) as HTMLButtonElement).disabled).toBe(true);

    await act(async () => persona.resolve());
    // The persona's end does not free the send button while its own call runs.
    expect(inactive(sendButton())).toBe(true);
    await user.click(sendButton());
    expect(store().sendOtp).toHaveBeenCalledTimes(1);
    expect((screen.getByRole("radio", { name: /Coach/ }) as HTMLButtonElement).disabled).toBe(false);

    await act(async () => otp.resolve());
    expect(inactive(sendButton())).toBe(false);
    expect(sendButton().textContent).toBe("Resend code");
  });
});

describe("the username's form check", () => {
  it.each([
    ["ab", false],
    ["a".repeat(21), false],
    ["a b", false],
    ["a-b", false],
    ["ann_1", true],
  ])("%s passes: %s", (value, valid) => {
    renderPage();
    const input = screen.getByLabelText(/^Username/) as HTMLInputElement;
    fireEvent.change(input, { target: { value } });
    expect(input.checkValidity()).toBe(valid);
  });
});

describe("Phone number", () => {
  it("send, then verify & save empties both inputs; typing hides the code row", async () => {
    const user = userEvent.setup();
    renderPage();
    const phone = screen.getByLabelText("Phone number");
    await user.type(phone, " +94770000000 ");
    await user.click(screen.getByRole("button", { name: "Send code" }));
    expect(store().sendOtp).toHaveBeenCalledWith("+94770000000");
    expect(screen.getByRole("button", { name: "Resend code" })).toBeTruthy();
    expect(screen.getByText("Sent to +94770000000")).toBeTruthy();

    await user.type(screen.getByLabelText(/^Verification code/), "123456");
    await user.type(phone, "1");
    expect(screen.queryByLabelText(/^Verification code/)).toBeNull();
    expect(screen.getByRole("button", { name: "Send code" })).toBeTruthy();
    await user.type(phone, "{Backspace}");
    await user.click(screen.getByRole("button", { name: "Send code" }));
    // The code input kept its text while hidden.
    expect((screen.getByLabelText(/^Verification code/) as HTMLInputElement).value).toBe("123456");
    await user.click(screen.getByRole("button", { name: "Verify & save" }));
    expect(store().verifyOtp).toHaveBeenCalledWith("+94770000000", "123456");
    expect(store().updatePhone).toHaveBeenCalledWith("+94770000000", "phone-token");
    expect((screen.getByLabelText("Phone number") as HTMLInputElement).value).toBe("");
    expect(screen.queryByLabelText(/^Verification code/)).toBeNull();
    expect(within(section("Phone number")).getByRole("status").textContent).toBe("Saved");
  });

  it("a failed verification stops before the update and clears nothing; a failed send keeps its label", async () => {
    const user = userEvent.setup();
    vi.mocked(store().verifyOtp).mockRejectedValueOnce(new ApiError("Verification token missing", 500));
    renderPage();
    await user.type(screen.getByLabelText("Phone number"), "+1555");
    await user.click(screen.getByRole("button", { name: "Send code" }));
    await user.type(screen.getByLabelText(/^Verification code/), "000000");
    await user.click(screen.getByRole("button", { name: "Verify & save" }));
    expect(store().updatePhone).not.toHaveBeenCalled();
    expect(within(section("Phone number")).getByRole("alert").textContent).toBe("Verification token missing");
    expect((screen.getByLabelText(/^Verification code/) as HTMLInputElement).value).toBe("000000");

    vi.mocked(store().sendOtp).mockRejectedValueOnce(new TypeError(""));
    await user.click(screen.getByRole("button", { name: "Resend code" }));
    expect(within(section("Phone number")).getByRole("alert").textContent).toBe("Could not send a code Verification token missing");
    expect(screen.getByRole("button", { name: "Resend code" })).toBeTruthy();
  });
});

describe("a code belongs to the number it was sent for", () => {
  it("the number edited while its code is sending: back to \"Send code\", no code row", async () => {
    const user = userEvent.setup();
    const otp = deferred();
    vi.mocked(store().sendOtp).mockReturnValueOnce(otp.promise);
    renderPage();
    const phone = screen.getByLabelText("Phone number");
    await user.type(phone, "+94 77 000 0001");
    await user.click(screen.getByRole("button", { name: "Send code" }));
    await user.clear(phone);
    await user.type(phone, "+94 77 999 9999");
    await act(async () => otp.resolve());

    expect(store().sendOtp).toHaveBeenCalledWith("+94 77 000 0001");
    expect(screen.queryByLabelText(/^Verification code/)).toBeNull();
    expect(screen.queryByText(/^Sent to/)).toBeNull();
    expect(within(section("Phone number")).getByRole("button", { name: "Send code" })).toBeTruthy();

    // A code for the new number, then verified with it.
    await user.click(screen.getByRole("button", { name: "Send code" }));
    expect(screen.getByText("Sent to +94 77 999 9999")).toBeTruthy();
    await user.type(screen.getByLabelText(/^Verification code/), "424242");
    await user.click(screen.getByRole("button", { name: "Verify & save" }));
    expect(vi.mocked(store().verifyOtp).mock.calls).toEqual([["+94 77 999 9999", "424242"]]);
    expect(vi.mocked(store().updatePhone).mock.calls).toEqual([["+94 77 999 9999", "phone-token"]]);
  });

  it("a resend still sending when the number changes: the code row stays away for the new number", async () => {
    const user = userEvent.setup();
    renderPage();
    const phone = screen.getByLabelText("Phone number");
    await user.type(phone, "+1555");
    await user.click(screen.getByRole("button", { name: "Send code" }));
    const resend = deferred();
    vi.mocked(store().sendOtp).mockReturnValueOnce(resend.promise);
    await user.click(screen.getByRole("button", { name: "Resend code" }));
    await user.type(phone, "0");
    await act(async () => resend.resolve());
    expect(screen.queryByLabelText(/^Verification code/)).toBeNull();
    expect(within(section("Phone number")).getByRole("button", { name: "Send code" })).toBeTruthy();
    expect(store().verifyOtp).not.toHaveBeenCalled();
  });
});

describe("the entity switch and the dialogs", () => {
  it("the switch follows the reply's value; a failed load disables it with its text", async () => {
    const user = userEvent.setup();
    renderPage();
    const toggle = await screen.findByRole("switch", { name: /Let Tolvar add entities/ });
    await vi.waitFor(() => expect((toggle as HTMLButtonElement).disabled).toBe(false));
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    await user.click(toggle);
    await vi.waitFor(() => expect(toggle.getAttribute("aria-checked")).toBe("true"));
  });

  it("a failed settings load shows its fallback and keeps the switch disabled", async () => {
    server.use(http.get(api("/entities/settings"), () => HttpResponse.json({ status: false }, { status: 500 })));
    renderPage();
    expect(await within(section("Entities")).findByRole("alert")).toBeTruthy();
    expect((screen.getByRole("switch") as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["DELETE", true],
    ["delete", false],
    ["DELETE ", false],
    [" DELETE", false],
  ])("the delete word %j enables the button: %s", async (word, enabled) => {
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole("button", { name: "Delete account" }));
    const dialog = screen.getByRole("dialog");
    const input = within(dialog).getByLabelText("Type DELETE to confirm");
    await user.type(input, word);
    expect((within(dialog).getByRole("button", { name: "Delete account" }) as HTMLButtonElement).disabled).toBe(!enabled);
    await user.type(input, "{Enter}");
    expect(store().deleteAccount).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });

  it("while the delete runs the dialog cannot be closed; a failure keeps it open with its text", async () => {
    const user = userEvent.setup();
    const pending = deferred();
    vi.mocked(store().deleteAccount).mockReturnValueOnce(pending.promise);
    renderPage();
    await user.click(screen.getByRole("button", { name: "Delete account" }));
    await user.type(screen.getByLabelText("Type DELETE to confirm"), "DELETE{Enter}");
    const dialog = screen.getByRole("dialog");
    expect((within(dialog).getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => pending.reject(new ApiError("Try later", 503)));
    expect(within(dialog).getByRole("alert").textContent).toBe("Try later");
    expect((within(dialog).getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("clear memory: a failure keeps the confirmation with its error; success closes it", async () => {
    const user = userEvent.setup();
    vi.mocked(store().clearMemory).mockRejectedValueOnce(new TypeError(""));
    renderPage();
    await user.click(screen.getByRole("button", { name: "Clear AI memory" }));
    await user.click(screen.getByRole("button", { name: "Clear memory" }));
    expect(within(screen.getByRole("dialog")).getByRole("alert").textContent).toBe("Could not clear memory");
    await user.click(screen.getByRole("button", { name: "Clear memory" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the head and tiles", () => {
  it("no username shows only the e-mail; empty names read “Your profile”", () => {
    setStore({ user: makeUser({ username: null, first_name: "", last_name: "" }) });
    renderPage();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Your profile");
    expect(screen.getByText("ada@example.com")).toBeTruthy();
    expect(screen.getByText("Free plan")).toBeTruthy();
  });

  it("the figures: “—” before their loads, then the values", () => {
    renderPage();
    const values = () => [...document.querySelectorAll(".stat strong")].map((el) => el.textContent);
    expect(values()).toEqual(["—", "—", "None"]);
    setStore({
      streak: { currentStreak: 4 },
      friendsLoaded: true,
      friends: [{ userId: 1, firstName: "A", lastName: "B" }],
      user: makeUser({ active_subscription: true }),
    });
    expect(values()).toEqual(["4", "1", "None"]);
    expect(screen.getByText("Pro").className).toBe("badge badge-gold");
    expect(screen.getByText("@ada · ada@example.com")).toBeTruthy();
  });

  it.each([
    [null, false, "None"],
    ["+1555", false, "Added"],
    ["+1555", true, "Verified"],
  ])("phone %s verified %s → %s", (number, verified, figure) => {
    expect(phoneFigure(number, verified)).toBe(figure);
  });

  it("the chosen zone comes first when the list lacks it", () => {
    expect(zoneOptions("Mars/Base", ["Asia/Tokyo", "UTC"])).toEqual(["Mars/Base", "Asia/Tokyo", "UTC"]);
    expect(zoneOptions("UTC", ["Asia/Tokyo", "UTC"])).toEqual(["Asia/Tokyo", "UTC"]);
  });
});
