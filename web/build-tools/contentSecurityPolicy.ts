// The page's content-security policy, built from the build settings and
// written into index.html before anything it governs, so the policy holds wherever
// the page is shown: the desktop web view, a web server, the journeys.
import { createHash } from "node:crypto";
import type { Plugin } from "vite";
import { clientApiBase } from "./clientApi";
import { OFFLINE_TILES_PATH, TILE_SUBDOMAINS } from "../src/features/focus/tiles";

export interface PolicySettings {
  /** TOLVAR_API_BASE_URL as given (empty: the page's own origin). */
  apiBaseUrl?: string;
  /** TOLVAR_FIREBASE_AUTH_DOMAIN (a host name). */
  authDomain?: string;
  /** TOLVAR_TILE_URL; empty: the public imagery. */
  tileUrl?: string;
}

const PUBLIC_TILES = "https://server.arcgisonline.com";
const FONT_STYLESHEETS = "https://fonts.googleapis.com";
const FONT_FILES = "https://fonts.gstatic.com";
// The identity provider's web SDK: its account and token endpoints, and the
// script that links the page with its sign-in frame.
const IDENTITY_ENDPOINTS = ["https://identitytoolkit.googleapis.com", "https://securetoken.googleapis.com"];
const IDENTITY_SCRIPT = "https://apis.google.com";

/** The origin of an absolute http(s) address, or null. Tile templates hold `{z}` and such, which URL parsing keeps. */
function originOf(address: string): string | null {
  try {
    const url = new URL(address.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? url.origin : null;
  } catch {
    return null;
  }
}

/**
 * The sources of a tile address template: its origin, or, when its host holds
 * the subdomain placeholder `{s}`, the origin of each host the map fills in.
 * A template the policy cannot express (protocol-relative, without an http(s)
 * scheme, another placeholder before the path) stops the build: its tiles
 * would all be blocked.
 */
export function tileSources(template: string): string[] {
  const address = template.trim();
  const refuse = (why: string): never => {
    throw new Error(`TOLVAR_TILE_URL "${address}" ${why}; give an absolute http(s) address such as https://{s}.tiles.example/{z}/{x}/{y}.png`);
  };
  if (address.startsWith("//")) refuse("has no scheme (protocol-relative)");
  const head = /^([a-z][a-z0-9+.-]*):\/\/([^/?#]*)/i.exec(address);
  if (!head) refuse("is not an absolute address");
  const [, scheme, authority] = head!;
  if (!/^https?$/i.test(scheme)) refuse(`uses the scheme ${scheme}:`);
  if (/\{(?!s\})[^}]*\}/.test(authority)) refuse("has a placeholder other than {s} in its host or port");
  const hosts = authority.includes("{s}") ? TILE_SUBDOMAINS.map((s) => authority.split("{s}").join(s)) : [authority];
  return hosts.map((host) => {
    const origin = originOf(`${scheme}://${host}/`);
    return origin ?? refuse("has a host that cannot be read");
  });
}

/** The API base as a source: the base URL's path and everything under it; null for the page's own origin ('self'). */
function apiSource(apiBaseUrl: string): string | null {
  const base = clientApiBase(apiBaseUrl);
  return base.startsWith("/") ? null : `${base}/`;
}

/** Hash sources for the page's own inline scripts (the reload-once guard): only these inline scripts run. */
export function inlineScriptHashes(html: string): string[] {
  const hashes: string[] = [];
  for (const match of html.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)) {
    const attributes = match[1] ?? "";
    if (/\ssrc\s*=/i.test(attributes)) continue;
    hashes.push(`'sha256-${createHash("sha256").update(match[2], "utf8").digest("base64")}'`);
  }
  return hashes;
}

export function contentSecurityPolicy(settings: PolicySettings, scriptHashes: string[] = []): string {
  const api = apiSource(settings.apiBaseUrl ?? "");
  // The map's offline world tiles come from the service, under its API base.
  const offlineTiles = api ? `${api.slice(0, -1)}${OFFLINE_TILES_PATH}/` : null;
  const authDomain = (settings.authDomain ?? "").trim();
  const tiles = settings.tileUrl?.trim() ? tileSources(settings.tileUrl) : [PUBLIC_TILES];
  const auth = authDomain ? `https://${authDomain}` : null;
  const directives: [string, (string | null)[]][] = [
    ["default-src", ["'self'"]],
    ["script-src", ["'self'", ...scriptHashes, auth ? IDENTITY_SCRIPT : null]],
    // Style attributes (a map marker's rotation in its markup) cannot run
    // code; style elements and sheets stay the page's own and the fonts'.
    ["style-src", ["'self'", FONT_STYLESHEETS]],
    ["style-src-attr", ["'unsafe-inline'"]],
    ["font-src", ["'self'", FONT_FILES]],
    ["img-src", ["'self'", ...tiles, offlineTiles, "data:", "blob:"]],
    ["media-src", ["'self'", "blob:"]],
    ["connect-src", ["'self'", api, ...(auth ? IDENTITY_ENDPOINTS : [])]],
    ["frame-src", [auth ?? "'none'"]],
    ["worker-src", ["'none'"]],
    ["object-src", ["'none'"]],
    ["base-uri", ["'self'"]],
    ["form-action", ["'self'"]],
  ];
  return directives.map(([name, sources]) => [name, ...sources.filter((s): s is string => !!s)].join(" ")).join("; ");
}

/**
 * Writes the policy into the built index.html as a meta element, right after
 * the character set (which must come first). Not into the dev server's page,
 * whose styles and updates the server injects as inline code.
 */
export function contentSecurityPolicyPlugin(settings: PolicySettings): Plugin {
  return {
    name: "tolvar-content-security-policy",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const policy = contentSecurityPolicy(settings, inlineScriptHashes(html));
        const meta = `<meta http-equiv="Content-Security-Policy" content="${policy.replace(/"/g, "&quot;")}" />`;
        const charset = /<meta charset="[^"]*"\s*\/?>/i;
        if (!charset.test(html)) throw new Error("index.html has no <meta charset> to put the content-security policy after");
        return html.replace(charset, (found) => `${found}\n    ${meta}`);
      },
    },
  };
}
