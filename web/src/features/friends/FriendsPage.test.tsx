// The Friends page against a stand-in store whose lists and actions a test
// sets: the search, the tabs and their rows, the board, and the failures.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import type { FocusPart } from "../../store";
import { ApiError, type Friend, type FriendRequest, type LeaderboardEntry } from "../../api";
import { deferred } from "../../../tests/support/store";
import { setStore, setUpUser, store } from "../../../tests/support/standInStore";
import { FriendsPage } from "./FriendsPage";
import { boardRows, friendsSinceLabel, lookupQuery, readLookup, relationshipLabel } from "./friendsMeta";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

function Where() {
  return <div aria-label="where">{useLocation().pathname}</div>;
}

function renderPage() {
  return render(
    <MemoryRouter initialEntries={["/friends"]}>
      <Routes>
        <Route path="/friends" element={<FriendsPage />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const friend = (userId: number, firstName: string, friendsSince: string | null = "2025-03-10T12:00:00Z"): Friend => ({
  userId,
  firstName,
  lastName: "Lee",
  friendsSince,
});
const request = (id: number, first: string, side: "requester" | "addressee"): FriendRequest =>
  ({ id, [side]: { firstName: first, lastName: "Park" } }) as unknown as FriendRequest;
const entry = (rank: number, displayName: string, totalSeconds: number, isCurrentUser = false): LeaderboardEntry => ({
  userId: rank * 10,
  rank,
  displayName,
  totalSeconds,
  isCurrentUser,
});

const tab = (name: RegExp) => screen.getByRole("tab", { name });
const selectedTab = () => screen.getAllByRole("tab").find((t) => t.getAttribute("aria-selected") === "true")?.firstChild?.textContent;
const foundLine = () => document.querySelector(".found .person-sub")?.textContent;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

/** The store's focus loads, with the board's own in the given state. */
const boardPart = (leaderboard: FocusPart) => ({ active: { loaded: true, error: null }, streak: { loaded: true, error: null }, leaderboard });

beforeEach(() => {
  setUpUser({
    friendsLoaded: true,
    focusLoaded: true,
    focusParts: boardPart({ loaded: true, error: null }),
    friends: [],
    incoming: [],
    outgoing: [],
    leaderboard: [],
  });
});


/** Disabled, or busy: a busy button keeps its focus but ignores presses. */
const inactive = (el: HTMLElement) => (el as HTMLButtonElement).disabled || el.getAttribute("aria-disabled") === "true";

describe("the small readers", () => {
  it.each([
    ["none", "Not connected yet"],
    ["self", "That’s you"],
    ["pending_incoming", "Wants to be your friend"],
    ["blocked_by_them", "blocked by them"],
    ["toString", "toString"],
  ])("relationship %j reads %j", (relationship, label) => {
    expect(relationshipLabel(relationship)).toBe(label);
  });

  it.each([
    [null, "Friends"],
    [undefined, "Friends"],
    ["", "Friends"],
    ["someday", "Friends"],
    [42, "Friends"],
    ["2025-03-10T12:00:00Z", "Friends since Mar 2025"],
  ])("friendsSince %j reads %j", (since, label) => {
    expect(friendsSinceLabel(since)).toBe(label);
  });

  it.each([
    ["  @ann ", "ann"],
    ["@", ""],
    ["   ", ""],
    ["@@ann", "@ann"],
    ["@ ann", " ann"],
    ["bo", "bo"],
  ])("the query of %j is %j", (text, query) => {
    expect(lookupQuery(text)).toBe(query);
  });

  it("board rows: zero left out, service order kept, at most five", () => {
    const entries = [entry(1, "A", 600), entry(2, "Zero", 0), ...[2, 3, 4, 5, 6, 7].map((r) => entry(r, `P${r}`, 60))];
    expect(boardRows(entries).map((e) => e.displayName)).toEqual(["A", "P2", "P3", "P4", "P5"]);
  });

  it("a lookup reply that is no object, or lacks a relationship, reads safely", () => {
    expect(readLookup("nope")).toBeNull();
    expect(readLookup(null)).toBeNull();
    expect(readLookup({ username: "bo", relationship: 3 })).toMatchObject({ firstName: "", username: "bo", relationship: "" });
  });
});

describe("the first tab", () => {
  it("opens on Requests, in alert style, when requests wait", () => {
    setStore({ incoming: [request(1, "Cy", "requester")], friends: [friend(8, "Bo")] });
    renderPage();
    expect(selectedTab()).toBe("Requests");
    expect(tab(/^Requests/).querySelector(".tab-count")!.className).toBe("tab-count alert-count");
    expect(screen.getByText("Wants to be your friend")).toBeTruthy();
  });

  it("opens on Friends otherwise, and later requests do not switch it", () => {
    setStore({ friends: [friend(8, "Bo", null)] });
    renderPage();
    expect(selectedTab()).toBe("Friends");
    expect(document.querySelector(".person .person-sub")!.textContent).toBe("Friends");
    setStore({ incoming: [request(1, "Cy", "requester")] });
    expect(selectedTab()).toBe("Friends");
    expect(tab(/^Requests/).textContent).toBe("Requests1");
  });

  it("applies the rule when lists that were not loaded arrive", async () => {
    setStore({ friendsLoaded: false });
    renderPage();
    expect(selectedTab()).toBe("Friends");
    await waitFor(() => expect(store().refreshFriends).toHaveBeenCalledTimes(1));
    setStore({ friendsLoaded: true, incoming: [request(1, "Cy", "requester")] });
    expect(selectedTab()).toBe("Requests");
  });
});

describe("search and add", () => {
  it("looks up the trimmed name without its @; a lone @ and a blank box do nothing", async () => {
    const user = userEvent.setup();
    renderPage();
    const box = screen.getByLabelText("Username");
    expect(button("Search").disabled).toBe(true);
    await user.type(box, "   ");
    expect(button("Search").disabled).toBe(true);
    await user.clear(box);
    await user.type(box, "@{Enter}");
    expect(store().lookupFriend).not.toHaveBeenCalled();
    await user.clear(box);
    await user.type(box, "  @ann {Enter}");
    expect(store().lookupFriend).toHaveBeenCalledWith("ann");
  });

  it.each([
    [{ firstName: "Ann", lastName: "Lee", username: "ann", relationship: "self" }, "@ann · That’s you", null],
    [{ firstName: "Bo", lastName: "Kim", username: "bo", relationship: "friends" }, "@bo · Already friends", null],
    [{ firstName: "Cy", lastName: "Park", username: "cy", relationship: "pending_incoming" }, "@cy · Wants to be your friend", "Review"],
    [{ firstName: "Di", lastName: "Ng", username: "di", relationship: "muted_by_you" }, "@di · muted by you", null],
    [{ firstName: "Ed", username: "ed" }, "@ed", null],
  ])("a found %j", async (reply, line, action) => {
    vi.mocked(store().lookupFriend).mockResolvedValueOnce(reply as never);
    const user = userEvent.setup();
    renderPage();
    await user.type(screen.getByLabelText("Username"), "x{Enter}");
    await waitFor(() => expect(foundLine()).toBe(line));
    const buttons = within(document.querySelector(".found") as HTMLElement).queryAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(action ? [action] : []);
    if (action === "Review") {
      await user.click(buttons[0]);
      expect(selectedTab()).toBe("Requests");
    }
  });

  it("a found user with megabyte-long texts shows them cut", async () => {
    const huge = (c: string) => c.repeat(1_000_000);
    vi.mocked(store().lookupFriend).mockResolvedValueOnce({
      firstName: huge("F"),
      lastName: "Lee",
      username: huge("u"),
      relationship: huge("r"),
    } as never);
    const user = userEvent.setup();
    renderPage();
    await user.type(screen.getByLabelText("Username"), "x{Enter}");
    await waitFor(() => expect(document.querySelector(".found")).not.toBeNull());
    const found = document.querySelector(".found") as HTMLElement;
    expect(found.querySelector(".person-name")!.textContent!.length).toBeLessThanOrEqual(100);
    expect(found.textContent!.length).toBeLessThan(1000);
  });

  it("a failed search removes the earlier result; a reply that is no object does too", async () => {
    const lookup = vi.mocked(store().lookupFriend);
    lookup.mockResolvedValueOnce({ firstName: "Bo", lastName: "Kim", username: "bo", relationship: "none" });
    lookup.mockRejectedValueOnce(new ApiError("No one has that username.", 404));
    lookup.mockResolvedValueOnce("<html>" as never);
    const user = userEvent.setup();
    renderPage();
    await user.type(screen.getByLabelText("Username"), "bo{Enter}");
    await waitFor(() => expect(foundLine()).toBe("@bo · Not connected yet"));
    await user.type(screen.getByLabelText("Username"), "x{Enter}");
    expect((await screen.findByRole("alert")).textContent).toBe("No one has that username.");
    expect(document.querySelector(".found")).toBeNull();
    await user.type(screen.getByLabelText("Username"), "y{Enter}");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("No one has that username"));
    expect(document.querySelector(".found")).toBeNull();
  });

  it("Add: a failure shows beside the row; a successful retry clears it and reads Request sent", async () => {
    vi.mocked(store().lookupFriend).mockResolvedValueOnce({ firstName: "Bo", lastName: "Kim", username: "bo", relationship: "none" });
    const send = vi.mocked(store().sendFriendRequest);
    send.mockRejectedValueOnce(new ApiError("Could not reach Tolvar. Check your connection and try again.", 0));
    const user = userEvent.setup();
    renderPage();
    await user.type(screen.getByLabelText("Username"), "bo{Enter}");
    await user.click(await screen.findByRole("button", { name: "Add" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not reach Tolvar. Check your connection and try again.");
    expect(foundLine()).toBe("@bo · Not connected yet");

    const second = deferred();
    send.mockReturnValueOnce(second.promise);
    await user.click(button("Add"));
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => {
      setStore({ outgoing: [request(5, "Bo", "addressee")] });
      second.resolve();
    });
    expect(foundLine()).toBe("@bo · Request sent");
    expect(screen.queryByRole("button", { name: "Add" })).toBeNull();
    expect(send).toHaveBeenLastCalledWith("bo");
    expect(tab(/^Sent/).textContent).toBe("Sent1");
  });
});

describe("answering requests", () => {
  it("each row stays busy until its own call ends", async () => {
    const first = deferred();
    const second = deferred();
    vi.mocked(store().acceptRequest).mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    setStore({ incoming: [request(1, "Cy", "requester"), request(2, "Di", "requester")] });
    const user = userEvent.setup();
    renderPage();
    const rows = () => [...document.querySelectorAll(".person")] as HTMLElement[];
    const accept = (i: number) => within(rows()[i]).getByRole("button", { name: "Accept" }) as HTMLButtonElement;
    const decline = (i: number) => within(rows()[i]).getByRole("button", { name: "Decline" }) as HTMLButtonElement;

    await user.click(accept(0));
    await user.click(accept(1));
    expect([inactive(accept(0)), inactive(decline(0)), inactive(accept(1)), inactive(decline(1))]).toEqual([true, true, true, true]);
    await act(async () => second.resolve());
    expect([inactive(accept(0)), inactive(decline(0)), inactive(accept(1))]).toEqual([true, true, false]);
    await act(async () => first.resolve());
    expect(inactive(accept(0))).toBe(false);
    expect(store().acceptRequest).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["Decline", "rejectRequest", "requests", "requester"],
    ["Cancel request", "cancelRequest", "sent", "addressee"],
  ] as const)("%s calls %s; a failure shows above the list and the next try clears it", async (label, action, tabId, side) => {
    vi.mocked(store()[action]).mockRejectedValueOnce(new Error(""));
    setStore({ [tabId === "requests" ? "incoming" : "outgoing"]: [request(7, "Cy", side)] });
    const user = userEvent.setup();
    renderPage();
    if (tabId === "sent") await user.click(tab(/^Sent/));
    await user.click(button(label));
    expect((await screen.findByRole("alert")).textContent).toBe("That didn’t go through. Try again.");
    await user.click(button(label));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(store()[action]).toHaveBeenCalledWith(7);
  });
});

describe("removing a friend", () => {
  it("a failed removal keeps the dialog; Escape and Cancel do nothing while it runs", async () => {
    const unfriend = vi.mocked(store().unfriend);
    unfriend.mockRejectedValueOnce(new ApiError("You are not friends.", 404));
    setStore({ friends: [friend(8, "Bo")] });
    const user = userEvent.setup();
    renderPage();
    expect(screen.getByText("Friends since Mar 2025")).toBeTruthy();
    await user.click(button("Remove"));
    const dialog = screen.getByRole("dialog", { name: "Remove friend?" });
    expect(within(dialog).getByText("You and Bo Lee will no longer be able to share tasks. You can send a new request later.")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Remove" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe("You are not friends.");

    const running = deferred();
    unfriend.mockReturnValueOnce(running.promise);
    await user.click(within(dialog).getByRole("button", { name: "Remove" }));
    await user.keyboard("{Escape}");
    expect((within(dialog).getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => running.resolve());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(unfriend).toHaveBeenLastCalledWith(8);
  });

  it("Find a friend puts the focus in the search box", async () => {
    const user = userEvent.setup();
    renderPage();
    await user.click(button("Find a friend"));
    expect(document.activeElement).toBe(screen.getByLabelText("Username"));
  });
});

describe("the board", () => {
  it("shows five rows with time, top ranks and the user's own row", () => {
    setStore({
      leaderboard: [
        entry(1, "Ann", 5400),
        entry(2, "Nobody", 0),
        entry(2, "Bo", 3600, true),
        ...[3, 4, 5, 6, 7].map((r) => entry(r, `P${r}`, 600)),
      ],
    });
    renderPage();
    const rows = [...document.querySelectorAll(".board-row")] as HTMLElement[];
    expect(rows.map((r) => r.textContent)).toEqual(["1Ann1h 30m", "2Bo · you1h", "3P310m", "4P410m", "5P510m"]);
    expect(rows.map((r) => r.querySelector(".board-rank")!.className)).toEqual([
      "board-rank top",
      "board-rank top",
      "board-rank top",
      "board-rank",
      "board-rank",
    ]);
    expect(rows[1].className).toBe("list-row board-row me");
    expect(rows[1].querySelector(".grow")!.getAttribute("title")).toBe("Bo");
  });

  it("only zero entries: the empty board, and Plan a flight opens /focus", async () => {
    setStore({ leaderboard: [entry(1, "Ann", 0, true)] });
    const user = userEvent.setup();
    renderPage();
    expect(screen.getByRole("heading", { level: 3, name: "Your board starts here" })).toBeTruthy();
    expect(document.querySelector(".illo-trophy img")!.getAttribute("src")).toBe("/trophy.png");
    await user.click(button("Plan a flight"));
    expect(screen.getByLabelText("where").textContent).toBe("/focus");
  });
});

describe("lists and board that never loaded", () => {
  it("load once; a failure shows its text and Try again in place of the skeletons", async () => {
    setStore({ friendsLoaded: false, focusLoaded: false, focusParts: boardPart({ loaded: false, error: null }) });
    vi.mocked(store().refreshFriends).mockRejectedValueOnce(new ApiError("Could not reach Tolvar. Check your connection and try again.", 0));
    // As the store does: the board's load records its failure (without text), then the action fails.
    vi.mocked(store().refreshFocus)
      .mockImplementationOnce(async () => {
        setStore({ focusParts: boardPart({ loaded: false, error: "" }) });
        throw new Error("");
      })
      .mockImplementationOnce(async () => setStore({ focusParts: boardPart({ loaded: false, error: null }) }));
    const user = userEvent.setup();
    renderPage();
    await waitFor(() => expect(screen.getAllByRole("alert")).toHaveLength(2));
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      "Could not reach Tolvar. Check your connection and try again.",
      "Could not load this week’s focus",
    ]);
    const [friendsRetry, boardRetry] = screen.getAllByRole("button", { name: "Try again" });
    await user.click(friendsRetry);
    await user.click(boardRetry);
    await waitFor(() => expect(screen.queryAllByRole("alert")).toHaveLength(0));
    expect(store().refreshFriends).toHaveBeenCalledTimes(2);
    expect(store().refreshFocus).toHaveBeenCalledTimes(2);
    expect(screen.getAllByLabelText("Loading")).toHaveLength(2);
    setStore({ friendsLoaded: true, focusLoaded: true, focusParts: boardPart({ loaded: true, error: null }) });
    expect(screen.getByText("No friends yet")).toBeTruthy();
  });

  it("loads nothing when the store already has both", () => {
    renderPage();
    expect(store().refreshFriends).not.toHaveBeenCalled();
    expect(store().refreshFocus).not.toHaveBeenCalled();
  });
});
