// Every screen at the widths the layout changes at: nothing may stick out of
// the window (the page never scrolls sideways) and no text may lie over
// another. One page per width walks the screens by client-side navigation,
// with long names and titles seeded so that squeezed rows show their faults;
// each screen is measured in a single page.evaluate.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { api, artefactPath, control, freshUser, gotoSignedIn, journeyEnv, registerUser, signInAgain, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";
const WIDTHS = [420, 760, 900, 1024, 1280, 1440];

const LONG_TASK = "Write the quarterly report for the board with every figure checked twice and the appendix on travel costs attached";
const LONGER_TASK = `${LONG_TASK}, then send it to the auditors, the treasurer and the two new members before the meeting on Friday`;
const STRANGER = { firstName: "Maximiliana", lastName: "Featherstonehaugh-Worthington", username: "maximiliana_featherstonehaugh" };

const browser = fileBrowser();
let user: SignedIn;
let ids: { task: number; note: number; entity: string };

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" }, { now: NOW });
  const friend = await registerUser({ firstName: "Bartholomew", lastName: "Longfellow-Smythe", timezone: "UTC" });
  const asker = await registerUser({ firstName: "Cornelius", lastName: "Vanderbilt-Ashworth", timezone: "UTC" });
  await registerUser({ ...STRANGER, timezone: "UTC" });
  const seeded = (await control("/seed", {
    friends: [{ a: user.user.id, b: friend.user.id }],
    friendRequests: [{ from: asker.user.id, to: user.user.id }],
    tasks: [
      { owner: user.user.id, title: LONG_TASK, dueDate: TODAY, dueTime: "09:00" },
      { owner: user.user.id, title: "Stretch", dueDate: TODAY, dueTime: "07:00", frequency: "weekly", daysOfWeek: "3" },
      ...["Call the bank", "Water the plants", "Book the dentist", "Pay rent", "Reply to Ada"].map((title, i) => ({
        owner: user.user.id,
        title,
        dueDate: TODAY,
        dueTime: `1${i}:30`,
      })),
      { owner: user.user.id, title: "Sort the photos" },
      { owner: friend.user.id, title: "Plan the long weekend away together", dueDate: TODAY, participants: [user.user.id] },
    ],
    focus: [{ user: user.user.id, days: { "2025-12-29": 1800, "2025-12-30": 2400 } }],
    notes: [{ owner: user.user.id, title: "Planning", body: "Board meeting next week\n- write the report" }],
    journal: [{ user: user.user.id, date: TODAY, body: "A long day of writing.", mood: 4 }],
    entities: [
      { user: user.user.id, name: "Professor Emerita Dr. Anneliese Wolkenstein-Harrington", type: "person", aliases: ["Anneliese", "The Professor"] },
      { user: user.user.id, name: "Thesis", type: "project", description: "The long one." },
    ],
  })) as { tasks: number[]; notes: number[]; entities: (number | string)[] };
  const token = (await signInAgain(user)).accessToken;
  await api(`/notes/${seeded.notes[0]}/tasks`, { method: "POST", body: { text: LONGER_TASK }, token });
  ids = { task: seeded.tasks[0], note: seeded.notes[0], entity: String(seeded.entities[0]) };
});

/** One screen, or one state of it: how to reach it and what shows it is ready. */
interface Screen {
  name: string;
  path?: string;
  ready: string;
  /** What to do on the screen once it is ready (open a dialog, search…). */
  act?: (page: Page) => Promise<void>;
  /** Extra demands, measured in the same evaluate as the general checks. */
  demands?: Demands;
}

interface Demands {
  /** Two elements side by side on one line, at least `gap` px apart. */
  row?: { first: string; second: string; gap: number };
  /** Two elements one above the other, at least `gap` px apart. */
  below?: { upper: string; lower: string; gap: number };
  /** Texts that must be fully in view: not cut by an ellipsis, an overflow or the window. */
  whole?: string[];
  /** Elements whose text stays on one line, cut with an ellipsis. */
  oneLine?: string[];
  /**
   * A picture drawn as the element's covering background: the part of it
   * (in the picture's own pixels) that must be in view, clear of `clearOf`.
   */
  picture?: { selector: string; size: [number, number]; subject: Box; clearOf: string };
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The friends page's landscape: its two planes and the near ends of their contrails.
const FRIENDS_PLANES: Box = { left: 560, top: 200, right: 1220, bottom: 320 };

const signedInScreens = (): Screen[] => [
  {
    name: "home",
    path: "/",
    ready: ".home-tasks .task-line",
    demands: { row: { first: ".home-more", second: ".anytime-link", gap: 12 } },
  },
  { name: "tasks", path: "/tasks", ready: ".task-row" },
  { name: "task editor", path: `/tasks/${ids.task}`, ready: ".form-layout .entity-chips, .form-layout .option-list" },
  { name: "new task", path: "/tasks/new", ready: ".form-layout" },
  { name: "notes", path: "/notes", ready: ".page-head h1" },
  {
    name: "note editor",
    path: `/notes/${ids.note}`,
    ready: ".dump-linked-item",
    demands: { oneLine: [".dump-linked-title"] },
  },
  {
    name: "journal, with the dictation message",
    path: "/journal",
    ready: ".journal-strip",
    // No microphone here: the press ends in the dictation's message.
    act: async (page) => {
      await page.getByRole("button", { name: "Dictate" }).click();
      await page.locator(".dictate-msg").waitFor();
    },
  },
  {
    name: "note editor, with the dictation message",
    path: `/notes/${ids.note}`,
    ready: ".dump-linked-item",
    act: async (page) => {
      await page.getByRole("button", { name: "Dictate" }).click();
      await page.locator(".dictate-msg").waitFor();
    },
  },
  { name: "entities", path: "/entities", ready: ".entity-open" },
  {
    name: "entities, the new entity dialog",
    ready: ".entity-open",
    act: async (page) => {
      await page.getByRole("button", { name: "Add", exact: true }).first().click();
      await page.getByRole("dialog", { name: "Track something new" }).waitFor();
    },
    demands: { below: { upper: ".dialog .dialog-body", lower: ".dialog .field-label", gap: 12 } },
  },
  {
    name: "entities, the detail sheet",
    path: `/entities?open=${ids.entity}`,
    ready: ".dialog .entity-detail",
  },
  {
    name: "friends, with a long name found",
    path: "/friends",
    ready: ".friends-list .person",
    act: async (page) => {
      await page.getByLabel("Username").fill(STRANGER.username);
      await page.getByRole("button", { name: "Search" }).click();
      await page.locator(".found").waitFor();
    },
    demands: {
      whole: ["Not connected yet"],
      picture: { selector: ".friends-scene", size: [1774, 887], subject: FRIENDS_PLANES, clearOf: ".friends-motto" },
    },
  },
  { name: "focus", path: "/focus", ready: ".focus-layout" },
  { name: "chat", path: "/chat", ready: ".chat" },
  { name: "notifications", path: "/notifications", ready: ".notice-row" },
  { name: "profile", path: "/profile", ready: ".profile-hero" },
];

const signedOutScreens: Screen[] = [
  { name: "sign-in", path: "/login", ready: ".auth-foot" },
  { name: "sign-up", path: "/signup", ready: "form" },
  { name: "forgot password", path: "/forgot", ready: "form" },
];

/** Moves the single-page app to `path` as its own links do. */
async function navigate(page: Page, path: string): Promise<void> {
  await page.evaluate((to) => {
    history.pushState(null, "", to);
    dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  }, path);
}

/**
 * Everything wrong with the layout as it stands: elements out of the window,
 * a page wider than the window, texts over one another, and the screen's own
 * demands. Texts are compared only within one layer (the page, or one fixed
 * element such as the bottom navigation, whose rows the page scrolls under);
 * with a modal dialog open only the dialog counts.
 */
function layoutProblems(demands: Demands): string[] {
  const problems: string[] = [];
  const width = document.documentElement.clientWidth;
  const name = (el: Element) => {
    const text = (el.textContent ?? "").trim().replace(/\s+/g, " ").slice(0, 40);
    const cls = typeof el.className === "string" && el.className ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
    return `<${el.localName}${cls}>${text ? ` “${text}”` : ""}`;
  };
  type Box = { left: number; top: number; right: number; bottom: number };
  const round = (b: Box) => `${Math.round(b.left)},${Math.round(b.top)}…${Math.round(b.right)},${Math.round(b.bottom)}`;
  const cut = (a: Box, b: Box): Box => ({
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  });
  const empty = (b: Box) => b.right - b.left <= 0.5 || b.bottom - b.top <= 0.5;
  /**
   * The box of `rect` left visible by overflow clipping: of `el`'s ancestors
   * (up to a fixed one) for an element's own box, and of `el` too for a text
   * inside it.
   */
  const visible = (el: Element, rect: Box, inside = false): Box => {
    let box = rect;
    for (let a = inside ? el : el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX !== "visible" || s.overflowY !== "visible") {
        const r = a.getBoundingClientRect();
        box = {
          left: s.overflowX !== "visible" ? Math.max(box.left, r.left) : box.left,
          right: s.overflowX !== "visible" ? Math.min(box.right, r.right) : box.right,
          top: s.overflowY !== "visible" ? Math.max(box.top, r.top) : box.top,
          bottom: s.overflowY !== "visible" ? Math.min(box.bottom, r.bottom) : box.bottom,
        };
      }
      if (s.position === "fixed") break;
    }
    return box;
  };
  const shown = (el: Element) => {
    for (let a: Element | null = el; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.display === "none" || s.visibility === "hidden" || s.opacity === "0") return false;
    }
    return true;
  };
  // A layer: the page, or an element raised over it (fixed, or placed with a z-index, as a pop-over).
  const layerOf = (el: Element): Element | null => {
    for (let a: Element | null = el; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.position === "fixed" || (s.position === "absolute" && s.zIndex !== "auto")) return a;
    }
    return null;
  };

  // The page itself.
  if (document.documentElement.scrollWidth > width) {
    problems.push(`the page is ${document.documentElement.scrollWidth} px wide in a ${width} px window`);
  }

  // Boxes that scroll sideways; only the tabs may.
  for (const el of document.body.querySelectorAll("*")) {
    const s = getComputedStyle(el);
    if (!["auto", "scroll"].includes(s.overflowX) || el.scrollWidth <= el.clientWidth + 1 || !shown(el)) continue;
    if (el.classList.contains("tabs")) continue;
    problems.push(`${name(el)} scrolls sideways: ${el.scrollWidth} px in ${el.clientWidth} px`);
  }

  // Elements out of the window, outermost only.
  const modal = document.querySelector('[aria-modal="true"]');
  const root = modal ?? document.body;
  const reported: Element[] = [];
  for (const el of root.querySelectorAll("*")) {
    if (reported.some((outer) => outer.contains(el))) continue;
    const r = el.getBoundingClientRect();
    if (r.width <= 1 || r.height <= 1 || !shown(el)) continue;
    const box = visible(el, r);
    if (empty(box)) continue;
    if (box.left < -1 || box.right > width + 1) {
      reported.push(el);
      problems.push(`${name(el)} spans x ${Math.round(box.left)}…${Math.round(box.right)} in a ${width} px window`);
    }
  }

  // Texts over texts.
  type Line = { el: Element; layer: Element | null; box: Box; text: string };
  const lines: Line[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? "";
    const el = node.parentElement;
    if (!el || text.trim() === "" || !shown(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const layer = layerOf(el);
    for (const rect of range.getClientRects()) {
      const box = visible(el, rect, true);
      if (!empty(box)) lines.push({ el, layer, box, text: text.trim().slice(0, 30) });
    }
  }
  for (let i = 0; i < lines.length; i += 1) {
    for (let j = i + 1; j < lines.length; j += 1) {
      const a = lines[i];
      const b = lines[j];
      if (a.el === b.el || a.layer !== b.layer) continue;
      const o = cut(a.box, b.box);
      if (o.right - o.left > 2 && o.bottom - o.top > 2) problems.push(`“${a.text}” lies over “${b.text}”`);
    }
  }

  // The screen's own demands.
  const one = (selector: string) => {
    const el = document.querySelector(selector);
    if (!el) problems.push(`${selector} is missing`);
    return el;
  };
  if (demands.row) {
    const a = one(demands.row.first);
    const b = one(demands.row.second);
    if (a && b) {
      const ra = a.getBoundingClientRect();
      const rb = b.getBoundingClientRect();
      const middle = (r: DOMRect) => (r.top + r.bottom) / 2;
      if (Math.abs(middle(ra) - middle(rb)) > 1 || rb.left - ra.right < demands.row.gap) {
        problems.push(
          `${demands.row.second} is ${Math.round(rb.left - ra.right)} px after ${demands.row.first} and ` +
            `${Math.round(middle(rb) - middle(ra))} px off its line`,
        );
      }
    }
  }
  if (demands.below) {
    const a = one(demands.below.upper);
    const b = one(demands.below.lower);
    if (a && b) {
      const gap = b.getBoundingClientRect().top - a.getBoundingClientRect().bottom;
      if (gap < demands.below.gap) problems.push(`${demands.below.lower} is ${Math.round(gap)} px below ${demands.below.upper}`);
    }
  }
  for (const wanted of demands.whole ?? []) {
    const finder = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    let found = false;
    for (let node = finder.nextNode(); node; node = finder.nextNode()) {
      const at = (node.textContent ?? "").indexOf(wanted);
      if (at < 0 || !node.parentElement) continue;
      found = true;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + wanted.length);
      const rect = range.getBoundingClientRect();
      const box = cut(visible(node.parentElement, rect, true), { left: 0, top: -Infinity, right: width, bottom: Infinity });
      if (box.right - box.left < rect.width - 1) problems.push(`“${wanted}” is cut: ${Math.round(box.right - box.left)} of ${Math.round(rect.width)} px in view`);
    }
    if (!found) problems.push(`“${wanted}” is missing`);
  }
  for (const selector of demands.oneLine ?? []) {
    const el = one(selector);
    if (!el) continue;
    const s = getComputedStyle(el);
    const lineHeight = Number.parseFloat(s.lineHeight) || Number.parseFloat(s.fontSize) * 1.5;
    if (el.getBoundingClientRect().height > lineHeight * 1.5) problems.push(`${selector} runs over more than one line`);
    if (s.textOverflow !== "ellipsis" || el.scrollWidth <= el.clientWidth) problems.push(`${selector} is not cut with an ellipsis`);
  }
  if (demands.picture) {
    const { selector, size, subject, clearOf } = demands.picture;
    const el = one(selector);
    const over = document.querySelector(clearOf);
    if (el && over) {
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      const [x, y] = s.backgroundPosition.split(",")[0].trim().split(/\s+/);
      if (!s.backgroundSize.startsWith("cover") || !x.endsWith("%") || !y.endsWith("%")) {
        problems.push(`${selector}: cannot read a background of ${s.backgroundSize} at ${s.backgroundPosition}`);
      } else {
        // "cover": scaled to fill the box, the overflow placed by the percentages.
        const scale = Math.max(r.width / size[0], r.height / size[1]);
        const offX = ((r.width - size[0] * scale) * Number.parseFloat(x)) / 100;
        const offY = ((r.height - size[1] * scale) * Number.parseFloat(y)) / 100;
        const onScreen = (b: Box): Box => ({
          left: r.left + offX + b.left * scale,
          top: r.top + offY + b.top * scale,
          right: r.left + offX + b.right * scale,
          bottom: r.top + offY + b.bottom * scale,
        });
        const shownPart = cut(onScreen(subject), r);
        const whole = onScreen(subject);
        if (shownPart.right - shownPart.left < whole.right - whole.left - 1 || shownPart.bottom - shownPart.top < whole.bottom - whole.top - 1) {
          problems.push(`${selector} shows ${round(shownPart)} of its subject at ${round(whole)}`);
        }
        const text = over.getBoundingClientRect();
        const covered = cut(text, whole);
        if (!empty(covered)) problems.push(`${clearOf} lies over the subject of ${selector}`);
      }
    }
  }
  return problems;
}

async function check(page: Page, screen: Screen, width: number): Promise<string[]> {
  if (screen.path) await navigate(page, screen.path);
  await page.locator(screen.ready).first().waitFor();
  await page.waitForFunction(() => document.querySelector(".skeleton") === null);
  if (screen.act) await screen.act(page);
  const problems = await page.evaluate(layoutProblems, screen.demands ?? {});
  if (problems.length > 0) await page.screenshot({ path: artefactPath(`screens-${width}-${screen.name.replace(/\W+/g, "-")}.png`), fullPage: true });
  return problems.map((problem) => `${screen.name}: ${problem}`);
}

describe("every screen at each width", () => {
  it.each(WIDTHS)("at %i px nothing sticks out and no text lies over another", async (width) => {
    const problems: string[] = [];

    const { page } = await browser.open({ width, height: 820, reducedMotion: "reduce" });
    await page.clock.setFixedTime(new Date(NOW));
    await gotoSignedIn(page, user, "/");
    for (const screen of signedInScreens()) {
      problems.push(...(await check(page, screen, width)));
      // Leave dialogs and messages behind before the next screen.
      await page.keyboard.press("Escape");
    }

    const out = await browser.open({ width, height: 820, reducedMotion: "reduce" });
    await out.page.goto(`${journeyEnv().appUrl}/welcome`);
    problems.push(...(await check(out.page, { name: "welcome", ready: ".steps" }, width)));
    await out.page.evaluate(() => localStorage.setItem("tolvar.onboarded", "1"));
    await out.page.goto(`${journeyEnv().appUrl}/login`);
    for (const screen of signedOutScreens) problems.push(...(await check(out.page, screen, width)));

    expect(problems).toEqual([]);
  });
});
