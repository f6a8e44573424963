import { memo } from "react";

/** A four-pointed star: points `r` from the centre, waist corners `w` off each axis. */
function star(cx: number, cy: number, r: number, w: number): string {
  return [
    `M${cx} ${cy - r}`,
    `L${cx + w} ${cy - w}`,
    `L${cx + r} ${cy}`,
    `L${cx + w} ${cy + w}`,
    `L${cx} ${cy + r}`,
    `L${cx - w} ${cy + w}`,
    `L${cx - r} ${cy}`,
    `L${cx - w} ${cy - w}`,
    "Z",
  ].join(" ");
}

/** The empty board's picture: hills, rays and sparkles under the trophy. */
export const TrophyIllustration = memo(function TrophyIllustration() {
  return (
    <div className="illo illo-trophy" aria-hidden="true">
      <svg viewBox="0 0 320 180" width="320" height="180" focusable="false">
        <ellipse cx="60" cy="150" rx="70" ry="34" fill="#f3dfc4" />
        <ellipse cx="270" cy="150" rx="70" ry="30" fill="#f3dfc4" />
        <ellipse cx="30" cy="160" rx="60" ry="28" fill="#cfe5dc" />
        <ellipse cx="300" cy="160" rx="56" ry="24" fill="#cfe5dc" />
        <path d="M0 180 C60 150 120 158 160 168 C210 152 270 150 320 172 L320 180 Z" fill="#f6ead7" />
        <g stroke="#f0b14a" strokeWidth="2.5" strokeLinecap="round">
          <line x1="160" y1="6" x2="160" y2="36" />
          <line x1="120" y1="22" x2="130" y2="36" />
          <line x1="200" y1="22" x2="190" y2="36" />
        </g>
        <g fill="#f0b14a">
          <path d={star(92, 55, 11, 3)} />
          <path d={star(252, 83, 11, 3)} />
          <path d={star(232, 44, 8, 2)} />
        </g>
      </svg>
      <img className="illo-trophy-img" src="/trophy.png" alt="" width="160" height="154" />
    </div>
  );
});
