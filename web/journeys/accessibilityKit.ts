// What assistive technology meets on every screen: axe-core (the npm
// package's own bundle, injected into the page) runs on each screen state —
// signed in with data on every screen, the dialogs open, the account menu
// open, the sign-in pages — at one width per test file (the rail width and
// full width: accessibilityRail.test.ts, accessibilityFull.test.ts, so the
// two long journeys run side by side). No critical or serious finding may
// remain, apart from the few names the product's own markup fixes, each listed
// below with its reason. The findings of every run are written to
// web/test-results/ as a table.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath, control, freshUser, gotoSignedIn, journeyEnv, registerUser, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";
let user: SignedIn;
let ids: { task: number; note: number; entity: string };

async function seedScreens(): Promise<void> {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" }, { now: NOW });
  const friend = await registerUser({ firstName: "Alan", lastName: "Turing", timezone: "UTC" });
  const asker = await registerUser({ firstName: "Ada", lastName: "Byron", timezone: "UTC" });
  const seeded = (await control("/seed", {
    friends: [{ a: user.user.id, b: friend.user.id }],
    friendRequests: [{ from: asker.user.id, to: user.user.id }],
    tasks: [
      { owner: user.user.id, title: "Write the report", dueDate: TODAY, dueTime: "09:00", reminderTime: "08:45" },
      { owner: user.user.id, title: "Stretch", dueDate: TODAY, dueTime: "07:00", frequency: "weekly", daysOfWeek: "3" },
      { owner: user.user.id, title: "Call the bank", dueDate: TODAY, dueTime: "11:30", status: "Completed" },
      { owner: user.user.id, title: "Sort the photos" },
      { owner: friend.user.id, title: "Plan the weekend", dueDate: TODAY, participants: [user.user.id] },
    ],
    focus: [{ user: user.user.id, days: { "2025-12-29": 1800, "2025-12-30": 2400 } }],
    notes: [{ owner: user.user.id, title: "Planning", body: "Board meeting next week\n- write the report" }],
    journal: [
      { user: user.user.id, date: TODAY, body: "A long day of writing.", mood: 4 },
      { user: user.user.id, date: "2025-12-30", body: "Quiet day.", mood: 2 },
    ],
    entities: [
      { user: user.user.id, name: "Anneliese", type: "person", aliases: ["The Professor"] },
      { user: user.user.id, name: "Thesis", type: "project", description: "The long one." },
    ],
  })) as { tasks: number[]; notes: number[]; entities: (number | string)[] };
  ids = { task: seeded.tasks[0], note: seeded.notes[0], entity: String(seeded.entities[0]) };
}

/** One screen state: how to reach it and what shows it is ready. */
interface Screen {
  name: string;
  path?: string;
  ready: string;
  /** What to do once it is ready (open a dialog, a menu…). */
  act?: (page: Page) => Promise<void>;
}

async function openDialog(page: Page, button: string | RegExp, dialog: string | RegExp): Promise<void> {
  await page.getByRole("button", { name: button, exact: typeof button === "string" }).first().click();
  await page.getByRole("dialog", { name: dialog }).waitFor();
}

const signedInScreens = (): Screen[] => [
  { name: "home", path: "/", ready: ".home-tasks .task-line" },
  {
    name: "home, account menu open",
    ready: ".home-tasks .task-line",
    act: async (page) => {
      await page.locator(".account-btn").click();
      await page.locator(".menu").waitFor();
    },
  },
  { name: "tasks", path: "/tasks", ready: ".task-row" },
  { name: "new task", path: "/tasks/new", ready: ".form-layout" },
  { name: "task editor", path: `/tasks/${ids.task}`, ready: ".form-layout .option-list, .form-layout .entity-chips" },
  {
    name: "task editor, link entities",
    ready: ".form-layout",
    act: (page) => openDialog(page, "Add", "Link entities"),
  },
  {
    name: "task editor, delete dialog",
    ready: ".form-layout",
    act: (page) => openDialog(page, "Delete", "Delete this task?"),
  },
  {
    name: "repeating task, delete dialog",
    path: "/tasks",
    ready: ".task-row",
    act: async (page) => {
      await page.locator(".task-open", { hasText: "Stretch" }).click();
      await page.locator(".form-layout").waitFor();
      await openDialog(page, "Delete", "Delete recurring task");
    },
  },
  { name: "notes", path: "/notes", ready: ".page-head h1" },
  { name: "note editor", path: `/notes/${ids.note}`, ready: ".dump-paper" },
  { name: "journal", path: "/journal", ready: ".journal-strip" },
  {
    name: "journal, delete dialog",
    ready: ".journal-strip",
    act: (page) => openDialog(page, "Delete entry", "Delete this entry?"),
  },
  { name: "entities", path: "/entities", ready: ".entity-open" },
  {
    name: "entities, new entity dialog",
    ready: ".entity-open",
    act: (page) => openDialog(page, "Add", "Track something new"),
  },
  { name: "entities, detail sheet", path: `/entities?open=${ids.entity}`, ready: ".dialog .entity-detail" },
  { name: "focus", path: "/focus", ready: ".focus-layout" },
  { name: "friends", path: "/friends", ready: ".friends-list .person" },
  {
    name: "friends, remove dialog",
    ready: ".friends-list .person",
    act: async (page) => {
      await page.getByRole("tab", { name: /^Friends/ }).click();
      await openDialog(page, "Remove", "Remove friend?");
    },
  },
  { name: "chat", path: "/chat", ready: ".chat" },
  { name: "notifications", path: "/notifications", ready: ".notice-row" },
  { name: "profile", path: "/profile", ready: ".profile-hero" },
  {
    name: "profile, clear memory dialog",
    ready: ".profile-hero",
    act: (page) => openDialog(page, "Clear AI memory", "Clear AI memory?"),
  },
  {
    name: "profile, delete account dialog",
    ready: ".profile-hero",
    act: (page) => openDialog(page, "Delete account", "Delete your account?"),
  },
];

/** Moves the single-page app to `path` as its own links do. */
async function navigate(page: Page, path: string): Promise<void> {
  await page.evaluate((to) => {
    history.pushState(null, "", to);
    dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
  }, path);
}

interface Finding {
  screen: string;
  rule: string;
  impact: string;
  target: string;
  text: string;
}

/**
 * Names the product's own markup fixes and the client keeps: a finding of
 * this rule on an element matching the selector is not counted.
 */
const kept: readonly { rule: string; target: RegExp; why: string }[] = [
  {
    rule: "label-content-name-mismatch",
    target: /(^|[ >])\.brand$|\.topbar-brand$/,
    why: 'the brand links are named "Tolvar home", a fuller name than the word mark "TolvarAI" they show',
  },
  {
    rule: "label-content-name-mismatch",
    target: /\.day\b|\.today$|\.journal-strip-day|\.is-today$|button\[aria-label="(Mon|Tue|Wed|Thu|Fri|Sat|Sun|Yesterday|Today)/,
    why: 'the day buttons of the week and journal strips are named by the full date ("Wednesday, December 31 (today)", "Yesterday, has an entry") while they show "Wed 31"',
  },
];

function isKept(finding: Finding): boolean {
  return kept.some((entry) => entry.rule === finding.rule && entry.target.test(finding.target));
}

async function audit(page: Page, screen: string): Promise<Finding[]> {
  // Evaluated through the driver, which the page's script policy does not govern.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (ctx: unknown, opts: unknown) => Promise<{ violations: unknown[] }> } }).axe;
    const result = await axe.run(document, {
      resultTypes: ["violations"],
      // The name-in-label check is on as well: a control's visible text must
      // be part of its name, so that speech users can say what they see.
      rules: { "label-content-name-mismatch": { enabled: true } },
    });
    return result.violations as {
      id: string;
      impact: string | null;
      nodes: { target: unknown[]; html: string; any: { data?: unknown }[] }[];
    }[];
  });
  return violations.flatMap((v) =>
    v.nodes.map((node) => ({
      screen,
      rule: v.id,
      impact: v.impact ?? "",
      target: node.target.map(String).join(" "),
      text: `${node.html.slice(0, 100)} ${JSON.stringify(node.any[0]?.data ?? "")}`,
    })),
  );
}

async function visit(page: Page, screen: Screen, width: number): Promise<Finding[]> {
  if (screen.path) await navigate(page, screen.path);
  await page.locator(screen.ready).first().waitFor();
  await page.waitForFunction(() => document.querySelector(".skeleton") === null);
  if (screen.act) {
    await screen.act(page).catch(async (error: unknown) => {
      await page.screenshot({ path: artefactPath(`accessibility-${screen.name.replace(/\W+/g, "-")}.png`) });
      throw error;
    });
  }
  // A picture of each state, to look over what a change of the shared style reaches.
  await page.screenshot({ path: artefactPath(`accessibility-${width}-${screen.name.replace(/\W+/g, "-")}.png`) });
  return audit(page, screen.name);
}

/** The findings as a table, one row per screen and rule, with how many elements. */
function table(findings: Finding[]): string {
  const rows = new Map<string, number>();
  for (const f of findings) {
    const key = `| ${f.screen} | ${f.rule} | ${f.impact} |`;
    rows.set(key, (rows.get(key) ?? 0) + 1);
  }
  return ["| screen | rule | impact | elements |", "|---|---|---|---|", ...[...rows].map(([key, n]) => `${key} ${n} |`)].join("\n");
}

/** The file's one journey: every screen state at `width` px, with the data its screens show seeded before it. */
export function auditEveryScreenAt(width: number): void {
  const browser = fileBrowser();
  beforeEach(seedScreens);
  describe("accessibility of every screen state", () => {
    it(`at ${width} px no critical or serious finding remains`, { timeout: 240_000 }, async () => {
      const findings: Finding[] = [];
      const { page } = await browser.open({ width, height: 820, reducedMotion: "reduce" });
      await page.clock.setFixedTime(new Date(NOW));

      // The first-run prompts of the signed-in frame.
      const prompted = await registerUser({ firstName: "Grace", lastName: "Hopper", timezone: "Asia/Tokyo" });
      await gotoSignedIn(page, prompted, "/", { tzConfirmed: false });
      await page.getByRole("dialog", { name: "Confirm your timezone" }).waitFor();
      findings.push(...(await audit(page, "time-zone prompt")));

      await gotoSignedIn(page, user, "/");
      for (const screen of signedInScreens()) {
        findings.push(...(await visit(page, screen, width)));
        await page.keyboard.press("Escape");
        await page.locator(".dialog").waitFor({ state: "detached" });
      }

      const out = await browser.open({ width, height: 820, reducedMotion: "reduce" });
      await out.page.goto(`${journeyEnv().appUrl}/welcome`);
      findings.push(...(await visit(out.page, { name: "welcome", ready: ".steps" }, width)));
      await out.page.evaluate(() => localStorage.setItem("tolvar.onboarded", "1"));
      await out.page.goto(`${journeyEnv().appUrl}/login`);
      for (const screen of [
        { name: "sign-in", path: "/login", ready: ".auth-foot" },
        { name: "sign-up", path: "/signup", ready: "form" },
        { name: "forgot password", path: "/forgot", ready: "form" },
      ]) {
        findings.push(...(await visit(out.page, screen, width)));
      }

      const serious = findings.filter((f) => f.impact === "critical" || f.impact === "serious");
      writeFileSync(artefactPath(`accessibility-${width}.md`), `${table(findings)}\n\n${JSON.stringify(serious, null, 1)}\n`);
      expect(serious.filter((f) => !isKept(f)).map((f) => `${f.screen}: ${f.rule} (${f.impact}) ${f.target}`)).toEqual([]);
    });
  });
}
