// A small static file server for the built client on loopback. It answers like
// the hosting rules that ship with the page: an existing file is served as it
// is; a missing built file or picture is a real 404; every other path is a
// client-side route and gets index.html.
//
// Journey workers share one build of the client: each serves it with the API
// base placeholder the build was made with replaced by its own test service's
// address (`rewrite`), in the script and page files only.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import type { AddressInfo } from "node:net";
import { extname, join, resolve, sep } from "node:path";

export interface StaticServer {
  /** The origin, such as http://127.0.0.1:41234 (no trailing slash). */
  url: string;
  port: number;
  close(): Promise<void>;
}

export interface StaticServerOptions {
  root: string;
  /** 0 (the default) picks a free port. */
  port?: number;
  host?: string;
  /** Every occurrence of `from` in a served text file (.html, .js, .mjs, .css) becomes `to`. */
  rewrite?: { from: string; to: string };
}

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".map": "application/json",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
};

const REWRITTEN = /\.(html|js|mjs|css)$/i;

const NEVER_THE_PAGE = /^\/(assets|art|flights)\/|\.(js|css|png|jpg|jpeg|webp|svg|ico|json|map)$/i;

async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

export async function startStaticServer({ root, port = 0, host = "127.0.0.1", rewrite }: StaticServerOptions): Promise<StaticServer> {
  const base = resolve(root);
  // The build does not change while it is served: rewrite each file once.
  const rewritten = new Map<string, Promise<Buffer>>();
  const contentOf = (file: string): Promise<Buffer> => {
    if (!rewrite || !REWRITTEN.test(file)) return readFile(file);
    let body = rewritten.get(file);
    if (!body) {
      body = readFile(file).then((raw) => Buffer.from(raw.toString("utf8").split(rewrite.from).join(rewrite.to), "utf8"));
      rewritten.set(file, body);
      body.catch(() => rewritten.delete(file));
    }
    return body;
  };
  const server = createServer(async (req, res) => {
    try {
      let pathname: string;
      try {
        pathname = decodeURIComponent(new URL(req.url ?? "/", "http://localhost").pathname);
      } catch {
        res.writeHead(400).end();
        return;
      }
      const target = resolve(base, "." + pathname);
      const inside = target === base || target.startsWith(base + sep);
      let file: string | null = inside && (await isFile(target)) ? target : null;
      if (!file && inside && (await isFile(join(target, "index.html")))) file = join(target, "index.html");
      if (!file) {
        if (NEVER_THE_PAGE.test(pathname) || !inside) {
          res.writeHead(404, { "Content-Type": "text/plain" }).end("Not found");
          return;
        }
        file = join(base, "index.html");
      }
      const body = await contentOf(file);
      res.writeHead(200, {
        "Content-Type": contentTypes[extname(file).toLowerCase()] ?? "application/octet-stream",
        "Cache-Control": "no-store",
      });
      res.end(req.method === "HEAD" ? undefined : body);
    } catch (error) {
      res.writeHead(500, { "Content-Type": "text/plain" }).end(String(error));
    }
  });
  await new Promise<void>((done, fail) => {
    server.once("error", fail);
    server.listen(port, host, () => done());
  });
  const actual = (server.address() as AddressInfo).port;
  return {
    url: `http://${host}:${actual}`,
    port: actual,
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
