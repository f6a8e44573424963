/** Stands while the store restores the session. */
export function Splash() {
  return (
    <div className="splash" role="status" aria-label="Loading Tolvar">
      <img src="/mark.png" alt="" />
      <h1>TolvarAI</h1>
      <p className="muted small">Getting your day ready</p>
    </div>
  );
}
