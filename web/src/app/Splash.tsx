export function Splash() {
  return (
    <div className="splash" role="status" aria-label="Loading Tolvar">
      <img src="/mark.png" alt="" width={56} height={56} />
      <h1 className="splash-title">TolvarAI</h1>
      <p className="muted small splash-line">Getting your day ready</p>
    </div>
  );
}
