// The screens that come in files of their own, each a dynamic import that the
// bundler turns into a file beside the start files. Home and the sign-in pages
// are not here: the start carries them.
import { lazyScreen } from "./lazyScreen";

export const TasksPage = lazyScreen("TasksPage", () => import("../features/tasks/TasksPage").then((m) => m.TasksPage));
export const TaskEditor = lazyScreen("TaskEditor", () =>
  import("../features/tasks/TaskEditor").then((m) => m.TaskEditor),
);
export const NotesPage = lazyScreen("NotesPage", () => import("../features/notes/NotesPage").then((m) => m.NotesPage));
export const NoteEditorRoute = lazyScreen("NoteEditorRoute", () =>
  import("../features/notes/NoteEditor").then((m) => m.NoteEditorRoute),
);
export const JournalPage = lazyScreen("JournalPage", () => import("../features/journal").then((m) => m.JournalPage));
export const EntitiesPage = lazyScreen("EntitiesPage", () => import("../features/entities").then((m) => m.EntitiesPage));
// With the map library.
export const FocusPage = lazyScreen("FocusPage", () => import("../features/focus").then((m) => m.FocusPage));
export const FriendsPage = lazyScreen("FriendsPage", () => import("../features/friends").then((m) => m.FriendsPage));
export const ChatPage = lazyScreen("ChatPage", () => import("../features/chat").then((m) => m.ChatPage));
export const NotificationsPage = lazyScreen("NotificationsPage", () =>
  import("../features/notifications").then((m) => m.NotificationsPage),
);
export const ProfilePage = lazyScreen("ProfilePage", () => import("../features/profile").then((m) => m.ProfilePage));
