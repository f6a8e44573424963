/** A paper plane over soft hills, for the empty day. Decorative only. */
export function PlaneIllustration() {
  return (
    <svg className="illo-plane" viewBox="0 0 420 170" aria-hidden="true" focusable="false">
      <circle cx="92" cy="52" r="26" fill="#f7d9c4" />
      <g fill="#eef3f1">
        <ellipse cx="170" cy="42" rx="34" ry="11" />
        <ellipse cx="194" cy="34" rx="22" ry="10" />
        <ellipse cx="318" cy="88" rx="30" ry="9" />
        <ellipse cx="48" cy="98" rx="26" ry="8" />
      </g>
      <path
        d="M60 120 C 120 86, 170 132, 214 96 S 258 58, 236 72 S 214 104, 262 84 S 318 48, 334 44"
        fill="none"
        stroke="#9cc9bf"
        strokeWidth="2.5"
        strokeDasharray="6 7"
        strokeLinecap="round"
      />
      <g strokeLinejoin="round" stroke="#0f5457" strokeWidth="2.5">
        <path d="M336 44 L398 16 L370 70 Z" fill="#ffffff" />
        <path d="M336 44 L398 16 L356 58 Z" fill="#d3e9e2" />
        <path d="M356 58 L360 80 L370 70" fill="#b0d6cb" />
      </g>
      <path d="M0 150 C 70 118, 140 128, 210 142 S 340 120, 420 136 L420 170 L0 170 Z" fill="#cfe3cf" />
      <path d="M0 160 C 90 140, 170 150, 250 160 S 370 146, 420 154 L420 170 L0 170 Z" fill="#a9cfae" />
      <g stroke="#7fae86" strokeWidth="2" strokeLinecap="round">
        <path d="M64 150 l-3 -7 M64 150 l0 -8 M64 150 l3 -7" />
        <path d="M300 156 l-3 -7 M300 156 l0 -8 M300 156 l3 -7" />
        <path d="M182 158 l-2 -6 M182 158 l0 -7 M182 158 l2 -6" />
      </g>
    </svg>
  );
}
