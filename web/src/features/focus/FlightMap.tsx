import { useEffect, useLayoutEffect, useRef } from "react";
import { TICK_FRAMES, afterFrames, paintsOnCpu } from "../../ui";
import L from "./leaflet";
import { isLocked, type FlightCity } from "./cities";
import { greatCirclePath, planeOnRoute, type Point } from "./geometry";
import { apiBaseUrl } from "../../api/client";
import { ESRI_WORLD_IMAGERY, OFFLINE_TILES_MAX_ZOOM, TILE_SUBDOMAINS, offlineTileUrl } from "./tiles";
import type { RouteEnd } from "./plan";

/** The tile address: the build's TOLVAR_TILE_URL when set, else the public imagery. */
export function tileUrl(): string {
  const configured = import.meta.env.TOLVAR_TILE_URL?.trim();
  return configured ? configured : ESRI_WORLD_IMAGERY;
}

export type PinState = "locked" | "origin" | "dest";

/** A 16 × 16 px city pin centred on its place; the wrapper has no class, so no default box. */
export function cityPinIcon(state?: PinState): L.DivIcon {
  return L.divIcon({
    className: "",
    iconSize: [16, 16],
    iconAnchor: [8, 8],
    html: `<span class="${state ? `city-pin ${state}` : "city-pin"}"></span>`,
  });
}

function planeIcon(heading: number, paused: boolean): L.DivIcon {
  return L.divIcon({
    className: "",
    iconSize: [44, 44],
    iconAnchor: [22, 22],
    html:
      `<img class="${paused ? "map-plane paused" : "map-plane"}" src="/focus_plane.png" alt="" width="44" height="44"` +
      ` draggable="false" style="transform: rotate(${heading.toFixed(2)}deg)">`,
  });
}

/**
 * A label's content as an element holding only text. Leaflet reads a string
 * handed to a tooltip as HTML; the codes come from the service, so they are
 * never parsed as markup.
 */
export function labelText(text: string): HTMLElement {
  const element = document.createElement("span");
  element.textContent = text;
  return element;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

const latLng = (p: Point): L.LatLngTuple => [p.lat, p.lng];

/** What a mounted map keeps. */
interface MapHandle {
  map: L.Map;
  /** The one group that holds everything drawn on the map. */
  layer: L.LayerGroup;
  /** A zoom (animated or not) is under way. */
  zooming: boolean;
  /** Runs once the zoom under way has ended. */
  pendingFit: (() => void) | null;
}

export interface FlightMapProps {
  /** The cities to pin. */
  cities: readonly FlightCity[];
  origin: RouteEnd;
  destination: RouteEnd;
  /** The current streak in days; decides which pins are locked. */
  streak: number;
  /** 0 to 1: the plane's place along the route. */
  progress: number;
  /** A flight is under way: pins ignore clicks and the route is solid. */
  flying: boolean;
  /** The flight is paused: the plane is desaturated. */
  paused: boolean;
  /** Called with a city when an unlocked pin is clicked while not flying. */
  onPick: (city: FlightCity) => void;
}

/**
 * The satellite map of a flight: the cities as pins, the great-circle route
 * between origin and destination, and the plane along it. The map is built
 * once per mount; pins and route are redrawn when the route, the streak or
 * `flying` change; between those only the plane moves.
 */
export function FlightMap({ cities, origin, destination, streak, progress, flying, paused, onPick }: FlightMapProps) {
  const element = useRef<HTMLDivElement>(null);
  const mapRef = useRef<MapHandle | null>(null);
  const planeRef = useRef<L.Marker | null>(null);
  /** The markup of the plane's icon as last drawn. */
  const planeLook = useRef("");
  const routeRef = useRef<Point[]>([]);
  const onPickRef = useRef(onPick);
  const planeState = useRef({ progress, paused });
  onPickRef.current = onPick;
  planeState.current = { progress, paused };

  /** Moves the plane to its place on the current route, drawing it when it is missing. */
  const drawPlane = () => {
    const layer = mapRef.current?.layer;
    const route = routeRef.current;
    if (!layer || route.length < 2) return;
    const { position, heading } = planeOnRoute(route, planeState.current.progress);
    const icon = planeIcon(heading, planeState.current.paused);
    const look = String(icon.options.html);
    const plane = planeRef.current;
    if (plane) {
      plane.setLatLng(latLng(position));
      // Within one leg of the route the heading stays the same from tick to
      // tick: the icon is swapped only when it looks different, not once a
      // second (a new element, its shadow filter and image drawn again).
      if (look !== planeLook.current) plane.setIcon(icon);
    } else {
      planeRef.current = L.marker(latLng(position), { icon, interactive: false, keyboard: false, zIndexOffset: 1000 }).addTo(layer);
    }
    planeLook.current = look;
  };

  useEffect(() => {
    const host = element.current;
    if (!host) return;
    // The map gets an element of its own, so that React and Leaflet never
    // share one element's classes.
    const container = document.createElement("div");
    container.className = "map-leaflet";
    host.appendChild(container);
    const map = L.map(container, {
      worldCopyJump: true,
      zoomControl: false,
      attributionControl: true,
      minZoom: 2,
      maxZoom: 8,
      zoomSnap: 0.25,
      center: [20, 80],
      zoom: 3,
    });
    // The whole world from the local service beneath the online imagery:
    // without a connection the route still flies over the Earth, and online
    // the detailed tiles cover it.
    L.tileLayer(offlineTileUrl(apiBaseUrl()), {
      maxZoom: 8,
      maxNativeZoom: OFFLINE_TILES_MAX_ZOOM,
      zIndex: 0,
      className: "map-offline-tiles",
      attribution: "NASA Blue Marble",
    }).addTo(map);
    L.tileLayer(tileUrl(), { maxZoom: 8, zIndex: 1, subdomains: [...TILE_SUBDOMAINS], attribution: "Imagery © Esri" }).addTo(map);
    L.control.zoom({ position: "bottomright" }).addTo(map);
    // The map's credits link to other sites. Such a link must never replace
    // the app's own page (the desktop program would have no way back): each
    // opens in a new window, without a handle on this one. Leaflet rewrites
    // the credits whenever they change, so every rewrite is fixed up.
    const credits = map.attributionControl.getContainer();
    const opensOutside = () => {
      for (const link of credits?.querySelectorAll("a[href]") ?? []) {
        link.setAttribute("target", "_blank");
        link.setAttribute("rel", "noopener noreferrer");
      }
    };
    opensOutside();
    const creditsWatch = new MutationObserver(opensOutside);
    if (credits) creditsWatch.observe(credits, { childList: true, subtree: true });
    const handle: MapHandle = { map, layer: L.layerGroup().addTo(map), zooming: false, pendingFit: null };
    // Leaflet drops a new view asked for while a zoom animation runs, and
    // fails if the map is removed in the middle of one: both wait for its end.
    map.on("zoomstart", () => {
      handle.zooming = true;
    });
    map.on("zoomend", () => {
      handle.zooming = false;
      const fit = handle.pendingFit;
      handle.pendingFit = null;
      fit?.();
    });
    const observer = new ResizeObserver(() => map.invalidateSize());
    observer.observe(host);
    mapRef.current = handle;
    return () => {
      observer.disconnect();
      creditsWatch.disconnect();
      mapRef.current = null;
      planeRef.current = null;
      routeRef.current = [];
      container.remove();
      if (handle.zooming) {
        handle.pendingFit = () => setTimeout(() => map.remove());
      } else {
        map.remove();
      }
    };
  }, []);

  const { code: fromCode, lat: fromLat, lng: fromLng } = origin;
  const { code: toCode, lat: toLat, lng: toLng } = destination;
  useEffect(() => {
    const handle = mapRef.current;
    if (!handle) return;
    const { map, layer } = handle;
    const from = { lat: fromLat, lng: fromLng };
    const route = greatCirclePath(from, { lat: toLat, lng: toLng });
    // On a route across the 180° meridian the line's end lies 360° of
    // longitude from the city's own; the destination pin stands at the end.
    const end = route[route.length - 1];
    routeRef.current = route;
    layer.clearLayers();
    planeRef.current = null;

    for (const city of cities) {
      if (city.code === fromCode || city.code === toCode) continue;
      const locked = isLocked(city, streak);
      const pin = L.marker([city.lat, city.lng], {
        icon: cityPinIcon(locked ? "locked" : undefined),
        keyboard: false,
        title: locked ? `${city.name} — unlocks at a ${city.requiredStreak}-day streak` : city.name,
      });
      if (!locked && !flying) pin.on("click", () => onPickRef.current(city));
      pin.addTo(layer);
    }

    L.polyline(route.map(latLng), {
      color: flying ? "#5bd6c2" : "#ffffff",
      weight: 2.5,
      opacity: 0.9,
      dashArray: flying ? undefined : "6 8",
      interactive: false,
    }).addTo(layer);

    L.marker(latLng(from), { icon: cityPinIcon("origin"), keyboard: false, interactive: false })
      .bindTooltip(labelText(fromCode), { permanent: true, direction: "top", offset: [0, -8], className: "city-label" })
      .addTo(layer);
    L.marker(latLng(end), { icon: cityPinIcon("dest"), keyboard: false, interactive: false })
      .bindTooltip(labelText(toCode), { permanent: true, direction: "top", offset: [0, -10], className: "city-label" })
      .addTo(layer);

    const bounds = L.latLngBounds(route.map(latLng));
    const fit = () => map.fitBounds(bounds, { padding: [70, 70], maxZoom: 5, animate: !prefersReducedMotion() });
    if (handle.zooming) handle.pendingFit = fit;
    else fit();
    // The redraw dropped the plane; draw it again at once. (drawPlane reads only refs.)
    drawPlane();
  }, [fromCode, fromLat, fromLng, toCode, toLat, toLng, cities, streak, flying]);

  // The plane moves with the clock's tick. Painted on the CPU it is drawn
  // apart from the tick's text changes (see TICK_FRAMES), so its move is
  // repainted on its own; elsewhere in the tick's own frame.
  useLayoutEffect(() => {
    if (!paintsOnCpu()) {
      drawPlane();
      return undefined;
    }
    return afterFrames(TICK_FRAMES.flightMap, drawPlane);
  }, [progress, paused]);

  return (
    <div
      ref={element}
      className={flying ? "map-canvas flying" : "map-canvas"}
      // A group, not a picture: the map library's pan target and zoom
      // buttons inside it take the keyboard, and a picture holds no controls.
      role="group"
      aria-label={`Map of the route from ${origin.name} to ${destination.name}`}
    />
  );
}
