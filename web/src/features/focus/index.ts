export { FocusPage } from "./FocusPage";
export { FlightMap, cityPinIcon, tileUrl } from "./FlightMap";
export type { FlightMapProps, PinState } from "./FlightMap";
export { flightCities, cityByCode, isLocked } from "./cities";
export type { FlightCity } from "./cities";
export { greatCircleDistanceKm, flightDurationSeconds, greatCirclePath, initialBearing, planeOnRoute } from "./geometry";
export type { Point } from "./geometry";
export { focusStartBody, destinationList, withDeparture, displayedRoute, streakDays, plannedSeconds } from "./plan";
export type { RouteEnd, DestinationRow } from "./plan";
