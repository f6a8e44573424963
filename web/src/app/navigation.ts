import { BookOpen, House, Mic, Network, NotebookPen, Plane, SquareCheckBig, Users, type LucideIcon } from "lucide-react";

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
}

/** The sidebar's destinations, in order. */
export const navItems: readonly NavItem[] = [
  { path: "/", label: "Home", icon: House },
  { path: "/tasks", label: "Tasks", icon: SquareCheckBig },
  { path: "/notes", label: "Brain Dump", icon: NotebookPen },
  { path: "/journal", label: "Journal", icon: BookOpen },
  { path: "/entities", label: "Entities", icon: Network },
  { path: "/focus", label: "Focus", icon: Plane },
  { path: "/friends", label: "Friends", icon: Users },
  { path: "/chat", label: "Tolvar", icon: Mic },
];

/** The bottom navigation of narrow screens: no Entities, and "Notes". */
export const bottomNavItems: readonly NavItem[] = [
  { path: "/", label: "Home", icon: House },
  { path: "/tasks", label: "Tasks", icon: SquareCheckBig },
  { path: "/notes", label: "Notes", icon: NotebookPen },
  { path: "/journal", label: "Journal", icon: BookOpen },
  { path: "/focus", label: "Focus", icon: Plane },
  { path: "/friends", label: "Friends", icon: Users },
  { path: "/chat", label: "Tolvar", icon: Mic },
];

const startsWith = (prefix: string) => (path: string) => path.startsWith(prefix);

/** Path patterns in the order they are tried; the first match names the page. */
export const pageTitles: readonly { matches: (path: string) => boolean; title: string }[] = [
  { matches: (path) => path === "/", title: "Home" },
  { matches: startsWith("/tasks/new"), title: "New task" },
  { matches: (path) => /^\/tasks\/./.test(path), title: "Edit task" },
  { matches: startsWith("/tasks"), title: "Tasks" },
  { matches: startsWith("/notes/new"), title: "New note" },
  { matches: (path) => /^\/notes\/./.test(path), title: "Note" },
  { matches: startsWith("/notes"), title: "Brain Dump" },
  { matches: startsWith("/journal"), title: "Journal" },
  { matches: startsWith("/entities"), title: "Entities" },
  { matches: startsWith("/focus"), title: "Focus" },
  { matches: startsWith("/friends"), title: "Friends" },
  { matches: startsWith("/chat"), title: "Tolvar" },
  { matches: startsWith("/notifications"), title: "Notifications" },
  { matches: startsWith("/profile"), title: "Profile & settings" },
];

export function pageTitle(path: string): string {
  return pageTitles.find((row) => row.matches(path))?.title ?? "Tolvar";
}
