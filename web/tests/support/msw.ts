// msw at the fetch boundary: the client's own request code runs unchanged.
import { setupServer } from "msw/node";
import { afterAll, afterEach, beforeAll } from "vitest";

export const server = setupServer();

/** Every request the page sent, as "METHOD /path?query" without the API base. */
export const sent: string[] = [];

server.events.on("request:start", ({ request }) => {
  const url = new URL(request.url);
  sent.push(`${request.method} ${url.pathname.replace(/^\/api/, "")}${url.search}`);
});

export function useMswServer(): void {
  beforeAll(() => server.listen({ onUnhandledRequest: "error" }));
  afterEach(() => {
    server.resetHandlers();
    sent.length = 0;
  });
  afterAll(() => server.close());
}

/** A handler path under the API base ("/api" on the test page's origin). */
export const api = (path: string) => `*/api${path}`;
