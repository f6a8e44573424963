// A key in the sign-in form re-renders the form, not the picture column nor
// the provider buttons beside it (counted through the marks and the plane
// icon that only those draw).
import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useMswServer } from "../../../tests/support/msw";
import { renderApp } from "../../../tests/support/wholeClient";

const renders = vi.hoisted(() => ({ marks: 0, planes: 0 }));

vi.mock("./marks", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./marks")>();
  return {
    ...actual,
    GoogleMark: (props: Parameters<typeof actual.GoogleMark>[0]) => {
      renders.marks += 1;
      return actual.GoogleMark(props);
    },
    AppleMark: (props: Parameters<typeof actual.AppleMark>[0]) => {
      renders.marks += 1;
      return actual.AppleMark(props);
    },
  };
});

vi.mock("lucide-react", async (importOriginal) => {
  const actual = await importOriginal<typeof import("lucide-react")>();
  const Plane = (props: Parameters<typeof actual.Plane>[0]) => {
    renders.planes += 1;
    return <actual.Plane {...props} />;
  };
  return { ...actual, Plane };
});

useMswServer();

beforeEach(() => localStorage.setItem("tolvar.onboarded", "1"));

describe("typing in the sign-in form", () => {
  it("leaves the picture column and the provider buttons as they were", async () => {
    await renderApp("/login");
    expect(renders.marks).toBeGreaterThan(0);
    expect(renders.planes).toBeGreaterThan(0);
    renders.marks = 0;
    renders.planes = 0;
    const email = screen.getByLabelText("Email") as HTMLInputElement;
    let typed = "";
    for (const key of "ann@example.com") {
      typed += key;
      fireEvent.change(email, { target: { value: typed } });
    }
    expect(email.value).toBe("ann@example.com");
    expect(renders).toEqual({ marks: 0, planes: 0 });
  });
});
