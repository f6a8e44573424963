import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, useLocation } from "react-router";
import { AppRoutes } from "./routes";
import { loadAllScreens } from "./lazyScreen";
import { pageTitle } from "./navigation";
import { makeSession, makeUser, requests, setElapsed, setStore, setUpUser, store } from "../../tests/support/standInStore";

vi.mock("../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../store")>();
  const fake = await import("../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

// The frame's tests stand on their own: the focus page (and its map) is tested with its feature.
vi.mock("../features/focus", () => ({ FocusPage: () => null }));
vi.mock("../features/home", () => ({ HomePage: () => null }));
vi.mock("../features/profile", () => ({ ProfilePage: () => null }));
vi.mock("../features/notes/NotesPage", () => ({ NotesPage: () => null }));
vi.mock("../features/notes/NoteEditor", () => ({ NoteEditorRoute: () => null }));
vi.mock("../features/journal", () => ({ JournalPage: () => null }));
vi.mock("../features/chat", () => ({ ChatPage: () => null }));

vi.mock("./slots", () => ({
  NamePromptSlot: () => <div role="dialog" aria-label="name prompt" />,
  TimezonePromptSlot: () => <div role="dialog" aria-label="time-zone prompt" />,
  ChatTitleSlot: () => null,
}));

function Where() {
  return <div aria-label="location">{useLocation().pathname}</div>;
}

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoutes />
      <Where />
    </MemoryRouter>,
  );
}

const sidebar = () => screen.getByRole("complementary", { name: "Main navigation" });
const bottomNav = () => screen.getByRole("navigation", { name: "Main navigation" });
const currentPath = () => screen.getByLabelText("location").textContent;

// The screens' files are in, as once the page has been idle.
beforeAll(() => loadAllScreens());

describe("page titles", () => {
  it.each([
    ["/", "Home"],
    ["/tasks", "Tasks"],
    ["/tasks/new", "New task"],
    ["/tasks/abc-123", "Edit task"],
    ["/tasks/", "Tasks"],
    ["/notes", "Brain Dump"],
    ["/notes/new", "New note"],
    ["/notes/9", "Note"],
    ["/journal/2024-05-01", "Journal"],
    ["/entities", "Entities"],
    ["/focus", "Focus"],
    ["/friends", "Friends"],
    ["/chat", "Tolvar"],
    ["/notifications", "Notifications"],
    ["/profile", "Profile & settings"],
    ["/elsewhere", "Tolvar"],
  ])("%s is titled %j", (path, title) => {
    expect(pageTitle(path)).toBe(title);
  });

  it.each([
    ["/tasks/new", "New task · Tolvar AI"],
    ["/tasks/5", "Edit task · Tolvar AI"],
    ["/notes/5", "Note · Tolvar AI"],
    ["/journal/2024-05-01", "Journal · Tolvar AI"],
    ["/chat", "Tolvar · Tolvar AI"],
    ["/", "Home · Tolvar AI"],
  ])("the frame sets the document title on %s", (path, title) => {
    setUpUser();
    renderAt(path);
    expect(document.title).toBe(title);
  });
});

describe("AppShell", () => {
  beforeEach(() => setUpUser());

  it("marks the current sidebar link; Home only on exactly /", () => {
    renderAt("/tasks/new");
    const links = within(sidebar()).getAllByRole("link");
    const active = links.filter((link) => link.classList.contains("active")).map((link) => link.textContent);
    expect(active).toEqual(["Tasks"]);
    expect(within(sidebar()).getByRole("link", { name: "Home" }).className).toBe("nav-link");
  });

  it("lists the eight destinations, the settings link and the brand", () => {
    renderAt("/profile");
    const names = within(sidebar())
      .getAllByRole("link")
      .map((link) => link.getAttribute("aria-label") ?? link.textContent);
    expect(names).toEqual([
      "Tolvar home",
      "Home",
      "Tasks",
      "Brain Dump",
      "Journal",
      "Entities",
      "Focus",
      "Friends",
      "Tolvar",
      "Settings",
    ]);
    expect(within(sidebar()).getByRole("link", { name: "Settings" }).className).toBe("nav-link nav-settings active");
  });

  it("the bottom navigation has seven entries, no Entities, and marks Home only on /", () => {
    renderAt("/");
    const links = within(bottomNav()).getAllByRole("link");
    expect(links.map((link) => link.textContent)).toEqual(["Home", "Tasks", "Notes", "Journal", "Focus", "Friends", "Tolvar"]);
    expect(links[0].classList.contains("active")).toBe(true);
    expect(links.slice(1).some((link) => link.classList.contains("active"))).toBe(false);
  });

  it("with no requests shows no count dot and a plain bell", () => {
    renderAt("/friends");
    expect(document.querySelector(".count-dot")).toBeNull();
    expect(screen.getByRole("link", { name: "Notifications" }).getAttribute("title")).toBe("Notifications");
  });

  it("with three requests marks the friends links and the bell", () => {
    setUpUser({ incoming: requests(3) });
    renderAt("/");
    expect(within(sidebar()).getByLabelText("3 requests").textContent).toBe("3");
    expect(within(sidebar()).getByRole("link", { name: "Friends 3 requests" })).toBeTruthy();
    const bell = screen.getByRole("link", { name: "Notifications, 3 new" });
    expect(bell.querySelector(".count-dot")!.textContent).toBe("3");
    expect(within(bottomNav()).getByRole("link", { name: /Friends/ }).querySelector(".count-dot")!.textContent).toBe("3");
  });

  it("on / hides the title for screen readers and searches through the chat", async () => {
    renderAt("/");
    const heading = screen.getByRole("heading", { name: "Home" });
    expect(heading.className).toBe("sr-only");
    await userEvent.click(screen.getByRole("button", { name: "Search tasks, ideas, or ask Tolvar…" }));
    expect(currentPath()).toBe("/chat");
  });

  it("a skip link comes first and takes the keyboard to the main content", async () => {
    const user = userEvent.setup();
    renderAt("/tasks");
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("link", { name: "Skip to main content" }));
    await user.keyboard("{Enter}");
    expect(document.activeElement).toBe(screen.getByRole("main"));
  });

  it("when a move to another screen removed the focused control, the main content takes the focus", async () => {
    const user = userEvent.setup();
    renderAt("/");
    screen.getByRole("button", { name: "Search tasks, ideas, or ask Tolvar…" }).focus();
    await user.keyboard("{Enter}");
    expect(currentPath()).toBe("/chat");
    expect(document.activeElement).toBe(screen.getByRole("main"));
  });

  it("on /chat leaves the title area to the chat", () => {
    renderAt("/chat");
    expect(screen.queryByRole("heading")).toBeNull();
  });

  it("without a session shows no focus indicator", () => {
    renderAt("/");
    expect(screen.queryByRole("button", { name: /Focusing|Paused/ })).toBeNull();
    expect(document.querySelector(".main")!.className).toBe("main");
  });

  it("an active flight shows Focusing with the live clock, in the sidebar and the pill", async () => {
    setUpUser({ session: makeSession({ elapsedSeconds: 5 }) });
    renderAt("/tasks");
    setElapsed(61);
    const side = screen.getByTitle("Open focus session");
    expect(side.textContent).toBe("FocusingDraft the brief01:01");
    expect(side.querySelector(".live-dot")!.className).toBe("live-dot");
    const pill = screen.getByRole("button", { name: /^Focusing · Draft the brief/ });
    expect(pill.querySelector(".clock")!.textContent).toBe("01:01");
    expect(document.querySelector(".main")!.className).toBe("main has-focus");

    setElapsed(3725);
    expect(pill.querySelector(".clock")!.textContent).toBe("1:02:05");

    await userEvent.click(pill);
    expect(currentPath()).toBe("/focus");
  });

  it("a paused flight shows Paused, a still dot and its stored seconds", () => {
    setUpUser({ session: makeSession({ status: "paused", elapsedSeconds: 125 }) });
    renderAt("/");
    setElapsed(999);
    const side = screen.getByTitle("Open focus session");
    expect(side.querySelector(".xsmall")!.textContent).toBe("Paused");
    expect(side.querySelector(".live-dot")!.className).toBe("live-dot paused");
    expect(side.querySelector(".clock")!.textContent).toBe("02:05");
    expect(screen.getByRole("button", { name: /^Paused · Draft the brief 02:05$/ })).toBeTruthy();
  });

  it("on the focus page the pill is absent and the main column is night", async () => {
    setUpUser({ session: makeSession() });
    renderAt("/tasks");
    await userEvent.click(screen.getByTitle("Open focus session"));
    expect(currentPath()).toBe("/focus");
    expect(screen.queryByRole("button", { name: /^Focusing ·/ })).toBeNull();
    expect(document.querySelector(".main")!.className).toBe("main night has-focus");
  });

  /** The computer's own zone, as the engine names it. */
  const deviceZone = (zone: string) =>
    vi.spyOn(Intl.DateTimeFormat.prototype, "resolvedOptions").mockReturnValue({ timeZone: zone } as Intl.ResolvedDateTimeFormatOptions);

  it.each([
    ["the account's zone under another name", "UTC", "Etc/UTC", false],
    ["the account's zone, by its legacy name", "Asia/Kolkata", "Asia/Calcutta", false],
    ["the account's zone", "Europe/London", "Europe/London", false],
    ["another zone", "Europe/London", "Asia/Tokyo", true],
  ])("on a computer in %s (account %s, computer %s) the time zone is asked about: %s", (_, account, device, asked) => {
    deviceZone(device);
    setUpUser({ user: { ...makeUser(), timezone: account }, tzConfirmed: false });
    renderAt("/");
    expect(screen.queryByRole("dialog", { name: "time-zone prompt" }) !== null).toBe(asked);
  });

  it("asks for the name first, then the time zone", () => {
    deviceZone("Asia/Tokyo");
    setUpUser({ user: makeUser({ first_name: "Apple", last_name: " User " }), tzConfirmed: false });
    renderAt("/");
    expect(screen.getByRole("dialog", { name: "name prompt" })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "time-zone prompt" })).toBeNull();

    setStore({ user: makeUser({ first_name: "Grace", last_name: "Hopper" }) });
    expect(screen.queryByRole("dialog", { name: "name prompt" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "time-zone prompt" })).toBeTruthy();

    setStore({ tzConfirmed: true });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the store's notice as a toast and dismisses it through the store", async () => {
    renderAt("/");
    expect(screen.queryByRole("status")).toBeNull();
    setStore({ notice: "AI memory cleared." });
    expect(screen.getByRole("status").textContent).toBe("AI memory cleared.");
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(store().dismissNotice).toHaveBeenCalledTimes(1);
  });
});
