import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { useLocation } from "react-router";
import { ArrowRight, Lock, Pause, PlaneLanding, PlaneTakeoff, Play, Search, Square } from "lucide-react";
import { ApiError, clip, formatClock, formatDuration, isTaskCompleted, TITLE_TEXT_LIMIT, todayInZone, type FocusSession, type Task } from "../../api";
import { useApp, useElapsed, type FocusParts } from "../../store";
import { Button, ErrorAlert, Modal, TICK_FRAMES, errorText, useFramesLater } from "../../ui";
import { flightCities, type FlightCity } from "./cities";
import { FlightMap } from "./FlightMap";
import { greatCircleDistanceKm } from "./geometry";
import { destinationList, displayedRoute, focusStartBody, plannedSeconds, streakDays, withDeparture, type RouteEnd } from "./plan";

type Action = "start" | "pause" | "resume" | "stop";

const FALLBACK_ERROR = "Something went wrong. Try again.";

/**
 * A landing whose stop keeps failing is tried once a clock tick, this many
 * times; then the flight view shows why, and "End session" is the way on.
 */
const LANDING_TRIES = 5;

const DEFAULT_DEPARTURE = flightCities[0];
const DEFAULT_DESTINATION = flightCities[4];

/** The task occurrence id handed over in the router's state, if any. */
function routedTaskId(state: unknown): string | null {
  if (typeof state !== "object" || state === null) return null;
  const id = (state as Record<string, unknown>).taskId;
  if (typeof id === "string") return id;
  if (typeof id === "number" && Number.isFinite(id)) return String(id);
  return null;
}

function kilometres(from: RouteEnd, to: RouteEnd): string {
  return `${Math.round(greatCircleDistanceKm(from, to)).toLocaleString()} km`;
}

/** The focused seconds of a flight: the stored figure while paused, else the live clock. */
function useFocusedSeconds(session: FocusSession | null): number {
  const elapsed = useElapsed();
  if (!session) return 0;
  return session.status === "paused" ? session.elapsedSeconds : elapsed;
}

/** The share of the way flown, 0 to 1; odd figures (negative, not numbers) read as 0. */
function progressOf(focused: number, planned: number): number {
  if (!(planned > 0) || !(focused > 0)) return 0;
  return Math.min(1, focused / planned);
}

/** Calls `onDue` at each tick of an active flight whose planned time has run out. */
function LandingWatch({ session, planned, onDue }: { session: FocusSession | null; planned: number; onDue: () => void }) {
  const elapsed = useElapsed();
  useEffect(() => {
    if (session && session.status === "active" && planned > 0 && elapsed >= planned) onDue();
  }, [elapsed, session, planned, onDue]);
  return null;
}

interface LiveMapProps {
  session: FocusSession | null;
  planned: number;
  origin: RouteEnd;
  destination: RouteEnd;
  streak: number;
  onPick: (city: FlightCity) => void;
}

function LiveMap({ session, planned, origin, destination, streak, onPick }: LiveMapProps) {
  const focused = useFocusedSeconds(session);
  return (
    <FlightMap
      cities={flightCities}
      origin={origin}
      destination={destination}
      streak={streak}
      progress={session ? progressOf(focused, planned) : 0}
      flying={session !== null}
      paused={session?.status === "paused"}
      onPick={onPick}
    />
  );
}

function FlightStatus({ session, planned }: { session: FocusSession; planned: number }) {
  const focused = useFocusedSeconds(session);
  const paused = session.status === "paused";
  // Drawn apart from the clock's tick (see TICK_FRAMES).
  const percent = useFramesLater(Math.round(progressOf(focused, planned) * 100), TICK_FRAMES.flightPercent);
  return (
    <div className="focus-session-status">
      <span className={paused ? "status-pill paused" : "status-pill"}>
        <span className={paused ? "live-dot paused" : "live-dot"} aria-hidden="true" />
        {paused ? "Paused" : "Focusing"}
      </span>
      <span className="focus-session-percent">{percent}% of the way</span>
    </div>
  );
}

/**
 * The timer and the progress, which change every second: one box of fixed
 * height, laid out on its own (see .flight-live), drawn a frame after the
 * tick (see TICK_FRAMES).
 */
function FlightLive({ session, planned, route }: { session: FocusSession; planned: number; route: { origin: RouteEnd; destination: RouteEnd } }) {
  const focused = useFramesLater(useFocusedSeconds(session), TICK_FRAMES.pageClock);
  return (
    <div className="flight-live">
      <FlightTimer session={session} planned={planned} focused={focused} />
      <FlightProgress planned={planned} route={route} focused={focused} />
    </div>
  );
}

function FlightTimer({ session, planned, focused }: { session: FocusSession; planned: number; focused: number }) {
  const clock = formatClock(Math.max(0, planned - focused));
  return (
    <div className={session.status === "paused" ? "timer paused" : "timer"} role="timer" aria-live="off" aria-label={`${clock} left`}>
      {clock}
    </div>
  );
}

function FlightProgress({ planned, route, focused }: { planned: number; route: { origin: RouteEnd; destination: RouteEnd }; focused: number }) {
  const progress = progressOf(focused, planned);
  return (
    <div className="flight-progress-block">
      <div
        className="flight-progress"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(progress * 100)}
        aria-label="Flight progress"
      >
        <span className="flight-progress-fill" style={{ width: `${progress * 100}%` }} />
      </div>
      <div className="flight-progress-labels">
        <span>{route.origin.code}</span>
        <span>{formatClock(focused)} focused</span>
        <span>{route.destination.code}</span>
      </div>
    </div>
  );
}

function FocusedSoFar({ session }: { session: FocusSession }) {
  return <>{formatDuration(useFocusedSeconds(session))}</>;
}

function RouteEndLabel({ end }: { end: RouteEnd }) {
  return (
    <span className="route-end">
      <strong>{end.code}</strong>
      <span>{end.name}</span>
    </span>
  );
}

interface FocusLoadNoticeProps {
  parts: FocusParts;
  hasSession: boolean;
  reloading: boolean;
  onRetry: () => void;
}

/**
 * The focus loads that failed, each with its own text, and one "Try again".
 * A failed check for a flight in progress matters most: without it "Take off"
 * may be refused because a flight is already under way.
 */
function FocusLoadNotice({ parts, hasSession, reloading, onRetry }: FocusLoadNoticeProps) {
  const texts: string[] = [];
  if (!hasSession && parts.active.error !== null) texts.push(parts.active.error || "Could not check for a flight in progress.");
  if (parts.streak.error !== null) texts.push(parts.streak.error || "Could not load your streak, so farther cities stay locked.");
  if (texts.length === 0) return null;
  return (
    <div className="focus-load-notice stack-sm">
      {texts.map((text, i) => (
        <ErrorAlert key={i}>{text}</ErrorAlert>
      ))}
      <div>
        <Button variant="night" size="sm" loading={reloading} onClick={onRetry}>
          Try again
        </Button>
      </div>
    </div>
  );
}

/** The focus page: plan a flight, fly it on the map, land. */
export function FocusPage() {
  const { user, tasksByDate, session, streak, focusParts, startFocus, pauseFocus, resumeFocus, stopFocus, refreshFocus } = useApp();
  const location = useLocation();
  const handedTaskId = routedTaskId(location.state);

  const [taskId, setTaskId] = useState(handedTaskId ?? "");
  const [departure, setDeparture] = useState<FlightCity>(DEFAULT_DEPARTURE);
  const [destination, setDestination] = useState<FlightCity>(DEFAULT_DESTINATION);
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState<Action | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The flight whose "End this session?" dialog is open. The dialog belongs to
  // that flight: it shows only while that flight is the one on screen, and is
  // forgotten as soon as it ends (landing, ending, or a change elsewhere).
  const [endFor, setEndFor] = useState<number | null>(null);
  const [landingName, setLandingName] = useState<string | null>(null);
  // Where keyboard focus goes once the view it was in has been replaced.
  const [refocus, setRefocus] = useState<"flight" | "plan" | null>(null);
  const [reloading, setReloading] = useState(false);

  const alive = useRef(true);
  const busyRef = useRef<Action | null>(null);
  const landingPending = useRef(false);
  const landingFailures = useRef({ sessionId: NaN, count: 0 });
  const panelRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (handedTaskId !== null) setTaskId(handedTaskId);
  }, [handedTaskId, location.key]);

  const sessionId = session?.id ?? null;
  const endOpen = endFor !== null && endFor === sessionId;
  useEffect(() => {
    if (endFor !== null && endFor !== sessionId) setEndFor(null);
  }, [endFor, sessionId]);

  // Taking off replaces the plan form with the flight view, and ending a
  // flight does the reverse, taking the focused control away with it. A
  // keyboard user lands on the new view's first control (the flight's Pause or
  // Resume, the plan's heading) instead of the page's start, unless the focus
  // has meanwhile gone somewhere else on purpose.
  useEffect(() => {
    if (refocus === null || endOpen || landingName !== null) return;
    const panel = panelRef.current;
    const target =
      refocus === "flight"
        ? panel?.querySelector<HTMLElement>(".focus-session-actions button")
        : panel?.querySelector<HTMLElement>(".plan-head > h2");
    const active = document.activeElement;
    if (target && (!active || active === document.body || !active.isConnected)) target.focus();
    setRefocus(null);
  }, [refocus, endOpen, landingName, session]);

  const days = streakDays(streak);
  const openTasks: Task[] = (tasksByDate[todayInZone(user?.timezone)] ?? []).filter(
    (task) => task.isOwner && !isTaskCompleted(task),
  );
  const chosenTask = openTasks.find((task) => task.id === taskId) ?? null;

  const formPlanned = plannedSeconds(departure, destination);
  const route = displayedRoute(session, departure, destination);
  const planned = session && session.plannedDurationSeconds > 0 ? session.plannedDurationSeconds : formPlanned;
  const paused = session?.status === "paused";

  const run = async (name: Action, action: () => Promise<void>) => {
    busyRef.current = name;
    setBusy(name);
    setError(null);
    try {
      await action();
      if (alive.current && (name === "start" || name === "stop")) setRefocus(name === "start" ? "flight" : "plan");
    } catch (failure) {
      if (alive.current) setError(errorText(failure, FALLBACK_ERROR));
    } finally {
      busyRef.current = null;
      if (alive.current) setBusy(null);
    }
  };

  const reloadFocus = async () => {
    setReloading(true);
    try {
      await refreshFocus();
    } catch {
      // Each load's failure shows on its own (focusParts).
    } finally {
      if (alive.current) setReloading(false);
    }
  };

  const takeOff = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busyRef.current === "start") return;
    void run("start", async () => {
      try {
        await startFocus(focusStartBody(departure, destination, chosenTask));
      } catch (failure) {
        // A 409: the service already has a flight in progress that this page
        // has not seen. Load it, so it shows with the service's words above it.
        if (failure instanceof ApiError && failure.status === 409) await refreshFocus().catch(() => undefined);
        throw failure;
      }
    });
  };

  // A flight credits at most its planned length: the clock keeps counting
  // while the page or the program is closed, and that time was not focused.
  const endSession = () => {
    setEndFor(null);
    void run("stop", () => stopFocus(planned));
  };

  const closeArrival = () => {
    setLandingName(null);
    setRefocus("plan");
  };

  const destinationName = destination.name;
  const land = useCallback(() => {
    if (!session || landingPending.current || busyRef.current !== null) return;
    const failures = landingFailures.current;
    if (failures.sessionId !== session.id) {
      failures.sessionId = session.id;
      failures.count = 0;
    }
    if (failures.count >= LANDING_TRIES) return;
    landingPending.current = true;
    const name = session.destinationName || destinationName;
    stopFocus(planned).then(
      () => {
        if (alive.current) setLandingName(name);
      },
      (failure: unknown) => {
        failures.count += 1;
        if (failures.count >= LANDING_TRIES && alive.current) setError(errorText(failure, FALLBACK_ERROR));
      },
    ).finally(() => {
      landingPending.current = false;
    });
  }, [session, destinationName, planned, stopFocus]);

  const chooseDeparture = (code: string) => {
    const next = withDeparture(code, destination, days);
    setDeparture(next.departure);
    setDestination(next.destination);
  };

  const pick = useCallback((city: FlightCity) => setDestination(city), []);

  const rows = destinationList(departure, search, days);

  return (
    <div className="focus-layout">
      <LandingWatch session={session} planned={planned} onDue={land} />

      <div className="map-card">
        <LiveMap session={session} planned={planned} origin={route.origin} destination={route.destination} streak={days} onPick={pick} />
        <div className="map-shade" aria-hidden="true" />
        <div className="map-overlay">
          <div className="glass route-chip">
            <RouteEndLabel end={route.origin} />
            <ArrowRight size={16} aria-hidden="true" className="route-arrow" />
            <RouteEndLabel end={route.destination} />
          </div>
          <div className="glass route-chip route-chip-stats">
            <strong>{formatDuration(planned)}</strong>
            <span>{kilometres(route.origin, route.destination)}</span>
          </div>
        </div>
      </div>

      <div className="night-card focus-panel" ref={panelRef}>
        <FocusLoadNotice parts={focusParts} hasSession={session !== null} reloading={reloading} onRetry={() => void reloadFocus()} />
        {session ? (
          <div className="focus-session">
            <FlightStatus session={session} planned={planned} />
            <div className="focus-session-work">
              <span className="focus-session-label">Working on</span>
              <p className="session-task">{session.taskTitle}</p>
            </div>
            <FlightLive session={session} planned={planned} route={route} />
            <ErrorAlert>{error}</ErrorAlert>
            <div className="focus-session-actions">
              {paused ? (
                <Button variant="mint" size="lg" icon={Play} loading={busy === "resume"} onClick={() => void run("resume", resumeFocus)}>
                  Resume
                </Button>
              ) : (
                <Button variant="night" size="lg" icon={Pause} loading={busy === "pause"} onClick={() => void run("pause", pauseFocus)}>
                  Pause
                </Button>
              )}
              <Button
                variant="end"
                size="lg"
                icon={Square}
                loading={busy === "stop"}
                disabled={busy !== null && busy !== "stop"}
                onClick={() => setEndFor(session.id)}
              >
                End session
              </Button>
            </div>
          </div>
        ) : (
          <form className="plan" onSubmit={takeOff}>
            <div className="plan-head">
              <h2 tabIndex={-1}>Plan your flight</h2>
              <p>The longer you stay with the work, the farther you fly.</p>
            </div>

            <section className="plan-section plan-task" aria-labelledby="plan-task-label">
              <h3 className="plan-label" id="plan-task-label">
                Session
              </h3>
              <div className="plan-fields">
                <label className="night-field">
                  <span>Focus on</span>
                  <select className="night-input" value={chosenTask ? chosenTask.id : ""} onChange={(e) => setTaskId(e.target.value)}>
                    <option value="">Just focus (no task)</option>
                    {openTasks.map((task) => (
                      <option key={task.id} value={task.id}>
                        {clip(task.title, TITLE_TEXT_LIMIT)}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="night-field">
                  <span>Departing from</span>
                  <select className="night-input" value={departure.code} onChange={(e) => chooseDeparture(e.target.value)}>
                    {flightCities.map((city) => (
                      <option key={city.code} value={city.code}>
                        {city.name} ({city.code})
                      </option>
                    ))}
                  </select>
                </label>
              </div>
            </section>

            <section className="plan-section plan-dest" aria-labelledby="plan-dest-label">
              <h3 className="plan-label" id="plan-dest-label">
                Destination
              </h3>
              <div className="plan-search">
                <Search size={16} aria-hidden="true" />
                <input
                  type="search"
                  className="night-input"
                  placeholder="Search cities"
                  aria-label="Search destinations"
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                />
              </div>
              <ul className="city-list" aria-label="Destinations">
                {rows.map(({ city, locked, planned: cityPlanned }) => (
                  <li key={city.code}>
                    <button
                      type="button"
                      className="city"
                      aria-pressed={city.code === destination.code}
                      disabled={locked}
                      onClick={() => setDestination(city)}
                    >
                      <span className="city-code">{city.code}</span>
                      <span className="city-name">
                        <strong>{city.name}</strong>
                        <span>{city.country}</span>
                      </span>
                      {locked ? (
                        <span className="city-time city-locked">
                          <Lock size={13} aria-hidden="true" />
                          {city.requiredStreak}d streak
                        </span>
                      ) : (
                        <span className="city-time">{formatDuration(cityPlanned)}</span>
                      )}
                    </button>
                  </li>
                ))}
                {rows.length === 0 ? <li className="city-empty">No cities match “{search}”.</li> : null}
              </ul>
            </section>

            <div className="plan-foot">
              <div className="route-summary" role="group" aria-label="Selected route">
                <RouteEndLabel end={departure} />
                <ArrowRight size={16} aria-hidden="true" className="route-arrow" />
                <RouteEndLabel end={destination} />
                <span className="route-stats">
                  <strong>{formatDuration(formPlanned)}</strong>
                  <span>{kilometres(departure, destination)}</span>
                </span>
              </div>
              <ErrorAlert>{error}</ErrorAlert>
              <Button type="submit" variant="mint" size="lg" block icon={PlaneTakeoff} loading={busy === "start"}>
                Take off
              </Button>
            </div>
          </form>
        )}
      </div>

      <Modal open={endOpen && session !== null} onClose={() => setEndFor(null)} title="End this session?" icon={PlaneLanding} night>
        {session ? (
          <p className="dialog-body">
            Your flight to {route.destination.name} will stop before landing. The <FocusedSoFar session={session} /> you’ve
            focused so far still counts.
          </p>
        ) : null}
        <div className="dialog-actions">
          <Button variant="night" data-autofocus="true" onClick={() => setEndFor(null)}>
            Keep focusing
          </Button>
          <Button variant="end" onClick={endSession}>
            End session
          </Button>
        </div>
      </Modal>

      <Modal open={landingName !== null} onClose={closeArrival} title={`Welcome to ${landingName ?? ""}`} icon={PlaneLanding} night>
        <p className="dialog-body">You stayed with it the whole way. That time is on the leaderboard.</p>
        <div className="dialog-actions">
          <Button variant="mint" onClick={closeArrival}>
            Nice
          </Button>
        </div>
      </Modal>
    </div>
  );
}
