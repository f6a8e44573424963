// Great-circle geometry of a flight: its length, its planned duration, the
// route the map draws and the plane's place and heading along it.

/** A place in decimal degrees, north and east positive. */
export interface Point {
  lat: number;
  lng: number;
}

const EARTH_RADIUS_KM = 6371;
const toRad = (degrees: number) => (degrees * Math.PI) / 180;
const toDeg = (radians: number) => (radians * 180) / Math.PI;

/** sin²(Δφ/2) + cos φ1 · cos φ2 · sin²(Δλ/2) of the haversine formula. */
function haversine(a: Point, b: Point): number {
  const φ1 = toRad(a.lat);
  const φ2 = toRad(b.lat);
  const dφ = φ2 - φ1;
  const dλ = toRad(b.lng - a.lng);
  return Math.sin(dφ / 2) ** 2 + Math.cos(φ1) * Math.cos(φ2) * Math.sin(dλ / 2) ** 2;
}

/** The distance between two places along the Earth's surface, in kilometres. */
export function greatCircleDistanceKm(a: Point, b: Point): number {
  return 2 * EARTH_RADIUS_KM * Math.asin(Math.min(1, Math.sqrt(haversine(a, b))));
}

/** Upper bounds (exclusive) of distance in km, and the planned seconds below each. */
const DURATION_STEPS: readonly [number, number][] = [
  [900, 900],
  [2200, 1500],
  [4000, 2700],
  [6500, 3600],
  [9000, 5400],
  [12000, 7200],
];
const LONGEST_FLIGHT_SECONDS = 9000;

/** The planned length of a flight of `km` kilometres, in seconds (15 minutes to 2½ hours). */
export function flightDurationSeconds(km: number): number {
  for (const [below, seconds] of DURATION_STEPS) if (km < below) return seconds;
  return LONGEST_FLIGHT_SECONDS;
}

/**
 * The great-circle route from `a` to `b` as `segments` + 1 points (just the two
 * ends when they are the same place). Longitudes are unwrapped so that the line
 * stays continuous across the 180° meridian: the last point may then lie 360°
 * of longitude away from `b.lng`.
 */
export function greatCirclePath(a: Point, b: Point, segments = 64): Point[] {
  const φ1 = toRad(a.lat);
  const λ1 = toRad(a.lng);
  const φ2 = toRad(b.lat);
  const λ2 = toRad(b.lng);
  const δ = 2 * Math.asin(Math.min(1, Math.sqrt(haversine(a, b))));
  if (δ === 0) return [{ lat: a.lat, lng: a.lng }, { lat: b.lat, lng: b.lng }];

  const points: Point[] = [];
  for (let i = 0; i <= segments; i++) {
    const f = i / segments;
    const A = Math.sin((1 - f) * δ) / Math.sin(δ);
    const B = Math.sin(f * δ) / Math.sin(δ);
    const x = A * Math.cos(φ1) * Math.cos(λ1) + B * Math.cos(φ2) * Math.cos(λ2);
    const y = A * Math.cos(φ1) * Math.sin(λ1) + B * Math.cos(φ2) * Math.sin(λ2);
    const z = A * Math.sin(φ1) + B * Math.sin(φ2);
    points.push({ lat: toDeg(Math.atan2(z, Math.sqrt(x * x + y * y))), lng: toDeg(Math.atan2(y, x)) });
  }
  for (let i = 1; i < points.length; i++) {
    const previous = points[i - 1].lng;
    let lng = points[i].lng;
    while (lng - previous > 180) lng -= 360;
    while (lng - previous < -180) lng += 360;
    points[i].lng = lng;
  }
  return points;
}

/** The initial heading from `a` towards `b`, in degrees clockwise from north, in [0, 360). */
export function initialBearing(a: Point, b: Point): number {
  const φ1 = toRad(a.lat);
  const φ2 = toRad(b.lat);
  const dλ = toRad(b.lng - a.lng);
  const θ = Math.atan2(Math.sin(dλ) * Math.cos(φ2), Math.cos(φ1) * Math.sin(φ2) - Math.sin(φ1) * Math.cos(φ2) * Math.cos(dλ));
  const degrees = (toDeg(θ) + 360) % 360;
  // (x + 360) % 360 can round up to exactly 360 for a tiny negative x.
  return degrees >= 360 ? 0 : degrees;
}

/** Where the plane stands after `progress` (0 to 1) of a route, and where it points. */
export function planeOnRoute(route: readonly Point[], progress: number): { position: Point; heading: number } {
  const n = route.length;
  const p = Number.isFinite(progress) ? progress : 0;
  const k = Math.min(n - 2, Math.max(0, Math.floor(p * (n - 1))));
  const t = p * (n - 1) - k;
  const from = route[k];
  const to = route[k + 1] ?? from;
  return {
    position: { lat: from.lat + (to.lat - from.lat) * t, lng: from.lng + (to.lng - from.lng) * t },
    heading: initialBearing(from, to),
  };
}
