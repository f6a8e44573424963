import { afterEach, describe, expect, it } from "vitest";
import { isDesktopShell, showNotification } from "./desktop";
import { enterDesktop, leaveDesktop, recordNotifications, removeNotificationInterface } from "../../../tests/support/notifications";

const originalNotification = window.Notification;
afterEach(() => {
  leaveDesktop();
  Object.defineProperty(window, "Notification", { value: originalNotification, configurable: true, writable: true });
});

describe("isDesktopShell", () => {
  it("is true only while the bridge global is on the window", () => {
    expect(isDesktopShell()).toBe(false);
    enterDesktop();
    expect(isDesktopShell()).toBe(true);
  });
});

describe("showNotification", () => {
  it.each([
    ["granted: shown without asking", "granted", "granted", 0, 1],
    ["undecided and then granted: asks, then shows", "default", "granted", 1, 1],
    ["undecided and then refused: asks, shows nothing", "default", "denied", 1, 0],
    ["denied: neither asks nor shows", "denied", "granted", 0, 0],
  ] as const)("%s", async (_name, permission, answer, asks, shows) => {
    const recorder = recordNotifications(permission);
    recorder.answerWith(answer);
    await showNotification("Reminder", "Call mom");
    expect(recorder.asked).toHaveLength(asks);
    expect(recorder.shown).toEqual(shows ? [{ title: "Reminder", body: "Call mom" }] : []);
  });

  it("passes the body as plain text, unescaped", async () => {
    const recorder = recordNotifications();
    await showNotification("Reminder", "Fish & <b>chips</b>");
    expect(recorder.shown).toEqual([{ title: "Reminder", body: "Fish & <b>chips</b>" }]);
  });

  it("does nothing without a notification interface", async () => {
    removeNotificationInterface();
    await expect(showNotification("Reminder", "x")).resolves.toBeUndefined();
  });
});
