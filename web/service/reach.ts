// How the service is reached. The embedded service, the user's own, listens
// on loopback only. A shared service is given the public URL people's apps
// use (https); it may listen where other machines reach it, serving HTTPS
// itself or sitting behind a reverse proxy it trusts to say who called.
import { readFileSync } from "node:fs";
import { isIP } from "node:net";
import { createSecureContext } from "node:tls";

/** Whether `host` is an address (or the name) of this computer's loopback, which nothing outside it reaches. */
export function isLoopbackHost(host: string): boolean {
  return host === "localhost" || host === "::1" || /^127(\.(25[0-5]|2[0-4]\d|1?\d?\d)){3}$/.test(host);
}

/** Why the embedded service will not listen on `address` (what `option` named). */
export function hostRefusal(address: string, option = "--host"): string {
  return (
    `${option} must be a loopback address (127.0.0.1, ::1 or localhost), not "${address}": the local service holds the user's ` +
    `data and answers only this computer; on an address other machines reach, its checks would protect nothing. ` +
    `Only a shared service (--public-url) listens there.`
  );
}

/** Why a listener that other machines reach is refused: plain HTTP with no proxy in front. */
export const PLAIN_HTTP_REFUSAL =
  "a shared service on an address other machines reach serves HTTPS itself (--tls-cert and --tls-key) or sits behind " +
  "a reverse proxy that does (--trust-proxy ADDRESS): over plain HTTP, passwords and tokens would cross the network readable.";

/** The TLS certificate and key a service serves HTTPS with (PEM). */
export interface TlsFiles {
  cert: string | Buffer;
  key: string | Buffer;
}

/** How a service is reached, as startService is given it. */
export interface Exposure {
  host: string;
  /** The address people's apps use (an origin); none for the embedded service. */
  publicUrl?: string;
  tls?: TlsFiles;
  trustProxy?: string[];
}

/** Why a service cannot be reached this way; null when it can. */
export function exposureRefusal(exposure: Exposure): string | null {
  const { host, publicUrl, tls, trustProxy = [] } = exposure;
  if (publicUrl === undefined) {
    if (!isLoopbackHost(host)) return hostRefusal(host);
    if (tls || trustProxy.length > 0) return "--tls-cert, --tls-key and --trust-proxy are for a shared service: give its --public-url too";
    return null;
  }
  if (!isLoopbackHost(host) && !tls && trustProxy.length === 0) return PLAIN_HTTP_REFUSAL;
  return null;
}

/**
 * The public URL as an origin (https://host[:port]); a refusal (a string
 * starting with the option's name) when it is not one. A test may give an
 * http one (`httpsOnly` false).
 */
export function publicOrigin(text: string, name = "--public-url", httpsOnly = true): { origin: string } | { refusal: string } {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return { refusal: `${name} must be the address people's apps use, such as https://tolvar.example.org, not "${text}"` };
  }
  const shown = url.username || url.password ? "an address with a user name or password" : `"${text}"`;
  if (url.protocol !== "https:" && (httpsOnly || url.protocol !== "http:")) {
    return { refusal: `${name} must be an https:// address: people's apps send passwords and tokens to it, not ${shown}` };
  }
  if (url.username || url.password || url.search || url.hash || url.pathname !== "/") {
    return { refusal: `${name} must be the service's address alone, such as https://tolvar.example.org (its API is /api there), not ${shown}` };
  }
  return { origin: url.origin };
}

/** The `Host` values a request for this origin carries: its host, and with its port said. */
export function hostsOf(origin: string): string[] {
  const url = new URL(origin);
  const port = url.port || (url.protocol === "https:" ? "443" : "80");
  return [...new Set([url.host, `${url.hostname}:${port}`])];
}

/** ADDRESS:PORT (an IPv6 address in brackets); a refusal when it is not one. */
export function parseListen(text: string, name = "--listen"): { host: string; port: number } | { refusal: string } {
  const found = /^(?:\[([^\]]+)\]|([^:[\]]+)):(\d{1,5})$/.exec(text);
  const host = found?.[1] ?? found?.[2];
  const port = Number(found?.[3]);
  const goodHost = found?.[1] !== undefined ? isIP(found[1]) === 6 : host === "localhost" || isIP(host ?? "") === 4;
  if (!found || !goodHost || port > 65535) {
    return { refusal: `${name} must be ADDRESS:PORT, such as 127.0.0.1:8787, 0.0.0.0:8443 or [::]:8443, not "${text}"` };
  }
  return { host: host!, port };
}

/** An IP address in one form: IPv4 met on an IPv6 socket as itself, IPv6 compressed and in lower case. */
export function normalAddress(address: string): string {
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(address);
  if (mapped) return mapped[1];
  if (isIP(address) === 6) return new URL(`http://[${address}]`).hostname.slice(1, -1);
  return address;
}

/** An address as a proxy writes it in X-Forwarded-For (perhaps with a port); null when it is none. */
function forwardedAddress(entry: string): string | null {
  const text = entry.trim();
  if (isIP(text)) return normalAddress(text);
  const withPort = /^\[([^\]]+)\](?::\d+)?$/.exec(text) ?? /^(\d+\.\d+\.\d+\.\d+):\d+$/.exec(text);
  return withPort && isIP(withPort[1]) ? normalAddress(withPort[1]) : null;
}

/**
 * Who made a request: the socket's peer, unless the peer is a trusted proxy;
 * then the address that proxy added to X-Forwarded-For (the right-most one,
 * passing over further trusted proxies). What a caller wrote in the header
 * itself is never believed.
 */
export function callerAddress(peer: string | undefined, forwardedFor: string | string[] | undefined, trusted: ReadonlySet<string>): string {
  let caller = peer === undefined ? "-" : normalAddress(peer);
  if (!trusted.has(caller) || forwardedFor === undefined) return caller;
  const entries = (Array.isArray(forwardedFor) ? forwardedFor.join(",") : forwardedFor).split(",");
  for (let i = entries.length - 1; i >= 0; i--) {
    const address = forwardedAddress(entries[i]);
    if (address === null) break;
    caller = address;
    if (!trusted.has(address)) break;
  }
  return caller;
}

/** A request's path for the log: without its query, as sent (ids kept), anything but plain ASCII written out. */
export function loggedPath(rawUrl: string | undefined): string {
  const path = (rawUrl ?? "").split(/[?#]/)[0] || "/";
  const shown = path.replace(/[^\x21-\x7e]/g, (c) => encodeURIComponent(c)).replace(/%(?![0-9A-Fa-f]{2})/g, "%25");
  return shown.length > 300 ? `${shown.slice(0, 300)}…` : shown;
}

/** One line of the request log: time, method, path, status, duration, caller. Never a body, query, token or header. */
export function requestLine(at: Date, method: string, rawUrl: string | undefined, status: number | null, ms: number, caller: string): string {
  return `${at.toISOString()} ${method} ${loggedPath(rawUrl)} ${status ?? "-"} ${Math.round(ms)}ms ${caller}`;
}

/** The certificate and key in these files, checked to work together; a refusal saying why when they do not. */
export function readTls(certFile: string, keyFile: string): { tls: TlsFiles } | { refusal: string } {
  const read = (file: string, what: string): Buffer | string => {
    try {
      return readFileSync(file);
    } catch (error) {
      const reason = (error as { code?: string }).code ?? (error instanceof Error ? error.message : String(error));
      return `could not read the TLS ${what} "${file}" (${reason})`;
    }
  };
  const cert = read(certFile, "certificate");
  if (typeof cert === "string") return { refusal: cert };
  const key = read(keyFile, "key");
  if (typeof key === "string") return { refusal: key };
  try {
    createSecureContext({ cert, key });
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return { refusal: `the TLS certificate "${certFile}" and key "${keyFile}" cannot serve HTTPS together (${reason})` };
  }
  return { tls: { cert, key } };
}

/** How the service is reached, from its command line (which wins) and environment. */
export interface Reach extends Exposure {
  port: number;
}

/**
 * The listen address, public URL, TLS and trusted proxies the command line
 * and environment give; a refusal saying why when they do not fit together.
 */
export function reachFrom(args: string[], env: NodeJS.ProcessEnv, defaultPort: number): Reach | { refusal: string } {
  const given = (name: string) => args.some((arg) => arg === `--${name}` || arg.startsWith(`--${name}=`));
  const all = (name: string): string[] =>
    args.flatMap((arg, i) => (arg === `--${name}` ? [args[i + 1] ?? ""] : arg.startsWith(`--${name}=`) ? [arg.slice(name.length + 3)] : []));
  /** The command line's value, else the environment's: with where it came from. */
  const setting = (name: string, envName: string): { value: string; from: string } | { refusal: string } | undefined => {
    if (given(name)) {
      const value = all(name)[0];
      if (value === "" || value.startsWith("--")) return { refusal: `--${name} needs a value` };
      return { value, from: `--${name}` };
    }
    const value = env[envName]?.trim();
    return value ? { value, from: envName } : undefined;
  };

  const listenSetting = setting("listen", "TOLVAR_LISTEN");
  if (listenSetting && "refusal" in listenSetting) return listenSetting;
  let host = "127.0.0.1";
  let port = defaultPort;
  let listenFrom = "--host";
  if (given("listen") && (given("host") || given("port"))) return { refusal: "--listen names the address and port: give it alone, without --host or --port" };
  if (listenSetting && !given("host") && !given("port")) {
    const listen = parseListen(listenSetting.value, listenSetting.from);
    if ("refusal" in listen) return listen;
    ({ host, port } = listen);
    listenFrom = listenSetting.from;
  } else {
    const portText = given("port") ? all("port")[0] : String(defaultPort);
    port = Number(portText);
    if (!/^\d+$/.test(portText) || port > 65535) return { refusal: `--port must be a port number, not "${portText}"` };
    if (given("host")) {
      host = all("host")[0];
      if (host === "" || host.startsWith("--")) return { refusal: "--host needs an address" };
    }
  }

  const publicSetting = setting("public-url", "TOLVAR_PUBLIC_URL");
  if (publicSetting && "refusal" in publicSetting) return publicSetting;
  let publicUrl: string | undefined;
  if (publicSetting) {
    const parsed = publicOrigin(publicSetting.value, publicSetting.from);
    if ("refusal" in parsed) return parsed;
    publicUrl = parsed.origin;
  }
  if (publicUrl === undefined && !isLoopbackHost(host)) return { refusal: hostRefusal(listenFrom === "--host" ? host : listenSetting!.value, listenFrom) };

  const cert = setting("tls-cert", "TOLVAR_TLS_CERT");
  if (cert && "refusal" in cert) return cert;
  const key = setting("tls-key", "TOLVAR_TLS_KEY");
  if (key && "refusal" in key) return key;
  if ((cert === undefined) !== (key === undefined)) return { refusal: "--tls-cert and --tls-key go together: give both (TOLVAR_TLS_CERT and TOLVAR_TLS_KEY)" };
  let tls: TlsFiles | undefined;
  if (cert && key) {
    const read = readTls(cert.value, key.value);
    if ("refusal" in read) return read;
    tls = read.tls;
  }

  const proxies = given("trust-proxy") ? all("trust-proxy") : (env.TOLVAR_TRUST_PROXY?.split(/[\s,]+/).filter((p) => p !== "") ?? []);
  for (const proxy of proxies) {
    if (isIP(proxy) === 0) return { refusal: `--trust-proxy must be the reverse proxy's IP address, such as 127.0.0.1, not "${proxy}"` };
  }
  const trustProxy = proxies.map(normalAddress);

  const refusal = exposureRefusal({ host, publicUrl, tls, trustProxy });
  return refusal === null ? { host, port, publicUrl, tls, trustProxy } : { refusal };
}
