import { memo, useEffect, useRef, type ReactNode } from "react";
import { Plane } from "lucide-react";

/**
 * The sign-in screens' picture column: a window seat and a boarding pass.
 * Decoration only, and the same on every render: keys typed in the form
 * beside it leave it alone.
 */
export const BoardingPassArt = memo(function BoardingPassArt() {
  return (
    <aside className="auth-aside" aria-hidden="true">
      <div className="window-frame">
        <img className="window-photo" src="/art/signin-window.jpg" alt="" />
        <div className="window-glass">
          <div className="window-content">
            <div className="brand">
              <img src="/mark.png" alt="" />
              <span>
                Tolvar<b>AI</b>
              </span>
            </div>
            <div className="window-copy">
              <h2>
                A little focus.
                <br />
                A little further.
              </h2>
              <p>Plan your day, find your rhythm, and take off.</p>
              <div className="boarding-pass">
                <div className="boarding-stub">
                  <img src="/mark.png" alt="" />
                  <span className="barcode" />
                </div>
                <div className="boarding-main">
                  <div className="spread">
                    <span className="boarding-label">Your next chapter</span>
                    <Plane size={20} aria-hidden="true" />
                  </div>
                  <div className="boarding-title">Ready when you are.</div>
                  <div className="boarding-route">
                    <div>
                      <span className="boarding-label">From</span>
                      <strong>Today</strong>
                    </div>
                    <Plane size={18} aria-hidden="true" />
                    <div>
                      <span className="boarding-label">To</span>
                      <strong>Your Best Day</strong>
                    </div>
                  </div>
                </div>
              </div>
            </div>
          </div>
        </div>
      </div>
    </aside>
  );
});

export interface AuthLayoutProps {
  title: string;
  lede?: string;
  /** Shown above the title instead of the mark. */
  icon?: ReactNode;
  children?: ReactNode;
}

/** The two-column frame of the sign-in and first-run screens. */
export function AuthLayout({ title, lede, icon, children }: AuthLayoutProps) {
  const main = useRef<HTMLElement>(null);
  // A screen reached by the user's own act (sign-out, a link between these
  // screens) whose control went with the screen before: its content takes
  // the focus, so it is announced and Tab goes on from there. A fresh page
  // load, and a screen that places the focus itself, keep theirs.
  useEffect(() => {
    const active = document.activeElement;
    const lost = !active || active === document.body || !active.isConnected;
    if (lost && navigator.userActivation?.hasBeenActive === true) main.current?.focus({ preventScroll: true });
  }, []);
  return (
    <div className="auth">
      <BoardingPassArt />
      <main className="auth-main" ref={main} tabIndex={-1}>
        <div className="auth-card">
          {icon ?? <img className="logo" src="/mark.png" alt="Tolvar" />}
          <h1>{title}</h1>
          {lede ? <p className="lede">{lede}</p> : null}
          <div className="auth-body stack">{children}</div>
        </div>
      </main>
    </div>
  );
}
