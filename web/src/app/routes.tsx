import type { ReactNode } from "react";
import { Navigate, Route, Routes, useLocation } from "react-router";
import {
  ConsentPage,
  ForgotPasswordPage,
  LoginPage,
  SignupPage,
  UsernamePage,
  WelcomePage,
} from "../features/auth";
import { EntitiesPage } from "../features/entities";
import { ChatPage } from "../features/chat";
import { FocusPage } from "../features/focus";
import { HomePage } from "../features/home";
import { JournalPage } from "../features/journal";
import { NoteEditorRoute, NotesPage } from "../features/notes";
import { ProfilePage } from "../features/profile";
import { FriendsPage } from "../features/friends";
import { NotificationsPage } from "../features/notifications";
import { TaskEditor, TasksPage } from "../features/tasks";
import { useApp } from "../store";
import { AppShell } from "./AppShell";
import { ScreenBoundary } from "./ScreenBoundary";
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

export function AppRoutes() {
  const { ready, onboarded, user, consent } = useApp();
  const { pathname } = useLocation();
  if (!ready) return <Splash />;

  const publicOnly = (page: ReactNode) =>
    onboarded ? <PublicOnlyRoute>{page}</PublicOnlyRoute> : <Navigate to="/welcome" replace />;

  // The signed-in pages have a boundary of their own inside the frame; this one
  // keeps a failing sign-in screen, or the frame itself, from blanking the window.
  return (
    <ScreenBoundary resetKey={pathname}>
      <Routes>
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
        <Route element={<ProtectedLayout />}>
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
        </Route>
        <Route path="*" element={<Navigate to="/" replace />} />
      </Routes>
    </ScreenBoundary>
  );
}
