// What the sign-in screens' tests share: the whole client (real store, real
// routes and guards) in a memory router, msw at the fetch boundary, and a
// record of the JSON bodies the client sent.
import { render, screen, waitFor } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { expect } from "vitest";
import { MemoryRouter, useLocation } from "react-router";
import { AppRoutes } from "../../src/app/routes";
import { AppProvider } from "../../src/store";
import { api, server } from "./msw";

function Where() {
  return <output aria-label="location">{useLocation().pathname}</output>;
}

/** The client at `path`, once the store has finished starting. */
export async function renderApp(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppProvider>
        <AppRoutes />
        <Where />
      </AppProvider>
    </MemoryRouter>,
  );
  await waitFor(() => expect(screen.queryByRole("status", { name: "Loading Tolvar" })).toBeNull());
}

export const currentPath = () => screen.getByLabelText("location").textContent;

export async function landsOn(path: string) {
  await waitFor(() => expect(currentPath()).toBe(path));
}

export const ok = (data: unknown) => HttpResponse.json({ status: true, data });
export const refused = (status: number, error: string, data?: unknown) =>
  HttpResponse.json({ status: false, error, ...(data === undefined ? {} : { data }) }, { status });

/** JSON bodies sent, per "METHOD /path". */
export const bodies: Record<string, unknown[]> = {};

export function clearBodies() {
  for (const key of Object.keys(bodies)) delete bodies[key];
}

type Reply = (body: Record<string, unknown>) => Response | Promise<Response>;

/** A handler that records the request's JSON body before replying. */
export function recording(method: "post" | "put", path: string, reply: Reply) {
  return http[method](api(path), async ({ request }) => {
    const text = await request.text();
    const body = text === "" ? {} : (JSON.parse(text) as Record<string, unknown>);
    const key = `${method.toUpperCase()} ${path}`;
    (bodies[key] ??= []).push(body);
    return reply(body);
  });
}

export const wireUser = (fields: Record<string, unknown> = {}) => ({
  id: 7,
  first_name: "Ann",
  last_name: "Lee",
  email: "ann@example.com",
  timezone: "UTC",
  username: "ann",
  persona_id: 1,
  ...fields,
});

/** The reply of a successful sign-in. */
export const session = (fields: Record<string, unknown> = {}) =>
  ok({ accessToken: "acc", refreshToken: "ref", user: wireUser(fields) });

export { server };
