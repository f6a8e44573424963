import { useEffect, useState } from "react";
import { Button } from "../ui";

/** How long the splash waits for the start (the session's renewal) before saying so. */
export const SPLASH_PATIENCE_MS = 30_000;

/**
 * Stands while the store restores the session. A renewal that never answers
 * would leave it standing for good: after a while it says so and offers to
 * start again (a fresh page, so a fresh renewal).
 */
export function Splash() {
  const [stalled, setStalled] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setStalled(true), SPLASH_PATIENCE_MS);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <div className="splash" role="status" aria-label="Loading Tolvar">
      <img src="/mark.png" alt="" />
      <h1>TolvarAI</h1>
      {stalled ? (
        <>
          <p className="muted small">Tolvar is taking too long to answer. Check your connection and try again.</p>
          <Button variant="primary" onClick={() => window.location.reload()}>
            Try again
          </Button>
        </>
      ) : (
        <p className="muted small">Getting your day ready</p>
      )}
    </div>
  );
}
