// The chat page's screen in Chromium: every text that stands on the picture
// behind the page can be read against the pixels actually behind it, and the
// welcome, the voice dock and the composer fit beside each other from the
// window's smallest size up.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath, freshUser, gotoSignedIn, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let grace: SignedIn;

beforeEach(async () => {
  grace = await freshUser({ firstName: "Grace" });
});

async function openChat(width: number, height: number): Promise<Page> {
  const { page } = await browser.open({ width, height, reducedMotion: "reduce" });
  await gotoSignedIn(page, grace, "/chat");
  await page.locator(".chat").waitFor();
  await page.locator(".voice-left").waitFor();
  // The picture is a CSS background: wait until the browser has it decoded.
  await page.evaluate(async () => {
    const picture = new Image();
    picture.src = "/art/chat-backdrop.jpg";
    await picture.decode();
  });
  return page;
}

interface Reading {
  text: string;
  /** The lowest contrast of the text's colour against any pixel behind it. */
  ratio: number;
}

/**
 * The contrast of each text against the page's own pixels behind it: the
 * texts are made transparent, the window is captured, and every pixel inside
 * each text's line boxes is compared with the text's colour (WCAG 2 ratio).
 */
async function contrastBehind(page: Page, texts: Record<string, string>): Promise<Reading[]> {
  const found = await page.evaluate((selectors) => {
    const out: { name: string; color: string; rects: { x: number; y: number; w: number; h: number }[] }[] = [];
    for (const [name, selector] of Object.entries(selectors)) {
      const el = document.querySelector<HTMLElement>(selector);
      if (!el || el.getClientRects().length === 0) continue;
      const range = document.createRange();
      range.selectNodeContents(el);
      const rects = [...range.getClientRects()]
        .filter((r) => r.width > 0 && r.height > 0)
        .map((r) => ({ x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.width), h: Math.ceil(r.height) }));
      out.push({ name, color: getComputedStyle(el).color, rects });
      el.style.setProperty("color", "transparent", "important");
    }
    return out;
  }, texts);
  const shot = (await page.screenshot()).toString("base64");
  const readings = await page.evaluate(
    async ({ shot: data, found: items }) => {
      const picture = new Image();
      picture.src = `data:image/png;base64,${data}`;
      await picture.decode();
      const canvas = document.createElement("canvas");
      canvas.width = picture.naturalWidth;
      canvas.height = picture.naturalHeight;
      const g = canvas.getContext("2d", { willReadFrequently: true })!;
      g.drawImage(picture, 0, 0);
      const linear = (c: number) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      const luminance = (r: number, gr: number, b: number) => 0.2126 * linear(r) + 0.7152 * linear(gr) + 0.0722 * linear(b);
      return items.map(({ name, color, rects }) => {
        const [r, gr, b, a = 1] = color.match(/[\d.]+/g)!.map(Number);
        let ratio = Infinity;
        for (const rect of rects) {
          const w = Math.min(rect.w, canvas.width - rect.x);
          const h = Math.min(rect.h, canvas.height - rect.y);
          if (w <= 0 || h <= 0) continue;
          const px = g.getImageData(rect.x, rect.y, w, h).data;
          for (let i = 0; i < px.length; i += 4) {
            // A see-through text colour is seen over the pixel behind it.
            const mix = (fg: number, bg: number) => fg * a + bg * (1 - a);
            const text = luminance(mix(r, px[i]), mix(gr, px[i + 1]), mix(b, px[i + 2]));
            const back = luminance(px[i], px[i + 1], px[i + 2]);
            const [hi, lo] = text > back ? [text, back] : [back, text];
            ratio = Math.min(ratio, (hi + 0.05) / (lo + 0.05));
          }
        }
        return { text: name, ratio: Math.round(ratio * 100) / 100 };
      });
    },
    { shot, found },
  );
  await page.evaluate((selectors) => {
    for (const selector of Object.values(selectors)) document.querySelector<HTMLElement>(selector)?.style.removeProperty("color");
  }, texts);
  return readings;
}

const welcomeTexts = {
  "welcome heading": ".chat-welcome h2",
  "welcome text": ".chat-welcome p",
  "Tap to speak": ".voice-label",
  "quota line": ".voice-left",
  "persona line": ".topbar .topbar-sub",
  "composer hint": ".composer-hint",
};

const sizes: [number, number][] = [
  [420, 820],
  [760, 820],
  [900, 600],
  [1024, 768],
  [1280, 820],
  [1440, 900],
];

describe("the texts on the picture", () => {
  it.each(sizes)("at %d × %d every text reaches 4.5:1 against the pixels behind it", async (width, height) => {
    const page = await openChat(width, height);
    const before = await contrastBehind(page, welcomeTexts);
    expect(before.map((r) => r.text)).toEqual(
      Object.keys(welcomeTexts).filter((name) => name !== "persona line" || width > 1024),
    );

    await page.getByRole("textbox", { name: "Message Tolvar" }).fill("Hello");
    await page.getByRole("textbox", { name: "Message Tolvar" }).press("Enter");
    await page.locator(".bubble.assistant:not(.typing)").waitFor();
    const after = await contrastBehind(page, { "New conversation": ".chat-tools button" });
    await page.screenshot({ path: artefactPath(`chat-backdrop-${width}.png`) });

    const low = [...before, ...after].filter((r) => r.ratio < 4.5);
    expect(low).toEqual([]);
  });
});

interface Box {
  name: string;
  top: number;
  bottom: number;
  left: number;
  right: number;
}

function boxes(page: Page): Promise<Box[]> {
  return page.evaluate(() => {
    const parts: [string, string][] = [
      ["orb", ".chat-welcome .tolvar-orb"],
      ["heading", ".chat-welcome h2"],
      ["welcome text", ".chat-welcome p"],
      ["mic", ".voice-btn"],
      ["label", ".voice-label"],
      ["quota line", ".voice-left"],
      ["composer", ".composer-box"],
      ["hint", ".composer-hint"],
    ];
    return parts.map(([name, selector]) => {
      const r = document.querySelector(selector)!.getBoundingClientRect();
      return { name, top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    });
  });
}

describe("the welcome, the voice dock and the composer", () => {
  it.each([
    [900, 600],
    [1024, 600],
    [1025, 600],
    [1280, 700],
    [1280, 820],
    [1440, 900],
  ])("at %d × %d they stand one above the other inside the window, none over another", async (width, height) => {
    const page = await openChat(width, height);
    const found = await boxes(page);
    await page.screenshot({ path: artefactPath(`chat-fit-${width}x${height}.png`) });
    const overlaps: string[] = [];
    for (let i = 0; i < found.length; i++) {
      for (let j = i + 1; j < found.length; j++) {
        const [a, b] = [found[i], found[j]];
        if (a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5 && a.left < b.right - 0.5 && b.left < a.right - 0.5) {
          overlaps.push(`${a.name} over ${b.name}`);
        }
      }
    }
    expect(overlaps).toEqual([]);
    const outside = found.filter((b) => b.top < 0 || b.bottom > height || b.left < 0 || b.right > width).map((b) => b.name);
    expect(outside).toEqual([]);
    // Top to bottom in their order, the page itself not scrolled.
    expect(found.map((b) => b.top)).toEqual([...found.map((b) => b.top)].sort((x, y) => x - y));
    expect(await page.evaluate(() => document.scrollingElement!.scrollTop)).toBe(0);
  });
});
