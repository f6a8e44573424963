// The flight map's offline world tiles: JPEG pictures cut at build time from
// a whole-world picture (build/tiles/z/x/y.jpg, see tools/world-tiles),
// served under the API base as GET /api/tiles/{z}/{x}/{y}.jpg to anyone on
// loopback (pictures of the Earth hold nothing of the user's), kept in
// memory once read.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

/** The highest zoom served; the map enlarges the last zoom's tiles beyond it. */
export const TILES_MAX_ZOOM = 3;

const TILE_PATH = /^\/api\/tiles\/(\d)\/(\d{1,2})\/(\d{1,2})\.jpg$/;

export interface TileReply {
  status: number;
  headers: Record<string, string>;
  body: Buffer | string;
}

export interface TileServer {
  /** The reply for a request path, or null when the path is not a tile's. */
  answer(pathname: string): TileReply | null;
}

const notFound: TileReply = {
  status: 404,
  headers: { "Content-Type": "application/json" },
  body: JSON.stringify({ status: false, error: "No such map tile." }),
};

/** Serves the tiles in `folder` (null: none were built, every tile is missing). */
export function tileServer(folder: string | null): TileServer {
  const kept = new Map<string, Buffer | null>();
  return {
    answer(pathname) {
      if (!pathname.startsWith("/api/tiles/")) return null;
      const match = TILE_PATH.exec(pathname);
      if (!match || folder === null) return notFound;
      const [z, x, y] = match.slice(1).map(Number);
      if (z > TILES_MAX_ZOOM || x >= 2 ** z || y >= 2 ** z) return notFound;
      const key = `${z}/${x}/${y}`;
      if (!kept.has(key)) {
        const file = join(folder, String(z), String(x), `${y}.jpg`);
        kept.set(key, existsSync(file) ? readFileSync(file) : null);
      }
      const body = kept.get(key);
      if (!body) return notFound;
      return {
        status: 200,
        headers: { "Content-Type": "image/jpeg", "Cache-Control": "public, max-age=604800", "Content-Length": String(body.length) },
        body,
      };
    },
  };
}

/**
 * The tiles' folder for the user's service: the one named (option or
 * TOLVAR_TILES), else the one the build made (build/tiles of this checkout),
 * else the one installed beside the service (../share/tiles).
 */
export function findTiles(named: string | undefined): string | null {
  if (named) return resolve(named);
  const here = dirname(fileURLToPath(import.meta.url));
  // From the sources (web/service), the service built into the build tree (build/src/service), or installed (lib/tolvar/service).
  const candidates = [join(here, "..", "..", "build", "tiles"), join(here, "..", "..", "tiles"), join(here, "..", "share", "tiles")].map((path) =>
    resolve(path),
  );
  return candidates.find((path) => existsSync(join(path, "0", "0", "0.jpg"))) ?? null;
}
