import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, useLocation } from "react-router";
import { AccountMenu } from "./AccountMenu";
import { makeUser, resetStore, setStore, setUpUser, store } from "../../tests/support/standInStore";

vi.mock("../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../store")>();
  const fake = await import("../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

function Where() {
  return <div aria-label="location">{useLocation().pathname}</div>;
}

function renderMenu(path = "/tasks") {
  render(
    <MemoryRouter initialEntries={[path]}>
      <p>Outside</p>
      <AccountMenu />
      <Where />
      <main id="content" tabIndex={-1} />
    </MemoryRouter>,
  );
  return screen.getByRole("button", { expanded: false });
}

describe("AccountMenu", () => {
  beforeEach(() => setUpUser());

  it("renders nothing when signed out", () => {
    resetStore();
    render(
      <MemoryRouter>
        <AccountMenu />
      </MemoryRouter>,
    );
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    [{}, "Ada", null],
    [{ first_name: "", last_name: "", username: "zed" }, "zed", null],
    [{ first_name: "", last_name: "", username: null }, "Account menu", "Account menu"],
  ])("is named by the name it shows: %j reads %s", (fields, name, label) => {
    setUpUser({ user: makeUser(fields) });
    const toggle = renderMenu();
    expect(toggle.getAttribute("aria-label")).toBe(label);
    expect(screen.getByRole("button", { name })).toBe(toggle);
  });

  it("works from the keyboard: the first item takes the focus, arrows, Home and End move it, Escape and Tab leave", async () => {
    const user = userEvent.setup();
    const toggle = renderMenu();
    const focusedText = () => document.activeElement?.textContent;
    toggle.focus();
    await user.keyboard("{Enter}");
    expect(focusedText()).toBe(" Profile & settings");
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(focusedText()).toBe(" Friends");
    await user.keyboard("{End}");
    expect(focusedText()).toBe(" Sign out");
    await user.keyboard("{ArrowDown}");
    expect(focusedText()).toBe(" Profile & settings");
    await user.keyboard("{ArrowUp}");
    expect(focusedText()).toBe(" Sign out");
    await user.keyboard("{Home}");
    expect(focusedText()).toBe(" Profile & settings");
    // Only the focused item is a Tab stop, so Tab leaves the menu, which closes.
    expect(screen.getAllByRole("menuitem").map((item) => item.tabIndex)).toEqual([-1, -1, -1, -1, -1]);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(toggle);

    await user.keyboard("{ArrowUp}");
    expect(focusedText()).toBe(" Sign out");
    await user.tab();
    expect(screen.queryByRole("menu")).toBeNull();
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement).not.toBe(toggle);
  });

  it("shows the initials and first name, and opens a menu with the user's names", async () => {
    const toggle = renderMenu();
    expect(toggle.getAttribute("aria-haspopup")).toBe("menu");
    expect(toggle.textContent).toBe("ALAda");
    await userEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    const menu = screen.getByRole("menu");
    expect(menu.querySelector(".menu-head")!.textContent).toBe("Ada Lovelace@ada");
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      " Profile & settings",
      " Entities",
      " Friends",
      " Talk to Tolvar",
      " Sign out",
    ]);
    await userEvent.click(toggle);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("falls back to the username for the name, with T as initials", () => {
    setUpUser({ user: makeUser({ first_name: "", last_name: "", username: "zed" }) });
    const toggle = renderMenu();
    expect(toggle.textContent).toBe("Tzed");
  });

  it("shows the e-mail when there is no username", async () => {
    setUpUser({ user: makeUser({ username: null }) });
    await userEvent.click(renderMenu());
    expect(screen.getByRole("menu").querySelector(".menu-head .xsmall")!.textContent).toBe("ada@example.com");
  });

  it("closes on Escape and on a press outside, not on a press inside", async () => {
    const user = userEvent.setup();
    const toggle = renderMenu();
    await user.click(toggle);
    fireEvent.mouseDown(screen.getByRole("menu"));
    expect(screen.getByRole("menu")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(toggle);

    await user.click(toggle);
    await user.click(screen.getByText("Outside"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes and navigates from an item", async () => {
    await userEvent.click(renderMenu());
    await userEvent.click(screen.getByRole("menuitem", { name: "Talk to Tolvar" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByLabelText("location").textContent).toBe("/chat");
  });

  it.each([
    ["another screen's item: the screen that opens places it", "/tasks", "BODY"],
    ["the item of the screen shown: the screen's content takes it", "/chat", "MAIN"],
  ])("picked with the keyboard, %s", async (_, path, focused) => {
    renderMenu(path).focus();
    await userEvent.keyboard("{ArrowUp}");
    expect(document.activeElement?.textContent).toContain("Sign out");
    await userEvent.keyboard("{ArrowUp}{Enter}");
    expect(screen.getByLabelText("location").textContent).toBe("/chat");
    expect(document.activeElement?.tagName).toBe(focused);
  });

  it("signs out without asking", async () => {
    await userEvent.click(renderMenu());
    await userEvent.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(store().logout).toHaveBeenCalledTimes(1);
  });

  it("when the words could not be saved before signing out, it says so and offers Try again and Sign out anyway", async () => {
    renderMenu();
    setStore({ signOutHold: 1 });
    const menu = screen.getByRole("menu");
    expect(within(menu).getByRole("alert").textContent).toBe("Your latest changes could not be saved");
    await userEvent.click(within(menu).getByRole("menuitem", { name: "Try again" }));
    expect(store().logout).toHaveBeenLastCalledWith();
    setStore({ signOutHold: 2 });
    await userEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Sign out anyway" }));
    expect(store().logout).toHaveBeenLastCalledWith({ discard: true });
  });

  it.each([
    ["Escape", async () => userEvent.keyboard("{Escape}")],
    ["another item of the menu", async () => userEvent.click(screen.getByRole("menuitem", { name: "Profile & settings" }))],
    ["the menu's own Sign out", async () => userEvent.click(screen.getByRole("menuitem", { name: "Sign out" }))],
  ])("closed by %s, the question is released, and the next stopped sign-out asks again", async (_, leave) => {
    renderMenu();
    setStore({ signOutHold: 1 });
    await leave();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(store().releaseSignOut).toHaveBeenCalled();
    // A sign-out from anywhere (the menu, the profile page) stops again.
    setStore({ signOutHold: 2 });
    expect(within(screen.getByRole("menu")).getByRole("alert").textContent).toBe("Your latest changes could not be saved");
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(document.activeElement?.textContent).toBe(" Try again");
  });
});
