import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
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
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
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

  const go = (path: string) => {
    close();
    navigate(path);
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

  // Narrow layouts hide the name and leave only the initials, which are
  // decoration: the button keeps the name for assistive technology.
  const shownName = user.firstName || user.username || "";

  return (
    <div className="menu-wrap" ref={wrapRef}>
      <button
        ref={toggleRef}
        type="button"
        className="account-btn"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={shownName || "Account menu"}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <Avatar first={user.firstName} last={user.lastName} size="sm" />
        <span className="account-name truncate">{shownName}</span>
        <ChevronDown size={16} className="chev muted" aria-hidden="true" />
      </button>
      {open ? (
        <div className="menu" role="menu">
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
                className="menu-item"
                disabled={retrying}
                onClick={() => void tryAgain()}
              >
                <RefreshCw size={16} aria-hidden="true" /> Try again
              </button>
              <button type="button" role="menuitem" className="menu-item danger" disabled={retrying} onClick={signOutAnyway}>
                <LogOut size={16} aria-hidden="true" /> Sign out anyway
              </button>
            </div>
          ) : null}
          {menuLinks.map(({ path, label, icon: Icon }) => (
            <button key={path} type="button" role="menuitem" className="menu-item" onClick={() => go(path)}>
              <Icon size={16} aria-hidden="true" /> {label}
            </button>
          ))}
          <button type="button" role="menuitem" className="menu-item danger" onClick={signOut}>
            <LogOut size={16} aria-hidden="true" /> Sign out
          </button>
        </div>
      ) : null}
    </div>
  );
}
