// Provider marks, drawn here: a four-colour ring for Google and a fruit
// silhouette for Apple. Decoration only; the button text names the provider.

/** A ring of four colour arcs with a bar, on a 48 × 48 drawing area. */
export function GoogleMark({ size = 18 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 48 48" aria-hidden="true" focusable="false">
      <g fill="none" strokeWidth="8">
        <path stroke="#1976D2" d="M40 24A16 16 0 0 1 35.31 35.31" />
        <path stroke="#4CAF50" d="M35.31 35.31A16 16 0 0 1 12.69 35.31" />
        <path stroke="#FFC107" d="M12.69 35.31A16 16 0 0 1 8.96 18.53" />
        <path stroke="#FF3D00" d="M8.96 18.53A16 16 0 0 1 35.31 12.69" />
      </g>
      <rect x="24" y="20" width="20" height="8" fill="#1976D2" />
    </svg>
  );
}

/** An apple with a leaf on a 24 × 24 drawing area, in the current text colour. */
export function AppleMark({ size = 18 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true" focusable="false">
      <path d="M12 7.5C10.8 6.5 9.4 6 8 6 5 6 3 8.6 3 12.2 3 16.9 6.2 21 8.6 21c1.2 0 1.9-.6 3.4-.6s2.2.6 3.4.6c2.4 0 5.6-4.1 5.6-8.8C21 8.6 19 6 16 6c-1.4 0-2.8.5-4 1.5z" />
      <path d="M12.5 5.5c0-2 1.4-3.5 3.5-3.8.1 2-1.4 3.6-3.5 3.8z" />
    </svg>
  );
}
