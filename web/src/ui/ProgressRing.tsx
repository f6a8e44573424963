import type { ReactNode } from "react";

export interface ProgressRingProps {
  value: number;
  size?: number;
  stroke?: number;
  children?: ReactNode;
}

export function ringGeometry(value: number, size: number, stroke: number) {
  const radius = Math.max(0, (size - stroke) / 2);
  const circumference = 2 * Math.PI * radius;
  const clamped = Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  return { radius, circumference, clamped, offset: circumference * (1 - clamped) };
}

/** A circular progress indicator; progress starts at the top. */
export function ProgressRing({ value, size = 96, stroke = 9, children }: ProgressRingProps) {
  const { radius, circumference, clamped, offset } = ringGeometry(value, size, stroke);
  const centre = size / 2;
  return (
    <div
      className="ring"
      role="img"
      aria-label={`${Math.round(clamped * 100)}% complete`}
      style={{ width: size, height: size }}
    >
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle cx={centre} cy={centre} r={radius} fill="none" stroke="var(--line)" strokeWidth={stroke} />
        <circle
          cx={centre}
          cy={centre}
          r={radius}
          fill="none"
          stroke="var(--teal-500)"
          strokeWidth={stroke}
          strokeLinecap="round"
          strokeDasharray={circumference}
          strokeDashoffset={offset}
          style={{ transition: "stroke-dashoffset 0.5s var(--ease)" }}
        />
      </svg>
      <div className="ring-label">{children}</div>
    </div>
  );
}
