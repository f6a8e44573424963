// A clock's change drawn some frames after the tick where the page is painted
// on the CPU, and in the tick's own frame where a GPU paints it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { useFramesLater } from "./frames";

let frames: FrameRequestCallback[] = [];

function runFrame() {
  const due = frames;
  frames = [];
  act(() => {
    for (const callback of due) callback(performance.now());
  });
}

function Clock({ seconds }: { seconds: number }) {
  return <span data-testid="clock">{useFramesLater(seconds, 2)}</span>;
}

const shown = (view: ReturnType<typeof render>) => view.getByTestId("clock").textContent;

beforeEach(() => {
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.push(callback);
    return frames.length;
  });
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
});

afterEach(() => {
  document.documentElement.classList.remove("fw-software-rendering");
});

describe("useFramesLater", () => {
  it("painted on the CPU: the change shows in the frame after the ones it waits", () => {
    document.documentElement.classList.add("fw-software-rendering");
    const view = render(<Clock seconds={1} />);
    runFrame();
    runFrame();
    runFrame();
    view.rerender(<Clock seconds={2} />);
    expect(shown(view)).toBe("1");
    runFrame();
    runFrame();
    expect(shown(view)).toBe("1");
    runFrame();
    expect(shown(view)).toBe("2");
  });

  it("painted by a GPU: the change shows with the tick itself, and no frame is asked for", () => {
    const view = render(<Clock seconds={1} />);
    view.rerender(<Clock seconds={2} />);
    expect(shown(view)).toBe("2");
    expect(frames).toEqual([]);
  });
});
