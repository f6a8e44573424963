import { Suspense, useEffect, useReducer, useState, type ReactNode } from "react";
import { Navigate, Route, Routes, createRoutesFromElements, matchRoutes, useLocation, type Location } from "react-router";
import {
  ConsentPage,
  ForgotPasswordPage,
  LoginPage,
  SignupPage,
  UsernamePage,
  WelcomePage,
} from "../features/auth";
import { HomePage } from "../features/home";
import { useApp } from "../store";
import { ScreenLeaving } from "../ui";
import { AppShell } from "./AppShell";
import { isLazyScreen, preloadScreens } from "./lazyScreen";
import { ScreenBoundary } from "./ScreenBoundary";
import {
  ChatPage,
  EntitiesPage,
  FocusPage,
  FriendsPage,
  JournalPage,
  NoteEditorRoute,
  NotesPage,
  NotificationsPage,
  ProfilePage,
  TaskEditor,
  TasksPage,
} from "./screens";
import { Splash } from "./Splash";

/** Sends a signed-in user on to the first-run step they still owe, or home. */
export function PublicOnlyRoute({ children }: { children?: ReactNode }) {
  const { user, consent } = useApp();
  if (user) {
    const to = !user.username ? "/username" : !consent ? "/consent" : "/";
    return <Navigate to={to} replace />;
  }
  return <>{children}</>;
}

/** Lets only a ready, onboarded, signed-in user with a username and consent in. */
export function ProtectedLayout() {
  const { ready, onboarded, user, consent } = useApp();
  if (!ready) return <Splash />;
  if (!onboarded) return <Navigate to="/welcome" replace />;
  if (!user) return <Navigate to="/login" replace />;
  if (!user.username) return <Navigate to="/username" replace />;
  if (!consent) return <Navigate to="/consent" replace />;
  return <AppShell />;
}

// The pages of the signed-in area, inside the frame.
const signedInPages = (
  <>
    <Route index element={<HomePage />} />
    <Route path="tasks" element={<TasksPage />} />
    <Route path="tasks/new" element={<TaskEditor />} />
    <Route path="tasks/:id" element={<TaskEditor />} />
    <Route path="notes" element={<NotesPage />} />
    <Route path="notes/new" element={<NoteEditorRoute />} />
    <Route path="notes/:id" element={<NoteEditorRoute />} />
    {/* One page for both: a change of day keeps it mounted. */}
    <Route path="journal" element={<JournalPage />} />
    <Route path="journal/:date" element={<JournalPage />} />
    <Route path="entities" element={<EntitiesPage />} />
    <Route path="focus" element={<FocusPage />} />
    <Route path="friends" element={<FriendsPage />} />
    <Route path="chat" element={<ChatPage />} />
    <Route path="notifications" element={<NotificationsPage />} />
    <Route path="profile" element={<ProfilePage />} />
  </>
);
const signedInRoutes = createRoutesFromElements(signedInPages);

/** The screen of `pathname` whose file has not arrived yet, if any. */
function screenOnItsWay(pathname: string) {
  const type = matchRoutes(signedInRoutes, pathname)?.at(-1)?.route.element;
  const screen = type && typeof type === "object" && "type" in type ? type.type : null;
  return isLazyScreen(screen) && !screen.settled() ? screen : null;
}

/**
 * The location the routes show. A move to a screen whose file is still on its
 * way keeps the screen shown (the whole window, the frame's title and
 * highlighted link with it) until the file is in, then shows the new one: no
 * blank or loading screen in between. With no screen shown yet (a start on
 * that screen), null: the splash stands meanwhile.
 */
function useShownLocation(canEnter: boolean): Location | null {
  const location = useLocation();
  const onItsWay = screenOnItsWay(location.pathname);
  // Only a screen that would show is waited for; a visit the guards turn away is not.
  const waiting = canEnter && onItsWay !== null;
  const [shown, setShown] = useState<Location>(location);
  if (!waiting && shown !== location) setShown(location);
  const [, arrived] = useReducer((n: number) => n + 1, 0);
  // Fetched at once, even while the start still waits for the session.
  useEffect(() => {
    if (!onItsWay) return;
    let current = true;
    const done = () => current && arrived();
    onItsWay.load().then(done, done);
    return () => {
      current = false;
    };
  }, [onItsWay]);
  if (!waiting) return location;
  // The screen shown before, or none when this very screen is the first.
  return shown !== location ? shown : null;
}

export function AppRoutes() {
  const { ready, onboarded, user, consent } = useApp();
  const address = useLocation();
  const canEnter = !!(onboarded && user?.username && consent);
  const location = useShownLocation(canEnter);
  // Once the first screen of the signed-in area is drawn, its other screens'
  // files come in the background; a signed-out visitor needs none of them.
  useEffect(() => (ready && canEnter ? preloadScreens() : undefined), [ready, canEnter]);
  if (!ready || !location) return <Splash />;

  const publicOnly = (page: ReactNode) =>
    onboarded ? <PublicOnlyRoute>{page}</PublicOnlyRoute> : <Navigate to="/welcome" replace />;

  // The signed-in pages have a boundary of their own inside the frame; this one
  // keeps a failing sign-in screen, or the frame itself, from blanking the window.
  return (
    <ScreenBoundary resetKey={location.pathname}>
      <ScreenLeaving.Provider value={location !== address}>
      <Suspense fallback={<Splash />}>
        <Routes location={location}>
          <Route
            path="/welcome"
            element={onboarded ? <Navigate to={user ? "/" : "/login"} replace /> : <WelcomePage />}
          />
          <Route path="/login" element={publicOnly(<LoginPage />)} />
          <Route path="/signup" element={publicOnly(<SignupPage />)} />
          <Route path="/forgot" element={publicOnly(<ForgotPasswordPage />)} />
          <Route
            path="/username"
            element={
              !user ? (
                <Navigate to="/login" replace />
              ) : user.username ? (
                <Navigate to={consent ? "/" : "/consent"} replace />
              ) : (
                <UsernamePage />
              )
            }
          />
          <Route
            path="/consent"
            element={!user ? <Navigate to="/login" replace /> : consent ? <Navigate to="/" replace /> : <ConsentPage />}
          />
          <Route element={<ProtectedLayout />}>{signedInPages}</Route>
          <Route path="*" element={<Navigate to="/" replace />} />
        </Routes>
      </Suspense>
      </ScreenLeaving.Provider>
    </ScreenBoundary>
  );
}
