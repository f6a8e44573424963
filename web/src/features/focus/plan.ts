// The plan form's rules: the destination list, a change of departure, the
// route a page shows and the body that starts a flight.
import type { FocusSession, Streak, Task } from "../../api";
import { cityByCode, flightCities, isLocked, type FlightCity } from "./cities";
import { flightDurationSeconds, greatCircleDistanceKm } from "./geometry";

/** One end of a displayed route. */
export interface RouteEnd {
  code: string;
  name: string;
  lat: number;
  lng: number;
}

/** The current streak in days: 0 when no streak is loaded or it carries no number. */
export function streakDays(streak: Streak | null | undefined): number {
  const days = streak?.currentStreak;
  return typeof days === "number" && Number.isFinite(days) ? days : 0;
}

/** The planned seconds of a flight between two places. */
export function plannedSeconds(from: RouteEnd, to: RouteEnd): number {
  return flightDurationSeconds(greatCircleDistanceKm(from, to));
}

export interface DestinationRow {
  city: FlightCity;
  locked: boolean;
  /** The planned seconds of a flight from the departure. */
  planned: number;
}

/**
 * The destinations offered from `departure`: every other city whose
 * "name country code" contains the search text (case aside; the text is not
 * trimmed), the cities needing the shortest streak first, then the nearest.
 * Locked cities stay in the list.
 */
export function destinationList(departure: FlightCity, search: string, streak: number): DestinationRow[] {
  const wanted = search.toLowerCase();
  return flightCities
    .filter((city) => city.code !== departure.code)
    .filter((city) => wanted === "" || `${city.name} ${city.country} ${city.code}`.toLowerCase().includes(wanted))
    .map((city) => ({ city, distance: greatCircleDistanceKm(departure, city) }))
    .sort((a, b) => a.city.requiredStreak - b.city.requiredStreak || a.distance - b.distance)
    .map(({ city, distance }) => ({ city, locked: isLocked(city, streak), planned: flightDurationSeconds(distance) }));
}

/**
 * The departure and destination after choosing the departure `code`. Any city
 * may be the departure (an unknown code means the first city). When it is the
 * destination, the destination moves to the first other city, in table order,
 * that the streak opens.
 */
export function withDeparture(
  code: string,
  destination: FlightCity,
  streak: number,
): { departure: FlightCity; destination: FlightCity } {
  const departure = cityByCode(code) ?? flightCities[0];
  if (departure.code !== destination.code) return { departure, destination };
  const next = flightCities.find((city) => city.code !== departure.code && !isLocked(city, streak)) ?? flightCities[1];
  return { departure, destination: next };
}

/** The route a flight shows: its own ends when it names both, else the form's choice. */
export function displayedRoute(
  session: FocusSession | null,
  departure: FlightCity,
  destination: FlightCity,
): { origin: RouteEnd; destination: RouteEnd } {
  if (session && session.originCode && session.destinationCode) {
    return {
      origin: { code: session.originCode, name: session.originName, lat: session.originLat, lng: session.originLng },
      destination: {
        code: session.destinationCode,
        name: session.destinationName,
        lat: session.destinationLat,
        lng: session.destinationLng,
      },
    };
  }
  return { origin: departure, destination };
}

/** An id text as a number, or undefined when it is empty or not a finite number. */
function idNumber(text: string | null | undefined): number | undefined {
  if (text === null || text === undefined || text.trim() === "") return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}

/** The body of POST /focus-sessions for a take-off now. */
export function focusStartBody(
  departure: FlightCity,
  destination: FlightCity,
  task: Task | null,
  now: Date = new Date(),
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    taskTitle: task ? task.title : `${departure.name} → ${destination.name}`,
    isRecurring: task ? Boolean(task.frequency) : false,
    originCode: departure.code,
    originName: departure.name,
    originLat: departure.lat,
    originLng: departure.lng,
    destinationCode: destination.code,
    destinationName: destination.name,
    destinationLat: destination.lat,
    destinationLng: destination.lng,
    plannedDurationSeconds: plannedSeconds(departure, destination),
  };
  if (task) {
    const taskId = idNumber(task.taskId ?? task.id);
    const occurrenceId = idNumber(task.id);
    if (taskId !== undefined) body.taskId = taskId;
    if (occurrenceId !== undefined) body.occurrenceId = occurrenceId;
  }
  body.clientStartedAt = now.toISOString();
  return body;
}
