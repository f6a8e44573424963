// The flight map on the focus page in Chromium: local tiles, the route, pins,
// labels, the plane, its credits, motion preferences and its removal.
import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { freshUser, journeyEnv, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";
import { colomboToSingapore, focusPage, textOf } from "./focusKit";

const browser = fileBrowser();
let context: BrowserContext | undefined;
let page: Page;
let user: SignedIn;
let pageErrors: string[];

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "Europe/London" });
  ({ context, page } = await browser.open({ width: 1280, height: 820 }));
  pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
});

const { seedFlight, openFocus, routeSummary, cityButton, takeOff } = focusPage(() => ({ page, user }));

// ---- the map -----------------------------------------------------------------

interface MapFacts {
  /** The online imagery's tiles that show a picture. */
  tiles: number;
  tileSources: string[];
  /** The offline world tiles beneath it (from the local service) that show a picture. */
  offlineTiles: number;
  offlineTileSources: string[];
  routeStroke: string | null;
  routeDash: string | null;
  labels: string[];
  pins: Record<string, number>;
  plane: { loaded: boolean; transform: string; className: string } | null;
}

function mapFacts(): Promise<MapFacts> {
  return page.evaluate(() => {
    const map = document.querySelector(".map-canvas")!;
    const loaded = [...map.querySelectorAll<HTMLImageElement>("img.leaflet-tile-loaded")];
    const tiles = loaded.filter((t) => !t.closest(".map-offline-tiles"));
    const offline = loaded.filter((t) => t.closest(".map-offline-tiles"));
    const path = map.querySelector<SVGPathElement>(".leaflet-overlay-pane path");
    const plane = map.querySelector<HTMLImageElement>("img.map-plane");
    const pins: Record<string, number> = {};
    for (const pin of map.querySelectorAll(".city-pin")) {
      const key = pin.className.replace("city-pin", "").trim() || "open";
      pins[key] = (pins[key] ?? 0) + 1;
    }
    return {
      tiles: tiles.filter((t) => t.naturalWidth > 0).length,
      tileSources: [...new Set(tiles.map((t) => new URL(t.src).origin + new URL(t.src).pathname))],
      offlineTiles: offline.filter((t) => t.naturalWidth > 0).length,
      offlineTileSources: [...new Set(offline.filter((t) => t.naturalWidth > 0).map((t) => new URL(t.src).origin + new URL(t.src).pathname.replace(/\/\d+\/\d+\/\d+\.jpg$/, "/…")))],
      routeStroke: path?.getAttribute("stroke") ?? null,
      routeDash: path?.getAttribute("stroke-dasharray") ?? null,
      labels: [...map.querySelectorAll(".city-label")].map((l) => l.textContent ?? ""),
      pins,
      plane: plane ? { loaded: plane.complete && plane.naturalWidth > 0, transform: plane.style.transform, className: plane.className } : null,
    };
  });
}

function rotation(transform: string): number {
  return Number(/rotate\(([-\d.]+)deg\)/.exec(transform)?.[1]);
}

describe("flight map", () => {
  it("draws local tiles, the dashed route, labelled ends and the plane; flying makes the route solid", async () => {
    await openFocus();
    await expect.poll(async () => (await mapFacts()).tiles).toBeGreaterThan(0);
    const planning = await mapFacts();
    expect(planning.tileSources).toHaveLength(1);
    expect(planning.tileSources[0]).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/tile\.png$/);
    expect([planning.routeStroke, planning.routeDash]).toEqual(["#ffffff", "6 8"]);
    expect(planning.labels).toEqual(["CMB", "SIN"]);
    expect(planning.pins).toEqual({ open: 3, locked: 16, origin: 1, dest: 1 });
    expect(planning.plane?.loaded).toBe(true);
    expect(Math.round(rotation(planning.plane!.transform))).toBe(102);
    expect(await page.locator(".leaflet-control-attribution").innerText()).toContain("Imagery © Esri");

    await takeOff().click();
    await page.getByText("Working on").waitFor();
    await expect.poll(async () => (await mapFacts()).routeStroke).toBe("#5bd6c2");
    const flying = await mapFacts();
    expect(flying.routeDash).toBeNull();
    expect(flying.plane?.className).toBe("map-plane");

    await page.getByRole("button", { name: "Pause" }).click();
    await expect.poll(async () => (await mapFacts()).plane?.className).toBe("map-plane paused");
    expect(pageErrors).toEqual([]);
  });

  it("draws the world from the local service beneath the imagery, and alone when the imagery's host cannot be reached", async () => {
    // The service's tiles are cut by the C++ build (scripts/build.sh).
    const offline = `${journeyEnv().apiUrl}/tiles/…`;
    await openFocus();
    await expect.poll(async () => (await mapFacts()).offlineTiles).toBeGreaterThan(0);
    expect((await mapFacts()).offlineTileSources).toEqual([offline]);
    expect(await page.locator(".leaflet-control-attribution").innerText()).toContain("NASA Blue Marble");

    // Offline: every request for the online imagery fails.
    await page.route((url) => url.pathname === "/tile.png", (route) => route.abort("internetdisconnected"));
    await page.reload();
    await expect.poll(async () => (await mapFacts()).offlineTiles).toBeGreaterThan(3);
    const facts = await mapFacts();
    expect(facts.tiles).toBe(0);
    expect(facts.offlineTileSources).toEqual([offline]);
    // The offline tiles lie beneath the online ones.
    const order = await page.evaluate(() => {
      const layers = [...document.querySelectorAll<HTMLElement>(".map-canvas .leaflet-tile-pane > .leaflet-layer")];
      return layers.map((l) => ({ offline: l.classList.contains("map-offline-tiles"), z: Number(getComputedStyle(l).zIndex) }));
    });
    expect(order.find((l) => l.offline)!.z).toBeLessThan(order.find((l) => !l.offline)!.z);
    expect(pageErrors).toEqual([]);
  });

  it("ignores clicks on locked pins and on any pin while flying; an open pin picks the destination", async () => {
    await openFocus();
    await expect.poll(async () => (await mapFacts()).tiles).toBeGreaterThan(0);
    const bangkok = page.getByTitle("Bangkok — unlocks at a 3-day streak");
    await bangkok.click();
    expect(await textOf(routeSummary())).toMatch(/^CMB Colombo SIN Singapore /);

    await page.getByTitle("Bengaluru", { exact: true }).click();
    await expect.poll(() => textOf(routeSummary())).toBe("CMB Colombo BLR Bengaluru 15m 710 km");
    expect(await cityButton(/Bengaluru/).getAttribute("aria-pressed")).toBe("true");
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "BLR"]);
    await page.getByRole("group", { name: "Map of the route from Colombo to Bengaluru" }).waitFor();

    await takeOff().click();
    await page.getByText("Working on").waitFor();
    // The map now frames Colombo–Bengaluru, and once that fit has run
    // Singapore's pin lies beyond the map's edge, under the panel: the click
    // goes to the pin itself, as a press on it would.
    await page.getByTitle("Singapore", { exact: true }).dispatchEvent("click");
    await page.waitForTimeout(300);
    expect((await mapFacts()).labels).toEqual(["CMB", "BLR"]);
    expect(await textOf(page.locator(".map-overlay"))).toMatch(/^CMB Colombo BLR Bengaluru 15m 710 km$/);
  });

  it("opens the map's credit links in a new window without a handle on the app, never in the app's own page", async () => {
    await openFocus();
    const links = page.locator(".leaflet-control-attribution a[href]");
    await links.first().waitFor();
    expect(await links.evaluateAll((all) => all.map((a) => [a.textContent?.trim(), a.getAttribute("target"), a.getAttribute("rel")]))).toEqual([
      ["Leaflet", "_blank", "noopener noreferrer"],
    ]);
    // No journey reaches other sites: the new window's load is refused.
    await context!.route((url) => url.hostname !== "127.0.0.1", (route) => route.abort());
    const appUrl = page.url();
    const [opened] = await Promise.all([context!.waitForEvent("page"), links.first().click()]);
    expect(page.url()).toBe(appUrl);
    expect(await page.getByRole("heading", { name: "Plan your flight" }).count()).toBe(1);
    expect(await opened.evaluate(() => window.opener)).toBeNull();
    await opened.close();
  });

  it("shows the service's codes in the route's labels as text, never as markup that runs", async () => {
    const origin = `<img src=x onerror="window.__ranFromData=(window.__ranFromData||0)+1">`;
    const destination = `<b onmouseover=alert(1)>SIN</b><script>alert(2)</script>`;
    await seedFlight({ ...colomboToSingapore, taskTitle: "Markup", plannedDurationSeconds: 2700, originCode: origin, destinationCode: destination });
    const dialogs: string[] = [];
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    await openFocus();
    await page.getByText("Working on").waitFor();
    // Shown as text, and only the start of a code far longer than an airport's.
    await expect.poll(async () => (await mapFacts()).labels).toEqual([`${origin.slice(0, 11)}…`, `${destination.slice(0, 11)}…`]);
    const markup = await page.evaluate(() => ({
      ran: (window as unknown as { __ranFromData?: number }).__ranFromData ?? 0,
      elements: document.querySelectorAll(".map-canvas .city-label img, .map-canvas .city-label b, .map-canvas .city-label script").length,
    }));
    expect(markup).toEqual({ ran: 0, elements: 0 });
    expect(dialogs).toEqual([]);
  });

  it("stands the destination pin at the route's end on a flight across the date line", async () => {
    await seedFlight({
      taskTitle: "Pacific",
      plannedDurationSeconds: 5400,
      originCode: "NRT",
      originName: "Tokyo",
      originLat: 35.7647,
      originLng: 140.3864,
      destinationCode: "LAX",
      destinationName: "Los Angeles",
      destinationLat: 33.9416,
      destinationLng: -118.4085,
    });
    await openFocus();
    await page.getByRole("group", { name: "Map of the route from Tokyo to Los Angeles" }).waitFor();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["NRT", "LAX"]);
    await page.waitForTimeout(600); // the fit's animation
    const gap = await page.evaluate(() => {
      const map = document.querySelector(".map-canvas")!.getBoundingClientRect();
      const path = document.querySelector<SVGPathElement>(".map-canvas .leaflet-overlay-pane path")!;
      const end = path.getPointAtLength(path.getTotalLength());
      const screen = new DOMPoint(end.x, end.y).matrixTransform(path.getScreenCTM()!);
      const pin = document.querySelector(".city-pin.dest")!.getBoundingClientRect();
      const pinX = pin.left + pin.width / 2;
      const pinY = pin.top + pin.height / 2;
      return {
        distance: Math.hypot(pinX - screen.x, pinY - screen.y),
        inside: pinX > map.left && pinX < map.right && pinY > map.top && pinY < map.bottom,
      };
    });
    expect(gap.distance).toBeLessThan(3);
    expect(gap.inside).toBe(true);
  });

  it.each([
    ["reduce", false],
    ["no-preference", true],
  ] as const)("with prefers-reduced-motion %s, fitting a new route animates: %s", async (reducedMotion, animates) => {
    await context?.close();
    ({ context, page } = await browser.open({ width: 1280, height: 820, reducedMotion }));
    await openFocus();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "SIN"]);
    await page.waitForTimeout(600); // the first fit
    // Leaflet marks its map pane while a zoom animates.
    await page.evaluate(() => {
      const pane = document.querySelector(".map-canvas .leaflet-map-pane")!;
      const flags = window as unknown as { zoomAnimated: boolean };
      flags.zoomAnimated = false;
      new MutationObserver(() => {
        if (pane.classList.contains("leaflet-zoom-anim")) flags.zoomAnimated = true;
      }).observe(pane, { attributes: true, attributeFilter: ["class"] });
    });
    await page.getByTitle("Bengaluru", { exact: true }).click();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "BLR"]);
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => (window as unknown as { zoomAnimated: boolean }).zoomAnimated)).toBe(animates);
  });

  it("is removed with the page, so coming back builds it afresh", async () => {
    await openFocus();
    await expect.poll(async () => (await mapFacts()).tiles).toBeGreaterThan(0);
    await page.getByRole("link", { name: "Tasks" }).first().click();
    await page.waitForURL((url) => url.pathname === "/tasks");
    // Removal waits for a running zoom to end.
    await expect.poll(() => page.locator(".leaflet-container").count()).toBe(0);
    await page.getByRole("link", { name: "Focus" }).first().click();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "SIN"]);
    expect(await page.locator(".leaflet-container").count()).toBe(1);
    expect(pageErrors).toEqual([]);
  });
});
