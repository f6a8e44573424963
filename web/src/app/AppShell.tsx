import { Suspense, useEffect, useRef, type MouseEvent } from "react";
import { Link, NavLink, Outlet, useLocation, useNavigate } from "react-router";
import { Bell, Search, Settings } from "lucide-react";
import { deviceTimeZone, formatClock, sameTimeZone, type FocusSession } from "../api";
import { needsName, useApp, useElapsed } from "../store";
import { Toast } from "../ui";
import { useDesktopReminders } from "../features/notifications/useDesktopReminders";
import { AccountMenu } from "./AccountMenu";
import { LostSaveNotice } from "./LostSaveNotice";
import { bottomNavItems, navItems, pageTitle } from "./navigation";
import { ScreenBoundary } from "./ScreenBoundary";
import { ChatTitleSlot, NamePromptSlot, TimezonePromptSlot } from "./slots";

function isPaused(session: FocusSession): boolean {
  return session.status === "paused";
}

/**
 * The focus clock. It reads the live seconds itself so that only this leaf
 * re-renders on every tick of a running flight.
 */
function FocusClock({ session }: { session: FocusSession }) {
  const elapsed = useElapsed();
  const seconds = isPaused(session) ? session.elapsedSeconds || 0 : elapsed;
  return <span className="clock">{formatClock(seconds)}</span>;
}

function skipToContent(event: MouseEvent<HTMLAnchorElement>): void {
  event.preventDefault();
  focusContent();
}

function LiveDot({ paused }: { paused: boolean }) {
  return <span className={paused ? "live-dot paused" : "live-dot"} aria-hidden="true" />;
}

function focusContent(): void {
  document.getElementById("content")?.focus({ preventScroll: true });
}

/** The focus fell to the page itself (its control was removed), or nothing holds it. */
function focusLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

/**
 * Keeps the keyboard where the user goes on: when a move to another screen
 * (or the sign-in that opened the frame) removed the focused control, the
 * new screen's main content takes the focus instead of the page, so the next
 * Tab goes on into the content rather than starting over at the sidebar. A
 * screen that places the focus itself (an editor's first field) keeps it,
 * since its effects run before the frame's. A fresh page load, before the
 * user has done anything, leaves the focus alone.
 */
function useFocusAfterMove(pathname: string): void {
  const mounted = useRef(false);
  useEffect(() => {
    const first = !mounted.current;
    mounted.current = true;
    if (first && navigator.userActivation?.hasBeenActive !== true) return;
    if (focusLost()) focusContent();
  }, [pathname]);
}

/** The signed-in frame around every signed-in page. */
export function AppShell() {
  const app = useApp();
  const { user, incoming, session, notice, tzConfirmed, dismissNotice } = app;
  useDesktopReminders(app);
  const { pathname } = useLocation();
  const navigate = useNavigate();

  useFocusAfterMove(pathname);

  const title = pageTitle(pathname);
  useEffect(() => {
    document.title = `${title} · Tolvar AI`;
  }, [title]);

  const requests = incoming.length;
  const onFocusPage = pathname.startsWith("/focus");
  const paused = session ? isPaused(session) : false;
  const stateLabel = paused ? "Paused" : "Focusing";
  const showNamePrompt = needsName(user);
  // A computer whose zone is the account's (under any of its names) raises no question.
  const showTimezonePrompt =
    !!user && !tzConfirmed && !showNamePrompt && !sameTimeZone(user.timezone || "UTC", deviceTimeZone());

  const mainClasses = ["main"];
  if (onFocusPage) mainClasses.push("night");
  if (session) mainClasses.push("has-focus");

  return (
    <div className="app">
      <a href="#content" className="skip-link" onClick={skipToContent}>
        Skip to main content
      </a>
      <aside className="sidebar" aria-label="Main navigation">
        <Link to="/" className="brand" aria-label="Tolvar home">
          <img src="/mark.png" alt="" />
          <span className="brand-name">
            Tolvar<b>AI</b>
          </span>
        </Link>
        <nav className="stack-sm">
          {navItems.map(({ path, label, icon: Icon }) => (
            <NavLink key={path} to={path} end={path === "/"} className="nav-link" title={label}>
              <Icon size={19} aria-hidden="true" />
              <span className="nav-label">{label}</span>
              {path === "/friends" && requests > 0 ? (
                <span className="count-dot" aria-label={`${requests} requests`}>
                  {requests}
                </span>
              ) : null}
            </NavLink>
          ))}
        </nav>
        <div className="sidebar-foot">
          {session ? (
            <button
              type="button"
              className="side-focus"
              title="Open focus session"
              onClick={() => navigate("/focus")}
            >
              <LiveDot paused={paused} />
              <span className="side-focus-text">
                <span className="xsmall">{stateLabel}</span>
                <span className="small truncate">{session.taskTitle}</span>
              </span>
              <FocusClock session={session} />
            </button>
          ) : null}
          <NavLink to="/profile" className="nav-link nav-settings" title="Settings">
            <Settings size={19} aria-hidden="true" />
            <span className="nav-label">Settings</span>
          </NavLink>
        </div>
      </aside>

      <div className={mainClasses.join(" ")}>
        <header className="topbar">
          <div className="topbar-inner">
            <Link to="/" className="topbar-brand" aria-label="Tolvar home">
              <img src="/mark.png" alt="" />
            </Link>
            {pathname === "/" ? (
              <>
                <h1 className="sr-only">{title}</h1>
                <button type="button" className="topbar-search" onClick={() => navigate("/chat")}>
                  <Search size={17} aria-hidden="true" />
                  <span>Search tasks, ideas, or ask Tolvar…</span>
                </button>
              </>
            ) : pathname.startsWith("/chat") ? (
              <ChatTitleSlot />
            ) : (
              <h1 className="topbar-title">{title}</h1>
            )}
            <div className="topbar-actions">
              <NavLink
                to="/notifications"
                className="icon-btn"
                aria-label={requests > 0 ? `Notifications, ${requests} new` : "Notifications"}
                title="Notifications"
              >
                <Bell size={20} aria-hidden="true" />
                {requests > 0 ? <span className="count-dot">{requests}</span> : null}
              </NavLink>
              <AccountMenu />
            </div>
          </div>
        </header>

        <main className="content" id="content" tabIndex={-1}>
          <LostSaveNotice />
          <ScreenBoundary resetKey={pathname}>
            {/* The routes show a screen once its file is in; only a retry after
                its file failed waits here, with the frame around it. */}
            <Suspense fallback={null}>
              <Outlet />
            </Suspense>
          </ScreenBoundary>
        </main>

        {session && !onFocusPage ? (
          <button type="button" className="mobile-focus" onClick={() => navigate("/focus")}>
            <LiveDot paused={paused} />
            <span className="grow truncate">
              <strong>{stateLabel}</strong> · {session.taskTitle}
            </span>
            <FocusClock session={session} />
          </button>
        ) : null}

        <nav className="bottom-nav" aria-label="Main navigation">
          {bottomNavItems.map(({ path, label, icon: Icon }) => (
            <NavLink key={path} to={path} end={path === "/"}>
              <Icon size={21} aria-hidden="true" />
              <span>{label}</span>
              {path === "/friends" && requests > 0 ? <span className="count-dot">{requests}</span> : null}
            </NavLink>
          ))}
        </nav>
      </div>

      {showNamePrompt ? <NamePromptSlot /> : null}
      {showTimezonePrompt ? <TimezonePromptSlot /> : null}
      {notice ? <Toast message={notice} onClose={dismissNotice} /> : null}
    </div>
  );
}
