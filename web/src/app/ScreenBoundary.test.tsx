import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { AppRoutes } from "./routes";
import { loadAllScreens } from "./lazyScreen";
import { setUpUser } from "../../tests/support/standInStore";

vi.mock("../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../store")>();
  const fake = await import("../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

// A home page that throws while `broken.home` holds, as a screen meeting data it cannot show would.
const broken = vi.hoisted(() => ({ home: true }));
vi.mock("../features/home", () => ({
  HomePage: () => {
    if (broken.home) throw new TypeError("Cannot read properties of null (reading 'isCurrentUser')");
    return <p>Home is fine</p>;
  },
}));
vi.mock("../features/notifications", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../features/notifications")>();
  return { ...actual, NotificationsPage: () => <p>Nothing new</p> };
});
vi.mock("./slots", () => ({ NamePromptSlot: () => null, TimezonePromptSlot: () => null, ChatTitleSlot: () => null }));

// The screens' files are in, as once the page has been idle.
beforeAll(() => loadAllScreens());

describe("a screen that throws", () => {
  beforeEach(() => {
    broken.home = true;
    setUpUser();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });

  it("shows a short notice inside the frame; Try again renders it afresh", async () => {
    render(
      <MemoryRouter initialEntries={["/"]}>
        <AppRoutes />
      </MemoryRouter>,
    );
    const notice = screen.getByRole("alert");
    expect(notice.textContent).toContain("This screen couldn’t be shown");
    expect(screen.getByRole("complementary", { name: "Main navigation" })).toBeTruthy();

    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("alert")).toBeTruthy();

    broken.home = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("Home is fine")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("lets another screen show when the user moves on", async () => {
    render(
      <MemoryRouter initialEntries={["/"]}>
        <AppRoutes />
      </MemoryRouter>,
    );
    expect(screen.getByRole("alert")).toBeTruthy();
    await userEvent.click(screen.getByRole("link", { name: "Notifications" }));
    expect(screen.getByText("Nothing new")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
