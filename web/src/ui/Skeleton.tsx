export interface SkeletonProps {
  width?: number | string;
  height?: number | string;
  radius?: number | string;
}

export function Skeleton({ width = "100%", height = 14, radius }: SkeletonProps) {
  return (
    <span
      className="skeleton"
      aria-hidden="true"
      style={{ width, height, borderRadius: radius }}
    />
  );
}

export interface SkeletonListProps {
  rows?: number;
}

export function SkeletonList({ rows = 3 }: SkeletonListProps) {
  const count = Number.isFinite(rows) ? Math.max(0, Math.floor(rows)) : 0;
  return (
    <div className="stack" aria-busy="true" aria-label="Loading">
      {Array.from({ length: count }, (_, i) => (
        <div className="row" key={i}>
          <Skeleton width={32} height={32} radius={16} />
          <div className="grow stack-sm">
            <Skeleton width="55%" />
            <Skeleton width="30%" height={11} />
          </div>
        </div>
      ))}
    </div>
  );
}
