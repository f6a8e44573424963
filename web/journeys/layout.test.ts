import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { artefactPath, control, freshUser, gotoSignedIn, registerUser, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let context: BrowserContext | undefined;
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper" });
  await control("/seed", {
    focus: [{ user: user.user.id, active: { taskTitle: "Write the report", plannedDurationSeconds: 1800 } }],
  });
});

async function open(width: number, path: string, reducedMotion: "reduce" | "no-preference" = "no-preference"): Promise<Page> {
  const opened = await browser.open({ width, height: 820, reducedMotion });
  context = opened.context;
  await gotoSignedIn(opened.page, user, path);
  // The focus state arrives with the loads after sign-in.
  await opened.page.locator(".side-focus").waitFor({ state: "attached" });
  return opened.page;
}

interface Box {
  display: string;
  position: string;
  width: number;
  left: number;
  top: number;
  bottom: number;
}

function measure(page: Page, selector: string): Promise<Box | null> {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const style = getComputedStyle(el);
    const rect = el.getBoundingClientRect();
    return { display: style.display, position: style.position, width: rect.width, left: rect.left, top: rect.top, bottom: rect.bottom };
  }, selector);
}

function style(page: Page, selector: string, property: string, pseudo?: string): Promise<string | null> {
  return page.evaluate(
    ([sel, prop, pse]) => {
      const el = document.querySelector(sel!);
      return el ? getComputedStyle(el, pse ?? null).getPropertyValue(prop!) : null;
    },
    [selector, property, pseudo] as const,
  );
}

/**
 * Hidden to the eye only: displayed, but clipped to at most a pixel, so
 * assistive technology still reads it.
 */
function hiddenVisually(page: Page, selector: string): Promise<boolean> {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el || getComputedStyle(el).display === "none") return false;
    const rect = el.getBoundingClientRect();
    return rect.width <= 1 && rect.height <= 1;
  }, selector);
}

type Mode = "full" | "rail" | "narrow";

const widths: [number, Mode][] = [
  [1280, "full"],
  [1025, "full"],
  [1024, "rail"],
  [761, "rail"],
  [760, "narrow"],
  [420, "narrow"],
];

/**
 * The buttons and links on the page that assistive technology would announce
 * without a name, as Chromium's own accessibility tree computes it (text,
 * aria-label, title; hidden content does not count).
 */
async function namelessControls(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as {
      nodes: { ignored: boolean; role?: { value?: string }; name?: { value?: string }; backendDOMNodeId?: number }[];
    };
    const nameless = nodes.filter(
      (node) => !node.ignored && ["button", "link"].includes(node.role?.value ?? "") && (node.name?.value ?? "").trim() === "",
    );
    const described: string[] = [];
    for (const node of nameless) {
      const { node: dom } = (await cdp.send("DOM.describeNode", { backendNodeId: node.backendDOMNodeId })) as {
        node: { localName: string; attributes?: string[] };
      };
      const attributes = dom.attributes ?? [];
      const className = attributes[attributes.indexOf("class") + 1] ?? "";
      described.push(`${node.role?.value} <${dom.localName} class="${className}">`);
    }
    return described;
  } finally {
    await cdp.detach();
  }
}

describe("the frame at each width", () => {
  it.each(widths)("at %i px the frame is %s", async (width, mode) => {
    const page = await open(width, "/tasks");
    await page.screenshot({ path: artefactPath(`frame-${width}.png`) });

    const sidebar = await measure(page, ".sidebar");
    const bottomNav = await measure(page, ".bottom-nav");
    const pill = await measure(page, ".mobile-focus");
    const brand = await measure(page, ".topbar-brand");
    const activeLink = await measure(page, ".sidebar .nav-link.active");

    if (mode === "narrow") {
      expect(sidebar!.display).toBe("none");
      expect(bottomNav!.display).toBe("grid");
      expect(bottomNav!.position).toBe("fixed");
      expect(bottomNav!.bottom).toBe(820);
      expect(bottomNav!.width).toBe(width);
      expect(await page.locator(".bottom-nav a").evaluateAll((links) => links.map((a) => a.textContent))).toEqual([
        "Home",
        "Tasks",
        "Notes",
        "Journal",
        "Focus",
        "Friends",
        "Tolvar",
      ]);
      expect(await style(page, ".bottom-nav a.active", "color")).toBe("rgb(20, 122, 124)");
      expect(pill!.display).toBe("flex");
      expect(pill!.position).toBe("fixed");
      expect([pill!.left, 820 - pill!.bottom]).toEqual([12, 72]);
      expect(brand!.display).toBe("flex");
      expect(await hiddenVisually(page, ".account-name")).toBe(true);
      expect(await style(page, ".content", "padding-bottom")).toBe("156px");
      return;
    }

    expect(bottomNav!.display).toBe("none");
    expect(pill!.display).toBe("none");
    expect(brand!.display).toBe("none");
    expect(await style(page, ".side-focus .live-dot", "display")).toBe("block");
    // The current-link bar sits on the sidebar's left edge.
    expect(activeLink!.left - 14).toBe(sidebar!.left);
    expect(await style(page, ".sidebar .nav-link.active", "width", "::before")).toBe("4px");

    if (mode === "full") {
      expect(sidebar!.width).toBe(224);
      expect(await style(page, ".nav-label", "display")).not.toBe("none");
      expect(await style(page, ".brand-name", "display")).not.toBe("none");
      expect(await style(page, ".side-focus .clock", "display")).not.toBe("none");
    } else {
      expect(sidebar!.width).toBe(76);
      expect(activeLink!.width).toBe(48);
      expect(await hiddenVisually(page, ".nav-label")).toBe(true);
      expect(await style(page, ".brand-name", "display")).toBe("none");
      expect(await style(page, ".side-focus-text", "display")).toBe("none");
      expect(await style(page, ".side-focus .clock", "display")).toBe("none");
      expect((await measure(page, ".side-focus"))!.width).toBe(48);
    }
  });

  it.each([1280, 1024, 760, 420])("at %i px every button and link of the frame, the tasks and the focus page has a name", async (width) => {
    const friend = await registerUser({ firstName: "Alan", lastName: "Turing" });
    await control("/seed", { friendRequests: [{ from: friend.user.id, to: user.user.id }] });
    const page = await open(width, "/tasks");
    await page.locator(".glance-card .ring").waitFor();
    await page.getByRole("link", { name: "Notifications, 1 new" }).waitFor();
    expect(await namelessControls(page)).toEqual([]);
    expect(await page.getByRole("button", { name: "Grace", exact: true }).count()).toBe(1);
    // The rail hides the link labels from the eye only: the link keeps its name beside the count.
    if (width > 760) expect(await page.getByRole("link", { name: "Friends 1 requests", exact: true }).count()).toBe(1);

    await page.getByRole("link", { name: "Focus", exact: true }).first().click();
    await page.getByText("Working on").waitFor();
    await page.locator(".leaflet-marker-icon").first().waitFor();
    expect(await namelessControls(page)).toEqual([]);
  });

  it("the focus page darkens only the narrow bottom navigation", async () => {
    let page = await open(700, "/focus");
    expect(await page.locator(".mobile-focus").count()).toBe(0);
    expect(await style(page, ".bottom-nav", "background-color")).toBe("rgb(11, 28, 36)");
    expect(await style(page, ".bottom-nav a.active", "color")).toBe("rgb(126, 240, 220)");
    expect(await style(page, ".main", "background-color")).toBe("rgba(0, 0, 0, 0)");
    expect(await style(page, ".topbar", "background-color")).toBe("rgba(246, 244, 239, 0.86)");
    await page.screenshot({ path: artefactPath("frame-focus-700.png") });

    await context!.close();
    page = await open(1100, "/focus");
    expect(await page.locator(".main").getAttribute("class")).toBe("main night has-focus");
    expect(await style(page, ".bottom-nav", "display")).toBe("none");
    expect(await style(page, ".topbar", "background-color")).toBe("rgba(246, 244, 239, 0.86)");
    expect(await style(page, "body", "background-color")).toBe("rgb(246, 244, 239)");
  });

  it("with reduced motion the live dots do not move", async () => {
    const page = await open(1280, "/", "reduce");
    expect(await style(page, ".side-focus .live-dot", "animation-iteration-count")).toBe("1");
    expect(Number.parseFloat((await style(page, ".side-focus .live-dot", "animation-duration"))!)).toBeLessThan(0.001);
  });
});
