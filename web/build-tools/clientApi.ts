// The service the built client calls, said once: the build writes it beside
// the page as dist/client-api, and the shell's build copies that file beside
// the program, where the `tolvar` launcher reads it to start the local service
// on the port the page calls (or to refuse a port the page does not call).
// Plain `name=value` lines, so a shell reads them without parsing anything:
//   api=<the API base URL as the client uses it>
//   local-port=<the port, when that is Tolvar's local service on this machine; else empty>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

export const CLIENT_API_FILE = "client-api";

// Where the launcher starts the local service: the loopback address, by
// number or by name.
const LOCAL_HOSTS = new Set(["127.0.0.1", "localhost"]);

// An API base the client can put a path after and the page's policy can name:
// an absolute http(s) address with a host, or a path on the page's own
// origin; no query or fragment (a path would follow them), no user or
// password (no request may carry them), nothing that ends a source or a
// directive in the policy (white space, ";", ",").
const ABSOLUTE_BASE = /^https?:\/\/[^/?#@\s;,]+(\/[^?#\s;,]*)?$/;
const PATH_BASE = /^\/(?!\/)[^?#\s;,]*$/;

/**
 * The API base the client calls (as its apiBaseUrl() gives it) for
 * TOLVAR_API_BASE_URL as given; a setting no client could call through
 * stops the build, saying what to give.
 */
export function clientApiBase(setting: string | undefined): string {
  let base = (setting ?? "").trim();
  if (base.endsWith("/")) base = base.slice(0, -1);
  if (base === "") return "/api";
  if (/[\r\n]/.test(base)) throw new Error("TOLVAR_API_BASE_URL must be one line");
  let readable = PATH_BASE.test(base);
  if (!readable && ABSOLUTE_BASE.test(base)) {
    try {
      readable = new URL(base).hostname !== "";
    } catch {
      readable = false;
    }
  }
  if (!readable) {
    throw new Error(
      `TOLVAR_API_BASE_URL "${base}" is not an address the client can call: give the service's API base, such as ` +
        "https://tolvar.example.org/api for a shared service or http://127.0.0.1:8787/api for the local one " +
        "(no user, password, query or spaces), or leave it unset",
    );
  }
  return base;
}

/** The local service's port for an API base on this machine's loopback over http, else null. */
export function localServicePort(base: string): number | null {
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return null; // relative: the page's own origin
  }
  if (url.protocol !== "http:" || !LOCAL_HOSTS.has(url.hostname)) return null;
  return url.port === "" ? 80 : Number(url.port);
}

/** The text of dist/client-api for TOLVAR_API_BASE_URL as given. */
export function clientApiRecord(setting: string | undefined): string {
  const api = clientApiBase(setting);
  const port = localServicePort(api);
  return [
    "# The service this web client calls, as its build was told (TOLVAR_API_BASE_URL).",
    `api=${api}`,
    `local-port=${port ?? ""}`,
    "",
  ].join("\n");
}

/** The API base the client built into `dist` calls, as its record says. */
export function builtClientApi(dist: string): string {
  let text = "";
  try {
    text = readFileSync(join(dist, CLIENT_API_FILE), "utf8");
  } catch {
    // said below
  }
  const line = text.split("\n").find((l) => l.startsWith("api="));
  if (!line) throw new Error(`${dist} does not say which service its client calls (no ${CLIENT_API_FILE}): build the client again`);
  return line.slice("api=".length);
}

/** Writes dist/client-api with the built client. */
export function clientApiPlugin(setting: string | undefined): Plugin {
  return {
    name: "tolvar-client-api",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: CLIENT_API_FILE, source: clientApiRecord(setting) });
    },
  };
}
