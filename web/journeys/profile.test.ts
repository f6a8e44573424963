// The profile page at "/profile" in Chromium against the test service.
import { beforeEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { api, artefactPath, control, freshUser, gotoSignedIn, pathOf, registerUser, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", username: "grace", timezone: "Europe/London" });
});

async function open(path = "/profile"): Promise<Page> {
  const opened = await browser.open({ width: 1280, height: 900 });
  await gotoSignedIn(opened.page, user, path);
  await opened.page.locator("h1").first().waitFor();
  return opened.page;
}

const section = (page: Page, title: string): Locator =>
  page.locator(".settings-section").filter({ has: page.getByRole("heading", { name: title, level: 2 }) });

type Recorded = { method: string; path: string; body: unknown; status: number };
async function requests(path: string): Promise<Recorded[]> {
  return ((await control("/requests", undefined, "GET")) as Recorded[]).filter((r) => r.path === path);
}

describe("personal info", () => {
  it("a new name and username: the heading, the initials and the account menu follow; “Saved” shows, then goes", async () => {
    const page = await open();
    await page.getByLabel("First name").fill("Ada");
    await page.getByLabel("Last name").fill("Lovelace");
    await page.getByLabel(/^Username/).fill("Ada_L");
    expect(await page.getByLabel(/^Username/).inputValue()).toBe("ada_l");
    await page.getByRole("button", { name: "Save changes" }).click();
    const saved = section(page, "Personal info").getByRole("status");
    await saved.waitFor();
    expect(await page.locator(".profile-name").innerText()).toBe("Ada Lovelace");
    expect(await page.locator(".profile-hero .avatar").innerText()).toBe("AL");
    expect(await page.locator(".profile-hero .muted").innerText()).toContain("@ada_l");
    expect(await page.locator(".topbar").innerText()).toContain("Ada");
    await saved.waitFor({ state: "detached", timeout: 6000 });
    await page.screenshot({ path: artefactPath("profile-1280.png"), fullPage: true });
  });

  it("a taken username: the name is saved, the error shows and the inputs keep their text", async () => {
    await registerUser({ firstName: "Other", lastName: "Person", username: "taken" });
    const page = await open();
    await page.getByLabel("First name").fill("Gracie");
    await page.getByLabel(/^Username/).fill("taken");
    await page.getByRole("button", { name: "Save changes" }).click();
    await section(page, "Personal info").getByRole("alert").waitFor();
    expect(await page.locator(".profile-name").innerText()).toBe("Gracie Hopper");
    expect(await page.getByLabel(/^Username/).inputValue()).toBe("taken");
    expect(await page.getByLabel("First name").inputValue()).toBe("Gracie");
  });
});

describe("zone, phone and persona", () => {
  it("a new zone is saved; with a 404 the zone is kept on the device with its toast", async () => {
    const page = await open();
    const zone = section(page, "Timezone").locator("select");
    await zone.selectOption("Asia/Tokyo");
    await page.getByRole("button", { name: "Update timezone" }).click();
    await section(page, "Timezone").getByRole("status").waitFor();
    expect((await requests("/auth/timezone"))[0]?.body).toEqual({ timezone: "Asia/Tokyo" });

    await control("/rules", { method: "PUT", path: "/auth/timezone", status: 404 });
    await zone.selectOption("America/New_York");
    await page.getByRole("button", { name: "Update timezone" }).click();
    await page.getByText("Timezone saved on this device. The server does not store it yet.").waitFor();
    await section(page, "Timezone").getByRole("status").waitFor();
    expect(await page.getByRole("button", { name: "Update timezone" }).isDisabled()).toBe(true);
  });

  it("phone: a wrong code shows the service's error and clears nothing; 123456 puts the number on file, verified", async () => {
    const page = await open();
    const phone = section(page, "Phone number");
    await page.getByLabel("Phone number").fill("+94770000000");
    await page.getByRole("button", { name: "Send code" }).click();
    const code = page.getByLabel(/^Verification code/);
    await code.fill("000000");
    await page.getByRole("button", { name: "Verify & save" }).click();
    expect(await phone.getByRole("alert").innerText()).toBe("That code is not right.");
    expect(await code.inputValue()).toBe("000000");

    await code.fill("123456");
    await page.getByRole("button", { name: "Verify & save" }).click();
    await phone.getByRole("status").waitFor();
    expect(await phone.innerText()).toContain("On file: +94770000000");
    expect(await phone.locator(".badge-success").innerText()).toBe("Verified");
    expect(await page.getByLabel("New phone number").inputValue()).toBe("");
    expect(await code.count()).toBe(0);
  });

  it("phone: a number edited while its code is sending gets \"Send code\" back; a code is verified only with its own number", async () => {
    await control("/rules", { method: "POST", path: "/auth/phone/send-otp", delayMs: 1200, times: 1 });
    const page = await open();
    const input = page.getByLabel("Phone number");
    await input.fill("+94 77 000 0001");
    await page.getByRole("button", { name: "Send code" }).click();
    await input.fill("+94 77 999 9999");
    await expect.poll(async () => (await requests("/auth/phone/send-otp")).length).toBe(1);
    await expect.poll(() => section(page, "Phone number").getByRole("button", { name: "Send code" }).isEnabled()).toBe(true);
    expect(await page.getByLabel(/^Verification code/).count()).toBe(0);
    expect(await page.getByText(/^Sent to/).count()).toBe(0);

    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByText("Sent to +94 77 999 9999").waitFor();
    await page.getByLabel(/^Verification code/).fill("123456");
    await page.getByRole("button", { name: "Verify & save" }).click();
    await section(page, "Phone number").getByRole("status").waitFor();
    expect((await requests("/auth/phone/verify-otp")).map((r) => (r.body as { phone_number?: string }).phone_number)).toEqual(["+94 77 999 9999"]);
    expect(await section(page, "Phone number").innerText()).toContain("On file: +94 77 999 9999");
  });

  it("choosing Coach sends 3, checks it and the chat's chip names it; a 404 keeps it on the device with a toast", async () => {
    const page = await open();
    await page.getByRole("radio", { name: /Coach/ }).click();
    await expect.poll(() => page.getByRole("radio", { name: /Coach/ }).getAttribute("aria-checked")).toBe("true");
    expect((await requests("/auth/persona"))[0]?.body).toEqual({ persona_id: 3 });

    await control("/rules", { method: "PUT", path: "/auth/persona", status: 404 });
    await page.getByRole("radio", { name: /Calm Companion/ }).click();
    await page.getByText("Persona saved on this device.").waitFor();
    await page.locator('.sidebar a[href="/chat"]').click();
    await page.locator(".persona-chip").waitFor();
    expect(await page.locator(".persona-chip").innerText()).toContain("Calm Companion");
  });
});

describe("entities, privacy and the account", () => {
  it("the switch follows the reply; a failed load shows its text and stays disabled", async () => {
    const page = await open();
    const toggle = page.getByRole("switch");
    await expect.poll(() => toggle.isEnabled()).toBe(true);
    const before = await toggle.getAttribute("aria-checked");
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).not.toBe(before);
    await section(page, "Entities").getByRole("status").waitFor();

    await control("/rules", { method: "GET", path: "/entities/settings", status: 500, body: { status: false } });
    await page.reload();
    await section(page, "Entities").getByRole("alert").waitFor();
    expect(await page.getByRole("switch").isDisabled()).toBe(true);
  });

  it("clear AI memory: a failure keeps the confirmation; success shows the toast", async () => {
    const page = await open();
    await control("/rules", { method: "DELETE", path: "/privacy/memory", status: 500, body: { status: false, message: "Memory is busy" }, times: 1 });
    await page.getByRole("button", { name: "Clear AI memory" }).click();
    await page.getByRole("button", { name: "Clear memory" }).click();
    expect(await page.getByRole("dialog").getByRole("alert").innerText()).toBe("Memory is busy");
    await page.getByRole("button", { name: "Clear memory" }).click();
    await page.getByText("AI memory cleared.").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("a failed delete keeps the dialog; a delete goes to /login and the account is gone; Escape is ignored meanwhile", async () => {
    const page = await open();
    await control("/rules", { method: "DELETE", path: "/auth/account", status: 500, body: { status: false, message: "Not now" }, times: 1 });
    await page.getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog");
    const word = dialog.getByLabel("Type DELETE to confirm");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("autocomplete"))).toBe("off");
    await word.fill("delete");
    expect(await dialog.getByRole("button", { name: "Delete account" }).isDisabled()).toBe(true);
    await word.fill("DELETE");
    await word.press("Enter");
    expect(await dialog.getByRole("alert").innerText()).toBe("Not now");

    await control("/rules", { method: "DELETE", path: "/auth/account", delayMs: 800, times: 1 });
    await dialog.getByRole("button", { name: "Delete account" }).click();
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog").count()).toBe(1);
    await expect.poll(() => pathOf(page)).toBe("/login");
    await expect(api("/auth/login", { method: "POST", body: { email: user.user.email, password: user.password } })).rejects.toThrow();
  });

  it("“Sign out” goes to /login", async () => {
    const page = await open();
    await page.locator(".profile-hero").getByRole("button", { name: "Sign out" }).click();
    await expect.poll(() => pathOf(page)).toBe("/login");
  });

  it("two overlapping actions each stay busy until their own reply", async () => {
    const page = await open();
    await control("/rules", { method: "POST", path: "/auth/phone/send-otp", delayMs: 1500 });
    await control("/rules", { method: "PUT", path: "/auth/persona", delayMs: 300 });
    await page.getByLabel("Phone number").fill("+94770000000");
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByRole("radio", { name: /Coach/ }).click();
    await expect.poll(() => page.getByRole("radio", { name: /Coach/ }).getAttribute("aria-checked")).toBe("true");
    // The persona's reply came first; the phone's button is still busy.
    expect(await section(page, "Phone number").locator("button[aria-busy='true']").count()).toBe(1);
    await page.getByRole("button", { name: "Resend code" }).waitFor();
    expect((await requests("/auth/phone/send-otp")).length).toBe(1);
  });
});
