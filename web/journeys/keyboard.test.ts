// The keyboard alone: where the focus lands after the moves that replace what
// had it, that the focused control is never under the sticky top bar, and
// that every focused control shows an outline that differs from its resting
// look by at least 3:1 on all four sides (compared pixel by pixel on
// screenshots, so an outline cut by a clipping parent fails).
import { inflateSync } from "node:zlib";
import { beforeEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { control, freshUser, gotoSignedIn, journeyEnv, pathOf, registerUser, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" }, { now: NOW });
  const asker = await registerUser({ firstName: "Ada", lastName: "Byron", timezone: "UTC" });
  await control("/seed", {
    friendRequests: [{ from: asker.user.id, to: user.user.id }],
    tasks: [
      { owner: user.user.id, title: "Write the report", dueDate: TODAY, dueTime: "09:00" },
      ...Array.from({ length: 12 }, (_, i) => ({ owner: user.user.id, title: `Errand ${i + 1}`, dueDate: TODAY, dueTime: `1${i % 10}:15` })),
    ],
    notes: [{ owner: user.user.id, title: "Planning", body: "Board meeting next week" }],
    journal: [
      { user: user.user.id, date: TODAY, body: "A long day of writing.", mood: 4 },
      { user: user.user.id, date: "2025-12-30", body: "Quiet day.", mood: 2 },
    ],
    entities: [
      { user: user.user.id, name: "Anneliese", type: "person" },
      { user: user.user.id, name: "Thesis", type: "project" },
    ],
  });
  await control("/journal-link", { user: user.user.id, date: TODAY, entity: "Anneliese" });
});

/** A page at the service's fixed day. */
async function open(width: number, height = 820): Promise<Page> {
  const { page } = await browser.open({ width, height, reducedMotion: "reduce" });
  await page.clock.setFixedTime(new Date(NOW));
  return page;
}

interface Place {
  /** The focused element: tag, class and text, for messages. */
  what: string;
  /** It is the main content or lies inside it. */
  inContent: boolean;
}

function focusPlace(page: Page): Promise<Place> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    const content = document.getElementById("content");
    return {
      what: el ? `${el.tagName.toLowerCase()}.${el.className} ${(el.textContent ?? "").trim().slice(0, 40)}` : "nothing",
      inContent: !!el && !!content && content.contains(el),
    };
  });
}

/** Where the focus is now, and where the next Tab takes it. */
async function landing(page: Page): Promise<{ now: Place; next: Place }> {
  const now = await focusPlace(page);
  await page.keyboard.press("Tab");
  return { now, next: await focusPlace(page) };
}

describe("where the focus lands", () => {
  it("after signing in, the new screen's content has it and the next Tab goes on into it", async () => {
    const page = await open(1280);
    await page.goto(`${journeyEnv().appUrl}/welcome`);
    await page.evaluate((id) => {
      localStorage.setItem("tolvar.onboarded", "1");
      localStorage.setItem(`tolvar.consent.${id}`, "1");
      localStorage.setItem(`tolvar.tz.${id}`, "1");
    }, user.user.id);
    await page.goto(`${journeyEnv().appUrl}/login`);
    await page.getByLabel("Email").fill(user.user.email);
    await page.getByLabel("Password", { exact: true }).fill(user.password);
    await page.getByLabel("Password", { exact: true }).press("Enter");
    await page.locator(".app").waitFor();
    await page.locator(".home-tasks").waitFor();
    const { now, next } = await landing(page);
    expect(now).toMatchObject({ what: expect.stringMatching(/^main\./), inContent: true });
    expect(next.inContent, next.what).toBe(true);
  });

  it("after Create task saves and returns to the list, and after opening a task from its row", async () => {
    const page = await open(1280);
    await gotoSignedIn(page, user, "/tasks/new");
    await page.getByLabel("Title").fill("Buy stamps");
    await page.getByRole("button", { name: "Create task" }).focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.pathname === "/tasks");
    await page.locator(".task-row").first().waitFor();
    let { now, next } = await landing(page);
    expect(now.inContent, now.what).toBe(true);
    expect(next.inContent, next.what).toBe(true);

    await page.locator(".task-open", { hasText: "Write the report" }).focus();
    await page.keyboard.press("Enter");
    await page.locator(".form-layout").waitFor();
    expect(pathOf(page)).toMatch(/^\/tasks\/\d+/);
    ({ now, next } = await landing(page));
    expect(now.inContent, now.what).toBe(true);
    expect(next.inContent, next.what).toBe(true);
  });

  it("after confirming an entity's delete, on the next row", async () => {
    const page = await open(1280);
    await gotoSignedIn(page, user, "/entities");
    const rows = page.locator(".entity-open");
    await rows.nth(1).waitFor();
    const second = (await rows.nth(1).textContent()) ?? "";
    await rows.first().focus();
    await page.keyboard.press("Enter");
    const sheet = page.getByRole("dialog");
    await sheet.waitFor();
    await sheet.getByRole("button", { name: "Delete", exact: true }).focus();
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("dialog", { name: /^Delete / });
    await confirm.waitFor();
    await confirm.getByRole("button", { name: "Delete", exact: true }).focus();
    await page.keyboard.press("Enter");
    await confirm.waitFor({ state: "detached" });
    await expect.poll(() => rows.count()).toBe(1);
    const now = await focusPlace(page);
    expect(now.what).toContain("entity-open");
    expect(now.what).toContain(second.trim().slice(0, 20));
  });

  it("after closing the time-zone prompt with Escape, in the content", async () => {
    const page = await open(1280);
    // An account in a zone the computer is not in: the zone is asked about.
    const elsewhere = await registerUser({ firstName: "Kay", lastName: "Ito", timezone: "Pacific/Chatham" });
    await gotoSignedIn(page, elsewhere, "/tasks", { tzConfirmed: false });
    await page.getByRole("dialog", { name: "Confirm your timezone" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    const { now, next } = await landing(page);
    expect(now).toMatchObject({ what: expect.stringMatching(/^main\./), inContent: true });
    expect(next.inContent, next.what).toBe(true);
  });

  it("the first Tab reaches a skip link that shows itself and takes the keyboard to the content", async () => {
    const page = await open(1280);
    await gotoSignedIn(page, user, "/tasks");
    await page.locator(".task-row").first().waitFor();
    const skip = page.getByRole("link", { name: "Skip to main content" });
    expect((await skip.boundingBox())!.y + (await skip.boundingBox())!.height).toBeLessThanOrEqual(0);
    // From the top of a freshly loaded page that has settled: the keyboard
    // starts at the document's start, as after a load.
    await page.reload();
    await page.locator(".task-row").first().waitFor();
    await page.waitForLoadState("networkidle");
    await page.evaluate(() => {
      (document.activeElement as HTMLElement | null)?.blur();
      document.body.tabIndex = -1;
      document.body.focus();
      document.body.removeAttribute("tabindex");
    });
    await page.keyboard.press("Tab");
    expect(await skip.evaluate((el) => el === document.activeElement)).toBe(true);
    const box = (await skip.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.height).toBeGreaterThan(20);
    await page.keyboard.press("Enter");
    const { now, next } = await landing(page);
    expect(now.what).toMatch(/^main\./);
    expect(next.inContent, next.what).toBe(true);
  });
});

describe("the focused control is in view, below the top bar", () => {
  it.each([
    [1280, 600],
    [900, 600],
  ])("at %i × %i, Shift+Tab from the end of /tasks back to the top", async (width, height) => {
    const page = await open(width, height);
    await gotoSignedIn(page, user, "/tasks");
    await page.locator(".task-row").nth(12).waitFor();
    await page.locator("#content").evaluate((el) => {
      const all = el.querySelectorAll<HTMLElement>("button, a[href], input, select, textarea, [tabindex]");
      all[all.length - 1].focus();
    });
    const hidden: string[] = [];
    for (let i = 0; i < 80; i += 1) {
      await page.keyboard.press("Shift+Tab");
      const where = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        const content = document.getElementById("content")!;
        if (!content.contains(el) || el === content) return null;
        const rect = el.getBoundingClientRect();
        const bar = document.querySelector(".topbar")!.getBoundingClientRect();
        return {
          what: `${el.className} ${(el.textContent ?? "").trim().slice(0, 30)}`,
          covered: rect.top < bar.bottom || rect.bottom > innerHeight,
          top: Math.round(rect.top),
        };
      });
      if (!where) break;
      if (where.covered) hidden.push(`${where.what} (top ${where.top})`);
    }
    expect(hidden).toEqual([]);
  });
});

interface Picture {
  width: number;
  height: number;
  /** RGBA, row by row. */
  data: Uint8Array;
}

/** Decodes the screenshots the browser takes: 8-bit RGB or RGBA, not interlaced. */
function decodePng(png: Buffer): Picture {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, type, interlace] = [png[24], png[25], png[28]];
  if (depth !== 8 || (type !== 2 && type !== 6) || interlace !== 0) throw new Error(`unexpected PNG (depth ${depth}, type ${type})`);
  const chunks: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const kind = png.toString("ascii", at + 4, at + 8);
    if (kind === "IDAT") chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const channels = type === 6 ? 4 : 3;
  const stride = width * channels;
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; i += 1) {
      const value = raw[y * (stride + 1) + 1 + i];
      const left = i >= channels ? rows[y * stride + i - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[y * stride + i] = (value + predicted) & 0xff;
    }
  }
  const data = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; p += 1) {
    data[p * 4] = rows[p * channels];
    data[p * 4 + 1] = rows[p * channels + 1];
    data[p * 4 + 2] = rows[p * channels + 2];
    data[p * 4 + 3] = channels === 4 ? rows[p * channels + 3] : 255;
  }
  return { width, height, data };
}

function luminance(d: Uint8Array, i: number): number {
  const f = (v: number) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * f(d[i]) + 0.7152 * f(d[i + 1]) + 0.0722 * f(d[i + 2]);
}

interface Side {
  side: string;
  /** Share of the side's length along which some pixel changed by at least 3:1. */
  share: number;
}

/**
 * How each side of the element changes from resting to focused: screenshots
 * of the element with a margin, compared pixel by pixel in a band from 4 px
 * inside its edge to 12 px outside it.
 */
async function indicatorSides(page: Page, target: Locator): Promise<Side[]> {
  await target.scrollIntoViewIfNeeded();
  // A key press first, so the focus that follows counts as the keyboard's.
  await page.keyboard.press("Shift");
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const box = (await target.boundingBox())!;
  const margin = 14;
  const viewport = page.viewportSize()!;
  const x = Math.max(0, Math.floor(box.x - margin));
  const y = Math.max(0, Math.floor(box.y - margin));
  const clip = {
    x,
    y,
    width: Math.min(viewport.width, Math.ceil(box.x + box.width + margin)) - x,
    height: Math.min(viewport.height, Math.ceil(box.y + box.height + margin)) - y,
  };
  const rest = await page.screenshot({ clip, animations: "disabled", caret: "hide" });
  await target.focus();
  expect(await target.evaluate((el) => el.matches(":focus-visible"))).toBe(true);
  const focused = await page.screenshot({ clip, animations: "disabled", caret: "hide" });
  const edges = { left: box.x - x, top: box.y - y, right: box.x + box.width - x, bottom: box.y + box.height - y };
  const [a, b] = [decodePng(rest), decodePng(focused)];
  const { width, height } = a;
  const changed = (px: number, py: number) => {
    if (px < 0 || py < 0 || px >= width || py >= height) return false;
    const i = (py * width + px) * 4;
    const [l1, l2] = [luminance(a.data, i), luminance(b.data, i)];
    return (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05) >= 3;
  };
  // From 4 px inside the edge to 12 px outside it.
  const band = (edge: number, outward: number) => Array.from({ length: 17 }, (_, k) => Math.round(edge + outward * (k - 4)));
  // The middle 60 % of a side: clear of rounded corners.
  const along = (from: number, to: number) => {
    const out: number[] = [];
    for (let p = Math.ceil(from + (to - from) * 0.2); p <= Math.floor(to - (to - from) * 0.2); p += 1) out.push(p);
    return out;
  };
  const share = (hits: boolean[]) => hits.filter(Boolean).length / Math.max(1, hits.length);
  const vertical = along(edges.top, edges.bottom);
  const horizontal = along(edges.left, edges.right);
  return [
    { side: "left", share: share(vertical.map((py) => band(edges.left, -1).some((px) => changed(px, py)))) },
    { side: "right", share: share(vertical.map((py) => band(edges.right - 1, 1).some((px) => changed(px, py)))) },
    { side: "top", share: share(horizontal.map((px) => band(edges.top, -1).some((py) => changed(px, py)))) },
    { side: "bottom", share: share(horizontal.map((px) => band(edges.bottom - 1, 1).some((py) => changed(px, py)))) },
  ];
}

describe("every focused control shows it, at 3:1, on all four sides", () => {
  const targets: { name: string; path: string; ready: string; target: (page: Page) => Locator }[] = [
    { name: "a past day in the journal", path: "/journal", ready: ".journal-past-item", target: (p) => p.locator(".journal-past-item").nth(1) },
    { name: "the journal's Today link", path: "/journal/2025-12-30", ready: ".journal-today-link", target: (p) => p.locator(".journal-today-link") },
    { name: "a day of the journal strip", path: "/journal", ready: ".journal-strip-day", target: (p) => p.locator(".journal-strip-day").nth(2) },
    { name: "a mood of the journal", path: "/journal", ready: ".journal-mood", target: (p) => p.locator(".journal-mood").nth(1) },
    { name: "the journal's entity link", path: "/journal", ready: ".journal-link-name", target: (p) => p.locator(".journal-link-name") },
    { name: "the journal's entity remove button", path: "/journal", ready: ".journal-link-remove", target: (p) => p.locator(".journal-link-remove") },
    { name: "the journal body", path: "/journal", ready: ".journal-body", target: (p) => p.locator(".journal-body") },
    { name: "the note title", path: "/notes", ready: ".dump-card", target: (p) => p.locator(".dump-title") },
    { name: "the note body", path: "/notes", ready: ".dump-card", target: (p) => p.locator(".dump-body") },
    { name: "a notice row", path: "/notifications", ready: ".notice-row", target: (p) => p.locator(".notice-row").first() },
    { name: "the map", path: "/focus", ready: ".leaflet-container", target: (p) => p.locator(".map-leaflet.leaflet-container") },
    { name: "a sidebar link", path: "/tasks", ready: ".task-row", target: (p) => p.locator(".sidebar .nav-link").nth(2) },
    { name: "a task row", path: "/tasks", ready: ".task-row", target: (p) => p.locator(".task-open").first() },
    { name: "a day of the week strip", path: "/tasks", ready: ".day", target: (p) => p.locator(".day").nth(1) },
  ];

  it.each([1280, 900])("at %i px", async (width) => {
    const page = await open(width);
    await gotoSignedIn(page, user, "/");
    const faults: string[] = [];
    for (const { name, path, ready, target } of targets) {
      await page.evaluate((to) => {
        history.pushState(null, "", to);
        dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
      }, path);
      await page.locator(ready).first().waitFor();
      if (path === "/notes") {
        await page.locator(".dump-card").first().click();
        await page.locator(".dump-body").waitFor();
      }
      await page.waitForFunction(() => document.querySelector(".skeleton") === null);
      for (const { side, share } of await indicatorSides(page, target(page))) {
        if (share < 0.6) faults.push(`${name}: ${side} side ${Math.round(share * 100)} %`);
      }
    }
    expect(faults).toEqual([]);
  });
});
