import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useLocation, useNavigate } from "react-router";
import { ChevronDown, CircleAlert, LogOut, Mic, Network, RefreshCw, User, Users, type LucideIcon } from "lucide-react";
import { fullName } from "../api";
import { useApp } from "../store";
import { Avatar } from "../ui";

const menuLinks: readonly { path: string; label: string; icon: LucideIcon }[] = [
  { path: "/profile", label: "Profile & settings", icon: User },
  { path: "/entities", label: "Entities", icon: Network },
  { path: "/friends", label: "Friends", icon: Users },
  { path: "/chat", label: "Talk to Tolvar", icon: Mic },
];

export function AccountMenu() {
  const { user, logout, signOutHold, releaseSignOut } = useApp();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  // Which item takes the focus when the menu opens: the last one after Arrow Up on the toggle.
  const openAt = useRef<"first" | "last">("first");
  // Sign-out stopped over words the service does not hold: the menu opens
  // and asks, every time it stops (each stop has a number of its own).
  const held = signOutHold > 0;
  const [retrying, setRetrying] = useState(false);
  const heldRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (signOutHold === 0) return;
    setOpen(true);
    // The question takes the keyboard, so the answer is one key away.
    requestAnimationFrame(() => heldRef.current?.focus());
  }, [signOutHold]);

  const items = () => Array.from(wrapRef.current?.querySelectorAll<HTMLElement>('.menu [role="menuitem"]:not(:disabled)') ?? []);

  // An opened menu takes the focus, so the keyboard goes on from its items.
  useEffect(() => {
    if (!open) return;
    const list = items();
    (openAt.current === "last" ? list.at(-1) : list[0])?.focus();
    openAt.current = "first";
  }, [open]);

  const close = () => {
    setOpen(false);
    // Closing the question keeps the user signed in with the words on screen.
    if (held) releaseSignOut();
  };

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      const wrap = wrapRef.current;
      if (wrap && event.target instanceof Node && !wrap.contains(event.target)) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Keep keyboard users on the toggle rather than dropping focus to the page.
      if (wrapRef.current?.contains(document.activeElement)) toggleRef.current?.focus();
      close();
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open, held]);

  if (!user) return null;

  const onToggleKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    openAt.current = event.key === "ArrowUp" ? "last" : "first";
    if (open) items()[openAt.current === "last" ? items().length - 1 : 0]?.focus();
    else setOpen(true);
  };

  const onMenuKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key === "Tab") {
      close();
      return;
    }
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const next =
      event.key === "ArrowDown" ? (at + 1) % list.length
      : event.key === "ArrowUp" ? (at - 1 + list.length) % list.length
      : event.key === "Home" ? 0
      : event.key === "End" ? list.length - 1
      : null;
    if (next === null || list.length === 0) return;
    event.preventDefault();
    list[next].focus();
  };

  const go = (path: string) => {
    close();
    navigate(path);
    // The screen already shown stays: no move hands the focus on, and the
    // item that held it goes with the menu. The screen's content takes it.
    if (path === pathname) document.getElementById("content")?.focus({ preventScroll: true });
  };

  const signOut = () => {
    close();
    void logout();
  };

  const tryAgain = async () => {
    setRetrying(true);
    try {
      await logout();
    } finally {
      setRetrying(false);
    }
  };

  const signOutAnyway = () => {
    close();
    void logout({ discard: true });
  };

  // The shown name names the button (narrow layouts hide it visually only);
  // with neither a name nor a username the initials say nothing, so it gets a label.
  const shownName = user.firstName || user.username || "";

  return (
    <div className="menu-wrap" ref={wrapRef}>
      <button
        ref={toggleRef}
        type="button"
        className="account-btn"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={shownName ? undefined : "Account menu"}
        onClick={() => (open ? close() : setOpen(true))}
        onKeyDown={onToggleKeyDown}
      >
        <Avatar first={user.firstName} last={user.lastName} size="sm" />
        <span className="account-name truncate">{shownName}</span>
        <ChevronDown size={16} className="chev muted" aria-hidden="true" />
      </button>
      {open ? (
        <div className="menu" role="menu" onKeyDown={onMenuKeyDown}>
          <div className="menu-head">
            <span>{fullName(user.firstName, user.lastName)}</span>
            <span className="xsmall muted truncate">{user.username ? `@${user.username}` : user.email}</span>
          </div>
          {held ? (
            <div className="menu-held">
              <p className="menu-held-text" role="alert">
                <CircleAlert size={16} aria-hidden="true" />
                Your latest changes could not be saved
              </p>
              <button
                ref={heldRef}
                type="button"
                role="menuitem"
                tabIndex={-1}
                className="menu-item"
                disabled={retrying}
                onClick={() => void tryAgain()}
              >
                <RefreshCw size={16} aria-hidden="true" /> Try again
              </button>
              <button type="button" role="menuitem" tabIndex={-1} className="menu-item danger" disabled={retrying} onClick={signOutAnyway}>
                <LogOut size={16} aria-hidden="true" /> Sign out anyway
              </button>
            </div>
          ) : null}
          {menuLinks.map(({ path, label, icon: Icon }) => (
            <button key={path} type="button" role="menuitem" tabIndex={-1} className="menu-item" onClick={() => go(path)}>
              <Icon size={16} aria-hidden="true" /> {label}
            </button>
          ))}
          <button type="button" role="menuitem" tabIndex={-1} className="menu-item danger" onClick={signOut}>
            <LogOut size={16} aria-hidden="true" /> Sign out
          </button>
        </div>
      ) : null}
    </div>
  );
}
