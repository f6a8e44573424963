// Names that assistive technology reads for the sign-in pages' password
// fields: the markup around a control (a link, a show/hide toggle in its
// label) must not become part of its name.
import { describe, expect, it } from "vitest";
import { journeyEnv } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();

describe("names that markup around a control must not muddle", () => {
  it.each([
    ["/login", "Password"],
    ["/signup", "Password"],
  ])("on %s the password field is named %s alone, not by the link and toggle in its label", async (path, name) => {
    const { page } = await browser.open({ width: 1280 });
    await page.goto(`${journeyEnv().appUrl}/welcome`);
    await page.evaluate(() => localStorage.setItem("tolvar.onboarded", "1"));
    await page.goto(`${journeyEnv().appUrl}${path}`);
    const field = page.locator('input[autocomplete$="password"]');
    expect(await field.ariaSnapshot()).toBe(`- textbox "${name}"`);
  });
});
