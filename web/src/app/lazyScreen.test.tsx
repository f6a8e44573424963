import { describe, expect, it, vi } from "vitest";
import { Suspense, type ReactNode } from "react";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { lazyScreen, preloadScreens } from "./lazyScreen";
import { ScreenBoundary } from "./ScreenBoundary";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe("screens in files of their own", () => {
  it("the background fetch takes one screen per idle slot, in order, skips what is in, and stops", async () => {
    const files = ["A", "B", "C"].map(() => deferred<() => ReactNode>());
    const loaders = files.map((file) => vi.fn(() => file.promise));
    const [a, b] = loaders.map((loader, i) => lazyScreen(`Screen${i}`, loader));
    files[0].resolve(() => <p>A</p>);
    await a.load(); // already in: no slot for it

    const slots: (() => void)[] = [];
    const stop = preloadScreens((run) => {
      slots.push(run);
      return () => undefined;
    });
    expect(slots).toHaveLength(1);
    slots[0]();
    expect(loaders[1]).toHaveBeenCalledTimes(1);
    expect(loaders[2]).not.toHaveBeenCalled();
    // The next slot is asked for only once this file is in.
    expect(slots).toHaveLength(1);
    files[1].resolve(() => <p>B</p>);
    await b.load();
    await vi.waitFor(() => expect(slots).toHaveLength(2));
    stop();
    slots[1]();
    expect(loaders[2]).not.toHaveBeenCalled();
    expect(loaders[0]).toHaveBeenCalledTimes(1);
  });

  it("a screen whose file fails shows the screen's notice, and Try again fetches it afresh", async () => {
    const loader = vi
      .fn<() => Promise<() => ReactNode>>()
      .mockRejectedValueOnce(new TypeError("Importing a module script failed."))
      .mockResolvedValueOnce(() => <h1>Journal</h1>);
    const Journal = lazyScreen("Journal", loader);
    await Journal.load().catch(() => undefined);
    expect(Journal.settled()).toBe(true);
    vi.spyOn(console, "error").mockImplementation(() => undefined);

    render(
      <ScreenBoundary>
        <Suspense fallback={null}>
          <Journal />
        </Suspense>
      </ScreenBoundary>,
    );
    expect(screen.getByRole("alert").textContent).toContain("This screen couldn’t be shown");
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    await act(() => Journal.load());
    await screen.findByRole("heading", { name: "Journal" });
    expect(loader).toHaveBeenCalledTimes(2);
  });
});
