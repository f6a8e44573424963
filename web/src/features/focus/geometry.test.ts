import { describe, expect, it } from "vitest";
import { cityByCode, type FlightCity } from "./cities";
import { flightDurationSeconds, greatCircleDistanceKm, greatCirclePath, initialBearing, planeOnRoute, type Point } from "./geometry";

const city = (code: string): FlightCity => {
  const found = cityByCode(code);
  if (!found) throw new Error(`no city ${code}`);
  return found;
};

describe("greatCircleDistanceKm", () => {
  it.each([
    ["CMB", "SIN", 2749],
    ["CMB", "JFK", 14054],
    ["CMB", "BLR", 710],
    ["NRT", "LAX", 8754],
    ["CMB", "CMB", 0],
  ])("%s → %s is %i km", (from, to, km) => {
    expect(Math.round(greatCircleDistanceKm(city(from), city(to)))).toBe(km);
    expect(Math.round(greatCircleDistanceKm(city(to), city(from)))).toBe(km);
  });

  it.each([
    // Half the world round the equator, and pole to pole: the haversine term is 1.
    [{ lat: 0, lng: 0 }, { lat: 0, lng: 180 }],
    [{ lat: 90, lng: 0 }, { lat: -90, lng: 0 }],
  ])("antipodes %o and %o are π · 6371 km apart", (a, b) => {
    expect(greatCircleDistanceKm(a, b)).toBeCloseTo(Math.PI * 6371, 6);
  });
});

describe("flightDurationSeconds", () => {
  it.each([
    [0, 900],
    [899.999, 900],
    [900, 1500],
    [2199.999, 1500],
    [2200, 2700],
    [3999.999, 2700],
    [4000, 3600],
    [6499.999, 3600],
    [6500, 5400],
    [8999.999, 5400],
    [9000, 7200],
    [11999.999, 7200],
    [12000, 9000],
    [20015, 9000],
  ])("%f km plans %i s", (km, seconds) => {
    expect(flightDurationSeconds(km)).toBe(seconds);
  });
});

describe("greatCirclePath", () => {
  it("has 65 points from end to end for two places, by default", () => {
    const path = greatCirclePath(city("CMB"), city("SIN"));
    expect(path).toHaveLength(65);
    expect(path[0].lat).toBeCloseTo(7.1808, 9);
    expect(path[0].lng).toBeCloseTo(79.8841, 9);
    expect(path[64].lat).toBeCloseTo(1.3644, 9);
    expect(path[64].lng).toBeCloseTo(103.9915, 9);
  });

  it("takes the number of segments", () => {
    expect(greatCirclePath(city("CMB"), city("SIN"), 8)).toHaveLength(9);
  });

  it("is just the two ends for one place", () => {
    const here = { lat: 7.1808, lng: 79.8841 };
    expect(greatCirclePath(here, { ...here })).toEqual([here, here]);
  });

  it("keeps equal steps along the arc", () => {
    const path = greatCirclePath(city("CMB"), city("JFK"));
    const steps = path.slice(1).map((p, i) => greatCircleDistanceKm(path[i], p));
    for (const step of steps) expect(step).toBeCloseTo(greatCircleDistanceKm(city("CMB"), city("JFK")) / 64, 6);
  });

  it.each([
    // from, to, the last point's longitude
    ["NRT", "LAX", 241.5915],
    ["SYD", "HNL", 202.0775],
    ["LAX", "NRT", -219.6136],
    ["CMB", "SIN", 103.9915],
    ["LHR", "JFK", -73.7781],
  ])("unwraps %s → %s to end at longitude %f", (from, to, lastLng) => {
    const path = greatCirclePath(city(from), city(to));
    expect(path[path.length - 1].lng).toBeCloseTo(lastLng, 6);
    expect(path[path.length - 1].lat).toBeCloseTo(city(to).lat, 6);
    for (let i = 1; i < path.length; i++) expect(Math.abs(path[i].lng - path[i - 1].lng)).toBeLessThan(180);
  });
});

describe("initialBearing", () => {
  it.each<[string, Point, Point, number]>([
    ["north", { lat: 0, lng: 0 }, { lat: 10, lng: 0 }, 0],
    ["east", { lat: 0, lng: 0 }, { lat: 0, lng: 10 }, 90],
    ["south", { lat: 10, lng: 0 }, { lat: 0, lng: 0 }, 180],
    ["west", { lat: 0, lng: 0 }, { lat: 0, lng: -10 }, 270],
    ["east across the date line", { lat: 0, lng: 170 }, { lat: 0, lng: -170 }, 90],
    ["the same place", { lat: 5, lng: 5 }, { lat: 5, lng: 5 }, 0],
  ])("%s", (_name, a, b, degrees) => {
    expect(initialBearing(a, b)).toBeCloseTo(degrees, 9);
  });

  it("from Colombo to Singapore is about 102°", () => {
    expect(Math.round(initialBearing(city("CMB"), city("SIN")))).toBe(102);
  });

  it("stays in [0, 360) for a hair west of north", () => {
    const bearing = initialBearing({ lat: 0, lng: 0 }, { lat: 10, lng: -1e-15 });
    expect(bearing).toBeGreaterThanOrEqual(0);
    expect(bearing).toBeLessThan(360);
  });
});

describe("planeOnRoute", () => {
  const route = greatCirclePath(city("CMB"), city("SIN"));

  it.each([
    // progress, the point it stands on (fractional index along the route)
    [0, 0],
    [0.5, 32],
    [1, 64],
    [1 / 128, 0.5],
  ])("at progress %f stands at route index %f", (progress, index) => {
    const { position } = planeOnRoute(route, progress);
    const k = Math.floor(index);
    const t = index - k;
    const from = route[k];
    const to = route[Math.min(k + 1, 64)];
    expect(position.lat).toBeCloseTo(from.lat + (to.lat - from.lat) * t, 9);
    expect(position.lng).toBeCloseTo(from.lng + (to.lng - from.lng) * t, 9);
  });

  it("starts on the origin pointing along the route", () => {
    const { position, heading } = planeOnRoute(route, 0);
    expect(position).toEqual({ lat: route[0].lat, lng: route[0].lng });
    expect(Math.round(heading)).toBe(102);
  });

  it("stands on the one place of a two-point route at any progress", () => {
    const here = { lat: 1.3644, lng: 103.9915 };
    const still = greatCirclePath(here, here);
    for (const progress of [0, 0.4, 1]) expect(planeOnRoute(still, progress).position).toEqual(here);
  });

  it("follows the unwrapped route past the date line", () => {
    const pacific = greatCirclePath(city("NRT"), city("LAX"));
    const { position, heading } = planeOnRoute(pacific, 1);
    expect(position.lng).toBeCloseTo(241.5915, 6);
    expect(heading).toBeGreaterThan(0);
    expect(heading).toBeLessThan(180);
  });
});
