// Where the flight map's tiles come from; the page's content-security policy
// (build-tools/contentSecurityPolicy.ts) allows the same hosts. Beneath the online
// imagery lies a picture of the whole world that the local service serves
// (cut from NASA's Blue Marble at build time), so the map is never blank.

/** The hosts a tile address's `{s}` stands for, in turn: Leaflet's own default, written out. */
export const TILE_SUBDOMAINS = ["a", "b", "c"] as const;

/** The public satellite imagery, addressed by zoom, row and column. */
export const ESRI_WORLD_IMAGERY = "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}";

/** The offline world tiles' place under the service's API base URL. */
export const OFFLINE_TILES_PATH = "/tiles";

/** The offline tiles' highest zoom; the map enlarges them beyond it. */
export const OFFLINE_TILES_MAX_ZOOM = 3;

/** The offline tiles' address for the service at `apiBase` (such as http://127.0.0.1:8787/api). */
export function offlineTileUrl(apiBase: string): string {
  return `${apiBase}${OFFLINE_TILES_PATH}/{z}/{x}/{y}.jpg`;
}
