// A landing credits at most the flight's planned length, however long the
// clock ran while the page or the program was closed.
import { act, waitFor } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { describe, expect, it } from "vitest";
import { api, server, useMswServer } from "../support/msw";
import { emptyAccountHandlers, renderStore, storeSignedInAnn } from "../support/store";

useMswServer();

const ok = (data: unknown) => HttpResponse.json({ status: true, data });
const HOURS_AGO = new Date(Date.now() - 9 * 3600 * 1000).toISOString();

async function flightLeftOvernight(status: "active" | "paused", elapsedSeconds: number) {
  storeSignedInAnn();
  server.use(
    http.get(api("/focus-sessions/active"), () =>
      ok({ id: 9, status, startTime: HOURS_AGO, elapsedSeconds, plannedDurationSeconds: 2700, taskTitle: "Run" }),
      { once: true },
    ),
    ...emptyAccountHandlers,
  );
  const store = renderStore();
  await waitFor(() => expect(store.app().session?.id).toBe(9));
  let body: unknown;
  server.use(http.patch(api("/focus-sessions/9/stop"), async ({ request }) => ((body = await request.json()), ok({}))));
  return { app: store.app, sentBody: () => body };
}

describe("stopFocus with a limit", () => {
  it.each([
    // status, seconds on the session, limit, credited
    ["active", 0, 2700, 2700],
    ["active", 0, undefined, 9 * 3600],
    ["paused", 600, 2700, 600],
    ["paused", 5000, 2700, 2700],
    ["paused", 600, Number.NaN, 600],
    ["paused", 600, -1, 600],
  ] as const)("a %s flight with %i s, limit %s, credits %i s", async (status, seconds, limit, credited) => {
    const { app, sentBody } = await flightLeftOvernight(status, seconds);
    await act(() => app().stopFocus(limit));
    const sent = sentBody() as { activeElapsedSeconds: number; cancelled: boolean };
    expect(sent.cancelled).toBe(false);
    // The live clock may have moved on by a second while the test ran.
    expect(sent.activeElapsedSeconds - credited).toBeGreaterThanOrEqual(0);
    expect(sent.activeElapsedSeconds - credited).toBeLessThanOrEqual(status === "active" && limit === undefined ? 2 : 0);
    expect(app().session).toBeNull();
  });
});
