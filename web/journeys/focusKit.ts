// What the focus page's journeys share: the requests the test service saw,
// London dates, a seeded route, text and clock readers, and the page's own
// pieces for the current test's page and user.
import type { Locator, Page } from "playwright-core";
import { control, gotoSignedIn, type SignedIn } from "./harness";

export interface Recorded {
  method: string;
  path: string;
  body: Record<string, unknown> | null;
  status: number | null;
}

export async function requests(method: string, pattern: RegExp): Promise<Recorded[]> {
  const all = (await control("/requests", undefined, "GET")) as Recorded[];
  return all.filter((r) => r.method === method && pattern.test(r.path));
}

export const STOP = /^\/focus-sessions\/\d+\/stop$/;

export function londonDate(offsetDays = 0): string {
  const at = new Date(Date.now() + offsetDays * 86_400_000);
  return new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/London" }).format(at);
}

/** A streak of `days` days ending today. */
export function streakDays(days: number): Record<string, number> {
  return Object.fromEntries(Array.from({ length: days }, (_, i) => [londonDate(-i), 900]));
}

export const colomboToSingapore = {
  originCode: "CMB",
  originName: "Colombo",
  originLat: 7.1808,
  originLng: 79.8841,
  destinationCode: "SIN",
  destinationName: "Singapore",
  destinationLat: 1.3644,
  destinationLng: 103.9915,
};

/** The text of a region with its lines joined by single spaces. */
export async function textOf(locator: Locator): Promise<string> {
  return (await locator.innerText()).replace(/\s+/g, " ").trim();
}

/** Seconds of a clock text such as 01:05 or 1:02:05. */
export function seconds(clock: string): number {
  return clock.split(":").reduce((total, part) => total * 60 + Number(part), 0);
}

/** The focus page's pieces, on whatever page and user the test has at the moment. */
export function focusPage(current: () => { page: Page; user: SignedIn }) {
  const page = () => current().page;
  return {
    async seedFlight(active: Record<string, unknown>, extra: Record<string, unknown> = {}) {
      await control("/seed", { focus: [{ user: current().user.user.id, active, ...extra }] });
    },
    async openFocus(): Promise<void> {
      await gotoSignedIn(page(), current().user, "/focus");
      await page().getByRole("heading", { name: "Plan your flight" }).or(page().getByText("Working on")).waitFor();
    },
    routeSummary: () => page().getByRole("group", { name: "Selected route" }),
    destinations: () => page().getByRole("list", { name: "Destinations" }).getByRole("button"),
    cityButton: (name: string | RegExp) => page().getByRole("list", { name: "Destinations" }).getByRole("button", { name }),
    takeOff: () => page().getByRole("button", { name: "Take off" }),
    sideFocus: () => page().getByTitle("Open focus session"),
    timer: () => page().getByRole("timer"),
    async focusedSeconds(): Promise<number> {
      const text = await page().getByText(/ focused$/).innerText();
      return seconds(text.replace(" focused", ""));
    },
  };
}
