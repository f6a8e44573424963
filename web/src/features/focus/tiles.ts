// Where the flight map's tiles come from; the page's content-security policy
// (build/contentSecurityPolicy.ts) allows the same hosts.

/** The hosts a tile address's `{s}` stands for, in turn: Leaflet's own default, written out. */
export const TILE_SUBDOMAINS = ["a", "b", "c"] as const;

/** The public satellite imagery, addressed by zoom, row and column. */
export const ESRI_WORLD_IMAGERY = "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}";
